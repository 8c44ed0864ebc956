/*
 * Decodes the first picture of a GIF held in memory, with giflib pulling the bytes through
 * readFromMemory. decodeGif walks the records in file order, remembers the transparent index from
 * a graphics control extension, and at the first image descriptor makes a canvas and has drawImage
 * fill it. Later records are not read. The library handle is closed on each way out by its
 * deleter.
 */
#include "platform/imaging/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct MemoryReader {
    std::string_view bytes;
    size_t at = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int count)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // Near the end fewer bytes than asked are copied, and the smaller return value tells giflib
    // that the data ran out. The position never passes the size, so the subtraction cannot wrap.
    const size_t available = std::min(size_t(std::max(count, 0)), reader->bytes.size() - reader->at);
    std::memcpy(out, reader->bytes.data() + reader->at, available);
    reader->at += available;
    return int(available);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

Error gifError(const char* what, int code)
{
    // GifErrorString returns null for a code it does not know.
    const char* text = GifErrorString(code);
    return Error { std::string(what) + ": " + (text ? text : "unknown error") };
}

// Decodes the image whose descriptor was just read onto the canvas.
Status drawImage(GifFileType* gif, int transparentIndex, PixelBuffer& canvas)
{
    const GifImageDesc& desc = gif->Image;
    // A picture's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors)
        return Error { "GIF picture without colours" };
    // Checked before the line buffer is allocated from the same width.
    if (Status size = checkImageSize(desc.Width, desc.Height); !size)
        return size;
    std::vector<GifByteType> line(size_t(desc.Width));
    // Interlaced pictures arrive in four passes over the rows.
    const int passStart[] = { 0, 4, 2, 1 }, passStep[] = { 8, 8, 4, 2 };
    const int passes = desc.Interlace ? 4 : 1;
    // An interlaced picture of 10 rows arrives as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    // Other pictures take a single pass with step 1.
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? passStart[pass] : 0;
        const int step = desc.Interlace ? passStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            // Each row is decoded even when it falls outside the canvas: the compressed data is
            // one sequence, and skipping a row would shift the rows after it.
            if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK)
                return gifError("cannot decode the GIF picture", gif->Error);
            const int y = desc.Top + row;
            if (y < 0 || y >= canvas.height())
                continue;
            uint32_t* out = canvas.row(y);
            for (int column = 0; column < desc.Width; ++column) {
                const int x = desc.Left + column;
                const int index = line[size_t(column)];
                // Skipped pixels keep what the canvas was created with. A transparentIndex of -1
                // matches nothing, as the indices run from 0 to 255.
                if (x >= canvas.width() || index == transparentIndex || index >= colours->ColorCount)
                    continue;
                const GifColorType colour = colours->Colors[index];
                out[x] = premultiply(255, colour.Red, colour.Green, colour.Blue);
            }
        }
    }
    return {};
}

} // namespace

bool looksLikeGif(std::string_view bytes)
{
    return bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a");
}

Result<PixelBuffer> decodeGif(std::string_view bytes)
{
    // Declared before the handle so that it outlives it; giflib holds a pointer to it.
    MemoryReader reader { bytes };
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif)
        return gifError("unreadable GIF", error);
    int transparentIndex = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return gifError("unreadable GIF", gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            return Error { "GIF without a picture" };
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
                return gifError("unreadable GIF extension", gif->Error);
            // block[0] is the length of the data after it. Bit 0 of the flags in block[1] says
            // that a transparent colour is set, and block[4], after two delay bytes, is its index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
                transparentIndex = block[4];
            // The remaining sub-blocks must be read up to the null that ends them, or the next
            // record type would be read from the middle of the extension.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                    return gifError("unreadable GIF extension", gif->Error);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return gifError("unreadable GIF picture", gif->Error);
        // Some writers leave the logical screen empty; the picture's own size stands in.
        const int width = gif->SWidth > 0 ? gif->SWidth : gif->Image.Left + gif->Image.Width;
        const int height = gif->SHeight > 0 ? gif->SHeight : gif->Image.Top + gif->Image.Height;
        // With an empty logical screen, a picture 20 wide at left 5 gets a canvas 25 wide, so its
        // offset still applies when it is drawn.
        Result<PixelBuffer> canvas = PixelBuffer::create(width, height);
        if (!canvas)
            return canvas;
        if (Status drawn = drawImage(gif.get(), transparentIndex, *canvas); !drawn)
            return Error { drawn.error() };
        return canvas;
    }
}
