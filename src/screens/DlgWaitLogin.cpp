#include "screens/DlgWaitLogin.h"

#include "engine/WaitCursor.h"
#include "platform/base/Debug.h"
#include "platform/gdi/DC.h"
#include "platform/shell/WindowEndpoint.h"
#include "platform/win/LocalLoop.h"
#include "platform/win/WindowSystem.h"
#include "protocol/LoginHandOver.h"
#include "screens/ScreenFrame.h"
#include "toolkit/SkinDrawing.h"

#include <algorithm>

namespace {

constexpr char16_t kWindowClass[] = u"Pictapost WaitLogin";
constexpr int kWidth = 200;
constexpr int kHeight = 160;
constexpr Colour kBorder = 0x000000;
constexpr Colour kButtonFace = 0xE0E0E0;
constexpr Colour kButtonPressed = 0x808080;

} // namespace

DlgWaitLogin::DlgWaitLogin(ScreenFrame& frame) : m_frame(frame) { }

DlgWaitLogin::~DlgWaitLogin()
{
    if (isCreated())
        destroy();
}

bool DlgWaitLogin::createWindow()
{
    registerWindowClass({ kWindowClass, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, 0xFFFFFF });
    m_font = createSkinFont(u"Tahoma", 15, false, false);
    // The task bar keeps the application's title while the wait shows.
    if (!create({ kWindowClass, u"WaitLogin", WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW, Rect::fromSize(0, 0, kWidth, kHeight), m_frame.window() }))
        return false;
    // The frame takes no input while the wait shows.
    m_frame.addInputLockWindow(handle());
    return true;
}

WString DlgWaitLogin::waitForLogin(HWND)
{
    // The loop below dispatches messages, so a second call can arrive during a wait; it gets an
    // empty text and leaves the first wait alone.
    if (m_waiting || (!isCreated() && !createWindow()))
        return {};
    auto endpoint = WindowEndpoint::listenForClass(kWaitLoginClass, handle());
    if (!endpoint) // the user still reads "Wait..." and closes; no hand-over can come
        debugPrint(u"<Pictapost> login hand-over not possible : %s\r\n", WString::fromUtf8(endpoint.error()));
    m_waiting = true;
    m_text = u"Wait...";
    centreOverParent();
    show();
    setActiveWindow(handle());
    update();
    // The wait wheel would cover the text.
    m_frame.waitCursor().hide();
    const HWND self = handle();
    LocalLoop loop(self);
    MSG msg;
    while (loop.next(msg) == LocalLoop::Stylus)
        dispatchMessage(msg);
    // If the window was destroyed inside the loop, this object may be gone too, so no member is
    // read from here on.
    if (!isWindow(self))
        return {};
    m_frame.waitCursor().show();
    m_waiting = false;
    return m_text;
}

// Painting and both stylus handlers take the rectangle from here, so the drawn button and the
// pressed area agree. A client area of 198 by 158 puts it from (14, 132) to (174, 154).
Rect DlgWaitLogin::closeButton() const
{
    const Rect client = clientRect();
    return Rect::fromSize(14, client.height() - 26, client.width() - 38, 22);
}

void DlgWaitLogin::centreOverParent()
{
    Window* parent = windowFromHandle(owner());
    const Rect over = parent ? parent->screenRect() : Rect { 0, 0, screenSize().width, screenSize().height };
    // Over a parent spanning 0 to 240, a 200 wide window gets x = 120 - 100 = 20.
    const int x = (over.left + over.right) / 2 - rect().width() / 2;
    const int y = (over.top + over.bottom) / 2 - rect().height() / 2;
    move(x, y);
}

void DlgWaitLogin::paint()
{
    DC dc = DC::beginPaint(*this);
    const Rect client = clientRect();
    dc.fillRect(client, 0xFFFFFF);
    dc.frameRect(client, kBorder);
    dc.setFont(m_font);
    dc.setTextColour(0x000000);
    // Wrapped, so that a document's path keeps its file name in view; centred as one block.
    const Rect area { 4, 0, client.width() - 4, closeButton().top };
    const uint32_t format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS;
    Rect measured = area;
    const int height = std::min(dc.drawText(m_text, measured, format | DT_CALCRECT), area.height());
    Rect text { area.left, area.top + (area.height() - height) / 2, area.right, area.top + (area.height() + height) / 2 };
    dc.drawText(m_text, text, format);
    const Rect button = closeButton();
    dc.fillRect(button, m_press.pressed() == 0 ? kButtonPressed : kButtonFace);
    dc.frameRect(button, kBorder);
    Rect label = button;
    dc.drawText(u"close", label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// An outcome that can be read is shown and answered with 1, and the window stays open for the user
// to read it. Data that cannot be read is answered with 0, a message without data with 1; neither
// changes the text.
LRESULT DlgWaitLogin::onHandOver(LPARAM lParam)
{
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const std::optional<WString> outcome = readLoginHandOver(data);
    if (!outcome)
        return data && data->lpData ? 0 : 1;
    m_text = *outcome;
    invalidate();
    return 1;
}

LRESULT DlgWaitLogin::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_SIZE:
        centreOverParent();
        invalidate();
        return 0;
    case WM_MOVE:
        if (Window* parent = windowFromHandle(owner()))
            parent->invalidate();
        return 0;
    case WM_COPYDATA:
        return onHandOver(lParam);
    case WM_LBUTTONDOWN:
        // 0 stands for the close button and -1 for anywhere else; paint compares with the same 0.
        m_press.down(*this, closeButton().contains(pointFromLParam(lParam)) ? 0 : -1);
        invalidate();
        return 0;
    case WM_LBUTTONUP:
        // Posted rather than handled here, so the window is hidden only after this lift is
        // finished.
        if (m_press.up(*this, closeButton().contains(pointFromLParam(lParam)) ? 0 : -1) == 0)
            postMessage(handle(), WM_COMMAND, kWaitLoginClose, 0);
        invalidate();
        return 0;
    case WM_CAPTURECHANGED:
        // Once the capture is lost the lift may go elsewhere, so the press is dropped here.
        m_press.cancel(*this);
        invalidate();
        return 0;
    case WM_COMMAND:
        if (uint32_t(wParam & 0xFFFF) == kWaitLoginClose) {
            hide(); // ends the wait
            return 0;
        }
        break;
    }
    return Window::windowProc(message, wParam, lParam);
}
