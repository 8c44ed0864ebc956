#pragma once

// The base of the touch items: small windows of their own registered classes that draw
// themselves from bitmaps, follow one finger and tell their parent window what happened
// with WM_COMMAND. The owner keeps the item as a member, creates its window in its own
// creation step and lays it out on every resize: it decides the display mode from the
// screen (displayModeFor), stores it in the item's layout and calls ApplyLayout.

#include "platform/gdi/DC.h"
#include "platform/win/Window.h"

#include <initializer_list>
#include <optional>

// The items' window classes. Other code recognises items by them, so they are spelt exactly
// so, "SELCT" included.
inline constexpr char16_t kBitmapButtonClass[] = u"TI_BITMAP_BUTTON";
inline constexpr char16_t kCheckButtonClass[] = u"TI_CHECK_BUTTON";
inline constexpr char16_t kTimePickerClass[] = u"TI_SELECT_TIME";
inline constexpr char16_t kDatePickerClass[] = u"TI_SELECT_DATE";
inline constexpr char16_t kMonthPopupClass[] = u"[T]MonthPopupMenu";
inline constexpr char16_t kYearPopupClass[] = u"TI_SELCT_YEAR_POPUP";
// Never registered here: a popup recognises an owner of this class as one that closes the
// popup itself.
inline constexpr char16_t kPopupTriggerClass[] = u"TI_POPUP_TRIGGER";

enum class Repaint { Later, Now };

enum class DisplayMode : int {
    Portrait = 0,
    Landscape = 1,
    Unset = 2, // until the owner first lays the item out
};

// Portrait when the screen is narrower than it is high.
DisplayMode displayModeFor(Size screen);

struct ItemLayout {
    DisplayMode mode = DisplayMode::Unset;
    Rect portrait; // in the parent's client coordinates
    Rect landscape;

    // The rectangle of the current mode; empty while the mode is unset.
    Rect current() const;
};

// One kind of item: its window class and the styles its windows get by default.
struct TouchItemKind {
    const char16_t* className;
    uint32_t style;
    uint32_t exStyle;
};
inline constexpr uint32_t kTouchChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
inline constexpr uint32_t kTouchPopupStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

class TouchItem : public Window {
public:
    // The items' class background, the window colour brush.
    static constexpr Colour kClassBackground = 0xFFFFFF;

    // Registers the kind's class on first use and creates the window with the given
    // rectangle (else the current layout rectangle), style and extended style (else the
    // kind's), and the command id as its control id. A child item's parent, a popup's owner.
    bool create(HWND parent, std::optional<Rect> rect = std::nullopt, std::optional<uint32_t> style = std::nullopt,
        std::optional<uint32_t> exStyle = std::nullopt);
    using Window::create;

    // Moves the window to the rectangle of the current mode and repaints it; nothing while
    // the window does not exist. Composite items lay out their children first.
    virtual void ApplyLayout();

    // Invalidates and paints at once, so the look follows the finger (and an owner's change).
    void repaintNow();

    // What the keyed (magenta) pixels of the item's bitmaps show: white unless the owner
    // sets the colour it paints around its items (the time picker's grey).
    void setBackColour(Colour colour) { m_backColour = colour; }

    ItemLayout layout;
    // The identifier put in the item's notifications (its control id once created).
    uint32_t commandId() const { return m_commandId; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    TouchItem(const TouchItemKind& kind, uint32_t commandId) : m_kind(kind), m_commandId(commandId) {}

    // A composite item's ApplyLayout: each child item takes this item's mode and lays itself
    // out, then this item moves itself.
    void applyLayoutWith(std::initializer_list<TouchItem*> children);
    // WM_COMMAND MAKEWPARAM(id, code), lParam 0, posted to the parent window.
    void postCommand(uint32_t code);
    // Fills the item with its back colour; painting starts with it.
    void fillBack(DC& dc);
    // Blends the whole item with white when it or its parent window is disabled; drawn last.
    void drawDisabledLook(DC& dc);

private:
    const TouchItemKind& m_kind;
    uint32_t m_commandId;
    Colour m_backColour = kClassBackground;
};
