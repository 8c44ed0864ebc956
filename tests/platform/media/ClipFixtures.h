#pragma once

// Short clips made with the ffmpeg command-line tool into a folder of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fixtures {

struct ClipRecipe {
    const char* name;   // file name, extension included
    const char* input;  // lavfi source
    const char* codec;  // encoder options
};

// Solid red so that decoded values can be checked; testsrc where motion matters.
inline const ClipRecipe kClips[] = {
    { "h263.3gp", "color=c=red:size=176x144:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000",
        "-c:v h263 -c:a aac -ar 8000 -ac 1" },
    { "mpeg4.mp4", "color=c=red:size=320x240:rate=15", "-c:v mpeg4" },
    { "mpeg4.avi", "color=c=red:size=320x240:rate=15", "-c:v mpeg4" },
    // B-frames: the first picture comes out only after several samples.
    { "h264.mp4", "testsrc=size=240x320:rate=25", "-c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p" },
    // The decoder gives 4:4:4 at an odd size, so the picture must be converted.
    { "h264-444.3gpp", "color=c=red:size=100x74:rate=10", "-vf scale=101:75 -c:v libx264 -pix_fmt yuv444p" },
    { "audio-only.mp4", "sine=frequency=440:sample_rate=8000", "-c:a aac" },
};

inline void makeClips(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    for (const ClipRecipe& clip : kClips) {
        const std::filesystem::path path = folder / clip.name;
        const std::string format = path.extension() == ".avi" ? "avi" : path.extension() == ".mp4" ? "mp4" : "3gp";
        const std::string command = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i ") + clip.input
            + " -t 1 " + clip.codec + " -f " + format + " '" + path.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
}

} // namespace fixtures
