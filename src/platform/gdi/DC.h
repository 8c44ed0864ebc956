#pragma once

// A device context: drawing onto the screen or onto an off-screen bitmap, in the logical
// coordinates of its window (or bitmap), clipped to what it may touch.
//
// Windows get one with beginPaint() in their WM_PAINT handler (clipped to the update area,
// background erased for classes that have one) or with forWindow() to draw at once
// outside WM_PAINT; buffers with memory(). Pens are one pixel wide; text is drawn with a
// transparent background.

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Font.h"
#include "platform/win/Region.h"

#include <memory>

class Window;
typedef struct _cairo cairo_t;

// DrawText formats.
enum : uint32_t {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};

// The screen's vertical pixels per inch, for point sizes.
inline constexpr int kLogPixelsY = 96;

class DC {
public:
    static DC beginPaint(Window& window);
    static DC forWindow(Window& window);
    // An off-screen context over a new bitmap of the size.
    static DC memory(int width, int height, PixelFormat format = PixelFormat::Opaque);
    // Draws into an existing bitmap, which must outlive the context.
    static DC forBitmap(Bitmap& bitmap);

    DC(DC&&) noexcept;
    DC& operator=(DC&&) noexcept;
    ~DC();

    // The bitmap of a memory context (empty for others).
    Bitmap& bitmap() { return m_ownBitmap; }
    const Bitmap& bitmap() const { return m_ownBitmap; }
    cairo_t* cairo() const { return m_cr; }

    // Narrows the clip further, in logical coordinates.
    void intersectClip(const Rect& rect);
    void intersectClip(const Region& region);

    void fillRect(const Rect& rect, Colour colour);
    // The colour over what is there at constant opacity 0..255 (the disabled look is
    // white at 128).
    void fillRectBlended(const Rect& rect, Colour colour, uint8_t opacity);
    void frameRect(const Rect& rect, Colour colour);
    // From `from` up to, but not including, `to`.
    void drawLine(Point from, Point to, Colour colour);

    // Source copies: pixels (and, from alpha pictures, their alpha) replace what is there.
    // bitBlt copies only the part the source has.
    void bitBlt(const Rect& dest, const Bitmap& source, Point sourceOrigin);
    void stretchBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect);
    // Copy with the pixels of one colour left out (stretched to dest).
    void transparentBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Colour transparent = kMagenta);
    // Over the destination at constant opacity 0..255 (a picture's own alpha also counts).
    void alphaBlend(const Rect& dest, const Bitmap& source, const Rect& sourceRect, uint8_t opacity);
    // A picture at its own size, honouring its alpha.
    void drawImage(const Bitmap& picture, Point at) { alphaBlend(Rect::fromSize(at.x, at.y, picture.width(), picture.height()), picture, Rect { 0, 0, picture.width(), picture.height() }, 255); }

    // A copy of the pixels under the rectangle (as currently drawn).
    Bitmap snapshot(const Rect& rect) const;

    void setFont(const Font& font) { m_font = font; }
    const Font& font() const { return m_font; }
    void setTextColour(Colour colour) { m_textColour = colour; }
    // Draws (or with DT_CALCRECT only measures, setting rect's right and bottom); gives
    // the height of the text.
    int drawText(const WString& text, Rect& rect, uint32_t format);
    Size measureText(const WString& text);

private:
    DC(cairo_surface_t* surface, Point origin, const Region* clipOnSurface);
    void paintRect(const Rect& dest, cairo_surface_t* source, const Rect& sourceRect, double opacity, bool replace);

    cairo_t* m_cr = nullptr;
    Point m_origin;
    Bitmap m_ownBitmap;
    Font m_font;
    Colour m_textColour = 0x000000;
};
