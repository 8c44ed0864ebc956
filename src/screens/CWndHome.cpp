/*
 * Shows the sites that pass the current filter as rows in a scrolling window and turns pen input
 * into taps, button presses or drags. refresh() rebuilds the rows and icons from the catalogue;
 * painting and hit testing then work on those rows in content coordinates, with scrollY() as the
 * difference from the window. While editing, a press goes first to the row buttons; otherwise it
 * runs through onPenDown(), onPenMove() and onPenUp() and ends in tap() or snap(). A change to the
 * catalogue needs a refresh() after it, since the rows are a copy made at that moment.
 */
#include "screens/CWndHome.h"

#include "platform/base/Debug.h"
#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"
#include "screens/ScreenScrollbar.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"

#include <cstdlib>

namespace {

constexpr int kPortraitRowHeight = 51;
constexpr int kLandscapeRowHeight = 47;
constexpr int kIconSize = 28;
constexpr int kDragThreshold = 2;
constexpr Colour kRowLine = 0xCCCCCC;
constexpr int kLoginMark = 1139;
constexpr int kHighlightPortrait = 132;
constexpr int kHighlightLandscape = 138;
// Row buttons: normal and pressed pictures.
constexpr int kAddButton[2] = { 134, 137 };
constexpr int kRemoveButton[2] = { 135, 136 };

} // namespace

CWndHome::CWndHome(ScreenFrame& frame, SettingsStore& settings)
    : m_frame(frame)
    , m_catalogue(settings, SiteCatalogue::defaultIconsFolder())
{
    m_loginMark.load(kLoginMark);
}

int CWndHome::rowHeight() const
{
    return isPortraitScreen() ? kPortraitRowHeight : kLandscapeRowHeight;
}

void CWndHome::setFilter(SiteFilter filter)
{
    m_filter = filter;
    refresh();
}

// Starts from empty vectors, so the highlight is lost and a Row pointer or reference taken earlier
// is no longer valid.
void CWndHome::refresh()
{
    int height = rowHeight();
    int width = isPortraitScreen() ? 240 : 400;
    m_rows.clear();
    m_icons.clear();
    int count = m_catalogue.filteredCount(m_filter);
    for (int i = 0; i < count; ++i) {
        const SiteInfo* site = m_catalogue.filteredSite(m_filter, i);
        // Rows are stacked without gaps: at 51 pixels a row, row 2 covers y 102 up to, but not
        // including, 153.
        m_rows.push_back({ site->key, Rect::fromSize(0, i * height, width, height), false });
        // A site without an icon path still gets an empty image, so that icon i stays beside row
        // i.
        SkinImage& icon = m_icons.emplace_back();
        if (!site->listIconPath.empty())
            icon.loadFile(site->listIconPath);
    }
    setContentSize(width, height * count);
    setLineStep(height);
    m_bar.setRange(height * count);
    invalidate(Erase::No);
}

void CWndHome::setEditMode(HomeEditMode mode)
{
    m_editMode = mode;
    invalidate(Erase::No);
}

// Works the button out from the site's present state, so painting and pressing agree without
// anything stored in the row. A key the catalogue no longer knows gives an empty rectangle too.
Rect CWndHome::rowButton(const Row& row) const
{
    const SiteInfo* site = m_catalogue.findByKey(row.key);
    if (!site)
        return {};
    bool shown = (m_editMode == HomeEditMode::Adding && !site->preferred)
        || (m_editMode == HomeEditMode::Removing && site->preferred);
    if (!shown)
        return {};
    // Centres the 43-pixel button: a 51-pixel row leaves 8 pixels, so it starts 4 below the row's
    // top; a 47-pixel row starts it 2 below.
    int top = row.rect.top + (row.rect.height() - 43) / 2;
    return { row.rect.right - 58, top, row.rect.right - 5, top + 43 };
}

bool CWndHome::onCommand(uint32_t command)
{
    switch (command) {
    case ID_ADD_ALL:
        // The disclaimer follows "Done" only for a changed list: adding all is a change.
        if (m_catalogue.preferredCount() < m_catalogue.siteCount())
            m_changed = true;
        m_catalogue.addAll();
        refresh();
        return true;
    case ID_DELETE_ALL:
        m_catalogue.removeAll();
        refresh();
        return true;
    }
    return false;
}

// dy is the negated scroll offset and turns content coordinates into window coordinates.
void CWndHome::drawRow(DC& dc, const Row& row, int dy) const
{
    const SiteInfo* site = m_catalogue.findByKey(row.key);
    if (!site)
        return;
    Rect rect = row.rect.translated(0, dy);
    if (row.selected)
        drawBitmapResource(dc, isPortraitScreen() ? kHighlightPortrait : kHighlightLandscape, rect.left, rect.top + 1);
    dc.fillRect({ rect.left, rect.top, rect.right, rect.top + 1 }, kRowLine);
    // This line meets the top line of the next row, so the separator between two rows is two
    // pixels thick.
    dc.fillRect({ rect.left, rect.bottom - 1, rect.right, rect.bottom }, kRowLine);
    // The index comes from the row's address, so the argument must be an element of m_rows itself;
    // a copy would give a meaningless index.
    size_t index = size_t(&row - m_rows.data());
    if (index < m_icons.size() && !m_icons[index].isEmpty()) {
        const Bitmap& icon = m_icons[index].picture();
        int top = rect.top + (rect.height() - kIconSize) / 2;
        dc.alphaBlend(Rect::fromSize(rect.left + 10, top, kIconSize, kIconSize), icon, { 0, 0, icon.width(), icon.height() }, 255);
    }
    drawSkinText(dc, site->name, { rect.left + 50, rect.top, rect.right, rect.bottom }, row.selected ? 0xFFFFFF : 0x000000,
        u"Tahoma", 13, false, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (site->loggedIn)
        m_loginMark.draw(dc, rect.right - 42, rect.top + (rect.height() - 20) / 2);
    // rowButton() answers in content coordinates, so the scroll offset is added when the picture
    // is drawn.
    Rect button = rowButton(row);
    if (!button.isEmpty()) {
        SkinImage picture;
        if (picture.load(m_editMode == HomeEditMode::Adding ? kAddButton[0] : kRemoveButton[0]))
            picture.draw(dc, button.left, button.top + dy);
    }
}

void CWndHome::paint()
{
    if (!m_painted) {
        m_painted = true;
        debugPrint(u"<Pictapost> home screen painted\r\n"); // the start-up benchmark waits for it
    }
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    dc.fillRect(clientRect(), 0xFFFFFF);
    for (const Row& row : m_rows) {
        // Rows scrolled out of view are skipped: at offset 100 a 51-pixel row 0 lies from -100 to
        // -49 and is not drawn.
        if (row.rect.translated(0, -scrollY()).intersects(clientRect()))
            drawRow(dc, row, -scrollY());
    }
}

// The toggle comes on release inside the button, so a finger that starts a scroll on a
// remove button does not clear a stored login.
bool CWndHome::pressRowButton(Point p)
{
    for (const Row& row : m_rows) {
        Rect rect = rowButton(row);
        if (rect.isEmpty() || !rect.contains({ p.x, p.y + scrollY() }))
            continue;
        DialogButton button;
        const int* images = m_editMode == HomeEditMode::Adding ? kAddButton : kRemoveButton;
        button.setup(DialogButton::Pictures, rect, images[0], images[1]);
        button.enabled = true;
        // Key and handle are copied before tracking, because the row may be rebuilt or the window
        // destroyed by the time trackPress() returns.
        uint32_t key = row.key;
        HWND self = handle();
        int tracked = button.trackPress(*this, p.x, p.y, 0, scrollY());
        if (tracked == 1 && isWindow(self)) {
            if (SiteInfo* site = m_catalogue.findByKey(key)) {
                m_catalogue.toggle(*site);
                m_changed = true;
                refresh();
            }
        }
        // Also true when the press did not end as a click: it belonged to the button and must not
        // go on to become a tap or a drag.
        return true;
    }
    return false;
}

// Moves the highlight to the row under the pen. A tap below the last row clears it and posts
// nothing.
void CWndHome::tap(Point p)
{
    const Row* hit = nullptr;
    for (Row& row : m_rows) {
        row.selected = row.rect.contains({ p.x, p.y + scrollY() });
        if (row.selected)
            hit = &row;
    }
    invalidate(Erase::No);
    if (hit && m_editMode == HomeEditMode::None)
        postMessage(m_frame.window(), WM_PICK_NOTIFY, 0, LPARAM(hit->key));
}

void CWndHome::onPenDown(Point p)
{
    if (isBusy())
        return; // a glide is under way
    // A press taken by a button returns before m_penDown is set, so it starts no drag.
    if (m_editMode != HomeEditMode::None && pressRowButton(p))
        return;
    m_penDown = true;
    m_dragging = false;
    m_downY = p.y;
    m_previousY = m_currentY = p.y;
    onStylusDown(p);
}

void CWndHome::onPenMove(Point p)
{
    if (!m_penDown)
        return;
    // Measured from the press and not from the last move, so a slow drift adds up to a drag as
    // well. Once set, the flag stays until the pen is lifted or the capture is lost.
    if (!m_dragging && std::abs(p.y - m_downY) > kDragThreshold)
        m_dragging = true;
    if (!m_dragging)
        return;
    onStylusMove(p);
    // A repeated y is ignored, so the two positions stay different: 100, 90, 90 leaves 100 as
    // previous and 90 as current, and snap() can still tell the direction.
    if (p.y != m_currentY) {
        m_previousY = m_currentY;
        m_currentY = p.y;
    }
}

void CWndHome::onPenUp(Point p)
{
    if (!m_penDown)
        return;
    m_penDown = false;
    // The drag state is copied and cleared before onStylusUp(), since the window may no longer
    // exist when that call returns.
    bool dragged = m_dragging;
    m_dragging = false;
    HWND self = handle();
    onStylusUp(p); // a drag may fling and spring back here
    if (!isWindow(self))
        return;
    if (dragged)
        snap(p.y);
    else
        tap(p);
}

// Only a list that scrolls (its bar shows) snaps to whole rows.
void CWndHome::snap(int penUpY)
{
    if (m_bar.isVisible())
        snapToRows(rowHeight(), penUpY, m_previousY);
}

LRESULT CWndHome::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return createScreenScrollbar(*this, m_bar) ? 0 : -1;
    case WM_SIZE:
        placeScreenScrollbar(*this, m_bar);
        // Row height and width depend on the orientation, so a new size needs new rows.
        refresh();
        // An offset that met a row edge before may not do so now: 102 is two rows of 51 pixels but
        // falls inside a row of 47.
        snap(0);
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    // paint() fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_SCROLLBAR_POSITION:
        return 0; // the bar follows the list, never the other way
    case WM_LBUTTONDOWN:
        onPenDown(pointFromLParam(lParam));
        return 0;
    case WM_MOUSEMOVE:
        onPenMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        onPenUp(pointFromLParam(lParam));
        return 0;
    // A lost capture ends the press with neither a tap nor a snap.
    case WM_CAPTURECHANGED:
        m_penDown = false;
        m_dragging = false;
        break;
    }
    return CWndScroll::windowProc(message, wParam, lParam);
}
