#pragma once

// The soft-key bar at the bottom of the screen: the two soft keys of a menu resource, each
// with its command, text and greyed state. A tap on a key, or its key (F1 left, F2 right),
// posts WM_COMMAND with the key's command to the frame.
//
// Whether a key is live is asked of the frame each time the bar paints or a key is used:
// WM_COMMANDSTATE (wParam the command, lParam a CommandState*); a frame that answers
// (nonzero result) decides, typically by offering the query to its current screen first.
// A key greyed in the resource, or disabled by position, stays off whatever the answer.

#include "platform/controls/ButtonPress.h"
#include "platform/win/Window.h"
#include "resources/Resources.h"

#include <vector>

// The framework's command-state update, for the frame window of a bar.
enum : uint32_t {
    WM_COMMANDSTATE = 0x0363,
};
struct CommandState {
    bool enabled = true;
};

class CommandBar : public Window {
public:
    CommandBar();
    ~CommandBar() override;

    using Window::create;
    // The bar of `frame` with the keys of menu `menuId`; false when the menu has no keys.
    bool create(HWND frame, int menuId);
    int menuId() const { return m_menuId; }
    const std::vector<SoftKey>& keys() const { return m_keys; }

    // Enabling by position (0 left, 1 right), as the input lock does.
    void enableKey(int position, bool enabled);
    // Live now: not greyed, enabled by position, the frame not under a modal box, and not
    // refused by the frame. Painting and using a key both ask this.
    bool isKeyLive(int position) const;
    // Repaints the keys whose liveness changed since they were drawn; the frame calls it when
    // its state may have moved (a picker opened, a box came up) without telling the bar.
    void refreshKeys();

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    int keyAt(Point client) const;
    Rect keyRect(int position) const;
    void use(int position);
    void paint();

    HWND m_frame;
    int m_menuId = 0;
    std::vector<SoftKey> m_keys;
    std::vector<bool> m_enabled;
    std::vector<bool> m_drawnLive; // as the last paint drew them
    ButtonPress m_press;
};
