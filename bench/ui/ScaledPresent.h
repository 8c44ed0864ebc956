#pragma once

// What presenting costs on the desktop: the logical screen copied to a window-sized picture
// at scale 2, as the SDL display fills its texture.

#include <cairo.h>

inline constexpr int kPresentScale = 2;

inline void showScaled(cairo_surface_t* screen, cairo_surface_t* shown)
{
    cairo_t* cr = cairo_create(shown);
    cairo_scale(cr, kPresentScale, kPresentScale);
    cairo_set_source_surface(cr, screen, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(shown);
}
