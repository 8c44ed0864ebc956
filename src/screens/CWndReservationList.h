#pragma once

// The list of scheduled uploads: one row per reservation file with the site's icon, the
// date and time, the title and the first file. A tap on a row selects it and posts
// WM_OPEN_RESERVATION with the row's key to the frame, which asks reservationFile(key) for
// the file; in delete mode every row carries a delete button that deletes at once. The
// rows come from the frame's ReservationStore; reload() shows it again after a change.

#include "data/Reservation.h"
#include "screens/FrameScreens.h"
#include "toolkit/CCtrlScrollbar.h"
#include "toolkit/CWndScroll.h"
#include "toolkit/SkinImage.h"

#include <map>
#include <vector>

class ScreenFrame;

class CWndReservationList final : public CWndScroll, public ReservationListScreen {
public:
    explicit CWndReservationList(ScreenFrame& frame);

    Window& screenWindow() override { return *this; }
    void setDeleteMode(bool on) override;
    bool deleteMode() const { return m_deleteMode; }
    void reload() override;
    std::optional<std::filesystem::path> reservationFile(LPARAM key) const override;
    std::optional<std::filesystem::path> selectedReservation() const override;

    int rowHeight() const;
    size_t rowCount() const { return m_rows.size(); }
    // Row `index` in content coordinates, and its delete button (empty outside delete mode).
    Rect rowRect(size_t index) const;
    Rect deleteButton(size_t index) const;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Row {
        uint32_t key;
        WString path;
        SkinImage icon;
    };

    void layOut();
    void paint();
    void drawRow(DC& dc, size_t index, int dy) const;
    bool pressDeleteButton(Point p);
    void deleteRow(size_t index);
    void tap(Point p);
    uint32_t keyFor(const WString& path);

    ScreenFrame& m_frame;
    CCtrlScrollbar m_bar;
    Font m_font;
    SkinImage m_deleteImage;
    bool m_clock24;
    bool m_deleteMode = false;
    std::vector<Row> m_rows; // in store order
    std::map<WString, uint32_t> m_keys; // a file keeps its key across reloads
    uint32_t m_nextKey = 1;
    bool m_pressed = false;
    bool m_dragging = false;
    Point m_press;
};
