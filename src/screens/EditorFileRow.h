#pragma once

// A picked picture or clip: its thumbnail in a black square, the picked file's name and a
// delete button. The row owns the prepared copy and deletes it with itself; a group that
// was sent or saved keeps links of its own to the copies.

#include "engine/MediaPreparer.h"
#include "screens/EditorRow.h"
#include "toolkit/SkinButton.h"

class EditorFileRow : public EditorRow {
public:
    static constexpr int kPortraitHeight = 51;
    static constexpr int kLandscapeHeight = 47;

    ~EditorFileRow() override;

    bool create(Window& owner, const Rect& rect, const EditorFonts& fonts) override;
    SkinButton* button() override { return &m_delete; }
    // The prepared copy's path.
    WString value() const override { return m_file.path; }
    // Prepares the picked file at `pickedPath`; false when it cannot be prepared.
    bool setValue(const WString& pickedPath) override;
    int height() const override;
    void layout(const Rect& rect) override;
    WString fileName() const override { return m_file.sourceName; }
    void draw(DC& dc, int scrollY) override;
    // The thumbnail as drawn, fitted into the square with its aspect kept; empty before
    // the file was prepared or when it gave none.
    const Bitmap& thumbnail() const { return m_thumbnail; }

protected:
    EditorFileRow(int32_t kind, const MediaPreparer& preparer);

private:
    const MediaPreparer& m_preparer;
    PreparedFile m_file;
    Bitmap m_thumbnail;
    SkinButton m_delete;
    const EditorFonts* m_fonts = nullptr;
};

class EditorPictureRow : public EditorFileRow {
public:
    explicit EditorPictureRow(const MediaPreparer& preparer) : EditorFileRow(kRowPicture, preparer) { }
};

class EditorClipRow : public EditorFileRow {
public:
    explicit EditorClipRow(const MediaPreparer& preparer) : EditorFileRow(kRowClip, preparer) { }
};
