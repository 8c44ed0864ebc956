#pragma once

// One row of the upload editor: an input field the site offers (title, note, tag, album,
// privacy) or a picked picture or clip. Rows live in content coordinates (the editor's
// whole scrollable height); their fields are children of the editor placed at the row's
// box minus the scroll offset. User-interface thread only.

#include "platform/base/WString.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/Font.h"
#include "platform/win/Window.h"

#include <cstdint>

struct SkinButton;

// The row kinds are the capability numbers of the site list.
enum EditorRowKind : int32_t {
    kRowTitle = 1,
    kRowNote = 2,
    kRowTag = 3,
    kRowAlbum = 5,
    kRowPicture = 6,
    kRowClip = 7,
    kRowPrivacy = 8,
};

struct EditorFonts {
    Font label;
    Font field;
    Font summary;  // the line under the files
};

inline constexpr Colour kFieldBackground = 0xF0F0F0;
inline constexpr Colour kSeparatorColour = 0xCCCCCC;

class EditorRow {
public:
    explicit EditorRow(int32_t kind) : m_kind(kind) { }
    virtual ~EditorRow() = default;
    EditorRow(const EditorRow&) = delete;
    EditorRow& operator=(const EditorRow&) = delete;

    // Makes the row's field as a child of `owner`; the fonts outlive the row.
    virtual bool create(Window& owner, const Rect& rect, const EditorFonts& fonts) = 0;
    // The row's skin button (choice box, delete button), or null.
    virtual SkinButton* button() { return nullptr; }
    int32_t kind() const { return m_kind; }
    bool isFileRow() const { return m_kind == kRowPicture || m_kind == kRowClip; }
    virtual WString value() const = 0;
    virtual int valueLength() const { return int(value().length()); }
    // The row's current height: a file row follows the orientation, the note its field.
    virtual int height() const = 0;
    // The rectangle of the last layout with the height of now.
    Rect rect() const { return Rect::fromSize(m_rect.left, m_rect.top, m_rect.width(), height()); }
    bool isSelected() const { return m_selected; }
    virtual void select(bool selected) { m_selected = selected; }
    bool isRequired() const { return m_required; }
    void setRequired(bool required) { m_required = required && !isFileRow(); }
    virtual void setMaxLength(int32_t) { }
    virtual bool ownsControl(HWND) const { return false; }
    // A file row prepares the picked file and answers whether that worked.
    virtual bool setValue(const WString& value) = 0;
    // Left, top and width; the height is the row's own.
    virtual void layout(const Rect& rect) { m_rect = Rect::fromSize(rect.left, rect.top, rect.width(), height()); }
    virtual WString fileName() const { return {}; }
    virtual void draw(DC& dc, int scrollY) = 0;
    // Shows the field at the row's box moved up by the scroll offset, or hides it.
    virtual void showField(bool, int /*scrollY*/) { }

protected:
    const Rect& laidOut() const { return m_rect; }
    // Along the row's bottom edge, `raise` pixels up.
    void drawSeparator(DC& dc, int scrollY, int raise = 0) const;
    // The caption of the field rows, top-left in (left + 10, top + 14) to (right, top + 44).
    void drawLabel(DC& dc, int scrollY, const WString& label, const Font& font) const;

private:
    int32_t m_kind;
    Rect m_rect;
    bool m_selected = false;
    bool m_required = false;
};
