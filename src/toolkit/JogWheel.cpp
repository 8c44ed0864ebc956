/*
 * Places the knob's dots from one table per mode, built on first use, and maps a finger back to
 * the nearest dot. Press area, boxes and distances all start from those same rounded positions, so
 * drawing and touch agree.
 */
#include "toolkit/JogWheel.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int kRadius = 55;
// The wheel was drawn with 3.14 for pi; the drawn dots follow that factor.
constexpr double kRadiansPerDegree = 3.14 / 180.0;

Point arcCentre(int mode) { return mode == 1 ? Point { 114, 116 } : Point { 120, 147 }; }

}

const JogWheel::DotTable& JogWheel::table(int mode)
{
    static const auto build = [](int m) {
        DotTable dots;
        Point centre = arcCentre(m);
        for (int index = -kLastDot; index <= kLastDot; ++index) {
            double angle = (90.0 - 5.0 * index) * kRadiansPerDegree;
            // Sine is subtracted because y grows downwards, and int() cuts the fraction: portrait
            // dot 0 lands on (120, 92), dot 17 on (174, 142).
            dots[index + kLastDot] = { int(centre.x + std::cos(angle) * kRadius), int(centre.y - std::sin(angle) * kRadius) };
        }
        return dots;
    };
    static const DotTable portrait = build(0);
    static const DotTable landscape = build(1);
    return mode == 1 ? landscape : portrait;
}

Point JogWheel::dot(int mode, int index)
{
    // An index off the arc, kOffArc included, reads as the rest position.
    if (index < -kLastDot || index > kLastDot)
        index = 0;
    return table(mode)[index + kLastDot];
}

Rect JogWheel::dialRect(int mode) { return mode == 1 ? Rect { 16, 16, 216, 116 } : Rect { 22, 47, 222, 147 }; }

Rect JogWheel::knobPressArea(int mode)
{
    Point centre = dot(mode, 0);
    return { centre.x - kKnobSize.width, centre.y - kKnobSize.height, centre.x + kKnobSize.width, centre.y + kKnobSize.height };
}

// The box of a dot reaches one knob further out on its outer side and, for the last dot,
// two knobs below the arc's end, so a finger that overshoots still holds the knob.
Rect JogWheel::dotBox(int mode, int index, bool rightSide)
{
    const int w = kKnobSize.width;
    const int h = kKnobSize.height;
    Point centre = dot(mode, rightSide ? index : -index);
    int right = rightSide ? centre.x + w / 2 + w : centre.x + w / 2;
    int bottom = index == kLastDot ? centre.y + h / 2 + 2 * h : centre.y + h / 2;
    // Portrait dot 0 on the right side gets x 80 to 160 and y 52 to 105; on the left side its
    // right edge is 133.
    return { centre.x - w / 2 - w, centre.y - h / 2 - h, right, bottom };
}

int JogWheel::dotAt(int mode, Point point)
{
    // The centre column counts as right: in portrait x 120 is right and 119 left.
    bool rightSide = point.x > arcCentre(mode).x - 1;
    int best = kOffArc;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i <= kLastDot; ++i) {
        if (!dotBox(mode, i, rightSide).contains(point))
            continue;
        Point centre = dot(mode, rightSide ? i : -i);
        long dx = point.x - centre.x;
        long dy = point.y - centre.y;
        // Squared distances order the same as real ones. On a tie the dot nearer the top stays,
        // since it was tried first.
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = rightSide ? i : -i;
        }
    }
    return best;
}

uint32_t JogWheel::stepIntervalMs(int index)
{
    // Both sides share the timing: up to 5 dots away 500 ms, 6 to 11 300 ms, beyond that 100 ms.
    int distance = std::abs(index);
    if (distance <= 5)
        return 500;
    return distance <= 11 ? 300 : 100;
}
