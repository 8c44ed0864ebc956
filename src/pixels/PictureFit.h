#pragma once

// The fit of a source picture into a box with its aspect kept: the whole source is used,
// the output is centred along the side that has room to spare.

struct PictureFit {
    int boxX = 0;
    int boxY = 0;
    int boxWidth = 0;   // rounded down to even
    int boxHeight = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int mode = 0;       // 0 or 2; 1 and 3 (quarter turns) exchange the source's sides
    int outputX = 0;
    int outputY = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    float scale = 0;
};

PictureFit fitPicture(int boxX, int boxY, int boxWidth, int boxHeight, int sourceWidth, int sourceHeight, int mode);
