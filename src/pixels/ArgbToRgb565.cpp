/*
 * Shifts and masks each pixel independently, keeping no state.
 */
#include "pixels/ArgbToRgb565.h"

void convertArgbToRgb565(const uint32_t* source, uint16_t* destination, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const uint32_t pixel = source[k];
        // 0x00FF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
        destination[k] = uint16_t(((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F));
    }
}
