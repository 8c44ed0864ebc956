/*
 * Sets up, draws and tracks an image button that has no window of its own. What setup and setText
 * store is read by draw, which picks the image and text colour by the current state; trackPress
 * changes that state, redraws before and after a local message loop and reports how the press
 * ended. The rectangle stays in content coordinates, so drawing subtracts the scroll offset and
 * hit testing adds it.
 */
#include "toolkit/SkinButton.h"

#include "platform/win/LocalLoop.h"
#include "platform/win/WindowSystem.h"
#include "toolkit/HapticFeedback.h"
#include "toolkit/SkinDrawing.h"

namespace {

constexpr Colour kPressedTextColour = 0x1E1E1E;

} // namespace

void SkinButton::setup(int kind, int left, int top, int right, int bottom, int normalImage, int pressedImage, int disabledImage, bool pushOnly)
{
    this->kind = kind;
    rect = { left, top, right, bottom };
    this->pushOnly = pushOnly;
    int numbers[3] = { normalImage, pressedImage, disabledImage };
    for (int i = 0; i < 3; ++i) {
        // Both image arrays are emptied before the number is looked at, so a second setup with
        // another kind or a 0 leaves no earlier image behind.
        bitmaps[i] = {};
        pictures[i].release();
        if (numbers[i] == 0)
            continue;
        if (kind == Bitmaps)
            bitmaps[i] = loadBitmapResource(numbers[i]);
        else if (kind == Pictures)
            pictures[i].load(numbers[i]); // a missing picture leaves that state blank
    }
    imageSize = kind == Bitmaps ? bitmaps[Normal].size() : pictures[Normal].size();
}

void SkinButton::setText(const WString& text, Colour textColour, const WString& face, int size, bool bold, int inset, bool centred,
    bool wordBreak, bool underline)
{
    this->text = text;
    this->textColour = textColour;
    this->face = face;
    this->size = size;
    this->bold = bold;
    this->inset = inset;
    this->centred = centred;
    this->wordBreak = wordBreak;
    this->underline = underline;
}

void SkinButton::draw(DC& dc, int dx, int dy) const
{
    // Clearing enabled hides the button altogether; the Disabled state still draws, with its own
    // image and text colour.
    if (kind == None || !enabled)
        return;
    int x = rect.left + dx, y = rect.top + dy;
    if (kind == Bitmaps)
        drawBitmapStretched(bitmaps[state], dc, x, y);
    else
        pictures[state].draw(dc, x, y);

    int textLeft = rect.left + inset + dx;
    if (!icon.isEmpty()) {
        icon.draw(dc, textLeft, y + (rect.height() - icon.size().height) / 2);
        // With inset 4 and an icon 16 wide, the text starts 4 + 4 + 16 = 24 pixels from the left
        // edge.
        textLeft += inset + icon.size().width;
    }
    // A toggle's text starts beside its normal image instead, replacing the position worked out
    // for the icon.
    if (!pushOnly)
        textLeft = rect.left + inset + imageSize.width + dx;
    if (text.empty())
        return;
    Colour colour = state == Pressed ? kPressedTextColour : state == Disabled ? disabledTextColour : textColour;
    // DT_VCENTER works only together with DT_SINGLELINE, so wrapped text starts at the top left
    // and ignores centred.
    uint32_t format = wordBreak ? uint32_t(DT_WORDBREAK) : DT_SINGLELINE | DT_VCENTER | (centred ? uint32_t(DT_CENTER) : 0u);
    drawSkinText(dc, text, { textLeft, y, rect.right + dx, rect.bottom + dy }, colour, face, size, bold, format, underline);
}

int SkinButton::trackPress(Window* window, int x, int y, int scrollX, int scrollY)
{
    if (state == Disabled || kind == None || !window || !enabled)
        return -1;
    // With scrollY 100, a press at client y 50 is tested at content y 150, which the draw below
    // puts back at 50.
    if (!rect.contains({ x + scrollX, y + scrollY }))
        return -1;
    HapticFeedback::instance().play(PressEffect);
    state = Pressed;
    {
        DC dc = DC::forWindow(*window);
        draw(dc, -scrollX, -scrollY);
    }

    // The handle is copied because the window object may be gone after the loop; isWindow must
    // pass before any member is touched again.
    HWND tracked = window->handle();
    releaseCapture();
    setCapture(tracked);
    bool released = false;
    bool click = false;
    LocalLoop loop(tracked);
    MSG msg;
    while (loop.next(msg) == LocalLoop::Stylus) {
        if (msg.message != WM_LBUTTONUP)
            continue; // the pressed look stays even when the finger slides off
        Point p = pointFromLParam(msg.lParam);
        released = true;
        click = enabled && rect.contains({ p.x + scrollX, p.y + scrollY });
        if (click)
            HapticFeedback::instance().play(ClickEffect);
        break;
    }
    if (!isWindow(tracked))
        return 0; // the window, and the screen holding this button, ended meanwhile
    // Another window may have taken the capture during the loop, and it must keep it.
    if (getCapture() == tracked)
        releaseCapture();

    // A press cut short (the window hidden, the capture taken) flips no toggle.
    if (!pushOnly && released)
        on = !on;
    state = !pushOnly && on ? Pressed : Normal;
    if (window->isShown()) {
        DC dc = DC::forWindow(*window);
        draw(dc, -scrollX, -scrollY);
        window->invalidate(Erase::No);
    }
    return click ? 1 : 0;
}
