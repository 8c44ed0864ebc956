#pragma once

// One picture of a video clip: the container is named by the caller (chosen from the file's
// extension), the video track is decoded sample by sample until a whole picture comes out,
// and that picture is handed over as YUV 4:2:0. The decoding is FFmpeg's, in the media
// library opened at the first clip; when that library is missing or broken, open() says so
// and nothing else is affected.

#include "platform/base/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

enum class ClipContainer { Avi, Mp4Family };

// Width and height rounded up to even (the last row and column repeated); the Y plane, then
// U and V of (width / 2) x (height / 2), packed.
struct ClipPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> planes;
};

// Pictures beyond this are refused before a decoder is opened.
constexpr int kMaxClipSide = 8192;
constexpr int64_t kMaxClipPixels = 8192 * 4320;

class ClipReader {
public:
    static Result<ClipReader> open(const std::filesystem::path& path, ClipContainer container);
    ClipReader(ClipReader&&) noexcept;
    ClipReader& operator=(ClipReader&&) noexcept;
    ~ClipReader();

    // The first whole picture within the track's first `sampleLimit` samples.
    Result<ClipPicture> firstPicture(int sampleLimit = 10);

private:
    struct State;
    explicit ClipReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
