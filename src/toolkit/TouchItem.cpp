/*
 * Gives the items their shared window handling: creation from a kind, placement by display mode,
 * immediate repainting, commands to the parent and the disabled look. The owner sets layout.mode
 * first; create and ApplyLayout both take their rectangle from it.
 */
#include "toolkit/TouchItem.h"

namespace {

constexpr uint32_t kItemClassStyle = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
constexpr Colour kDisabledVeil = 0xFFFFFF;
constexpr uint8_t kDisabledOpacity = 128;

} // namespace

DisplayMode displayModeFor(Size screen)
{
    // A square screen counts as landscape.
    return screen.width < screen.height ? DisplayMode::Portrait : DisplayMode::Landscape;
}

Rect ItemLayout::current() const
{
    switch (mode) {
    case DisplayMode::Portrait:
        return portrait;
    case DisplayMode::Landscape:
        return landscape;
    case DisplayMode::Unset:
        break;
    }
    return {};
}

bool TouchItem::create(HWND parent, std::optional<Rect> rect, std::optional<uint32_t> style, std::optional<uint32_t> exStyle)
{
    registerWindowClass({ m_kind.className, kItemClassStyle, kClassBackground }); // false once registered
    // While the mode is unset and no rectangle is given, the window starts empty and gets its size
    // from the first ApplyLayout.
    return Window::create({ m_kind.className, u"", style.value_or(m_kind.style), exStyle.value_or(m_kind.exStyle),
        rect.value_or(layout.current()), parent, m_commandId });
}

void TouchItem::ApplyLayout()
{
    if (!isCreated())
        return;
    setRect(layout.current());
    repaintNow();
}

void TouchItem::applyLayoutWith(std::initializer_list<TouchItem*> children)
{
    for (TouchItem* child : children) {
        // Must come before the child's ApplyLayout, which picks its rectangle by this mode.
        child->layout.mode = layout.mode;
        child->ApplyLayout();
    }
    TouchItem::ApplyLayout();
}

void TouchItem::repaintNow()
{
    invalidate();
    // Paints now; invalidate alone would leave it until the message queue is otherwise empty.
    update();
}

void TouchItem::postCommand(uint32_t code)
{
    // An item without a parent window drops the command.
    if (Window* to = parent())
        postMessage(to->handle(), WM_COMMAND, makeWParam(int(m_commandId), int(code)), 0);
}

void TouchItem::fillBack(DC& dc)
{
    dc.fillRect(clientRect(), m_backColour);
}

void TouchItem::drawDisabledLook(DC& dc)
{
    if (!isEnabled() || (parent() && !parent()->isEnabled()))
        dc.fillRectBlended(clientRect(), kDisabledVeil, kDisabledOpacity);
}

LRESULT TouchItem::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ENABLE) {
        invalidate(); // the disabled look comes and goes
        return 0;
    }
    return Window::windowProc(message, wParam, lParam);
}
