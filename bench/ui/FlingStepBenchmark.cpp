// One step of a fling on a 50-row popup list filling the screen: scroll by one step, repaint
// through the list's off-screen buffer, show at scale 2. Beside it, the same visible rows
// drawn straight with Cairo and Pango onto the screen and shown the same way. A step has
// a quarter of a 60 Hz frame (4 ms).

#include "ScaledPresent.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/gdi/FontLibrary.h"
#include "platform/gdi/Screen.h"
#include "toolkit/CctrlPopupList.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

namespace {

// Two benchmarks walk the same 1600-pixel list back and forth in 15-pixel steps and time the
// drawing plus the scaled copy. The toolkit one moves the list's scroll position and lets the
// display's message loop repaint; the reference keeps its own offset and works out the visible
// rows itself. Both take sizes, pictures and texts from the constants and rowText() here, and stay
// comparable only while they share them. Set-up stands before each timed loop.
constexpr int kRows = 50;
constexpr int kRowHeight = 32;
constexpr int kRowPicture = 170;
constexpr int kSelectedPicture = 169;
constexpr int kFlingStep = 15;

WString rowText(int row)
{
    return WString::format(u"Holiday album %d", row + 1);
}

void FlingStepThroughTheToolkit(benchmark::State& state)
{
    HeadlessDisplay display;
    Window owner;
    owner.create({ u"BenchOwner", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow });
    CctrlPopupList list;
    list.setItemHeight(kRowHeight);
    list.setRowWidth(240);
    list.setSeparators(true);
    list.setBackgrounds(CctrlPopupList::Backgrounds::Pictures, kRowPicture, kSelectedPicture);
    for (int i = 0; i < kRows; ++i)
        list.add(rowText(i));
    list.create(owner.handle(), Rect { 0, 0, 240, workArea().height() }, 9009);
    list.setSelected(3);
    // Work left over from creating the window and selecting a row is dealt with here, so that the
    // first timed step does not pay for it.
    display.runUntilIdle();
    Bitmap shown = Bitmap::create(kPortraitScreen.width * kPresentScale, kPortraitScreen.height * kPresentScale);
    int direction = 1;
    for (auto _ : state) {
        // The direction turns before a step would leave 0..maxScrollY(), so each step moves a full
        // 15 pixels instead of being cut short at an end. This relies on a scroll range of at
        // least 15.
        if (list.scrollY() + direction * kFlingStep > list.maxScrollY() || list.scrollY() + direction * kFlingStep < 0)
            direction = -direction;
        list.scroll(direction * kFlingStep);
        display.runUntilIdle();
        showScaled(Screen::pixels().surface(), shown.surface());
    }
}

void DirectCairoReference(benchmark::State& state)
{
    SkinImage row, selected;
    row.load(kRowPicture);
    selected.load(kSelectedPicture);
    Rect area = workArea();
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPortraitScreen.width, kPortraitScreen.height);
    cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPortraitScreen.width * kPresentScale, kPortraitScreen.height * kPresentScale);
    PangoFontDescription* font = pango_font_description_from_string("Tahoma 17px");
    int offset = 0, direction = 1;
    // 1600 pixels of rows less the visible height: an area 400 high gives 1200, reached after 80
    // steps, and the next step goes back to 1185.
    int maxOffset = kRows * kRowHeight - area.height();
    for (auto _ : state) {
        if (offset + direction * kFlingStep > maxOffset || offset + direction * kFlingStep < 0)
            direction = -direction;
        offset += direction * kFlingStep;
        cairo_t* cr = cairo_create(screen);
        cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
        cairo_clip(cr);
        cairo_translate(cr, area.left, area.top);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Starts at the row cut by the top edge: offset 45 gives row 1 with y = 32 - 45 = -13. The
        // clip set above keeps those 13 hidden pixels from being painted outside the area.
        for (int i = offset / kRowHeight; i < kRows && i * kRowHeight - offset < area.height(); ++i) {
            int y = i * kRowHeight - offset;
            cairo_set_source_surface(cr, (i == 3 ? selected : row).picture().surface(), 0, y);
            cairo_paint(cr);
            if (i > 0) {
                cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
                cairo_rectangle(cr, 0, y, 240, 1);
                cairo_fill(cr);
            }
            PangoLayout* layout = pango_layout_new(FontLibrary::context());
            pango_layout_set_font_description(layout, font);
            std::string text = rowText(i).toUtf8();
            pango_layout_set_text(layout, text.c_str(), -1);
            int width = 0, height = 0;
            pango_layout_get_pixel_size(layout, &width, &height);
            // Row 3 gets white text on the selected picture, matching setSelected(3) in the
            // toolkit benchmark.
            double grey = i == 3 ? 1.0 : 0.0;
            cairo_set_source_rgb(cr, grey, grey, grey);
            cairo_move_to(cr, 5, y + (kRowHeight - height) / 2);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
        cairo_destroy(cr);
        cairo_surface_flush(screen);
        showScaled(screen, shown);
    }
    pango_font_description_free(font);
    cairo_surface_destroy(shown);
    cairo_surface_destroy(screen);
}

} // namespace

BENCHMARK(FlingStepThroughTheToolkit)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK(DirectCairoReference)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
