#include "platform/win/WindowSystem.h"

#include "platform/win/Keys.h"
#include "platform/win/WindowTree.h"

#include <algorithm>
#include <cstdlib>

WindowTree& WindowTree::instance()
{
    static WindowTree state;
    return state;
}

void WindowTree::adoptCallingThread()
{
    // The exchange succeeds only while no thread is recorded, so the first caller becomes the
    // user-interface thread and later calls change nothing.
    std::thread::id none {};
    m_uiThread.compare_exchange_strong(none, std::this_thread::get_id());
}

void WindowTree::schedulePaint(HWND window)
{
    // One entry per window, in the order of the first request; further areas simply grow that
    // window's update region.
    if (std::find(m_paintQueue.begin(), m_paintQueue.end(), window) == m_paintQueue.end())
        m_paintQueue.push_back(window);
}

bool WindowTree::nextPaintMessage(MSG& out, HWND filter, uint32_t first, uint32_t last)
{
    // A range of 0, 0 means no message filter; any other range must include WM_PAINT.
    if (!isUiThread() || ((first || last) && (WM_PAINT < first || WM_PAINT > last)))
        return false;
    for (auto it = m_paintQueue.begin(); it != m_paintQueue.end();) {
        Window* window = windowFromHandle(*it);
        // Entries are not removed when a window is hidden, ended or painted; they are dropped
        // here, when the queue is next walked.
        if (!window || !window->needsPaint() || !window->isShown()) {
            if (window)
                window->validate(); // a hidden window is repainted whole when shown again
            it = m_paintQueue.erase(it);
            continue;
        }
        if (!filter || filter == *it) {
            // The entry stays queued. It goes on a later call once the window has no update area
            // left, so a handler that leaves its area invalid gets WM_PAINT again.
            out = MSG { *it, WM_PAINT, 0, 0, tickCount() };
            return true;
        }
        ++it;
    }
    return false;
}

void WindowTree::visitShown(Window& root, const std::function<void(Window&)>& visit)
{
    if (!root.isShown())
        return;
    visit(root);
    // The copy keeps the loop valid if the visitor changes the child list. It holds plain
    // pointers, so a visitor must not end windows.
    for (Window* child : std::vector<Window*>(root.children()))
        visitShown(*child, visit);
}

void WindowTree::invalidateScreen(const Region& screenArea)
{
    if (screenArea.isEmpty())
        return;
    for (Window* top : std::vector<Window*>(topLevels)) {
        visitShown(*top, [&](Window& w) {
            // Limiting the area to what each window can draw now means that covered windows are
            // not repainted for it.
            Region part = w.visibleRegion();
            part.intersect(screenArea);
            if (part.isEmpty())
                return;
            // Update regions are in client coordinates: with the origin at 20,30, screen point
            // 25,40 becomes 5,10.
            Point origin = w.clientToScreen({ 0, 0 });
            w.invalidate(part.translated(-origin.x, -origin.y));
        });
    }
}

void WindowTree::forget(Window& window, Leaving how)
{
    auto inside = [&](HWND h) { return h && window.isAncestorOf(windowFromHandle(h)); };
    if (inside(capture))
        releaseCapture();
    if (inside(focus)) {
        HWND lost = std::exchange(focus, kNoWindow);
        if (how == Leaving::HiddenOrDisabled)
            sendMessage(lost, WM_KILLFOCUS, 0, 0);
    }
    if (active == window.handle())
        activateNextAfter(window);
}

void WindowTree::windowEnding(Window& window)
{
    // Unlinks without sending WM_DESTROY. Hot keys and the remembered press are not touched by
    // detach(), so they are removed here, before the handle goes out of use.
    if (window.m_created)
        window.detach();
    std::erase_if(instance().hotKeys, [&](const HotKey& k) { return k.window == window.handle(); });
    if (instance().lastDown.window == window.handle())
        instance().lastDown = {};
}

void WindowTree::activateNextAfter(const Window& leaving)
{
    auto candidate = [&](Window* w) {
        // The leaving window is excluded by name because it can still count as shown here:
        // detach() calls forget() before it clears m_created.
        return w && w != &leaving && w->isShown() && w->isEnabled() && !(w->exStyle() & WS_EX_NOACTIVATE);
    };
    Window* owner = leaving.ownerTopLevel();
    // The owner comes first, then the topmost window that qualifies; if there is none, nothing is
    // active.
    if (!candidate(owner)) {
        auto it = std::find_if(topLevels.begin(), topLevels.end(), candidate);
        owner = it != topLevels.end() ? *it : nullptr;
    }
    setActiveWindow(owner ? owner->handle() : kNoWindow);
}

void WindowTree::sendSize(Window& window)
{
    // Marks the window as sized in this turn, which lets turn() skip it later.
    window.m_turnSerial = turnSerial;
    window.windowProc(WM_SIZE, SIZE_RESTORED, makeLParam(window.m_rect.width(), window.m_rect.height()));
}

void WindowTree::turn(Size size)
{
    Size old = screen;
    if (size == old)
        return;
    // Set before any message goes out, so WM_SIZE handlers that ask for the screen size get the
    // new one.
    screen = size;
    ++turnSerial;
    int grow = size.height - old.height;
    // WM_SIZE handlers may destroy windows (a screen dropping its pop-up): walk handles.
    auto live = [](HWND handle) {
        Window* w = windowFromHandle(handle);
        return w && w->isCreated() ? w : nullptr;
    };
    for (HWND handle : handlesOf(topLevels)) {
        Window* top = live(handle);
        if (!top)
            continue;
        Rect r = top->rect();
        // Only windows spanning the full old width are refitted; others keep their rectangle.
        if (r.left != 0 || r.right != old.width)
            continue;
        r.right = size.width;
        // Edges in the lower half follow the bottom of the screen. From 240x400 to 400x240, grow
        // is -160: a window at 0,26,240,374 becomes 0,26,400,214, and a bar at 0,374,240,400
        // becomes 0,214,400,240.
        if (r.top >= old.height / 2)
            r.top += grow;
        if (r.bottom > old.height / 2)
            r.bottom += grow;
        top->setRect(r);
    }
    std::function<void(HWND)> sizeTree = [&](HWND handle) {
        Window* w = live(handle);
        // A window already resized in this turn, by the loop above or by its parent's WM_SIZE
        // handler, is not sent a second WM_SIZE.
        if (w && w->m_turnSerial != turnSerial) {
            sendSize(*w);
            // Looked up again, since the handler may have ended the window whose children come
            // next.
            w = live(handle);
        }
        if (!w)
            return;
        for (HWND child : handlesOf(w->children()))
            sizeTree(child);
    };
    for (HWND handle : handlesOf(topLevels)) {
        sizeTree(handle);
        if (Window* top = live(handle))
            top->invalidateTree();
    }
}

std::vector<HWND> WindowTree::handlesOf(const std::vector<Window*>& windows)
{
    std::vector<HWND> handles;
    handles.reserve(windows.size());
    for (Window* w : windows)
        handles.push_back(w->handle());
    return handles;
}

namespace {

WindowTree& tree()
{
    return WindowTree::instance();
}

Window* hitTest(Window& window, Point screen)
{
    // Children are listed top first, so the first hit wins and the search goes down into it alone.
    // Disabled children are hit too; callers check for that.
    for (Window* child : window.children())
        if (child->isVisible() && child->screenShape().contains(screen))
            return hitTest(*child, screen);
    return &window;
}

// Where key input goes; null when that window (or an ancestor) is disabled.
Window* keyTarget()
{
    // The active window stands in only when no focus is set. A disabled focus window yields null,
    // not the active window.
    Window* target = windowFromHandle(tree().focus ? tree().focus : tree().active);
    return target && target->isEnabledWithAncestors() ? target : nullptr;
}

} // namespace

Size screenSize()
{
    return tree().screen;
}

Rect workArea()
{
    // On a 240x400 screen this is 0,26,240,374.
    return { 0, kTaskBarHeight, tree().screen.width, tree().screen.height - kSoftKeyBarHeight };
}

void setScreenSize(Size size)
{
    tree().turn(size);
}

const std::vector<Window*>& topLevelWindows()
{
    return tree().topLevels;
}

HWND findWindow(const WString& className, const WString* title)
{
    // The topmost match wins; a null title matches any title.
    for (Window* w : tree().topLevels)
        if (w->className() == className && (!title || w->title() == *title))
            return w->handle();
    return kNoWindow;
}

HWND windowFromPoint(Point screen)
{
    for (Window* top : tree().topLevels)
        if (top->isVisible() && top->screenShape().contains(screen))
            return hitTest(*top, screen)->handle();
    return kNoWindow;
}

HWND setCapture(HWND window)
{
    HWND previous = tree().capture;
    // Stored before the message, so a WM_CAPTURECHANGED handler already sees the new holder.
    // Setting the same holder again sends nothing.
    tree().capture = window;
    if (previous && previous != window)
        sendMessage(previous, WM_CAPTURECHANGED, 0, LPARAM(window.id));
    return previous;
}

HWND getCapture()
{
    // Clears a holder whose window has ended, so callers don't get a stale handle.
    if (tree().capture && !isWindow(tree().capture))
        tree().capture = kNoWindow;
    return tree().capture;
}

void releaseCapture()
{
    HWND previous = tree().capture;
    // Cleared first: a handler that releases capture again finds no holder and the call ends
    // there.
    tree().capture = kNoWindow;
    if (previous)
        sendMessage(previous, WM_CAPTURECHANGED, 0, 0);
}

HWND setFocus(HWND window)
{
    HWND previous = tree().focus;
    Window* target = windowFromHandle(window);
    // kNoWindow is accepted and clears the focus. A refused target leaves the focus unchanged and
    // also returns kNoWindow, the same result as when nothing had focus before.
    if (window && (!target || !target->isCreated() || !target->isEnabledWithAncestors()))
        return kNoWindow;
    if (window == previous)
        return previous;
    tree().focus = window;
    if (previous)
        sendMessage(previous, WM_KILLFOCUS, WPARAM(window.id), 0);
    if (window)
        sendMessage(window, WM_SETFOCUS, WPARAM(previous.id), 0);
    return previous;
}

HWND getFocus()
{
    return tree().focus;
}

HWND activeWindow()
{
    return tree().active;
}

void setActiveWindow(HWND window, uint32_t state)
{
    HWND previous = tree().active;
    if (window == previous)
        return;
    tree().active = window;
    if (previous)
        sendMessage(previous, WM_ACTIVATE, WA_INACTIVE, LPARAM(window.id));
    if (!window)
        return;
    sendMessage(window, WM_ACTIVATE, state, LPARAM(previous.id));
    // Looked up after WM_ACTIVATE, whose handler may have ended the window. Focus that is already
    // on the window or inside it, perhaps set by that handler, is left alone.
    Window* target = windowFromHandle(window);
    if (target && !target->isAncestorOf(windowFromHandle(tree().focus)))
        setFocus(window);
}

bool registerHotKey(HWND window, int id, uint32_t virtualKey)
{
    auto& keys = tree().hotKeys;
    // A key belongs to one registration at a time; a second one is refused, even from the same
    // window.
    if (std::any_of(keys.begin(), keys.end(), [&](auto& k) { return k.virtualKey == virtualKey; }))
        return false;
    keys.push_back({ window, id, virtualKey });
    return true;
}

bool unregisterHotKey(HWND window, int id)
{
    return std::erase_if(tree().hotKeys, [&](auto& k) { return k.window == window && k.id == id; }) > 0;
}

bool enableWindow(HWND window, bool enabled)
{
    Window* target = windowFromHandle(window);
    if (!target)
        return false;
    target->setEnabled(enabled);
    return true;
}

bool showWindow(HWND window, bool visible)
{
    Window* target = windowFromHandle(window);
    if (!target)
        return false;
    target->setVisible(visible);
    return true;
}

void injectStylus(StylusAction action, Point screen)
{
    auto& state = tree();
    // The capture holder gets the input wherever the point is and without the enabled check, so
    // its client coordinates may be negative.
    Window* target = windowFromHandle(getCapture());
    if (!target) {
        target = windowFromHandle(windowFromPoint(screen));
        if (!target || !target->isEnabledWithAncestors())
            return;
    }
    uint32_t message = WM_MOUSEMOVE;
    Window* activate = nullptr;
    if (action == StylusAction::Down) {
        state.stylusIsDown = true;
        message = WM_LBUTTONDOWN;
        Window* top = target->topLevel();
        if (top->handle() != state.active && !(top->exStyle() & WS_EX_NOACTIVATE) && !getCapture())
            activate = top;
        auto& last = state.lastDown;
        uint32_t now = tickCount();
        // Both taps must hit the same window: presses at 100,100 and 105,97 taken 400 ms apart
        // qualify, being within 500 ms and 6 pixels on each axis.
        bool doubleTap = (target->classStyle() & CS_DBLCLKS) && last.window == target->handle() && now - last.time <= kDoubleTapMs
            && std::abs(screen.x - last.at.x) <= kDoubleTapDistance && std::abs(screen.y - last.at.y) <= kDoubleTapDistance;
        if (doubleTap) {
            message = WM_LBUTTONDBLCLK;
            last = {}; // a third tap starts over
        } else {
            last = { target->handle(), screen, now };
        }
    } else if (action == StylusAction::Up) {
        state.stylusIsDown = false;
        message = WM_LBUTTONUP;
    }
    Point client = target->screenToClient(screen);
    // Uses the state updated above: a press carries MK_LBUTTON, a release does not, and a move
    // carries it only while the stylus is down.
    WPARAM keys = state.stylusIsDown ? WPARAM(MK_LBUTTON) : 0;
    postMessage(target->handle(), message, keys, makeLParam(client.x, client.y));
    // Activation changes after the press is queued: a pop-up that clears pending stylus
    // input when it loses activation thereby takes the tap that closed it.
    if (activate && isWindow(activate->handle())) {
        activate->raise();
        setActiveWindow(activate->handle(), WA_CLICKACTIVE);
    }
}

void injectKey(KeyAction action, uint32_t virtualKey)
{
    auto& keys = tree().hotKeys;
    auto hot = std::find_if(keys.begin(), keys.end(), [&](auto& k) { return k.virtualKey == virtualKey; });
    // A hot key sleeps while its window's owner is disabled (a modal dialog over the frame):
    // the key then goes to the dialog like any other.
    Window* hotWindow = hot != keys.end() ? windowFromHandle(hot->window) : nullptr;
    Window* hotOwner = hotWindow ? hotWindow->topLevel()->ownerTopLevel() : nullptr;
    if (hotWindow && hotWindow->isEnabledWithAncestors() && (!hotOwner || hotOwner->isEnabled())) {
        if (action == KeyAction::Down)
            postMessage(hot->window, WM_HOTKEY, WPARAM(hot->id), makeLParam(0, int(virtualKey)));
        return;
    }
    Window* target = keyTarget();
    if (!target)
        return;
    if (action == KeyAction::Up) {
        postMessage(target->handle(), WM_KEYUP, virtualKey, LPARAM(0xC0000001u));
        return;
    }
    postMessage(target->handle(), WM_KEYDOWN, virtualKey, 1);
    if (virtualKey == VK_BACK || virtualKey == VK_RETURN)
        postMessage(target->handle(), WM_CHAR, virtualKey, 1);
}

void injectText(const WString& text)
{
    Window* target = keyTarget();
    if (!target)
        return;
    // One message per UTF-16 unit, so a character outside the basic plane arrives as two.
    for (char16_t unit : text.units())
        postMessage(target->handle(), WM_CHAR, unit, 1);
}

void injectWheel(int delta, Point screen)
{
    Window* target = keyTarget();
    // Also reached when the key target is disabled, not only when there is none.
    if (!target)
        target = windowFromHandle(windowFromPoint(screen));
    // The point stays in screen coordinates, unlike in stylus messages, so it remains right when
    // defaultProc passes the turn on to a parent.
    if (target && target->isEnabledWithAncestors())
        postMessage(target->handle(), WM_MOUSEWHEEL, WPARAM(makeLParam(0, delta)), makeLParam(screen.x, screen.y));
}

int systemMetric(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return tree().screen.width;
    case SM_CYSCREEN:
        return tree().screen.height;
    default:
        return 0; // the scroll bars are not drawn (Window::setScrollInfo)
    }
}

Window* captionWindow()
{
    Window* active = windowFromHandle(tree().active);
    // A tool window without an owner gives null, so the caption then has no window.
    if (active && (active->exStyle() & WS_EX_TOOLWINDOW))
        return active->ownerTopLevel();
    return active;
}

void injectOkButton()
{
    Window* active = captionWindow();
    if (active && (active->exStyle() & WS_EX_CAPTIONOKBTN) && active->isEnabled()) {
        postMessage(active->handle(), WM_COMMAND, IDOK, 0);
        return;
    }
    // Goes through injectKey, so a hot key registered for Escape still takes precedence over the
    // focus window.
    injectKey(KeyAction::Down, VK_ESCAPE);
    injectKey(KeyAction::Up, VK_ESCAPE);
}
