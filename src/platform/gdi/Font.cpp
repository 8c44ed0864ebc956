/*
 * Turns a LogFont into a Pango description with an em size and a cell height. Font::create()
 * chooses the em size by the sign of the requested height and uses cellPerEm() to convert between
 * the two measures. That ratio is found once for each face and weight and kept in a static map,
 * since it does not depend on the size.
 */
#include "platform/gdi/Font.h"

#include "platform/gdi/FontLibrary.h"

#include <cmath>
#include <map>
#include <hb-ot.h>
#include <pango/pangocairo.h>

namespace {

constexpr int kDefaultEmPixels = 12;
constexpr int kFaceNameLimit = 31;

// The caller owns the result. The absolute size is in device units, so no dots-per-inch setting
// alters emPixels.
PangoFontDescription* describe(const LogFont& request, double emPixels)
{
    PangoFontDescription* d = pango_font_description_new();
    WString face = request.face.empty() ? WString(u"Tahoma") : request.face.substr(0, kFaceNameLimit);
    pango_font_description_set_family(d, (face.toUtf8() + ",DejaVu Sans").c_str());
    pango_font_description_set_weight(d, PangoWeight(request.weight));
    pango_font_description_set_absolute_size(d, emPixels * PANGO_SCALE);
    return d;
}

// Cell height (ascent + descent) per pixel of em, for turning a cell height into a size.
double cellPerEm(const LogFont& request)
{
    static std::map<std::pair<std::string, int>, double> known;
    auto key = std::make_pair(request.face.toUtf8(), request.weight);
    if (auto it = known.find(key); it != known.end())
        return it->second;
    // The handset's cell height is the font's Windows ascent plus descent (OS/2 table),
    // which is taller than the typographic metrics Pango and Cairo go by.
    constexpr double kProbe = 100;
    PangoFontDescription* d = describe(request, kProbe);
    PangoFont* font = pango_context_load_font(FontLibrary::context(), d);
    double cell = 0;
    if (font) {
        hb_font_t* hb = pango_font_get_hb_font(font);
        hb_position_t ascent = 0, descent = 0;
        int xScale = 0, yScale = 0;
        hb_font_get_scale(hb, &xScale, &yScale);
        // With yScale 1000, ascent 1000 and descent 200, the cell is 100 * 1200 / 1000 = 120, a
        // ratio of 1.2.
        if (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT, &ascent)
            && hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT, &descent) && yScale > 0)
            cell = kProbe * double(ascent + descent) / yScale;
        g_object_unref(font);
    }
    pango_font_description_free(d);
    // Without a font or its metrics the cell counts as equal to the em, and that answer is kept
    // too.
    double ratio = cell > 0 ? cell / kProbe : 1.0;
    known[key] = ratio;
    return ratio;
}

} // namespace

void Font::FreeDescription::operator()(PangoFontDescription* d) const
{
    pango_font_description_free(d);
}

Font Font::create(const LogFont& request)
{
    Font font;
    font.m_request = request;
    // At a ratio of 1.2, height 24 gives em 20 and cell 24; -16 gives em 16 and cell 19; 0 gives
    // em 12 and cell 14.
    if (request.height < 0)
        font.m_emPixels = -request.height;
    else if (request.height > 0)
        font.m_emPixels = request.height / cellPerEm(request);
    else
        font.m_emPixels = kDefaultEmPixels;
    font.m_cellHeight = request.height > 0 ? request.height : int(std::lround(font.m_emPixels * cellPerEm(request)));
    // Copies of the Font share this description, so a change to it would reach them all.
    font.m_description.reset(describe(request, font.m_emPixels), FreeDescription {});
    return font;
}
