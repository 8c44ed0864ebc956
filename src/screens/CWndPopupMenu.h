#pragma once

// A dropping list over the screen: a pop-up window showing a snapshot of what lies under it,
// a top and a bottom strip, and a popup list of rows between them. A tapped row is posted
// to the owner as WM_POPUPLIST_PICKED (the popup's handle id, the identifier); the owner
// reads the list's selection, and the popup hides. Its owner hides it when the owner hides,
// is disabled or lays out again.

#include "toolkit/CctrlPopupList.h"
#include "toolkit/SkinImage.h"

class CWndPopupMenu : public Window {
public:
    // The choice popup of the upload settings and the reservation form: 32-pixel rows on
    // PNG 170 / 169 (portrait) or 178 / 177, strips 240 and 164 or 241 and 174, 226 or 268
    // pixels wide. Hidden first: its place is the owner's to choose again.
    void setUpChoiceLook(bool portrait);

    static constexpr uint32_t kListId = 9009;

    // The pop-up (hidden) and its list; false when either could not be made.
    bool Create(HWND owner, int identifier);
    // The strips' heights are the margins above and below the rows; 0 leaves one out.
    void SetFrameImages(int topImage, int bottomImage);
    void AddItem(const WString& text, std::optional<SkinImage> icon = std::nullopt);

    void setWidth(int width) { m_width = width; }
    // 0: every row shows.
    void setMaxVisibleRows(int rows) { m_maxVisibleRows = rows; }
    CctrlPopupList& list() { return m_list; }
    // What lay under the popup when it was last shown.
    const Bitmap& snapshot() const { return m_snapshot; }

    // At (x, y) in screen coordinates, as high as its margins and the rows it shows.
    void ShowAt(int x, int y);
    void Hide();

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    bool preTranslateMessage(const MSG& msg) override;

private:
    void closeWithOk();
    int visibleRows() const;
    void paint();

    HWND m_owner;
    int m_identifier = 0;
    int m_width = 0;
    int m_maxVisibleRows = 0;
    SkinImage m_top;
    SkinImage m_bottom;
    Bitmap m_snapshot;
    CctrlPopupList m_list;
};
