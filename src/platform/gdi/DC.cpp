/*
 * Draws rectangles, lines, pictures and text through a Cairo context aimed at the shared screen or
 * at a bitmap. The constructor sets the clip in surface coordinates and then shifts the origin, so
 * later calls use window or bitmap coordinates. The blits meet in paintRect(), and drawText() both
 * measures and draws through a Pango layout. Both put back the clip they narrow, while
 * intersectClip() narrows it for good. Window contexts mark the screen as changed when they are
 * made, not at each drawing call.
 */
#include "platform/gdi/DC.h"

#include "platform/gdi/FontLibrary.h"
#include "platform/gdi/Screen.h"
#include "platform/win/Window.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <utility>

namespace {

void setColour(cairo_t* cr, Colour colour)
{
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
}

void addRects(cairo_t* cr, const Region& region)
{
    for (const Rect& r : region.rects())
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
}

// "&x" underlines x and "&&" is a plain "&", unless DT_NOPREFIX.
std::string takePrefixes(const WString& text, PangoAttrList* attributes)
{
    std::u16string plain;
    std::vector<size_t> underlined;
    const auto& units = text.units();
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'&' && i + 1 < units.size()) {
            ++i;
            // The place noted is the length of plain so far: "Save &As" becomes "Save As" with 5
            // noted.
            if (units[i] != u'&')
                underlined.push_back(plain.size());
        }
        plain += units[i];
    }
    // Pango counts UTF-8 bytes while these places count UTF-16 units, so the text before each one
    // is converted for its length. In "é&x" the x is unit 1 but starts at byte 2.
    for (size_t at : underlined) {
        size_t start = WString(std::u16string_view(plain).substr(0, at)).toUtf8().size();
        size_t length = WString(std::u16string_view(plain).substr(at, 1)).toUtf8().size();
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = unsigned(start);
        a->end_index = unsigned(start + length);
        pango_attr_list_insert(attributes, a);
    }
    return WString(plain).toUtf8();
}

// Made at the first call and kept, for contexts whose font was never set.
const Font& defaultFont()
{
    static Font font = Font::create(LogFont {});
    return font;
}

} // namespace

DC::DC(cairo_surface_t* surface, Point origin, const Region* clipOnSurface) : m_cr(cairo_create(surface)), m_origin(origin)
{
    // These rectangles are in surface coordinates, so they are clipped before the translation. A
    // null region means no limit, while an empty one lets nothing be drawn.
    if (clipOnSurface) {
        addRects(m_cr, *clipOnSurface);
        cairo_clip(m_cr);
    }
    cairo_translate(m_cr, origin.x, origin.y);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

DC DC::beginPaint(Window& window)
{
    bool erase = false;
    Region update = window.takeUpdateRegion(erase);
    Point origin = window.clientToScreen({ 0, 0 });
    Region clip = window.visibleRegion();
    // The update region is in client coordinates and the visible one in screen coordinates: with
    // the origin at (10, 20), an update of (0, 0, 5, 5) becomes (10, 20, 15, 25).
    clip.intersect(update.translated(origin.x, origin.y));
    DC dc(Screen::pixels().surface(), origin, &clip);
    // The clip is already in place, so filling the whole client area erases just the part to be
    // repainted.
    if (erase && window.background())
        dc.fillRect(window.clientRect(), *window.background());
    Screen::markChanged();
    return dc;
}

DC DC::forWindow(Window& window)
{
    Region clip = window.visibleRegion();
    Screen::markChanged();
    return DC(Screen::pixels().surface(), window.clientToScreen({ 0, 0 }), &clip);
}

DC DC::memory(int width, int height, PixelFormat format)
{
    Bitmap bitmap = Bitmap::create(width, height, format);
    DC dc(bitmap.surface(), {}, nullptr);
    // The move passes on the same surface pointer, so the context made above keeps drawing on this
    // bitmap.
    dc.m_ownBitmap = std::move(bitmap);
    return dc;
}

DC DC::forBitmap(Bitmap& bitmap)
{
    return DC(bitmap.surface(), {}, nullptr);
}

DC::DC(DC&& other) noexcept
    : m_cr(std::exchange(other.m_cr, nullptr))
    , m_origin(other.m_origin)
    , m_ownBitmap(std::move(other.m_ownBitmap))
    , m_font(std::move(other.m_font))
    , m_textColour(other.m_textColour)
{
}

DC& DC::operator=(DC&& other) noexcept
{
    if (this != &other) {
        if (m_cr)
            cairo_destroy(m_cr);
        m_cr = std::exchange(other.m_cr, nullptr);
        m_origin = other.m_origin;
        m_ownBitmap = std::move(other.m_ownBitmap);
        m_font = std::move(other.m_font);
        m_textColour = other.m_textColour;
    }
    return *this;
}

DC::~DC()
{
    if (m_cr)
        cairo_destroy(m_cr);
}

void DC::intersectClip(const Rect& rect)
{
    intersectClip(Region(rect));
}

void DC::intersectClip(const Region& region)
{
    // Drops any leftover path, which would otherwise join the new clip and widen it.
    cairo_new_path(m_cr);
    addRects(m_cr, region);
    cairo_clip(m_cr);
}

void DC::fillRect(const Rect& rect, Colour colour)
{
    if (rect.isEmpty())
        return;
    setColour(m_cr, colour);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(m_cr);
}

void DC::fillRectBlended(const Rect& rect, Colour colour, uint8_t opacity)
{
    if (rect.isEmpty())
        return;
    cairo_set_source_rgba(m_cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0, opacity / 255.0);
    cairo_rectangle(m_cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(m_cr);
}

void DC::frameRect(const Rect& rect, Colour colour)
{
    if (rect.isEmpty())
        return;
    Region frame(rect);
    frame.subtract(Rect { rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1 });
    setColour(m_cr, colour);
    addRects(m_cr, frame);
    cairo_fill(m_cr);
}

void DC::drawLine(Point from, Point to, Colour colour)
{
    setColour(m_cr, colour);
    if (from.y == to.y || from.x == to.x) {
        // Straight lines as exact one-pixel rectangles, the end point left out.
        Rect r { std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y) };
        // Going left from (5, 2) to (2, 2) gives (3, 2, 6, 3): pixels 5, 4 and 3, with the start
        // in and the end out. Equal points give no width and draw nothing.
        if (from.y == to.y)
            r = { from.x < to.x ? from.x : to.x + 1, from.y, from.x < to.x ? to.x : from.x + 1, from.y + 1 };
        else
            r = { from.x, from.y < to.y ? from.y : to.y + 1, from.x + 1, from.y < to.y ? to.y : from.y + 1 };
        cairo_rectangle(m_cr, r.left, r.top, r.width(), r.height());
        cairo_fill(m_cr);
        return;
    }
    cairo_set_line_width(m_cr, 1);
    // Whole coordinates lie on pixel corners in Cairo; the added half takes the line through pixel
    // centres.
    cairo_move_to(m_cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(m_cr, to.x + 0.5, to.y + 0.5);
    cairo_stroke(m_cr);
}

// Maps sourceRect onto dest. With replace the source's pixels overwrite what is there; otherwise
// they are blended by their alpha and opacity.
void DC::paintRect(const Rect& dest, cairo_surface_t* source, const Rect& sourceRect, double opacity, bool replace)
{
    if (dest.isEmpty() || sourceRect.isEmpty() || !source)
        return;
    cairo_save(m_cr);
    // This clip is what bounds the paint, since the padded source below has no edge. It comes
    // before the translation and scale because dest is in the context's own coordinates.
    cairo_rectangle(m_cr, dest.left, dest.top, dest.width(), dest.height());
    cairo_clip(m_cr);
    cairo_translate(m_cr, dest.left, dest.top);
    bool stretched = dest.size() != sourceRect.size();
    if (stretched)
        cairo_scale(m_cr, double(dest.width()) / sourceRect.width(), double(dest.height()) / sourceRect.height());
    // A view of just the source rectangle, so that filtering never reaches beyond it.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(source, sourceRect.left, sourceRect.top, sourceRect.width(), sourceRect.height());
    cairo_set_source_surface(m_cr, part, 0, 0);
    cairo_surface_destroy(part);
    cairo_pattern_set_filter(cairo_get_source(m_cr), stretched ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    // Repeats the edge pixels, so that smoothing at the border does not mix in transparency.
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    if (replace)
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    if (opacity >= 1.0)
        cairo_paint(m_cr);
    else
        cairo_paint_with_alpha(m_cr, opacity);
    cairo_restore(m_cr);
}

void DC::bitBlt(const Rect& dest, const Bitmap& source, Point sourceOrigin)
{
    // Only what the source has is copied; the rest of dest keeps its pixels.
    Rect from = Rect::fromSize(sourceOrigin.x, sourceOrigin.y, dest.width(), dest.height())
                    .intersected({ 0, 0, source.width(), source.height() });
    // The part found moves by the same offset as the whole request. With an 8 by 8 dest at (10,
    // 10), sourceOrigin (-2, 0) and a 4 by 4 source, from is (0, 0, 4, 4) and lands on (12, 10,
    // 16, 14).
    paintRect(from.translated(dest.left - sourceOrigin.x, dest.top - sourceOrigin.y), source.surface(), from, 1.0, true);
}

void DC::stretchBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect)
{
    paintRect(dest, source.surface(), sourceRect, 1.0, true);
}

void DC::transparentBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Colour transparent)
{
    Rect from = sourceRect.intersected({ 0, 0, source.width(), source.height() });
    // An empty source measures 0 by 0, so this returns before its null surface is read.
    if (from.isEmpty())
        return;
    // The source part with the one colour made clear, then drawn over.
    Bitmap masked = Bitmap::create(from.width(), from.height(), PixelFormat::Alpha);
    cairo_surface_flush(source.surface());
    const auto* in = cairo_image_surface_get_data(source.surface());
    int inStride = cairo_image_surface_get_stride(source.surface());
    auto* out = cairo_image_surface_get_data(masked.surface());
    int outStride = cairo_image_surface_get_stride(masked.surface());
    bool sourceHasAlpha = source.format() == PixelFormat::Alpha;
    for (int y = 0; y < from.height(); ++y) {
        const auto* inRow = reinterpret_cast<const uint32_t*>(in + (from.top + y) * inStride) + from.left;
        auto* outRow = reinterpret_cast<uint32_t*>(out + y * outStride);
        for (int x = 0; x < from.width(); ++x) {
            uint32_t p = inRow[x];
            // The comparison takes 24 bits, so transparent must have a zero top byte. In alpha
            // pictures only fully opaque pixels can match, because premultiplied values mislead:
            // pure blue at alpha 128 is stored as 0x80000080, with the low bits of a dark blue.
            bool clear = (p & 0xFFFFFF) == transparent && (!sourceHasAlpha || (p >> 24) == 0xFF);
            outRow[x] = clear ? 0 : sourceHasAlpha ? p : (p | 0xFF000000);
        }
    }
    cairo_surface_mark_dirty(masked.surface());
    Rect to = dest;
    if (from != sourceRect && sourceRect.width() > 0 && sourceRect.height() > 0) {
        // Keep the scale of the whole request for the part that exists.
        double sx = double(dest.width()) / sourceRect.width(), sy = double(dest.height()) / sourceRect.height();
        // For sourceRect (-2, 0, 8, 10) on an 8 by 10 picture and dest (100, 0, 120, 20) the scale
        // is 2, so the part that exists goes to (104, 0, 120, 20).
        to = { dest.left + int((from.left - sourceRect.left) * sx), dest.top + int((from.top - sourceRect.top) * sy),
            dest.left + int((from.right - sourceRect.left) * sx), dest.top + int((from.bottom - sourceRect.top) * sy) };
    }
    // Blended, not replaced, or the cleared pixels would overwrite the destination.
    paintRect(to, masked.surface(), { 0, 0, from.width(), from.height() }, 1.0, false);
}

void DC::alphaBlend(const Rect& dest, const Bitmap& source, const Rect& sourceRect, uint8_t opacity)
{
    paintRect(dest, source.surface(), sourceRect, opacity / 255.0, false);
}

Bitmap DC::snapshot(const Rect& rect) const
{
    Bitmap copy = Bitmap::create(rect.width(), rect.height());
    if (copy.isEmpty())
        return copy;
    cairo_t* cr = cairo_create(copy.surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The offset brings the wanted corner to (0, 0): with origin (10, 20) and rect starting at (5,
    // 6), that is surface pixel (15, 26). Reading the target surface ignores this context's clip.
    cairo_set_source_surface(cr, cairo_get_target(m_cr), -(m_origin.x + rect.left), -(m_origin.y + rect.top));
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

Size DC::measureText(const WString& text)
{
    Rect r;
    drawText(text, r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    return r.size();
}

int DC::drawText(const WString& text, Rect& rect, uint32_t format)
{
    const Font& font = m_font.description() ? m_font : defaultFont();
    PangoLayout* layout = pango_layout_new(FontLibrary::context());
    pango_layout_set_font_description(layout, font.description());
    PangoAttrList* attributes = pango_attr_list_new();
    std::string utf8 = format & DT_NOPREFIX ? text.toUtf8() : takePrefixes(text, attributes);
    if (font.underline())
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    bool singleLine = format & DT_SINGLELINE;
    if (singleLine) {
        // Keeps Pango from starting a new paragraph. One byte replaces one byte, so the underline
        // positions stay right.
        for (char& c : utf8)
            if (c == '\n' || c == '\r')
                c = ' ';
    }
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);

    bool wraps = (format & DT_WORDBREAK) && !singleLine;
    // Measuring gives the whole text's size; only drawing shortens it.
    bool ellipsis = (format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT);
    // Pango takes a negative width as no limit, so the width is held at 0 or more.
    if (wraps || ellipsis)
        pango_layout_set_width(layout, std::max(rect.width(), 0) * PANGO_SCALE);
    if (wraps) {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, format & DT_CENTER ? PANGO_ALIGN_CENTER : format & DT_RIGHT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
        // Pango takes a negative height as a count of lines, so at least one pixel is asked for.
        if (ellipsis)
            pango_layout_set_height(layout, std::max(rect.height(), 1) * PANGO_SCALE);
    }
    if (ellipsis)
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);

    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    int textWidth = wraps ? logical.x + logical.width : logical.width;
    // Measuring changes only rect.right and rect.bottom, and returns before m_cr is touched.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + (wraps ? std::max(textWidth, 0) : logical.width);
        rect.bottom = rect.top + logical.height;
        g_object_unref(layout);
        return logical.height;
    }

    int x = rect.left;
    // Pango has already aligned wrapped lines within the width. Other text is placed here: 40
    // pixels centred in 20 start 10 to the left of rect.left, and the clip trims both ends unless
    // DT_NOCLIP is given.
    if (!wraps) {
        if (format & DT_CENTER)
            x = rect.left + (rect.width() - logical.width) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - logical.width;
    }
    int y = rect.top;
    if (singleLine && (format & DT_VCENTER))
        y = rect.top + (rect.height() - logical.height) / 2;
    else if (singleLine && (format & DT_BOTTOM))
        y = rect.bottom - logical.height;

    cairo_save(m_cr);
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(m_cr, rect.left, rect.top, rect.width(), rect.height());
        cairo_clip(m_cr);
    }
    setColour(m_cr, m_textColour);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_GRAY);
    // Takes out the layout's own left offset so that the text starts at x; wrapped text keeps it,
    // as it carries the alignment.
    cairo_move_to(m_cr, x - (wraps ? 0 : logical.x), y);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
    g_object_unref(layout);
    return logical.height;
}
