/*
 * Fits by taking the smaller of the width and height ratios as the scale for both sides, then
 * halving the spare room on the other side.
 */
#include "pixels/PictureFit.h"

#include <utility>

PictureFit fitPicture(int boxX, int boxY, int boxWidth, int boxHeight, int sourceWidth, int sourceHeight, int mode)
{
    PictureFit fit;
    fit.boxX = boxX;
    fit.boxY = boxY;
    fit.boxWidth = boxWidth & ~1;
    fit.boxHeight = boxHeight & ~1;
    fit.mode = mode;
    // Exchanged before the ratios are taken, so the stored source sizes are those of the turned
    // picture.
    if (mode == 1 || mode == 3)
        std::swap(sourceWidth, sourceHeight);
    fit.sourceWidth = sourceWidth;
    fit.sourceHeight = sourceHeight;
    fit.outputX = boxX;
    fit.outputY = boxY;
    // Output size and scale stay 0, and nothing is divided by zero.
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return fit;
    // Single precision, as the sizes of existing thumbnails were computed.
    const float gx = float(fit.boxWidth) / float(sourceWidth);
    const float gy = float(fit.boxHeight) / float(sourceHeight);
    if (gx < gy) {
        fit.outputWidth = fit.boxWidth;
        fit.outputHeight = int(float(sourceHeight) * gx);
        // Box 100 x 100 and source 200 x 100: gx 0.5, gy 1, height 50, offset 25.
        fit.outputY = boxY + (fit.boxHeight - fit.outputHeight) / 2;
    } else if (gx > gy) {
        fit.outputWidth = int(float(sourceWidth) * gy);
        fit.outputHeight = fit.boxHeight;
        fit.outputX = boxX + (fit.boxWidth - fit.outputWidth) / 2;
    } else {
        fit.outputWidth = fit.boxWidth;
        fit.outputHeight = fit.boxHeight;
    }
    fit.scale = gx < gy ? gx : gy;
    return fit;
}
