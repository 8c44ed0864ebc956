/*
 * Draws a scrolling list with one row for each reservation in the frame's store, and turns touches
 * into selecting, opening or deleting one. reload() copies paths and icons into m_rows, while
 * drawRow() reads the texts from the store at the same index, so both must keep the same order and
 * a changed store needs a reload(). Keys given out by keyFor() outlive a reload, so a key already
 * posted to the frame can still be resolved by reservationFile(). windowProc() tells a tap from a
 * drag and leaves the scrolling to CWndScroll.
 */
#include "screens/CWndReservationList.h"

#include "data/ReservationStore.h"
#include "data/SiteCatalogue.h"
#include "engine/PreparedCopies.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "screens/CDlgMsgbox.h"
#include "screens/FrameMessages.h"
#include "screens/ScheduledTime.h"
#include "screens/ScreenFrame.h"
#include "screens/ScreenScrollbar.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinButton.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/TouchItem.h"
#include "toolkit/WeekAndClock.h"

#include <cstdlib>

namespace {

constexpr int kPortraitRowHeight = 91;
constexpr int kLandscapeRowHeight = 84;
constexpr int kTextLeft = 50;
constexpr int kTextTop = 10;
// Portrait first, then landscape; drawRow() picks the entry by orientation.
constexpr int kLineStep[2] = { 26, 24 };
constexpr int kDragThreshold = 2;
constexpr Colour kRowLine = 0xCCCCCC;
constexpr int kDeleteButton = 135;
constexpr int kDeleteButtonPressed = 136;
constexpr int kDeleteButtonHeight = 49;
constexpr int kTitleLabel = 6003;
constexpr int kFileLabel = 137;
constexpr int kAppTitle = 6000;
constexpr int kCannotDelete = 6160;

bool isPortrait() { return displayModeFor(screenSize()) == DisplayMode::Portrait; }

}

// The clock style is read once here, so a later change of the system language does not reach this
// list.
CWndReservationList::CWndReservationList(ScreenFrame& frame)
    : m_frame(frame)
    , m_font(createSkinFont(u"Tahoma", 16, false, false))
    , m_clock24(WeekAndClock::fromSystemLanguage().clock24)
{
}

int CWndReservationList::rowHeight() const { return isPortrait() ? kPortraitRowHeight : kLandscapeRowHeight; }

// The scroll offset is not applied here; callers that draw subtract scrollY(). In landscape row 2
// spans 168 to 252.
Rect CWndReservationList::rowRect(size_t index) const { return Rect::fromSize(0, int(index) * rowHeight(), isPortrait() ? 240 : 400, rowHeight()); }

Rect CWndReservationList::deleteButton(size_t index) const
{
    // The empty rectangle doubles as "no button": drawRow() and pressDeleteButton() both test for
    // it instead of the mode.
    if (!m_deleteMode)
        return {};
    Rect row = rowRect(index);
    // Centred, then moved 2 pixels down: in a portrait row of 91 the button starts at (91 - 49) /
    // 2 + 2 = 23 and ends at 72.
    int top = row.top + (row.height() - kDeleteButtonHeight) / 2 + 2;
    return { row.right - 58, top, row.right - 5, top + kDeleteButtonHeight };
}

uint32_t CWndReservationList::keyFor(const WString& path)
{
    // Lower-casing gives spellings that differ only in case the same key. try_emplace leaves a
    // known path's key alone, and a number is used up only when an entry was added.
    auto [it, added] = m_keys.try_emplace(path.lower(), m_nextKey);
    if (added)
        ++m_nextKey;
    return it->second;
}

void CWndReservationList::reload()
{
    ReservationStore& store = m_frame.reservations();
    m_rows.clear();
    for (size_t i = 0; i < store.count(); ++i) {
        const Reservation& reservation = store.at(i);
        Row row { keyFor(reservation.path), reservation.path, {} };
        // The catalogue's icon once the site list is loaded; the stored one before that.
        const SiteInfo* site = m_frame.catalogue().findSite(reservation.texts.site);
        std::filesystem::path icon = site && !site->listIconPath.empty() ? site->listIconPath : reservation.siteIcon;
        if (!icon.empty())
            row.icon.loadFile(icon);
        m_rows.push_back(std::move(row));
    }
    // The number of rows sets the content height, so the layout follows each reload.
    layOut();
}

void CWndReservationList::setDeleteMode(bool on)
{
    m_deleteMode = on;
    invalidate(Erase::No);
}

// Searches only the rows of the last reload, so a key whose reservation has gone since gives
// nullopt.
std::optional<std::filesystem::path> CWndReservationList::reservationFile(LPARAM key) const
{
    for (const Row& row : m_rows)
        if (LPARAM(row.key) == key)
            return toPath(row.path);
    return std::nullopt;
}

std::optional<std::filesystem::path> CWndReservationList::selectedReservation() const
{
    if (Reservation* selected = m_frame.reservations().selected())
        return toPath(selected->path);
    return std::nullopt;
}

void CWndReservationList::layOut()
{
    Rect client = clientRect();
    setContentSize(client.width(), rowHeight() * int(m_rows.size()));
    // Half a row for each step: 45 pixels in portrait, 42 in landscape.
    setLineStep(rowHeight() / 2);
    // Without a created scrollbar only the content size and the line step are set.
    if (m_bar.isCreated()) {
        placeScreenScrollbar(*this, m_bar);
        m_bar.setRange(rowHeight() * int(m_rows.size()));
        m_bar.setPosition(scrollY());
    }
    invalidate(Erase::No);
}

void CWndReservationList::drawRow(DC& dc, size_t index, int dy) const
{
    ReservationStore& store = m_frame.reservations();
    // The store may have become shorter since the last reload; such a row is skipped. m_rows
    // itself is not checked, so the index must come from a loop over it, as in paint().
    if (index >= store.count())
        return;
    const Reservation& reservation = store.at(index);
    Rect row = rowRect(index).translated(0, dy);
    const Row& shown = m_rows[index];
    if (!shown.icon.isEmpty())
        shown.icon.draw(dc, row.left + 10, row.top + 10);

    int step = kLineStep[isPortrait() ? 0 : 1];
    dc.setFont(m_font);
    dc.setTextColour(0x000000);
    auto line = [&](int number, const WString& text) {
        Rect rect { row.left + kTextLeft, row.top + kTextTop + number * step, row.right - 5, row.top + kTextTop + (number + 1) * step };
        dc.drawText(text, rect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    };
    line(0, ScheduledTime::fromEpoch(reservation.time).rowText(m_clock24 ? ClockHours::TwentyFour : ClockHours::Twelve));
    line(1, WString::format(u"%s : %s", resourceString(kTitleLabel), reservation.texts.title));
    if (!reservation.files.empty())
        line(2, WString::format(u"%s : %s", resourceString(kFileLabel), reservation.files.front().name));

    // Drawn after the texts, which run to 5 pixels from the right edge and so pass under the
    // button.
    Rect button = deleteButton(index);
    if (!button.isEmpty())
        m_deleteImage.draw(dc, button.left, button.top + dy);
    dc.fillRect({ row.left, row.bottom - 1, row.right, row.bottom }, kRowLine);
}

void CWndReservationList::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    // WM_ERASEBKGND erases nothing, so this fill is what clears the old picture.
    dc.fillRect(clientRect(), 0xFFFFFF);
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (rowRect(i).translated(0, -scrollY()).intersects(clientRect()))
            drawRow(dc, i, -scrollY());
}

// A delete button deletes on a click (released on it), with no question asked.
bool CWndReservationList::pressDeleteButton(Point p)
{
    // True means that the press landed on a button, even if it was not released there; the caller
    // then starts neither a tap nor a scroll.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Rect rect = deleteButton(i);
        if (rect.isEmpty() || !rect.contains({ p.x, p.y + scrollY() }))
            continue;
        SkinButton button;
        button.setup(SkinButton::Pictures, rect.left, rect.top, rect.right, rect.bottom, kDeleteButton, kDeleteButtonPressed, 0, true);
        // The path, not the index, is carried across trackPress(). The reservation is looked up
        // again afterwards, so a store that changed in the meantime cannot make the index hit
        // another one.
        WString path = m_rows[i].path;
        HWND self = handle();
        if (button.trackPress(this, p.x, p.y, 0, scrollY()) == 1 && isWindow(self)) {
            ReservationStore& store = m_frame.reservations();
            std::optional<size_t> found;
            for (size_t k = 0; k < store.count(); ++k) {
                // Moves the selection to the pressed row before it is deleted. If several entries
                // had the same path all would be selected, but only the first is deleted.
                store.at(k).selected = store.at(k).path == path;
                if (store.at(k).selected && !found)
                    found = k;
            }
            if (found)
                deleteRow(*found);
        }
        return true;
    }
    return false;
}

// The index counts in the store, not in m_rows. A failed deletion leaves the rows as they are and
// skips the removal of copies.
void CWndReservationList::deleteRow(size_t index)
{
    ReservationStore& store = m_frame.reservations();
    if (!store.deleteAt(index)) {
        CDlgMsgbox::Show(m_frame.window(), resourceString(kCannotDelete), resourceString(kAppTitle), kMsgboxNotice);
        return;
    }
    preparedCopies::removeUnnamed(preparedCopies::uploadFolder(), paths::dataFolder() / "upload.xml", toPath(store.folder()));
    reload();
}

void CWndReservationList::tap(Point p)
{
    ReservationStore& store = m_frame.reservations();
    int index = (p.y + scrollY()) / rowHeight();
    // The sign needs its own test because integer division rounds towards zero: -5 / 91 is 0 and
    // would hit the first row. A point below the last row is ignored as well.
    if (p.y + scrollY() < 0 || index >= int(m_rows.size()) || size_t(index) >= store.count())
        return;
    for (size_t k = 0; k < store.count(); ++k)
        store.at(k).selected = int(k) == index;
    invalidate(Erase::No);
    // The key is posted rather than the index, since the rows may be reloaded before the frame
    // handles the message. In delete mode a tap only selects.
    if (!m_deleteMode)
        postMessage(m_frame.window(), WM_OPEN_RESERVATION, 0, LPARAM(m_rows[size_t(index)].key));
}

LRESULT CWndReservationList::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        m_deleteImage.load(kDeleteButton);
        if (!createScreenScrollbar(*this, m_bar))
            return -1;
        reload();
        return 0;
    case WM_SIZE:
        layOut();
        return 0;
    case WM_SHOWWINDOW:
        if (wParam)
            reload(); // the site icons of a catalogue loaded since
        break;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN: {
        Point p = pointFromLParam(lParam);
        // A press taken by a delete button leaves m_pressed unset, so the release that follows is
        // no tap.
        if (isBusy() || (m_deleteMode && pressDeleteButton(p)))
            return 0;
        m_pressed = true;
        m_dragging = false;
        m_press = p;
        onStylusDown(p);
        return 0;
    }
    case WM_MOUSEMOVE: {
        Point p = pointFromLParam(lParam);
        // Only vertical travel counts. After a press at y = 100, 102 is still swallowed and 103
        // starts the drag; m_dragging then stays set even if the stylus comes back.
        if (m_pressed && !m_dragging && std::abs(p.y - m_press.y) <= kDragThreshold)
            return 0; // not a drag yet
        m_dragging = m_dragging || m_pressed;
        onStylusMove(p);
        return 0;
    }
    case WM_LBUTTONUP: {
        Point p = pointFromLParam(lParam);
        // Taken before the flags are cleared, and acted on only after onStylusUp() has ended the
        // scroll handling.
        bool wasTap = m_pressed && !m_dragging;
        m_pressed = false;
        m_dragging = false;
        HWND self = handle();
        onStylusUp(p);
        if (wasTap && isWindow(self))
            tap(p);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // A press that lost the capture must not turn a later release into a tap.
        m_pressed = false;
        break;
    }
    return CWndScroll::windowProc(message, wParam, lParam);
}
