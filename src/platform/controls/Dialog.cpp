/*
 * Runs a window modally and places it. doModal creates the window, disables the owner's top-level
 * window, sends WM_INITDIALOG and dispatches messages until m_running drops or the window is gone,
 * then undoes these steps. endDialog only records the result and clears m_running, so the window
 * still exists while the calling handler finishes; doModal destroys it after the loop.
 */
#include "platform/controls/Dialog.h"

#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"

Rect centredOver(HWND window, Size size)
{
    Window* over = windowFromHandle(window);
    Rect area = over ? over->screenRect() : workArea();
    // Half the leftover space goes on each side: a size 200 wide over an area 240 wide that begins
    // at 20 starts at 40. A larger size overhangs both sides.
    return Rect::fromSize(area.left + (area.width() - size.width) / 2, area.top + (area.height() - size.height) / 2, size.width,
        size.height);
}

Dialog::Dialog(int resourceId) : m_resourceId(resourceId) { }

Dialog::~Dialog() = default;

Rect Dialog::initialRect(HWND owner) const
{
    std::optional<ResourceDialog> dialog = resourceDialog(m_resourceId);
    if (!dialog)
        return {};
    if (dialog->frame == DialogFrame::FullScreen) {
        Window* over = windowFromHandle(owner);
        return over ? over->topLevel()->screenRect() : workArea();
    }
    return centredOver(owner, { dialog->width, dialog->height });
}

int Dialog::doModal(HWND owner)
{
    if (m_running || isCreated())
        return -1;
    Rect rect = initialRect(owner);
    if (rect.isEmpty())
        return -1;
    Window* ownerWindow = windowFromHandle(owner);
    Window* ownerTop = ownerWindow ? ownerWindow->topLevel() : nullptr;
    HWND ownerTopHandle = ownerTop ? ownerTop->handle() : kNoWindow;
    if (!create({ u"Dialog", title(), WS_POPUP, extendedStyle(), rect, ownerTopHandle }))
        return -1;
    // Set before WM_INITDIALOG so that its handler can call endDialog; the dialog then closes
    // without being shown here.
    m_running = true;
    // Stands if the window is destroyed without endDialog.
    m_result = IDCANCEL;
    HWND focusBefore = getFocus();
    // Remembered so that an owner that was already disabled, say by another dialog, stays disabled
    // afterwards.
    bool ownerWasEnabled = ownerTop && ownerTop->isEnabled();
    if (ownerWasEnabled)
        ownerTop->setEnabled(false);
    sendMessage(handle(), WM_INITDIALOG, 0, 0);
    if (m_running && isCreated()) {
        show();
        setFocus(handle());
    }
    while (m_running && isCreated()) {
        MSG msg;
        if (!getMessage(msg)) {
            // Posted again because this nested loop has consumed the quit meant for the outer one.
            postQuitMessage(int(msg.wParam));
            m_result = IDCANCEL;
            break;
        }
        dispatchMessage(msg);
    }
    m_running = false;
    // Re-enable the owner before the dialog goes, so that activation can return to it.
    if (ownerWasEnabled && isWindow(ownerTopHandle))
        ownerTop->setEnabled(true);
    destroy();
    if (isWindow(ownerTopHandle))
        setActiveWindow(ownerTopHandle);
    if (isWindow(focusBefore))
        setFocus(focusBefore);
    return m_result;
}

void Dialog::endDialog(int result)
{
    m_result = result;
    m_running = false;
}

LRESULT Dialog::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL) {
            endDialog(loWord(wParam));
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            endDialog(IDCANCEL);
            return 0;
        }
        break;
    case WM_CLOSE:
        endDialog(IDCANCEL);
        return 0;
    }
    return defaultProc(message, wParam, lParam);
}
