/*
 * Pins the geometry and timing of the jog wheel, whose functions are static and take the mode as a
 * number. Dots sit 5 degrees apart on an arc of radius 55 around (120, 147) in mode 0 and (114,
 * 116) in mode 1, with dot 0 at the top and positive indexes to the right. dot() maps an index to
 * a pixel and dotAt() maps a pixel back.
 */
#include "toolkit/JogWheel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(JogWheelTest, DotsLieOnTheDrawnArcInBothModes)
{
    // Dot 5 in mode 0 lies at 90 - 25 = 65 degrees: x = 120 + 23.2 and y = 147 - 49.8, cut to
    // (143, 97). Cutting off the fraction also makes the sides uneven: dot 17 is 54 pixels right
    // of the centre, dot -17 is 55 left.
    struct Case {
        int mode;
        int index;
        Point expected;
    } cases[] = {
        { 0, 0, { 120, 92 } }, { 0, 1, { 124, 92 } }, { 0, 5, { 143, 97 } }, { 0, 9, { 158, 108 } }, { 0, 17, { 174, 142 } },
        { 0, -5, { 96, 97 } }, { 0, -17, { 65, 142 } }, { 1, 0, { 114, 61 } }, { 1, 12, { 161, 88 } }, { 1, 17, { 168, 111 } },
        { 1, -17, { 59, 111 } },
    };
    for (const Case& c : cases) {
        Point p = JogWheel::dot(c.mode, c.index);
        EXPECT_EQ(p.x, c.expected.x) << "mode " << c.mode << " dot " << c.index;
        EXPECT_EQ(p.y, c.expected.y) << "mode " << c.mode << " dot " << c.index;
    }
}

TEST(JogWheelTest, AFingerOnADrawnDotTakesThatDot)
{
    // The knob must not lag behind the finger: every drawn dot answers itself.
    for (int mode : { 0, 1 })
        for (int index = -JogWheel::kLastDot; index <= JogWheel::kLastDot; ++index)
            EXPECT_EQ(JogWheel::dotAt(mode, JogWheel::dot(mode, index)), index) << "mode " << mode;
}

TEST(JogWheelTest, AFingerNearTheArcTakesTheDotAtItsAngle)
{
    // 12 pixels outside the arc, on the ray through a dot.
    for (int mode : { 0, 1 }) {
        Point centre = mode == 1 ? Point { 114, 116 } : Point { 120, 147 };
        for (int index : { -15, -9, -3, 3, 9, 15 }) {
            double angle = (90.0 - 5.0 * index) * 3.14 / 180.0;
            // 67 is the radius 55 plus the 12 pixels; y is subtracted because screen y grows
            // downwards.
            Point finger { int(centre.x + std::cos(angle) * 67), int(centre.y - std::sin(angle) * 67) };
            // One dot of tolerance, because the finger's position is cut to whole pixels and may
            // fall into a neighbour's share.
            EXPECT_NEAR(JogWheel::dotAt(mode, finger), index, 1) << "mode " << mode;
        }
    }
}

TEST(JogWheelTest, PointsOffTheArcEndTheDrag)
{
    struct Case {
        int mode;
        Point point;
        int expected;
    } cases[] = {
        { 0, { 120, 150 }, JogWheel::kOffArc }, // the arc's centre, below every box
        { 0, { 120, 40 }, JogWheel::kOffArc },  // far above the top dot
        { 0, { 230, 60 }, JogWheel::kOffArc },
        { 0, { 200, 150 }, 17 },                // below the right end: the last box reaches down
        { 0, { 30, 150 }, -17 },
        { 0, { 200, 210 }, JogWheel::kOffArc }, // past the last box's extension
        { 1, { 114, 119 }, JogWheel::kOffArc },
        { 1, { 190, 130 }, 17 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(JogWheel::dotAt(c.mode, c.point), c.expected) << "mode " << c.mode << " at " << c.point.x << "," << c.point.y;
}

TEST(JogWheelTest, StepsComeFasterTheFurtherTheKnobIsPulled)
{
    // The sign does not matter. The cases sit on both sides of each change: 5 and 6, then 11 and
    // 12.
    struct Case {
        int index;
        uint32_t interval;
    } cases[] = { { 1, 500 }, { 5, 500 }, { -5, 500 }, { 6, 300 }, { -11, 300 }, { 12, 100 }, { 17, 100 }, { -17, 100 } };
    for (const Case& c : cases)
        EXPECT_EQ(JogWheel::stepIntervalMs(c.index), c.interval) << c.index;
}

TEST(JogWheelTest, OnlyAPressOnTheRestingKnobStartsADrag)
{
    // The area reaches 27 pixels each way from dot 0, which is (120, 92) in mode 0 and (114, 61)
    // in mode 1.
    EXPECT_EQ(JogWheel::knobPressArea(0), (Rect { 93, 65, 147, 119 }));
    EXPECT_EQ(JogWheel::knobPressArea(1), (Rect { 87, 34, 141, 88 }));
}

}
