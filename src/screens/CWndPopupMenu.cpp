#include "screens/CWndPopupMenu.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/Screen.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "toolkit/BufferedPaint.h"

#include <algorithm>

namespace {

constexpr char16_t kPopupClass[] = u"PopupMenu";
constexpr Colour kLineColour = 0xCCCCCC;

// Paints now whatever of the window and its children is invalid.
void updateTree(Window& window)
{
    window.update();
    for (Window* child : window.children())
        updateTree(*child);
}

} // namespace

bool CWndPopupMenu::Create(HWND owner, int identifier)
{
    // Kept for the messages sent later: the identifier goes back to the owner in lParam, so an
    // owner with several popups can tell them apart.
    m_owner = owner;
    m_identifier = identifier;
    registerWindowClass({ kPopupClass, CS_DBLCLKS, 0xFFFFFF });
    // A tool window: the task bar keeps the screen's title and OK button while it shows.
    // Not top-most: a dialog opened over the screen covers it.
    if (!create({ kPopupClass, u"", WS_POPUP, WS_EX_TOOLWINDOW, {}, owner }))
        return false;
    // The list starts with an empty rectangle; ShowAt() gives it its place.
    return m_list.create(handle(), {}, kListId);
}

void CWndPopupMenu::setUpChoiceLook(bool portrait)
{
    Hide();
    m_list.setBackgrounds(CctrlPopupList::Backgrounds::Pictures, portrait ? 170 : 178, portrait ? 169 : 177);
    SetFrameImages(portrait ? 240 : 241, portrait ? 164 : 174);
    setWidth(portrait ? 226 : 268);
    m_list.setItemHeight(32);
}

void CWndPopupMenu::SetFrameImages(int topImage, int bottomImage)
{
    // Both are released first, so that passing 0 drops a strip set earlier.
    m_top.release();
    m_bottom.release();
    if (topImage)
        m_top.load(topImage);
    if (bottomImage)
        m_bottom.load(bottomImage);
}

void CWndPopupMenu::AddItem(const WString& text, std::optional<SkinImage> icon)
{
    m_list.add(text, std::move(icon));
}

int CWndPopupMenu::visibleRows() const
{
    int rows = int(m_list.count());
    // With a limit of 3, five rows give 3 and two rows give 2.
    return m_maxVisibleRows > 0 ? std::min(rows, m_maxVisibleRows) : rows;
}

void CWndPopupMenu::ShowAt(int x, int y)
{
    // Shown again: first off the screen and the screen redrawn, or the snapshot would hold
    // the popup itself.
    if (isVisible()) {
        Hide();
        if (Window* owner = windowFromHandle(m_owner))
            updateTree(*owner->topLevel());
    }
    int top = m_top.size().height;
    int bottom = m_bottom.size().height;
    // Above the soft-key bar: a popup that would reach under it moves up as far as the top
    // of the work area, and rows that still do not fit are scrolled to.
    const Rect work = workArea();
    int rowHeight = std::max(m_list.itemHeight(), 1);
    int rows = std::max(1, std::min(visibleRows(), (work.height() - top - bottom) / rowHeight));
    int height = top + rows * rowHeight + bottom;
    y = std::max(work.top, std::min(y, work.bottom - height));
    Rect rect = Rect::fromSize(x, y, m_width, height);
    m_snapshot = Screen::snapshot(rect);
    setRect(rect);
    m_list.setRowWidth(m_width);
    m_list.setRect({ 0, top, m_width, height - bottom });
    m_list.relayout();
    m_list.show();
    show();
    raise();
    setFocus(m_list.handle());
    update();
}

void CWndPopupMenu::Hide()
{
    if (isVisible())
        hide();
}

void CWndPopupMenu::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    Rect all = clientRect();
    dc.fillRect(all, 0xFFFFFF);
    if (!m_snapshot.isEmpty())
        dc.drawImage(m_snapshot, { 0, 0 });
    m_top.draw(dc, 0, 0);
    int bottomTop = all.height() - m_bottom.size().height;
    if (m_bottom.isEmpty())
        dc.fillRect({ 0, bottomTop, all.right, bottomTop + 1 }, kLineColour);
    else
        m_bottom.draw(dc, 0, bottomTop);
}

LRESULT CWndPopupMenu::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_POPUPLIST_PICKED:
        // Posted, so the popup is already hidden when the owner handles the pick.
        postMessage(m_owner, WM_POPUPLIST_PICKED, WPARAM(handle().id), LPARAM(m_identifier));
        Hide();
        return 0;
    case WM_COMMAND:
        if (loWord(wParam) == IDOK) {
            closeWithOk();
            return 0;
        }
        break;
    }
    return Window::windowProc(message, wParam, lParam);
}

// Return, which reaches the list that has the focus, is the popup's OK.
bool CWndPopupMenu::preTranslateMessage(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN)
        return false;
    closeWithOk();
    return true;
}

void CWndPopupMenu::closeWithOk()
{
    Hide();
    // The owner may be gone by now; then the popup just closes.
    if (Window* owner = windowFromHandle(m_owner))
        postMessage(owner->topLevel()->handle(), WM_COMMAND, IDOK, 0);
}
