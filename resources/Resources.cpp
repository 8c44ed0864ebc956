/*
 * Finds embedded files by kind and number, and keeps the soft-key menus and dialog frames as
 * tables in code. Picture and region bytes are handed out as views of the embedded data, while a
 * bitmap passes through a header check and is turned into 32-bit pixels on each call. A number
 * that is not found travels outward as an empty value, so callers test the result.
 */
#include "resources/Resources.h"

#include "resources/EmbeddedFiles.h"

#include <algorithm>

static std::span<const std::uint8_t> embeddedFile(EmbeddedKind kind, int id)
{
    auto files = embeddedFiles();
    auto found = std::find_if(files.begin(), files.end(),
        [&](const EmbeddedFile& file) { return file.kind == kind && file.id == id; });
    // An empty span also serves bitmaps: it is shorter than the headers, so decodeBitmap turns it
    // into an empty bitmap.
    if (found == files.end())
        return {};
    return { found->bytes, found->size };
}

std::span<const std::uint8_t> resourcePicture(int id)
{
    return embeddedFile(EmbeddedKind::Picture, id);
}

std::span<const std::uint8_t> resourceRegion(int id)
{
    return embeddedFile(EmbeddedKind::Region, id);
}

// Does no bounds check: the caller must know that offset + width lies inside bytes, and width may
// be at most 4. The bytes 18 00 (hex) give 24.
static std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, size_t offset, size_t width)
{
    std::uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= std::uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

// The files are ours (24-bit, uncompressed, as draw_pictures.py writes them); anything
// else, or a file too short for what its header says, reads as no bitmap.
static ResourceBitmap decodeBitmap(std::span<const std::uint8_t> file)
{
    constexpr size_t kHeadersSize = 14 + 40;
    if (file.size() < kHeadersSize || file[0] != 'B' || file[1] != 'M')
        return {};
    std::uint32_t pixelOffset = littleEndian(file, 10, 4);
    std::uint32_t infoSize = littleEndian(file, 14, 4);
    // The cast to a signed 32-bit value comes before widening, so a stored FFFFFFFE becomes -2:
    // two rows, top row first.
    std::int64_t width = std::int32_t(littleEndian(file, 18, 4));
    std::int64_t height = std::int32_t(littleEndian(file, 22, 4));
    if (infoSize < 40 || littleEndian(file, 26, 2) != 1 || littleEndian(file, 28, 2) != 24
        || littleEndian(file, 30, 4) != 0 || width <= 0 || height == 0)
        return {};
    bool topDown = height < 0;
    std::int64_t rows = topDown ? -height : height;
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16.
    std::uint64_t stride = (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
    // The offset is tested first because the unsigned subtraction would wrap. The division counts
    // the whole rows present, padding included.
    if (pixelOffset > file.size() || (file.size() - pixelOffset) / stride < std::uint64_t(rows))
        return {};

    ResourceBitmap bitmap { int(width), int(rows), {} };
    bitmap.pixels.reserve(size_t(width * rows));
    for (std::int64_t y = 0; y < rows; ++y) {
        // A positive height means the bottom row is stored first: with 3 rows, y = 0 reads stored
        // row 2.
        std::int64_t stored = topDown ? y : rows - 1 - y;
        const std::uint8_t* bgr = file.data() + pixelOffset + stored * stride;
        // Stored bytes 01 02 03 are blue, green, red and become 0x030201.
        for (std::int64_t x = 0; x < width; ++x, bgr += 3)
            bitmap.pixels.push_back(std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0]);
    }
    return bitmap;
}

ResourceBitmap resourceBitmap(int id)
{
    return decodeBitmap(embeddedFile(EmbeddedKind::Bitmap, id));
}

struct MenuResource {
    int id;
    std::vector<SoftKey> keys;
};

// One menu bar per frame state, plus the two of the preferred-list editing and the detail
// screen's for a group that waits in the outbox. Menu 173 has a
// single greyed key: the screens that show it offer no command.
static const std::vector<MenuResource>& menus()
{
    static const std::vector<MenuResource> table {
        { 142, { { 32773, u"Upload", false }, { 32771, u"Options", false } } },
        { 143, { { 32781, u"", true }, { 32775, u"Cancel", false } } },
        { 149, { { 32779, u"Upload", false }, { 32778, u"Add Files", false } } },
        { 173, { { 32781, u"", true } } },
        { 180, { { 32784, u"New", false }, { 32786, u"Delete", false } } },
        { 181, { { 32790, u"Add all", false }, { 32789, u"Done", false } } },
        { 1182, { { 32792, u"Delete all", false }, { 32789, u"Done", false } } },
        { 184, { { 32795, u"Done", false }, { 32797, u"Cancel", false } } },
        { 185, { { 32805, u" ", true }, { 32799, u"Retry", false } } },
        { 186, { { 32806, u" ", false }, { 32801, u"Stop", false } } },
        { 1187, { { 32815, u"Delete", false }, { 32799, u"Retry", false } } },
        { 193, { { 32807, u" ", false }, { 32803, u"Save", false } } },
        { 246, { { 32811, u"Accept", false }, { 32810, u"Cancel", false } } },
        { 248, { { 32813, u" ", false }, { 32812, u"Close", false } } },
    };
    return table;
}

std::vector<SoftKey> resourceMenu(int id)
{
    // A linear search, so the table needs no order: 1182 stands between 181 and 184.
    for (const MenuResource& menu : menus()) {
        if (menu.id == id)
            return menu.keys;
    }
    return {};
}

std::optional<ResourceDialog> resourceDialog(int id)
{
    switch (id) {
    case 172: // the Options menu
        return ResourceDialog { DialogFrame::FullScreen, 240, 348 };
    case 242: // the program's own message box
        return ResourceDialog { DialogFrame::Popup, 218, 194 };
    default:
        return std::nullopt;
    }
}
