#include "platform/gdi/FontLibrary.h"

#include "platform/base/Debug.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <future>

namespace {

constexpr const char* kFaceFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

constexpr const char* kRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="font">
    <test name="family"><string>Tahoma</string></test>
    <test name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
  </match>
  <match target="font">
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
  <alias>
    <family>Tahoma</family>
    <prefer><family>Tahoma</family><family>DejaVu Sans</family></prefer>
  </alias>
</fontconfig>
)";

PangoContext* makeContext()
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    for (const char* file : kFaceFiles)
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file)))
            debugOutput(u"<Pictapost> font missing, using DejaVu Sans\r\n"); // drawing goes on with the fallback
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRules), FcTrue);
    // Made the process's own: Pango's font map initialises fontconfig's default on a thread of
    // its own and waits for it, which would read the whole configuration a second time.
    FcConfigSetCurrent(config);
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);
    PangoContext* context = pango_font_map_create_context(map);
    g_object_unref(map); // the context keeps it
    // Fixed rendering options so that pixels are the same on every machine.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    return context;
}

// Set by prepare(), read by context(); both run on the user-interface thread.
std::future<PangoContext*>& preparation()
{
    static std::future<PangoContext*> made;
    return made;
}

} // namespace

void FontLibrary::prepare()
{
    if (!preparation().valid())
        preparation() = std::async(std::launch::async, makeContext);
}

PangoContext* FontLibrary::context()
{
    // The thread that made it is done with it once get() returns.
    static PangoContext* context = preparation().valid() ? preparation().get() : makeContext();
    return context;
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its font caches, and D-Bus (under SDL) its connection, for the life of
// the process in a form the leak checker cannot follow; every program that draws text
// links this file, so the checker learns it here.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:<unknown module>\n";
}
#endif
