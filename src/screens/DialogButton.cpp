/*
 * Draws a self-painted button into its owner's window and follows a press on it in a nested
 * message loop. The owner calls setup first and enables the button afterwards, because a disabled
 * one is neither drawn nor pressed.
 */
#include "screens/DialogButton.h"

#include "platform/win/LocalLoop.h"
#include "platform/win/WindowSystem.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/SkinImage.h"

void DialogButton::setup(int newKind, const Rect& newRect, int normal, int pressedNumber)
{
    kind = newKind;
    rect = newRect;
    normalImage = normal;
    pressedImage = pressedNumber;
    pressed = false;
    enabled = false;
}

void DialogButton::draw(DC& dc, int dx, int dy) const
{
    if (kind == None || !enabled || !normalImage || !pressedImage)
        return;
    int image = pressed ? pressedImage : normalImage;
    int x = rect.left + dx;
    int y = rect.top + dy;
    if (kind == Bitmaps) {
        if (transparentColour == 0xFFFFFF)
            drawBitmapResource(dc, image, x, y);
        else
            drawBitmapTransparent(dc, image, transparentColour, x, y);
    } else {
        SkinImage picture;
        if (picture.load(image))
            picture.draw(dc, x, y);
    }
    if (!label.empty())
        drawSkinText(dc, label, rect.translated(dx, dy), pressed ? 0xFFFFFF : labelColour, face, size, bold, 0, underline);
}

int DialogButton::trackPress(Window& window, int x, int y, int scrollX, int scrollY)
{
    // The point is in window coordinates and rect in content coordinates: with scrollY 40, a press
    // at y 10 is tested at 50, and redraw paints a button whose top is 50 at 10.
    if (kind == None || !enabled || !rect.contains({ x + scrollX, y + scrollY }))
        return -1;
    HWND tracked = window.handle();
    auto redraw = [&] {
        DC dc = DC::forWindow(window);
        draw(dc, -scrollX, -scrollY);
    };
    pressed = true;
    redraw();
    releaseCapture();
    setCapture(tracked);
    // Stays false if the loop ends without a lift, so an interrupted press is no click.
    bool click = false;
    LocalLoop loop(tracked);
    MSG msg;
    while (loop.next(msg) == LocalLoop::Stylus) {
        if (msg.message != WM_LBUTTONUP)
            continue; // the pressed look stays when the finger slides off
        Point p = pointFromLParam(msg.lParam);
        // Testing enabled again drops the click when the button was disabled during the press.
        click = enabled && rect.contains({ p.x + scrollX, p.y + scrollY });
        break;
    }
    if (!isWindow(tracked))
        return 0; // the owner ended meanwhile: touch nothing
    // Another window may have taken the capture by now, and it must keep it.
    if (getCapture() == tracked)
        releaseCapture();
    pressed = false;
    if (window.isShown()) {
        redraw();
        window.invalidate(Erase::No);
    }
    return click ? 1 : 0;
}
