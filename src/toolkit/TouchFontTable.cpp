#include "toolkit/TouchFontTable.h"

namespace {

// A font of the table, described by its height and weight (the face is the same for all).
struct FontDescription {
    int height; // negative: character height in pixels
    int weight;
};

constexpr FontDescription kFonts[TouchFontTable::kCount] = {
    { -8, FW_NORMAL },  { -10, FW_NORMAL }, { -12, FW_NORMAL }, { -12, FW_BOLD },   { -13, FW_NORMAL }, { -14, FW_NORMAL },
    { -14, FW_BOLD },   { -15, FW_NORMAL }, { -16, FW_NORMAL }, { -16, FW_BOLD },   { -17, FW_NORMAL }, { -17, FW_BOLD },
    { -18, FW_NORMAL }, { -18, FW_BOLD },   { -20, FW_BOLD },   { -20, FW_NORMAL }, { -22, FW_NORMAL },
};

} // namespace

TouchFontTable& TouchFontTable::instance()
{
    static TouchFontTable table;
    return table;
}

const Font* TouchFontTable::font(int index)
{
    if (index < 0 || index >= kCount)
        return nullptr;
    auto& slot = m_fonts[size_t(index)];
    if (!slot)
        slot = Font::create({ u"Tahoma", kFonts[index].height, kFonts[index].weight, false });
    return &*slot;
}
