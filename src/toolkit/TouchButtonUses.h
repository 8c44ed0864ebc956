#pragma once

// Every button of the toolkit's composite items: its command id, its four bitmaps (mode 0
// normal or off, mode 0 pressed or on, mode 1 normal or off, mode 1 pressed or on), where
// it sits in each mode within its owner, and whether it repeats while held.

#include "platform/win/Geometry.h"

#include <cstdint>

struct TouchButtonUse {
    uint32_t id;
    int bitmaps[4];
    Rect portrait;
    Rect landscape;
    bool autoRepeat = false;
    uint32_t repeatPeriod = 100; // milliseconds
};

// Date picker.
inline constexpr TouchButtonUse kPreviousMonthButton { 300, { 1152, 1153, 1154, 1156 }, { 18, 13, 49, 43 }, { 18, 7, 49, 33 }, true, 300 };
inline constexpr TouchButtonUse kNextMonthButton { 301, { 1158, 1198, 1160, 1161 }, { 192, 13, 223, 43 }, { 192, 7, 223, 33 }, true, 300 };
// Year popup.
inline constexpr TouchButtonUse kYearUpButton { 304, { 1177, 1178, 1179, 1180 }, { 7, 5, 66, 29 }, { 7, 5, 60, 29 }, true, 100 };
inline constexpr TouchButtonUse kYearDownButton { 305, { 1181, 182, 183, 1184 }, { 7, 66, 66, 90 }, { 7, 59, 60, 83 }, true, 100 };
// Time picker. The "Done" label is string 129.
inline constexpr TouchButtonUse kAmPmButton { 251, { 202, 1300, 1134, 1135 }, { 14, 7, 75, 43 }, { 234, 77, 280, 113 } };
inline constexpr TouchButtonUse kStepUpButton { 252, { 195, 1239, 195, 1239 }, { 184, 147, 216, 179 }, { 178, 106, 210, 138 }, true, 100 };
inline constexpr TouchButtonUse kStepDownButton { 253, { 1136, 1137, 1136, 1137 }, { 26, 147, 58, 179 }, { 20, 106, 52, 138 }, true, 100 };
inline constexpr TouchButtonUse kDoneButton { 256, { 1199, 133, 1199, 133 }, { 80, 200, 160, 236 }, { 75, 145, 155, 181 } };
// Time picker tabs (check buttons), moved by the picker for a 24-hour clock.
inline constexpr TouchButtonUse kHourTab { 254, { 194, 141, 1142, 1143 }, { 91, 8, 154, 41 }, { 287, 78, 330, 111 } };
inline constexpr TouchButtonUse kMinuteTab { 255, { 194, 141, 1142, 1143 }, { 166, 8, 229, 41 }, { 342, 78, 385, 111 } };
