/*
 * Bridges an editor that counts in UTF-16 units and Pango, which counts in UTF-8 bytes. setText
 * converts the text, hands it to the layout and rebuilds two tables with one entry per UTF-16
 * position plus one for the end: byte offsets and caret stops. Queries and draw turn indices into
 * bytes through the first table, and hit testing comes back through it, while moving the caret
 * needs only the second. Both tables describe the text last given to setText, so they must change
 * together with the layout.
 */
#include "platform/controls/TextLayout.h"

#include "platform/gdi/FontLibrary.h"

#include <algorithm>
#include <pango/pangocairo.h>

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The lead byte carries the length and the top bits, each further byte six bits more: U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void setSource(cairo_t* cr, Colour colour)
{
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
}

PangoAttribute* colourAttribute(Colour colour, int fromByte, int toByte)
{
    // Pango's channels have 16 bits; 257 is 65535 / 255, so 0xFF becomes exactly 0xFFFF.
    auto channel = [](Colour c, int shift) { return guint16(((c >> shift) & 0xFF) * 257); };
    PangoAttribute* a = pango_attr_foreground_new(channel(colour, 16), channel(colour, 8), channel(colour, 0));
    a->start_index = guint(fromByte);
    a->end_index = guint(toByte);
    return a;
}

} // namespace

TextLayout::TextLayout() : m_layout(pango_layout_new(FontLibrary::context()))
{
    // Even with no text there is one entry, for the end, so the clamp in byteOf has a valid range
    // before the first setText.
    m_bytes = { 0 };
    m_stops = { true };
}

TextLayout::~TextLayout()
{
    g_object_unref(m_layout);
}

void TextLayout::setText(const WString& text, const Font& font, Wrap wrap, int width, int pitch)
{
    const std::u16string& units = text.units();
    std::string utf8;
    m_bytes.assign(units.size() + 1, 0);
    for (size_t i = 0; i < units.size(); ++i) {
        m_bytes[i] = int(utf8.size());
        uint32_t c = units[i];
        if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            // Nothing has been appended yet, so both halves get the same offset. Other neighbours
            // differ by at least one byte, which is how the loop over the stops recognises a pair.
            m_bytes[i + 1] = int(utf8.size());
            ++i;
        } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
            c = 0xFFFD; // a lone half of a pair
        }
        appendUtf8(utf8, c);
    }
    m_bytes[units.size()] = int(utf8.size());

    pango_layout_set_font_description(m_layout, font.description());
    pango_layout_set_single_paragraph_mode(m_layout, wrap == Wrap::None);
    pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
    // Pango measures in units of 1 / PANGO_SCALE pixel, and -1 turns wrapping off.
    pango_layout_set_width(m_layout, wrap == Wrap::Words && width > 0 ? width * PANGO_SCALE : -1);
    pango_layout_set_text(m_layout, utf8.c_str(), int(utf8.size()));
    float spacing = 0;
    if (pitch > 0) {
        // Pango takes the line distance as a factor of the font's height: a pitch of 18 pixels
        // over a natural 15 gives 1.2. The height comes in Pango units, so the pitch is scaled to
        // match; a height of 0 leaves the factor off.
        PangoFontMetrics* metrics = pango_context_get_metrics(FontLibrary::context(), font.description(), nullptr);
        int natural = pango_font_metrics_get_height(metrics);
        pango_font_metrics_unref(metrics);
        if (natural > 0)
            spacing = float(pitch * PANGO_SCALE) / float(natural);
    }
    pango_layout_set_line_spacing(m_layout, spacing);

    // Caret stops from the grapheme rules (which also keep CR LF together), by character.
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(m_layout, &count);
    m_stops.assign(units.size() + 1, false);
    int character = 0;
    for (size_t i = 0; i <= units.size(); ++i) {
        // Pango has one attribute per character, not per UTF-16 unit. For "a", a pair and "b" the
        // offsets are 0 1 1 5 6: index 2 is skipped and stays no stop, and index 3 reads attribute
        // 2.
        if (i > 0 && m_bytes[i] == m_bytes[i - 1])
            continue; // second half of a pair
        m_stops[i] = character < count && attrs[character].is_cursor_position;
        ++character;
    }
    m_stops[0] = true;
    m_stops[units.size()] = true;
}

int TextLayout::byteOf(int index) const
{
    return m_bytes[std::clamp(index, 0, int(m_bytes.size()) - 1)];
}

int TextLayout::indexOfByte(int byte) const
{
    // The offsets never decrease, so a binary search works; of the two equal entries of a pair it
    // finds the first, never the middle of the character.
    auto it = std::lower_bound(m_bytes.begin(), m_bytes.end(), byte);
    return int(it - m_bytes.begin());
}

int TextLayout::lineCount() const
{
    return pango_layout_get_line_count(m_layout);
}

Size TextLayout::size() const
{
    int width = 0, height = 0;
    pango_layout_get_pixel_size(m_layout, &width, &height);
    return { width, height };
}

int TextLayout::lineOf(int index) const
{
    int line = 0, x = 0;
    pango_layout_index_to_line_x(m_layout, byteOf(index), 0, &line, &x);
    return line;
}

int TextLayout::lineStart(int line) const
{
    // The returned line belongs to the layout and is not freed here.
    PangoLayoutLine* l = pango_layout_get_line_readonly(m_layout, std::clamp(line, 0, lineCount() - 1));
    return indexOfByte(l->start_index);
}

Rect TextLayout::caretRect(int index) const
{
    PangoRectangle strong;
    pango_layout_get_cursor_pos(m_layout, byteOf(index), &strong, nullptr);
    int x = PANGO_PIXELS(strong.x);
    int top = PANGO_PIXELS(strong.y);
    return { x, top, x + 1, top + PANGO_PIXELS(strong.height) };
}

int TextLayout::indexAt(Point p) const
{
    int byte = 0, trailing = 0;
    pango_layout_xy_to_index(m_layout, p.x * PANGO_SCALE, p.y * PANGO_SCALE, &byte, &trailing);
    int index = indexOfByte(byte);
    int hitLine = lineOf(index);
    for (; trailing > 0; --trailing)
        index = nextPosition(index);
    // Past the end of a line the caret stays on that line, before its break.
    if (lineOf(index) > hitLine)
        index = previousPosition(index);
    return index;
}

int TextLayout::previousPosition(int index) const
{
    // Looks strictly before the index; for "a", CR, LF, "b" the stops are 0, 1, 3 and 4, so 3
    // leads to 1.
    for (int i = std::min(index, int(m_stops.size()) - 1) - 1; i >= 0; --i)
        if (m_stops[i])
            return i;
    return 0;
}

int TextLayout::nextPosition(int index) const
{
    for (int i = std::max(index, 0) + 1; i < int(m_stops.size()); ++i)
        if (m_stops[i])
            return i;
    return int(m_stops.size()) - 1;
}

void TextLayout::draw(DC& dc, Point origin, Colour text, const Highlight* highlight) const
{
    cairo_t* cr = dc.cairo();
    cairo_save(cr);
    bool marked = highlight && highlight->from < highlight->to;
    if (marked) {
        int from = byteOf(highlight->from), to = byteOf(highlight->to);
        setSource(cr, highlight->background);
        PangoLayoutIter* iter = pango_layout_get_iter(m_layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            int lineEnd = line->start_index + line->length;
            // Skips lines outside the range, and a line with text that ends just where the range
            // starts. The continue still runs the loop's condition, so the iterator moves on.
            if (line->start_index >= to || lineEnd < from || (lineEnd == from && line->length > 0))
                continue;
            int* ranges = nullptr;
            int n = 0;
            pango_layout_line_get_x_ranges(line, from, to, &ranges, &n);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            // Mixed left-to-right and right-to-left text can give several ranges on one line,
            // stored as left and right pairs. Both edges are rounded before subtracting, so ranges
            // that touch leave no gap.
            for (int k = 0; k < n; ++k)
                cairo_rectangle(cr, origin.x + PANGO_PIXELS(ranges[2 * k]), origin.y + PANGO_PIXELS(logical.y),
                    PANGO_PIXELS(ranges[2 * k + 1]) - PANGO_PIXELS(ranges[2 * k]), PANGO_PIXELS(logical.height));
            g_free(ranges);
        } while (pango_layout_iter_next_line(iter));
        // The iterator goes before the attributes are set, because setting them makes Pango lay
        // the text out anew.
        pango_layout_iter_free(iter);
        cairo_fill(cr);
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes ownership of the attribute, and the layout keeps its own reference to the
        // list, so only ours is dropped below.
        pango_attr_list_insert(attributes, colourAttribute(highlight->text, from, to));
        pango_layout_set_attributes(m_layout, attributes);
        pango_attr_list_unref(attributes);
    }
    setSource(cr, text);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_move_to(cr, origin.x, origin.y);
    pango_cairo_show_layout(cr, m_layout);
    // The layout outlives this call; attributes left on it would colour the next draw as well.
    if (marked)
        pango_layout_set_attributes(m_layout, nullptr);
    cairo_restore(cr);
}
