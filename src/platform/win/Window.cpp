/*
 * Keeps the window hierarchy: creating, destroying, moving, showing and stacking windows, and
 * working out which pixels each one must repaint. Each window sits in one list, its parent's
 * children or the tree's top-level windows, ordered front to back. Changes that can uncover pixels
 * follow one pattern: the old clipped outline is taken first, the state is changed, then that
 * screen area is invalidated. Invalidated areas gather in the window's update region until a paint
 * takes or validates them. Handlers run in the middle of several of these methods, so state is set
 * before a message goes out.
 */
#include "platform/win/Window.h"

#include "platform/win/WindowTree.h"

#include <algorithm>

namespace {

WindowTree& tree()
{
    return WindowTree::instance();
}

// Decides whether showing a window also raises and activates it: children and WS_EX_NOACTIVATE
// windows stay where they are in the order.
bool isActivatable(const Window& window)
{
    return !window.isChild() && !(window.exStyle() & WS_EX_NOACTIVATE);
}

// The outline inside every ancestor, in screen coordinates.
Region clippedShape(const Window& window)
{
    Region shape = window.screenShape();
    for (Window* p = window.parent(); p; p = p->parent())
        shape.intersect(p->screenShape());
    return shape;
}

} // namespace

bool registerWindowClass(const WindowClass& windowClass)
{
    auto& classes = tree().classes;
    // Names are unique: a second registration is refused and the first class stays in force.
    if (std::any_of(classes.begin(), classes.end(), [&](auto& c) { return c.name == windowClass.name; }))
        return false;
    classes.push_back(windowClass);
    return true;
}

bool Window::create(const CreateParams& params)
{
    if (m_created)
        return false;
    Window* parent = nullptr;
    if (params.style & WS_CHILD) {
        parent = windowFromHandle(params.parent);
        if (!parent || !parent->m_created)
            return false;
    }
    tree().adoptCallingThread();
    auto& classes = tree().classes;
    auto known = std::find_if(classes.begin(), classes.end(), [&](auto& c) { return c.name == params.className; });
    // An unregistered class name is not an error; the window gets a bare class that carries just
    // that name.
    m_class = known != classes.end() ? *known : WindowClass { params.className, 0, std::nullopt };
    m_className = params.className;
    m_title = params.title;
    // Visibility is held back so that WM_CREATE runs on a hidden window; setVisible at the end
    // then sees a real change and does its full work.
    m_style = params.style & ~WS_VISIBLE;
    m_exStyle = params.exStyle;
    m_id = params.id;
    m_rect = params.rect;
    m_parent = parent;
    // For a window without WS_CHILD, params.parent names an owner: it affects stacking in raise(),
    // not coordinates or clipping.
    m_owner = parent ? kNoWindow : params.parent;
    auto& list = siblings();
    bool topmost = m_exStyle & WS_EX_TOPMOST;
    // Children and topmost windows go to the very front, others in front of the first window that
    // is not topmost. With T topmost and A, B plain, a new plain N turns T A B into T N A B.
    auto at = parent || topmost ? list.begin()
                                : std::find_if(list.begin(), list.end(), [](Window* w) { return !(w->exStyle() & WS_EX_TOPMOST); });
    list.insert(at, this);
    m_created = true;
    // A handler that answers -1 refuses creation; the window is unlinked again without receiving
    // WM_DESTROY.
    if (windowProc(WM_CREATE, 0, 0) == -1) {
        detach();
        return false;
    }
    tree().sendSize(*this);
    if (params.style & WS_VISIBLE)
        setVisible(true);
    return true;
}

void Window::destroy()
{
    if (!m_created)
        return;
    // The window hears WM_DESTROY before its children do, while they still exist.
    windowProc(WM_DESTROY, 0, 0);
    // A WM_DESTROY handler may end a sibling's object: look each child up again.
    for (HWND child : WindowTree::handlesOf(m_children))
        if (Window* w = windowFromHandle(child))
            w->destroy();
    detach();
}

void Window::detach()
{
    // Must come before anything is unlinked: without its parent or visible flag the window would
    // have no outline to expose.
    Region exposed = isShown() ? clippedShape(*this) : Region();
    tree().forget(*this, WindowTree::Leaving::Destroyed);
    std::erase(siblings(), this);
    // Children still linked here are cut loose without a message, so that none keeps a pointer to
    // this parent.
    for (Window* child : m_children) {
        child->m_parent = nullptr;
        child->m_created = false;
    }
    m_children.clear();
    m_created = false;
    m_parent = nullptr;
    m_style &= ~WS_VISIBLE;
    m_updateRegion = {};
    tree().invalidateScreen(exposed);
}

std::vector<Window*>& Window::siblings()
{
    return m_parent ? m_parent->m_children : tree().topLevels;
}

Window* Window::topLevel()
{
    Window* w = this;
    while (w->m_parent)
        w = w->m_parent;
    return w;
}

Window* Window::ownerTopLevel() const
{
    Window* owner = windowFromHandle(m_owner);
    return owner ? owner->topLevel() : nullptr;
}

Window* Window::childById(uint32_t id) const
{
    // Looks at direct children only; if ids repeat, the frontmost child wins.
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](Window* c) { return c->m_id == id; });
    return it != m_children.end() ? *it : nullptr;
}

bool Window::isAncestorOf(const Window* other) const
{
    // The walk starts at the window itself, so a window counts as its own ancestor; null gives
    // false.
    for (; other; other = other->m_parent)
        if (other == this)
            return true;
    return false;
}

Rect Window::screenRect() const
{
    Point origin = clientToScreen({ 0, 0 });
    return Rect::fromSize(origin.x, origin.y, m_rect.width(), m_rect.height());
}

void Window::setRect(const Rect& rect)
{
    if (rect == m_rect)
        return;
    bool shown = isShown();
    Region before = shown ? clippedShape(*this) : Region();
    Rect old = m_rect;
    // Stored before the messages go out, so that WM_MOVE and WM_SIZE handlers already see the new
    // rectangle.
    m_rect = rect;
    if (old.topLeft() != rect.topLeft())
        windowProc(WM_MOVE, 0, makeLParam(rect.left, rect.top));
    if (old.size() != rect.size())
        tree().sendSize(*this);
    if (shown) {
        tree().invalidateScreen(before);
        invalidateTree();
    }
}

Point Window::clientToScreen(Point p) const
{
    // Each m_rect is relative to the parent, so the offsets add up: a child at (10, 20) in a
    // top-level window at (100, 50) has its origin at (110, 70).
    for (const Window* w = this; w; w = w->m_parent)
        p = { p.x + w->m_rect.left, p.y + w->m_rect.top };
    return p;
}

Point Window::screenToClient(Point p) const
{
    Point origin = clientToScreen({ 0, 0 });
    return { p.x - origin.x, p.y - origin.y };
}

void Window::setVisible(bool visible)
{
    if (visible == isVisible())
        return;
    if (!m_created) {
        // Flipping the bit is enough, since the early return has ruled out an unchanged state.
        m_style ^= WS_VISIBLE;
        return;
    }
    Region before = isShown() ? clippedShape(*this) : Region();
    m_style ^= WS_VISIBLE;
    windowProc(WM_SHOWWINDOW, visible, 0);
    if (visible) {
        if (isActivatable(*this)) {
            raise();
            setActiveWindow(m_handle);
        }
        // Asked afresh, because handlers have run since the flag changed and a hidden ancestor
        // still keeps the window off screen.
        if (isShown())
            invalidateTree();
        return;
    }
    tree().forget(*this, WindowTree::Leaving::HiddenOrDisabled);
    tree().invalidateScreen(before);
}

bool Window::isShown() const
{
    for (const Window* w = this; w; w = w->m_parent)
        if (!w->m_created || !w->isVisible())
            return false;
    return true;
}

void Window::setEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return;
    m_style ^= WS_DISABLED;
    if (!enabled)
        tree().forget(*this, WindowTree::Leaving::HiddenOrDisabled);
    windowProc(WM_ENABLE, enabled, 0);
}

bool Window::isEnabledWithAncestors() const
{
    for (const Window* w = this; w; w = w->m_parent)
        if (!w->isEnabled())
            return false;
    return true;
}

void Window::raise()
{
    if (!m_created)
        return;
    auto& list = siblings();
    std::erase(list, this);
    bool keepBelowTopmost = !m_parent && !(m_exStyle & WS_EX_TOPMOST);
    // A plain top-level window rises only to just below the topmost ones; children and topmost
    // windows go to the front.
    auto at = keepBelowTopmost ? std::find_if(list.begin(), list.end(), [](Window* w) { return !(w->exStyle() & WS_EX_TOPMOST); }) : list.begin();
    list.insert(at, this);
    if (!m_parent) {
        // Windows owned by this one are raised after it and so end up in front of it. The loop
        // runs over a copy because every nested raise() reorders the list.
        for (Window* w : std::vector<Window*>(list))
            if (w != this && w->ownerTopLevel() == this)
                w->raise();
    }
    if (isShown())
        invalidateTree();
}

void Window::lower()
{
    if (!m_created)
        return;
    Region before = isShown() ? clippedShape(*this) : Region();
    auto& list = siblings();
    std::erase(list, this);
    // The back of the list is the bottom of the stack; the area the window covered is then
    // invalidated for whatever now lies in front.
    list.push_back(this);
    tree().invalidateScreen(before);
}

void Window::setRegion(std::optional<Region> region)
{
    Region before = isShown() ? clippedShape(*this) : Region();
    m_region = std::move(region);
    tree().invalidateScreen(before);
    if (isShown())
        invalidateTree();
}

void Window::invalidate(const Region& clientArea, Erase erase)
{
    if (!isShown())
        return;
    // Parts outside the client area are dropped, and a hidden window gathers nothing: showing it
    // invalidates it as a whole.
    Region area = clientArea.intersected(clientRect());
    if (area.isEmpty())
        return;
    m_updateRegion.unite(area);
    // One request to erase sticks until the next paint, even if later calls ask for none.
    m_erasePending = m_erasePending || erase == Erase::Yes;
    tree().schedulePaint(m_handle);
}

void Window::invalidateTree()
{
    WindowTree::visitShown(*this, [](Window& w) { w.invalidate(); });
}

void Window::validate()
{
    m_updateRegion = {};
    m_erasePending = false;
}

void Window::update()
{
    // Calls the handler directly, so the paint is finished on return instead of waiting for the
    // loop.
    if (needsPaint() && isShown())
        windowProc(WM_PAINT, 0, 0);
}

Region Window::takeUpdateRegion(bool& erase)
{
    erase = m_erasePending;
    // Hands the area over and clears it before painting starts, so that an invalidation made
    // during the paint counts towards the next one.
    Region area = std::move(m_updateRegion);
    validate();
    return area;
}

Region Window::screenShape() const
{
    Rect onScreen = screenRect();
    if (!m_region)
        return Region(onScreen);
    // The custom outline is relative to the window's top-left corner and can never reach beyond
    // its rectangle.
    return m_region->translated(onScreen.left, onScreen.top).intersected(onScreen);
}

Region Window::visibleRegion() const
{
    if (!isShown())
        return {};
    Region area = clippedShape(*this);
    // At every level, the siblings listed before the window or its ancestor lie in front and are
    // cut out; the walk along a list stops at the window's own entry.
    for (const Window* w = this; w; w = w->m_parent) {
        const auto& list = w->m_parent ? w->m_parent->m_children : tree().topLevels;
        for (Window* above : list) {
            if (above == w)
                break;
            if (above->isVisible())
                area.subtract(above->screenShape());
        }
    }
    for (Window* child : m_children)
        if (child->isVisible())
            area.subtract(child->screenShape());
    return area;
}

void Window::setScrollInfo(int bar, const ScrollInfo& info)
{
    ScrollInfo kept = info;
    kept.page = std::max(kept.page, 0);
    // The last position still shows a full page: min 0, max 99 and page 10 give 90, so a position
    // of 95 becomes 90. A page larger than the range gives min, which keeps the clamp's bounds in
    // order.
    int last = std::max(kept.min, kept.max - std::max(kept.page - 1, 0));
    kept.pos = std::clamp(kept.pos, kept.min, last);
    m_scroll[bar == SB_VERT ? 1 : 0] = kept;
}

LRESULT Window::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return defaultProc(message, wParam, lParam);
}

LRESULT Window::defaultProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEWHEEL:
        // An unhandled wheel message climbs from parent to parent until a handler keeps it; at the
        // top it ends with 0.
        return m_parent ? sendMessage(m_parent->handle(), message, wParam, lParam) : 0;
    case WM_PAINT:
        // A window that paints nothing still has to drop its update area, or it would stay marked
        // as waiting for paint.
        validate();
        break;
    case WM_CLOSE:
        destroy();
        break;
    }
    return 0;
}
