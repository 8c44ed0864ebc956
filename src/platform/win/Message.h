#pragma once

// The message core: windows known by handle, one message queue per thread.
//
// Every Window belongs to the thread that created it and is reached through its HWND.
// postMessage may be called from any thread: it takes the target queue's lock, appends,
// releases and wakes the queue; a WindowPoster keeps its window's queue and lets a running
// value (upload progress) change its still queued message without taking the lock.
// sendMessage on the owning thread calls the handler directly; from another thread it
// queues the call and waits until the owning thread has handled it (while waiting, it
// handles calls sent to its own thread, so two threads sending to each other cannot
// deadlock). A message for a window that no longer exists is dropped. A WM_MOUSEMOVE posted
// right behind another for the same window (same key state) replaces it, so a drag never
// lags behind the finger. Timers live in the owning thread's queue and arrive as WM_TIMER
// when the queue has nothing else to deliver. getMessage sleeps until a message, a sent
// call or a timer is due: no busy polling. Nested loops (modal boxes, press tracking)
// simply call getMessage/dispatchMessage again on the same queue; LocalLoop.h is the one
// helper for loops that follow one window.
//
// A display turns its input into messages inside peekMessage (after sent calls, before
// posted messages), so every loop sees the stylus and keys, whatever it filters on.
// Before a stylus or key message reaches its window, dispatchMessage offers it to the
// window's ancestors (Window::preTranslateMessage), parent first; one that takes it ends
// it there. Time comes from the tick source (TickSource.h), which tests replace.
//
// Locks, in their order: each thread's queue has a lock of its own, and one lock guards the
// table of handles. A queue takes the handle lock inside its own (it drops the messages of
// windows that are gone); nothing takes a queue's lock while it holds the handle lock, and no
// lock is held while a handler, a display hook or a wake-up runs. Clang checks the members
// each lock guards (-Wthread-safety).

#include "platform/win/Geometry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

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
    WM_KEYFIRST = 0x0100,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_KEYLAST = 0x0108,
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

// WM_HSCROLL / WM_VSCROLL codes (low word of the first parameter). With the thumb codes the
// high word carries the thumb's position.
enum : uint32_t {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// Application messages shared between subsystems, and their codes.
enum : uint32_t {
    WM_UPLOAD_NOTIFY = WM_USER + 0x78,
    // A scroll indicator moved: wParam the position, lParam 0 (nobody acts on it).
    WM_SCROLLBAR_POSITION = WM_USER + 110, // 1134
    // A popup list's item was tapped; the owner reads the selection. Both parameters 0.
    WM_POPUPLIST_PICKED = WM_USER + 250, // 1274
    // A popup or list tells its owner about a pick; the parameters are the sender's.
    WM_PICK_NOTIFY = WM_USER + 1001, // 2025
    // Scroll requests a scroll pane posts to itself: wParam a SB_ code. The vertical one
    // takes the distance of codes 4 and 5 in lParam, the horizontal one in wParam's high word.
    WM_SCROLL_VERTICAL = WM_USER + 1818, // 2842
    WM_SCROLL_HORIZONTAL = WM_USER + 1819, // 2843
};
// WM_PICK_NOTIFY codes (high word of wParam, beside the sender's id in the low word).
enum : uint32_t {
    PN_MOVED = 0,
    PN_PICKED = 1,
    PN_CANCELLED = 2,
};
// Touch button notifications: WM_COMMAND, MAKEWPARAM(command id, code), lParam 0.
enum : uint32_t {
    TBN_RELEASED = 0,
    TBN_CLICKED = 1,
    TBN_REPEAT = 2,
};
inline WPARAM makeWParam(int low, int high)
{
    return WPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}

enum class PeekRemove { No, Yes };

// Handle of a window's thread-affine queue; not copyable to other threads' use.
class Window;
class ThreadQueue;
struct LatestSlot;

// Posts without waiting. False when the window does not exist (the message is dropped).
bool postMessage(HWND window, uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
// Posts to one window, as postMessage does, for a thread that reports often (upload
// progress): the window's queue is looked up once and again only after some window has been
// destroyed, not in the handle table for every post. One thread uses a poster at a time.
//
// postLatest is for running values (a byte count so far) where only the newest one matters:
// when the message queued last for the window was posted that way with the same number and
// wParam, it takes the new lParam instead of a second message being queued. Any other message
// for the window queued after it (a status code) keeps both in their order; plain posts never
// merge.
class WindowPoster {
public:
    // Wake::Held queues a count at once but leaves waking the window's thread to
    // releaseWake(), so that a burst of counts (one piece of an upload) wakes it once
    // instead of once for every count it manages to take meanwhile.
    enum class Wake { Now, Held };

    explicit WindowPoster(HWND window = kNoWindow);
    // Releases a held wake-up.
    ~WindowPoster();
    WindowPoster(const WindowPoster&) = delete;
    WindowPoster& operator=(const WindowPoster&) = delete;

    HWND window() const { return m_window; }
    void setWindow(HWND window);
    bool post(uint32_t message, WPARAM wParam, LPARAM lParam);
    bool postLatest(uint32_t message, WPARAM wParam, LPARAM lParam, Wake wake = Wake::Now);
    void releaseWake();

private:
    // The window's queue; nullptr when the window does not exist.
    ThreadQueue* queue();

    HWND m_window;
    std::shared_ptr<ThreadQueue> m_queue;
    uint64_t m_endedAtLookup = 0;
    // Holds the value of this poster's last Latest message while it waits in the queue.
    std::shared_ptr<LatestSlot> m_slot;
    uint32_t m_slotMessage = 0;
    WPARAM m_slotWParam = 0;
    bool m_wakeHeld = false;
};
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
// Waits without a limit until one is there (leaving it in the queue).
void waitMessage();
// Offers the message to its window's ancestors first (stylus and key messages only).
LRESULT dispatchMessage(const MSG& msg);
// The offer alone, for loops that take a window's input themselves: true when an
// ancestor took the message (it is then not the loop's).
bool preTranslateInput(const MSG& msg);
bool isInputMessage(uint32_t message);
// The plain loop: getMessage/dispatchMessage until WM_QUIT; gives the exit code.
int runMessageLoop();
// Runs every message that is already there or due now, then returns (tests, idle waits).
void pumpPendingMessages();
// One pass of a wait on the user-interface thread (a request, a long load): size and paint
// are handled, stylus and key input is dropped, and everything else (posted notifications,
// timers, WM_QUIT) stays queued for the loop that runs after the wait. With `limit`, at most
// that many messages are taken.
void pumpDuringWait(int limit = -1);
// Whether WM_QUIT waits in the calling thread's queue; it stays there.
bool isQuitPending();
// How deep the calling thread is in dispatchMessage: 1 for a message of the outer loop,
// more inside a nested loop (a modal box, press tracking) that a handler runs.
int dispatchDepth();

// Timers of a window of the calling thread. Setting an existing id restarts it.
uint32_t setTimer(HWND window, uint32_t id, uint32_t intervalMs);
bool killTimer(HWND window, uint32_t id);

bool isWindow(HWND window);
// The window object behind a handle, only on its own thread; nullptr otherwise.
Window* windowFromHandle(HWND window);
// Milliseconds on the tick source (TickSource.h).
uint32_t tickCount();

// Lets a display plug itself into the calling thread's queue. `wait` sleeps at most the
// given time (or forever when negative) and returns early when `wake` is called from any
// thread; `takeInput` turns the input gathered so far into posted messages (it runs inside
// peekMessage); `present` shows what was drawn now. Any of them may be empty.
struct DisplayHooks {
    std::function<void(std::chrono::milliseconds)> wait;
    std::function<void()> wake;
    std::function<void()> takeInput;
    std::function<void()> present;
};
void setDisplayHooks(DisplayHooks hooks);
// Shows the screen as drawn so far (nothing on a display without a picture of its own).
void presentScreen();
// Paints every window that waits for it, then shows the screen: for work that is about to
// keep the loop from running, so that what the user sees is current while it waits.
void paintAndPresent();
