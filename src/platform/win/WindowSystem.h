#pragma once

// Process-wide state of the window system: the screen, capture, focus, activation, and the
// input a display feeds in. User-interface thread only.
//
// Input is posted into the queue as the handset does (so a local loop such as press
// tracking sees it in order): stylus messages go to the capture holder, else to the
// deepest shown window under the point whose outline contains it. A press is posted
// before the window it lands on is activated. A hit inside a disabled
// window, or inside a disabled ancestor, is dropped. Keys go to the window that registered
// them as hot keys, else to the focus window, else to the active window.

#include "platform/win/Window.h"

enum : uint32_t {
    WM_HOTKEY = 0x0312,
};

// The platform's bars, in logical pixels.
inline constexpr int kTaskBarHeight = 26;
inline constexpr int kSoftKeyBarHeight = 26;
inline constexpr Size kPortraitScreen { 240, 400 };
// A second stylus-down on the same window within this time and distance is a double tap
// (for classes with CS_DBLCLKS).
inline constexpr uint32_t kDoubleTapMs = 500;
inline constexpr int kDoubleTapDistance = 6;

Size screenSize();
// Narrower than high: every window switches between its portrait and landscape layouts by it.
inline bool isPortraitScreen()
{
    Size screen = screenSize();
    return screen.width < screen.height;
}
// The screen without the task bar and the soft-key bar.
Rect workArea();
// Turns the handset: full-width top-level windows take the new width (their lower edges
// follow the bottom of the screen), then every window gets WM_SIZE and is repainted.
void setScreenSize(Size size);

// Top-level windows, top first.
const std::vector<Window*>& topLevelWindows();
HWND findWindow(const WString& className, const WString* title = nullptr);
HWND windowFromPoint(Point screen);

// Gives the previous holder. The holder loses it with WM_CAPTURECHANGED.
HWND setCapture(HWND window);
HWND getCapture();
void releaseCapture();

// WM_KILLFOCUS to the old window, WM_SETFOCUS to the new one; gives the previous one.
HWND setFocus(HWND window);
HWND getFocus();

// WM_ACTIVATE (WA_INACTIVE, new) to the old active window and (state, old) to the new one.
HWND activeWindow();
void setActiveWindow(HWND window, uint32_t state = WA_ACTIVE);
// The window whose title and OK button the task bar shows: the active window, or for an
// active WS_EX_TOOLWINDOW pop-up its owner's top-level window.
Window* captionWindow();

enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2, // width of a vertical scroll bar: 0, the bars take no room
    SM_CYHSCROLL = 3,
};
int systemMetric(int index);

// The key goes to `window` as WM_HOTKEY (wParam id, lParam high word the key) instead.
bool registerHotKey(HWND window, int id, uint32_t virtualKey);
bool unregisterHotKey(HWND window, int id);

// Enabling through the handle, for windows known only by handle (the task bar).
bool enableWindow(HWND window, bool enabled);
bool showWindow(HWND window, bool visible);

enum class StylusAction { Down, Move, Up };
enum class KeyAction { Down, Up };

// What a display feeds in; all posted.
void injectStylus(StylusAction action, Point screen);
// Enter and Backspace also give WM_CHAR ('\r', '\b'), as the handset's translation does.
void injectKey(KeyAction action, uint32_t virtualKey);
void injectText(const WString& text);
// Wheel notches of 120 to the focus window (else the window under the point).
void injectWheel(int delta, Point screen);
// The caption OK button: WM_COMMAND IDOK to the caption window when it shows the button,
// otherwise the Escape key.
void injectOkButton();
