#pragma once

// The message core: windows known by handle, one message queue per thread.
//
// Every Window belongs to the thread that created it and is reached through its HWND.
// postMessage may be called from any thread: it takes the target queue's lock, appends,
// releases and wakes the queue. sendMessage on the owning thread calls the handler
// directly; from another thread it queues the call and waits until the owning thread has
// handled it (while waiting, it handles calls sent to its own thread, so two threads
// sending to each other cannot deadlock). A message for a window that no longer exists is
// dropped. A WM_MOUSEMOVE posted right behind another for the same window (same key
// state) replaces it, so a drag never lags behind the finger. Timers live in the owning
// thread's queue and arrive as WM_TIMER when the queue has nothing else to deliver.
// getMessage sleeps until a message, a sent call or a timer is due: no busy polling.
// Nested loops (modal boxes, press tracking) simply call getMessage/dispatchMessage again
// on the same queue.

#include "platform/win/Geometry.h"

#include <chrono>
#include <cstdint>
#include <functional>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct HWND {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(HWND, HWND) = default;
};
inline constexpr HWND kNoWindow {};

struct MSG {
    HWND hwnd;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0; // milliseconds since the process started
};

// The handset's message numbers.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_SETTINGCHANGE = 0x001A,
    WM_SETCURSOR = 0x0020,
    WM_COPYDATA = 0x004A,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_INITMENUPOPUP = 0x0117,
    WM_CTLCOLOREDIT = 0x0133,
    WM_CTLCOLORSTATIC = 0x0138,
    WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_XBUTTONDBLCLK = 0x020D,
    WM_MOUSELAST = 0x020D,
    WM_CAPTURECHANGED = 0x0215,
    WM_USER = 0x0400,
};

// Application messages shared between subsystems.
enum : uint32_t {
    WM_UPLOAD_NOTIFY = WM_USER + 0x78,
};

enum class PeekRemove { No, Yes };

// Handle of a window's thread-affine queue; not copyable to other threads' use.
class Window;

// Posts without waiting. False when the window does not exist (the message is dropped).
bool postMessage(HWND window, uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
// For running values (a byte count so far) where only the newest one matters: when the
// message queued last for the window was posted this way with the same number and wParam, it
// takes the new lParam instead of a second message being queued. Any other message for the
// window queued after it (a status code) keeps both in their order; plain posts never merge.
bool postLatestMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the window's handler on its own thread and gives its result; 0 when the window
// does not exist or is destroyed before it could handle the call.
LRESULT sendMessage(HWND window, uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
// Ends the calling thread's loop: getMessage answers false once the queue is empty.
void postQuitMessage(int exitCode);

// Takes the next message for the calling thread. A null filter window accepts all of the
// thread's messages; a range of 0..0 accepts every number. Sent calls are handled first.
bool peekMessage(MSG& msg, HWND filter, uint32_t first, uint32_t last, PeekRemove remove);
// Waits until a message is there; false when it is WM_QUIT (msg.wParam is the exit code).
bool getMessage(MSG& msg, HWND filter = kNoWindow, uint32_t first = 0, uint32_t last = 0);
// Waits at most `timeout` for a message, sent call or due timer; true when one is there.
bool waitForMessage(std::chrono::milliseconds timeout);
LRESULT dispatchMessage(const MSG& msg);
// The plain loop: getMessage/dispatchMessage until WM_QUIT; gives the exit code.
int runMessageLoop();
// Runs every message that is already there or due now, then returns (tests, idle waits).
void pumpPendingMessages();

// Timers of a window of the calling thread. Setting an existing id restarts it.
uint32_t setTimer(HWND window, uint32_t id, uint32_t intervalMs);
bool killTimer(HWND window, uint32_t id);

bool isWindow(HWND window);
// The window object behind a handle, only on its own thread; nullptr otherwise.
Window* windowFromHandle(HWND window);
uint32_t tickCount();

// Lets a display plug its own sleeping into the calling thread's queue (to wait on input
// events as well as messages). `wait` sleeps at most the given time (or forever when
// negative) and returns early when `wake` is called from any thread.
struct QueueWaiter {
    std::function<void(std::chrono::milliseconds)> wait;
    std::function<void()> wake;
};
void setQueueWaiter(QueueWaiter waiter);
