#pragma once

// The geometry and timing of the time picker's jog wheel. The knob stands on one of 35 dots
// of a semicircle, numbered -17..17: dot d lies at 90 - 5d degrees, so 0 is the top of the
// arc and positive dots run clockwise to the right. Mode 0 is portrait, 1 landscape.

#include "platform/win/Geometry.h"

#include <array>
#include <cstdint>

class JogWheel {
public:
    static constexpr int kLastDot = 17;
    // What dotAt gives for a point off the arc; it ends a drag.
    static constexpr int kOffArc = 18;
    static constexpr Size kKnobSize { 27, 27 };

    // The knob centre on dot `index` (-17..17) in `mode`.
    static Point dot(int mode, int index);
    // Where the wheel's background bitmap is drawn.
    static Rect dialRect(int mode);
    // A drag starts only on the knob at rest: one knob size around dot 0 on each side.
    static Rect knobPressArea(int mode);

    // The dot for a finger at `point`: among the dots of the finger's side whose box holds
    // the point, the one nearest to it; kOffArc when no box holds it.
    static int dotAt(int mode, Point point);

    // How long the knob must stand on `index` between two steps (0 never steps).
    static uint32_t stepIntervalMs(int index);

private:
    using DotTable = std::array<Point, 2 * kLastDot + 1>;
    static const DotTable& table(int mode);
    static Rect dotBox(int mode, int index, bool rightSide);
};
