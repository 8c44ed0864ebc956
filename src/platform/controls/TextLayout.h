#pragma once

// A paragraph of UTF-16 text laid out with Pango for editing: line breaking at a width,
// caret positions that never split a character or a CR LF pair, hit testing, and drawing
// with a highlighted range. Indices are UTF-16 positions in the text; coordinates are in
// pixels from the layout's top-left corner.

#include "platform/gdi/DC.h"

#include <vector>

typedef struct _PangoLayout PangoLayout;

enum class Wrap { None, Words };

class TextLayout {
public:
    TextLayout();
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // A width of 0 or less with Wrap::Words keeps every paragraph on one line. Lines are
    // `pitch` pixels apart (0: the font's own spacing).
    void setText(const WString& text, const Font& font, Wrap wrap, int width, int pitch = 0);

    int lineCount() const;
    Size size() const;
    int lineOf(int index) const;
    int lineStart(int line) const;
    // The caret's column at `index`: x, top and bottom.
    Rect caretRect(int index) const;
    // The caret position nearest to the point (beyond the end of a line: the line's end).
    int indexAt(Point p) const;
    // The neighbouring caret positions; the same index at the ends.
    int previousPosition(int index) const;
    int nextPosition(int index) const;

    // Draws with its top-left corner at `origin`; the characters from `from` to `to` on a
    // highlight of `highlight` in `highlightText`.
    struct Highlight {
        int from = 0;
        int to = 0;
        Colour background = 0;
        Colour text = 0;
    };
    void draw(DC& dc, Point origin, Colour text, const Highlight* highlight) const;

private:
    int byteOf(int index) const;
    int indexOfByte(int byte) const;

    PangoLayout* m_layout;
    std::vector<int> m_bytes; // UTF-8 offset of every UTF-16 position, and of the end
    std::vector<bool> m_stops; // caret may stand at this UTF-16 position
};
