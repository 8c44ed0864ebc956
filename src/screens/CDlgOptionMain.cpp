/*
 * Shows the options menu, a list under a title band with a back button, and ends with a result
 * that tells the caller what was picked. The entries are created once when the dialog starts,
 * while layout() places everything again at each resize. A pick returns kFirstEntryResult plus the
 * row, the back button kBackResult and Escape IDCANCEL.
 */
#include "screens/CDlgOptionMain.h"

#include "platform/gdi/DC.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"

namespace {

constexpr int kDialogResource = 172;
constexpr int kAppTitle = 6000;
constexpr int kOptionsTitle = 6057;
// Entry texts have consecutive numbers from here: row 2 shows text 6020.
constexpr int kFirstEntryText = 6018;
constexpr uint32_t kListId = 9009;

} // namespace

CDlgOptionMain::CDlgOptionMain() : Dialog(kDialogResource) { }

CDlgOptionMain::~CDlgOptionMain() = default;

// At every resize, not only at a turn: a rectangle of the old size would stay otherwise.
void CDlgOptionMain::layout()
{
    bool portrait = isPortraitScreen();
    Rect client = clientRect();
    m_back.setup(DialogButton::Bitmaps, portrait ? Rect { 5, 3, 60, 39 } : Rect { 8, 5, 63, 41 }, 251, 250);
    m_back.enabled = true;
    // The title ends and the list begins at this height, so the two must change together.
    int band = portrait ? 42 : 47;
    m_titleRect = { portrait ? 67 : 71, 0, client.right, band };
    // Without a list, as when its creation failed, the back button and title are still laid out.
    if (m_list.isCreated()) {
        m_list.setItemHeight(portrait ? 51 : 47);
        m_list.setRowWidth(client.width());
        m_list.setRect({ 0, band, client.right, client.bottom });
        m_list.relayout();
        m_list.show();
        setFocus(m_list.handle());
    }
    invalidate(Erase::No);
}

void CDlgOptionMain::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    dc.fillRect(clientRect(), 0xFFFFFF);
    drawBitmapResource(dc, isPortraitScreen() ? 131 : 140, 0, 0);
    m_back.draw(dc, 0, 0);
    // Without DT_SINGLELINE the vertical centring does nothing: the title sits at the top.
    drawSkinText(dc, resourceString(kOptionsTitle), m_titleRect, 0x000000, u"Tahoma", 18, true, DT_LEFT | DT_VCENTER | DT_NOPREFIX);
}

bool CDlgOptionMain::preTranslateMessage(const MSG& msg)
{
    // Caught here because layout() gives the focus to the list, so the key is not addressed to the
    // dialog itself.
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_ESCAPE)
        return false;
    endDialog(IDCANCEL);
    return true;
}

LRESULT CDlgOptionMain::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        setTitle(resourceString(kAppTitle)); // the task bar keeps the program's name
        if (m_list.create(handle(), {}, kListId)) {
            m_list.setElastic(false); // the offset stops at the ends
            m_list.setSeparators(true);
            m_list.setBottomLine(true);
            // The adding order fixes the row numbers, and with them the results: row i ends the
            // dialog with kFirstEntryResult + i.
            for (int i = 0; i < kEntryCount; ++i)
                m_list.add(resourceString(kFirstEntryText + i));
        }
        layout();
        return 1;
    case WM_POPUPLIST_PICKED:
        // A negative selection means no row, and the dialog stays open.
        if (m_list.selected() >= 0)
            endDialog(kFirstEntryResult + m_list.selected());
        return 0;
    case WM_SIZE:
        layout();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN: {
        Point p = pointFromLParam(lParam);
        // Kept in a local so that the check after tracking does not rely on the dialog's own
        // state.
        HWND self = handle();
        if (m_back.trackPress(*this, p.x, p.y, 0, 0) == 1 && isWindow(self))
            endDialog(kBackResult);
        return 0;
    }
    }
    return Dialog::windowProc(message, wParam, lParam);
}
