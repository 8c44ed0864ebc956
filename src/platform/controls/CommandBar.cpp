#include "platform/controls/CommandBar.h"

#include "platform/gdi/DC.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"

namespace {

constexpr Colour kBarColour = 0x1F2A36;
constexpr Colour kPressedColour = 0x0670A5;
constexpr Colour kKeyText = 0xFFFFFF;
constexpr Colour kGreyedText = 0x8A96A3;
constexpr Colour kSeparator = 0x3A4856;
constexpr uint32_t kSoftKeys[] = { VK_F1, VK_F2 };

} // namespace

CommandBar::CommandBar() = default;

CommandBar::~CommandBar() = default;

bool CommandBar::create(HWND frame, int menuId)
{
    std::vector<SoftKey> keys = resourceMenu(menuId);
    if (keys.empty() || isCreated())
        return false;
    m_frame = frame;
    m_menuId = menuId;
    m_keys = std::move(keys);
    // Stays as long as m_keys: isKeyLive checks a position against m_keys alone and then reads
    // m_enabled with it.
    m_enabled.assign(m_keys.size(), true);
    m_press = {};
    Size screen = screenSize();
    if (!Window::create({ u"CommandBar", u"", WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE | WS_EX_TOPMOST,
            { 0, screen.height - kSoftKeyBarHeight, screen.width, screen.height }, frame }))
        return false;
    // The key's position doubles as the hot key id, which WM_HOTKEY hands back in wParam. A menu
    // with one key registers F1 alone.
    for (size_t i = 0; i < m_keys.size() && i < std::size(kSoftKeys); ++i)
        registerHotKey(handle(), int(i), kSoftKeys[i]);
    return true;
}

void CommandBar::enableKey(int position, bool enabled)
{
    if (position < 0 || position >= int(m_enabled.size()) || m_enabled[position] == enabled)
        return;
    m_enabled[position] = enabled;
    invalidate();
}

bool CommandBar::isKeyLive(int position) const
{
    if (position < 0 || position >= int(m_keys.size()) || m_keys[position].greyed || !m_enabled[position])
        return false;
    // A modal box over the frame disables it; its keys must not reach it then.
    Window* frame = windowFromHandle(m_frame);
    if (!frame || !frame->isEnabled())
        return false;
    CommandState state;
    sendMessage(m_frame, WM_COMMANDSTATE, WPARAM(m_keys[position].command), LPARAM(&state));
    return state.enabled;
}

Rect CommandBar::keyRect(int position) const
{
    Rect all = clientRect();
    int count = std::max(int(m_keys.size()), 1);
    // Neighbours share an edge, so rounding leaves no gap: a width of 241 with two keys gives 0 to
    // 120 and 120 to 241.
    return { all.width() * position / count, 0, all.width() * (position + 1) / count, all.bottom };
}

int CommandBar::keyAt(Point client) const
{
    for (int i = 0; i < int(m_keys.size()); ++i)
        if (keyRect(i).contains(client))
            return i;
    return -1;
}

void CommandBar::refreshKeys()
{
    for (int i = 0; i < int(m_keys.size()); ++i) {
        if (i >= int(m_drawnLive.size()) || m_drawnLive[i] != isKeyLive(i)) {
            invalidate();
            return;
        }
    }
}

void CommandBar::use(int position)
{
    if (isKeyLive(position))
        postMessage(m_frame, WM_COMMAND, WPARAM(m_keys[position].command), 0);
}

void CommandBar::paint()
{
    DC dc = DC::beginPaint(*this);
    dc.fillRect(clientRect(), kBarColour);
    dc.setFont(Font::create({ u"Tahoma", -13, FW_BOLD }));
    m_drawnLive.assign(m_keys.size(), false);
    for (int i = 0; i < int(m_keys.size()); ++i) {
        m_drawnLive[i] = isKeyLive(i);
        Rect r = keyRect(i);
        if (i == m_press.pressed())
            dc.fillRect(r, kPressedColour);
        if (i > 0)
            dc.fillRect({ r.left, 5, r.left + 1, r.bottom - 5 }, kSeparator);
        dc.setTextColour(m_drawnLive[i] ? kKeyText : kGreyedText);
        dc.drawText(m_keys[i].text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
}

LRESULT CommandBar::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_LBUTTONDOWN: {
        int key = keyAt(pointFromLParam(lParam));
        // A key that is not live, or a tap that hits none, starts no press.
        m_press.down(*this, isKeyLive(key) ? key : -1);
        return 0;
    }
    case WM_LBUTTONUP:
        if (int clicked = m_press.up(*this, keyAt(pointFromLParam(lParam))); clicked >= 0)
            use(clicked);
        return 0;
    case WM_CAPTURECHANGED:
        m_press.cancel(*this);
        return 0;
    case WM_HOTKEY:
        use(int(wParam));
        return 0;
    case WM_DESTROY:
        for (size_t i = 0; i < m_keys.size(); ++i)
            unregisterHotKey(handle(), int(i));
        return 0;
    }
    return defaultProc(message, wParam, lParam);
}
