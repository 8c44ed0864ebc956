#pragma once

// The application's font configuration, set up once before Pango makes its font map:
// fontconfig does not scan the folder of the Tahoma faces, so they are registered here,
// with rules that embolden the bold face (its strokes are drawn at regular weight) and turn
// embedded bitmaps off (they render unevenly at small sizes).

typedef struct _PangoContext PangoContext;

class FontLibrary {
public:
    // Starts reading the font configuration on a thread of its own, so that it overlaps other
    // start-up work (opening the display); the first context() waits for it. Optional.
    static void prepare();
    // The shared context every layout is made in; user-interface thread only.
    static PangoContext* context();
};
