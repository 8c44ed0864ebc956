#pragma once

// What the HEIF reader and the HEIF library (the shared library that holds libheif and the
// codecs it pulls in) share. Both are built together, so C++ types cross between them; the
// version tells a library of another build apart.

#include "platform/base/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The primary picture of a HEIF or AVIF file, as it shows (rotation, mirroring and cropping
// applied).
struct HeifHeader {
    int width = 0;
    int height = 0;
    // What decoding it holds at once: the codec's planes and the 8-bit picture they become.
    int64_t decodeBytes = 0;
    // The file's ICC profile; for a colour description by numbers (nclx) that is not sRGB,
    // an ICC profile made from its primaries and transfer curve. Empty for sRGB.
    std::string iccProfile;
};

// A decoded primary picture held by the library: 8 bits a channel, RGB or RGBA (straight
// alpha) interleaved.
class HeifPicture {
public:
    virtual ~HeifPicture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int channels() const = 0;  // 3 or 4
    virtual const uint8_t* row(int y) const = 0;
};

struct HeifLibraryEntry {
    int version;
    Result<HeifHeader> (*readHeader)(std::string_view bytes);
    // The primary picture, or the smallest of its thumbnails that is at least twice
    // minWidth x minHeight. The caller has checked the header's decodeBytes against its budget.
    Result<std::unique_ptr<HeifPicture>> (*decode)(std::string_view bytes, int minWidth, int minHeight);
};

inline constexpr int kHeifLibraryVersion = 2;
// The one symbol the library exports: extern "C" const HeifLibraryEntry* pictapostHeifLibrary().
inline constexpr char kHeifLibrarySymbol[] = "pictapostHeifLibrary";
