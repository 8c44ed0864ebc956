#pragma once

// What the clip reader and the media library (the shared library that holds FFmpeg) share.
// Both are built together, so C++ types cross between them; the version tells a library of
// another build apart.

#include "platform/media/ClipReader.h"

#include <memory>

// One opened clip inside the media library.
class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual Result<ClipPicture> firstPicture(int sampleLimit) = 0;
};

struct ClipLibraryEntry {
    int version;
    Result<std::unique_ptr<ClipSource>> (*open)(const std::filesystem::path& path, ClipContainer container);
};

inline constexpr int kClipLibraryVersion = 1;
inline constexpr char kClipLibraryFile[] = "libpictapost-media.so";
// The one symbol the library exports: extern "C" const ClipLibraryEntry* pictapostClipLibrary().
inline constexpr char kClipLibrarySymbol[] = "pictapostClipLibrary";
