// decodeFrame on still pictures: the first byte picks the extension, the rest is the file.

#include "FuzzInputFile.h"
#include "engine/ClipThumbnail.h"

#include <cstdlib>
#include <filesystem>

namespace {

const char* const kExtensions[] = { ".jpeg", ".jpg", ".bmp", ".png", ".gif" };

// One link per extension to this process's scratch file, removed at exit.
WString linkedInput(const WString& scratch, const char* extension)
{
    static bool linked = false;
    if (!linked) {
        linked = true;
        for (const char* each : kExtensions) {
            const std::filesystem::path link = scratch.toUtf8() + each;
            std::error_code ignored;
            std::filesystem::remove(link, ignored);
            std::filesystem::create_symlink(scratch.toUtf8(), link);
        }
        static std::string base = scratch.toUtf8();
        std::atexit([] {
            for (const char* each : kExtensions)
                std::remove((base + each).c_str());
        });
    }
    return scratch + WString::fromUtf8(extension);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const WString scratch = writeFuzzInput(data + 1, size - 1);
    const WString path = linkedInput(scratch, kExtensions[data[0] % std::size(kExtensions)]);
    DecodedPicture decoded = decodeFrame(path, 40, 40);
    if (decoded.status == DecodeStatus::Ok) {
        if (decoded.picture.empty() || decoded.picture->width > 40 || decoded.picture->height > 40)
            std::abort(); // a decoded frame fits the box
    } else if (!decoded.picture.empty()) {
        std::abort();
    }
    (void)makeClipThumbnail(path, 40, 40); // only that it survives the input
    return 0;
}
