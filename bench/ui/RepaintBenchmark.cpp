// A full-screen repaint of a busy screen (a list of eight rows with icons and ellipsized
// texts, painted through one off-screen buffer, then shown at scale 2), through the window
// system, beside the same frame drawn straight with Cairo and Pango.

#include "ScaledPresent.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/gdi/FontLibrary.h"
#include "platform/gdi/Screen.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinImage.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace {

// Two benchmarks draw the same eight-row frame again and again and copy it out enlarged. One
// invalidates a ListScreen window and lets the message loop deliver the paint; the other issues
// the Cairo and Pango calls itself, first into a buffer and then onto a screen surface. The layout
// numbers are written out in both, so a change to a position, colour or text in windowProc() has
// to be repeated in the reference.
constexpr int kRows = 8;
constexpr int kRowHeight = 43;
constexpr int kIcons[] = { 187, 188, 189, 190 };

WString rowTitle(int row)
{
    return WString::format(u"Holiday pictures from the lake, day %d, with a long caption", row + 1);
}

class ListScreen : public Window {
public:
    // Icons and fonts are ready before create() makes the window visible, so that no paint can
    // arrive and find them unloaded.
    ListScreen()
    {
        for (int i = 0; i < 4; ++i)
            m_icons[i].load(kIcons[i]);
        m_title = Font::create({ u"Tahoma", -13, FW_BOLD });
        m_detail = Font::create({ u"Tahoma", -11 });
        create({ u"BenchList", u"Uploads", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow });
    }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT)
            return defaultProc(message, wParam, lParam);
        DC screen = DC::beginPaint(*this);
        // Declared after the screen DC and so destroyed before it: the buffer holds on to a DC
        // that must still exist when the buffer goes away.
        BufferedPaint buffer(screen, clientRect());
        DC& dc = buffer.dc();
        int width = clientRect().width();
        dc.fillRect(clientRect(), 0xFFFFFF);
        for (int row = 0; row < kRows; ++row) {
            // Row 2, for example, has top 86: icon at 93, title band 90 to 108, detail band 108 to
            // 126, and the dividing line at 128, the last pixel line of the row.
            int top = row * kRowHeight;
            m_icons[row % 4].draw(dc, 8, top + 7);
            dc.setFont(m_title);
            dc.setTextColour(0x1E1E1E);
            Rect title { 44, top + 4, width - 8, top + 22 };
            dc.drawText(rowTitle(row), title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            dc.setFont(m_detail);
            dc.setTextColour(0x777777);
            Rect detail { 44, top + 22, width - 8, top + 40 };
            dc.drawText(u"3 files \u00b7 sent 12 Dec 2026 18:40", detail, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            dc.drawLine({ 0, top + kRowHeight - 1 }, { width, top + kRowHeight - 1 }, 0xCCCCCC);
        }
        return 0;
    }

private:
    SkinImage m_icons[4];
    Font m_title;
    Font m_detail;
};

void WindowSystemRepaint(benchmark::State& state)
{
    HeadlessDisplay display;
    ListScreen screen;
    display.runUntilIdle();
    Bitmap shown = Bitmap::create(kPortraitScreen.width * kPresentScale, kPortraitScreen.height * kPresentScale);
    for (auto _ : state) {
        // Marks the whole window for painting; the message loop then runs windowProc(). Erasing
        // can be left out because the paint fills the full client area with white first.
        screen.invalidate(Erase::No);
        display.runUntilIdle();
        showScaled(Screen::pixels().surface(), shown.surface());
    }
}

void DirectCairoReference(benchmark::State& state)
{
    SkinImage icons[4];
    for (int i = 0; i < 4; ++i)
        icons[i].load(kIcons[i]);
    Rect area = workArea();
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPortraitScreen.width, kPortraitScreen.height);
    cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width(), area.height());
    cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPortraitScreen.width * kPresentScale, kPortraitScreen.height * kPresentScale);
    PangoFontDescription* title = pango_font_description_from_string("Tahoma Bold 13px");
    PangoFontDescription* detail = pango_font_description_from_string("Tahoma 11px");
    PangoContext* context = FontLibrary::context();
    // Pango measures widths in units of 1/PANGO_SCALE pixel, hence the multiplication: 188 pixels
    // become 192512 units. The width has to be set, since without one Pango has nothing to
    // ellipsize against.
    auto text = [&](cairo_t* cr, PangoFontDescription* font, const std::string& utf8, double x, double y, int width, double grey) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, utf8.c_str(), -1);
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    };
    for (auto _ : state) {
        cairo_t* cr = cairo_create(buffer);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int row = 0; row < kRows; ++row) {
            int top = row * kRowHeight;
            cairo_set_source_surface(cr, icons[row % 4].picture().surface(), 8, top + 7);
            cairo_paint(cr);
            // The column is the width less 44 on the left and 8 on the right, as in windowProc().
            // The greys 0.12, 0.47 and 0.8 are about 0x1E, 0x77 and 0xCC divided by 255.
            text(cr, title, rowTitle(row).toUtf8(), 44, top + 4, area.width() - 52, 0.12);
            text(cr, detail, "3 files \u00b7 sent 12 Dec 2026 18:40", 44, top + 24, area.width() - 52, 0.47);
            cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
            cairo_rectangle(cr, 0, top + kRowHeight - 1, area.width(), 1);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        cr = cairo_create(screen);
        // The buffer's origin is placed at the work area's corner, and the fill covers just that
        // area, so the rest of the screen surface stays as it was.
        cairo_set_source_surface(cr, buffer, area.left, area.top);
        cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
        cairo_fill(cr);
        cairo_destroy(cr);
        showScaled(screen, shown);
    }
    pango_font_description_free(title);
    pango_font_description_free(detail);
    cairo_surface_destroy(shown);
    cairo_surface_destroy(buffer);
    cairo_surface_destroy(screen);
}

} // namespace

BENCHMARK(WindowSystemRepaint)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK(DirectCairoReference)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
