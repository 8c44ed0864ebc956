#pragma once

// The seventeen fonts the touch items draw with, addressed by index: all "Tahoma", sized by
// character height. One process-wide table; each font is made on its first request and kept
// until the program ends. User-interface thread only.

#include "platform/gdi/Font.h"

#include <array>
#include <optional>

class TouchFontTable {
public:
    static constexpr int kCount = 17;

    static TouchFontTable& instance();
    // Null for an index outside 0..16: the caller's context then keeps its current font.
    const Font* font(int index);

private:
    TouchFontTable() = default;
    std::array<std::optional<Font>, kCount> m_fonts;
};
