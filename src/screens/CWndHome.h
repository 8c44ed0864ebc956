#pragma once

// The home screen: the sites of the catalogue, one row each with its small icon, its name
// and a key mark when a login is stored. The frame chooses which sites are listed (all,
// preferred, not preferred) and the editing mode, in which rows carry add or remove
// buttons. A tap on a row posts WM_PICK_NOTIFY with the site's catalogue key to the frame.
// A press that moves more than 2 pixels vertically drags the list instead; after the drag
// (and its fling) the list glides to whole rows.

#include "data/SiteCatalogue.h"
#include "screens/DialogButton.h"
#include "screens/FrameScreens.h"
#include "toolkit/CWndScroll.h"
#include "toolkit/SkinImage.h"

#include <vector>

class ScreenFrame;

enum class HomeEditMode : int { None = 0, Adding = 1, Removing = 2 };

class CWndHome final : public CWndScroll, public FrameScreen {
public:
    struct Row {
        uint32_t key = 0; // the site's catalogue key
        Rect rect;         // in content coordinates
        bool selected = false;
    };

    CWndHome(ScreenFrame& frame, SettingsStore& settings);

    Window& screenWindow() override { return *this; }
    bool onCommand(uint32_t command) override;

    SiteCatalogue& catalogue() { return m_catalogue; }
    SiteFilter filter() const { return m_filter; }
    void setFilter(SiteFilter filter);
    // Rows again from the catalogue, repainted.
    void refresh();
    // The add or remove buttons of the rows; None leaves the editing.
    void setEditMode(HomeEditMode mode);
    HomeEditMode editMode() const { return m_editMode; }
    // Set when an edit moved a site into or out of the preferred list.
    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }

    const std::vector<Row>& rows() const { return m_rows; }
    const CCtrlScrollbar& scrollbar() const { return m_bar; }
    int rowHeight() const;
    // The add or remove button of a row, in content coordinates; empty when the row shows none.
    Rect rowButton(const Row& row) const;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void paint();
    void drawRow(DC& dc, const Row& row, int dy) const;
    void onPenDown(Point p);
    void onPenMove(Point p);
    void onPenUp(Point p);
    bool pressRowButton(Point p);
    void tap(Point p);
    void snap(int penUpY);

    ScreenFrame& m_frame;
    SiteCatalogue m_catalogue;
    SiteFilter m_filter = SiteFilter::All;
    HomeEditMode m_editMode = HomeEditMode::None;
    bool m_changed = false;
    std::vector<Row> m_rows;
    std::vector<SkinImage> m_icons; // beside m_rows
    SkinImage m_loginMark;
    CCtrlScrollbar m_bar;
    bool m_painted = false;
    bool m_penDown = false;
    bool m_dragging = false;
    int m_downY = 0;
    int m_previousY = 0; // the last two pen positions give the drag's direction
    int m_currentY = 0;
};
