#pragma once

// The program's own resources, embedded into the executable at build time: pictures
// ("PNG", with alpha), bitmaps (opaque; magenta 0xFF00FF marks what is drawn left out),
// window outlines ("RGN"), the string table, the soft-key menus and the dialogs. Numbers
// are per kind: picture 140 and bitmap 140 are different resources. Every lookup gives an
// empty result for a number it does not know. Safe from any thread.

#include "platform/base/WString.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The PNG file's bytes; they live as long as the program.
std::span<const std::uint8_t> resourcePicture(int id);

struct ResourceBitmap {
    int width = 0;
    int height = 0;
    // 0x00RRGGBB, row by row from the top: the layout of a Cairo RGB24 surface whose
    // stride is width * 4.
    std::vector<std::uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
};

// Decoded afresh on every call, as bitmaps drawn by number are loaded for every draw.
ResourceBitmap resourceBitmap(int id);

// The "RGN" bytes, little-endian: a signed 32-bit byteCount, then byteCount bytes of
// region data (a 32-byte header: size 32, type 1, rectangle count n, 16 * n, bounding
// rectangle; then n rectangles of left, top, right, bottom).
std::span<const std::uint8_t> resourceRegion(int id);

WString resourceString(int id);

struct SoftKey {
    int command = 0;
    WString text;
    bool greyed = false;

    friend bool operator==(const SoftKey&, const SoftKey&) = default;
};

// The soft keys of a menu bar, left to right.
std::vector<SoftKey> resourceMenu(int id);

enum class DialogFrame {
    FullScreen, // covers the main window's rectangle, which the owner sets after creation
    Popup,      // sized by its owner to its background picture
};

struct ResourceDialog {
    DialogFrame frame = DialogFrame::Popup;
    int width = 0;
    int height = 0;
};

// The dialog templates; both are empty: their owners draw and place everything.
std::optional<ResourceDialog> resourceDialog(int id);
