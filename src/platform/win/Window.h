#pragma once

// The window system. Every window object gets a handle when it is constructed (so it can
// take posted messages at once, like a message-only window); create() then places it in
// the tree of the screen: a top-level window (a pop-up, optionally owned by another) or a
// child clipped to its parent. Children are listed top first; painting clips siblings above
// and children out, and a window region shapes both painting and stylus input.
//
// Invalidating adds to a window's update area; the queue synthesises WM_PAINT when it has
// nothing posted, and the window paints with a PaintDC (platform/gdi), which takes the area.
// The tree belongs to the user-interface thread: only that thread calls these members.
// The C++ object is owned by its creator (a parent class holds its children as members or
// unique_ptrs); destroying it detaches it from the tree.

#include "platform/base/WString.h"
#include "platform/win/Message.h"
#include "platform/win/Region.h"

#include <optional>
#include <vector>

// Window styles, with the handset's bits.
enum : uint32_t {
    WS_OVERLAPPED = 0,
    WS_TABSTOP = 0x00010000,
    WS_HSCROLL = 0x00100000,
    WS_VSCROLL = 0x00200000,
    WS_BORDER = 0x00800000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_DISABLED = 0x08000000,
    WS_VISIBLE = 0x10000000,
    WS_CHILD = 0x40000000,
    WS_POPUP = 0x80000000,
};
enum : uint32_t {
    WS_EX_TOPMOST = 0x00000008,
    // A pop-up that leaves the task bar's title and OK button to its owner.
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_NOACTIVATE = 0x08000000,
    WS_EX_CAPTIONOKBTN = 0x80000000,
};
// Scroll bars of a window with WS_HSCROLL / WS_VSCROLL.
enum : int {
    SB_HORZ = 0,
    SB_VERT = 1,
};
// A bar's range (both ends included), page and position, as the window's code set them.
struct ScrollInfo {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
    friend bool operator==(const ScrollInfo&, const ScrollInfo&) = default;
};

// Class styles.
enum : uint32_t {
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DBLCLKS = 0x0008,
};
// WM_ACTIVATE states, WM_SIZE kinds, stylus key state, command ids.
enum : uint32_t {
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
    SIZE_RESTORED = 0,
    MK_LBUTTON = 0x0001,
    IDOK = 1,
    IDCANCEL = 2,
};

// A class name with its class style and background. A window of an unregistered class has
// class style 0 and no background (it paints everything itself).
struct WindowClass {
    WString name;
    uint32_t style = 0;
    std::optional<uint32_t> background; // 0xRRGGBB, filled before WM_PAINT where erasing
};
// False when the name is taken.
bool registerWindowClass(const WindowClass& windowClass);

struct CreateParams {
    WString className;
    WString title;
    uint32_t style = 0; // WS_CHILD makes a child of `parent`; otherwise `parent` is the owner
    uint32_t exStyle = 0;
    Rect rect; // in the parent's client coordinates; screen coordinates for top-level windows
    HWND parent;
    uint32_t id = 0; // control id of a child
};

enum class Erase { No, Yes };

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND handle() const { return m_handle; }

    // Sends WM_CREATE (a result of -1 refuses the window) and WM_SIZE, then shows the window
    // when WS_VISIBLE is given. False when already created, refused, or the parent is unknown.
    bool create(const CreateParams& params);
    // Sends WM_DESTROY to the window and then its children and takes them off the screen.
    // The object stays usable as a message target and can be created again.
    void destroy();
    bool isCreated() const { return m_created; }

    const WString& className() const { return m_className; }
    const WString& title() const { return m_title; }
    void setTitle(WString title) { m_title = std::move(title); }
    uint32_t style() const { return m_style; }
    uint32_t exStyle() const { return m_exStyle; }
    void setExStyle(uint32_t exStyle) { m_exStyle = exStyle; }
    uint32_t classStyle() const { return m_class.style; }
    std::optional<uint32_t> background() const { return m_class.background; }
    uint32_t id() const { return m_id; }

    bool isChild() const { return m_style & WS_CHILD; }
    Window* parent() const { return m_parent; }
    // The window a pop-up was created for (it may be a child; notifications go there).
    HWND owner() const { return m_owner; }
    // The owner's top-level window, which the pop-up stays above and gives activation
    // back to; null without an owner.
    Window* ownerTopLevel() const;
    Window* topLevel();
    const std::vector<Window*>& children() const { return m_children; } // top first
    Window* childById(uint32_t id) const;
    bool isAncestorOf(const Window* other) const;

    // Position in the parent's client coordinates (screen coordinates for top-level windows).
    Rect rect() const { return m_rect; }
    Rect clientRect() const { return { 0, 0, m_rect.width(), m_rect.height() }; }
    Rect screenRect() const;
    // Sends WM_MOVE and WM_SIZE for what changed and repaints what was covered and uncovered.
    void setRect(const Rect& rect);
    void move(int x, int y) { setRect(Rect::fromSize(x, y, m_rect.width(), m_rect.height())); }
    void resize(int width, int height) { setRect(Rect::fromSize(m_rect.left, m_rect.top, width, height)); }
    Point clientToScreen(Point p) const;
    Point screenToClient(Point p) const;

    // WM_SHOWWINDOW; a top-level window without WS_EX_NOACTIVATE comes to the top and
    // becomes active when shown.
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void setVisible(bool visible);
    bool isVisible() const { return m_style & WS_VISIBLE; }
    // Created, visible, and so are all its ancestors.
    bool isShown() const;

    // WM_ENABLE. A disabled window, and everything inside it, takes no stylus or key input.
    void setEnabled(bool enabled);
    bool isEnabled() const { return !(m_style & WS_DISABLED); }
    bool isEnabledWithAncestors() const;

    // Z-order among siblings; owned pop-ups stay above their owner.
    void raise();
    void lower();

    // Shapes painting and input, in window coordinates; none means the whole rectangle.
    void setRegion(std::optional<Region> region);
    const std::optional<Region>& region() const { return m_region; }

    void invalidate(Erase erase = Erase::Yes) { invalidate(Region(clientRect()), erase); }
    void invalidate(const Rect& clientArea, Erase erase = Erase::Yes) { invalidate(Region(clientArea), erase); }
    void invalidate(const Region& clientArea, Erase erase = Erase::Yes);
    // The window and all its descendants.
    void invalidateTree();
    void validate();
    // Paints now (WM_PAINT sent directly) when anything is invalid.
    void update();
    bool needsPaint() const { return !m_updateRegion.isEmpty(); }
    // For the paint context: the update area in client coordinates, which is then valid.
    Region takeUpdateRegion(bool& erase);

    // Where this window may draw, in screen coordinates: its shape inside its ancestors,
    // without siblings above it (and above its ancestors) and without its children.
    Region visibleRegion() const;
    // The window's own outline in screen coordinates (rectangle and region).
    Region screenShape() const;

    // The platform's scroll bars keep their state only: they are not drawn (the screens
    // scroll with the finger and draw their own indicators), so they take no room
    // (systemMetric(SM_CXVSCROLL) is 0) and send no WM_VSCROLL of their own. The position
    // is kept within min..max - page + 1, as on the handset.
    void setScrollInfo(int bar, const ScrollInfo& info);
    ScrollInfo scrollInfo(int bar) const { return m_scroll[bar == SB_VERT ? 1 : 0]; }

    virtual LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    // Sees the stylus and key messages of every descendant before they are dispatched, in
    // every loop; true takes the message (the descendant never gets it).
    virtual bool preTranslateMessage(const MSG&) { return false; }

protected:
    // What an unhandled message does: WM_PAINT validates, WM_CLOSE destroys, a wheel turn
    // goes on to the parent.
    LRESULT defaultProc(uint32_t message, WPARAM wParam, LPARAM lParam);

private:
    friend class WindowTree;

    std::vector<Window*>& siblings();
    void detach();

    HWND m_handle;
    bool m_created = false;
    WString m_className;
    WString m_title;
    WindowClass m_class;
    uint32_t m_style = 0;
    uint32_t m_exStyle = 0;
    uint32_t m_id = 0;
    Rect m_rect;
    Window* m_parent = nullptr;
    HWND m_owner;
    std::vector<Window*> m_children;
    std::optional<Region> m_region;
    Region m_updateRegion;
    bool m_erasePending = false;
    uint32_t m_turnSerial = 0;
    ScrollInfo m_scroll[2];
};
