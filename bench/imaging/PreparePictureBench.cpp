// Preparing a 4000 x 3000 photographic JPEG to each size preset: the editor's own picture
// preparation (decode with DCT scaling, resample, encode; a lossless rewrite at the picture's
// own size) beside vipsthumbnail and ImageMagick's
// convert -resize making the same size. Then the same picture as HEIC (heif-enc), PNG and
// WebP (cwebp) to the 480 preset: HEIC beside heif-convert to JPEG alone (the decoder's floor)
// and followed by ImageMagick's resize hinted with the JPEG size; PNG and WebP beside
// ImageMagick's -thumbnail 480x480. Each runs as its own process; wall time is the
// median of the runs, memory the child's peak resident size.
//
//   bench_prepare_picture [runs]

#include "engine/MediaPreparer.h"
#include "engine/PictureCopy.h"
#include "platform/base/Files.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/JpegCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Longer sides of the presets; 0 is "Original" (preset 5).
constexpr int kPresetSides[] = { 320, 480, 550, 640, 800, 0 };
constexpr int kSourceWidth = 4000;
constexpr int kSourceHeight = 3000;

// Smooth light, textured surfaces and sensor noise: compresses like a camera picture.
PixelBuffer photographicPicture(int width, int height)
{
    PixelBuffer picture = PixelBuffer::create(width, height).value();
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.f, 6.f);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            const float u = float(x) / width, v = float(y) / height;
            const float light = 0.55f + 0.45f * std::sin(3.1f * u + 1.3f) * std::cos(2.3f * v);
            const float texture = 18.f * std::sin(x * 0.045f + std::sin(y * 0.011f) * 9.f)
                + 9.f * std::sin((x + 2 * y) * 0.31f);
            auto channel = [&](float base) {
                return uint32_t(std::clamp(base * light + texture + noise(random), 0.f, 255.f));
            };
            row[x] = 0xFF000000u | (channel(215.f - 90.f * v) << 16) | (channel(170.f + 40.f * u) << 8) | channel(120.f + 100.f * v);
        }
    }
    return picture;
}

struct Run {
    double milliseconds = 0;
    double peakMiB = 0;
};

Run runChild(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    // The children's own chatter (heif-convert names what it wrote) stays out of the table.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return { std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss / 1024.0 };
}

Run measure(const std::vector<std::string>& arguments, int runs)
{
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i)
        results.push_back(runChild(arguments));
    std::sort(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.milliseconds < b.milliseconds; });
    Run median = results[results.size() / 2];
    for (const Run& run : results)
        median.peakMiB = std::max(median.peakMiB, run.peakMiB);
    return median;
}

// The child side: the copy the editor makes of one picked picture at a preset.
int prepare(const char* picked, const char* copy, uint32_t preset)
{
    Result<Image> image = Image::fromFile(picked);
    const int longerSide = presetLongerSide(preset);
    return image && writePictureCopy(*image, longerSide, copy) ? 0 : 1;
}

int checkSize(const fs::path& path, int width, int height)
{
    Result<Image> image = Image::fromFile(path);
    return image && std::abs(image->width() - width) <= 1 && std::abs(image->height() - height) <= 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--make-source")
        return writeJpegFile(photographicPicture(kSourceWidth, kSourceHeight), argv[2]) ? 0 : 1;
    if (argc == 5 && std::string(argv[1]) == "--prepare")
        return prepare(argv[2], argv[3], uint32_t(std::atoi(argv[4])));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const fs::path folder = fs::temp_directory_path() / ("pictapost-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path source = folder / "photo.jpg";
    const std::string self = fs::canonical("/proc/self/exe").string();
    // Made by a child: a spawned child inherits its parent's peak resident size until it
    // executes, so the parent has to stay small.
    runChild({ self, "--make-source", source.string() });
    const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    std::printf("4000 x 3000 JPEG (%.1f MiB), median of %d runs, peak resident memory\n",
        fs::file_size(source) / 1048576.0, runs);
    std::printf("%-11s | %-19s | %-19s | %-19s | %s\n", "preset", "pictapost", "vipsthumbnail", "convert -resize",
        "vips/ours  convert/ours");
    for (uint32_t preset = 0; preset < std::size(kPresetSides); ++preset) {
        const int side = kPresetSides[preset];
        const int width = side ? side : kSourceWidth, height = side ? side * 3 / 4 : kSourceHeight;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const fs::path ours = folder / ("ours-" + size + ".jpg"), vips = folder / ("vips-" + size + ".jpg"),
                       magick = folder / ("magick-" + size + ".jpg");
        const Run a = measure({ self, "--prepare", source.string(), ours.string(), std::to_string(preset) }, runs);
        const Run b = measure({ "vipsthumbnail", source.string(), "--size", size, "-o", vips.string() + "[Q=85]" }, runs);
        const Run c = measure({ convert, source.string(), "-resize", size, "-quality", "85", magick.string() }, runs);
        if (!checkSize(ours, width, height) || !checkSize(vips, width, height) || !checkSize(magick, width, height))
            std::printf("(output sizes differ for %s)\n", size.c_str());
        std::printf("%-11s | %7.1f ms %6.1f MiB | %7.1f ms %6.1f MiB | %7.1f ms %6.1f MiB | %5.2fx  %7.2fx\n",
            size.c_str(), a.milliseconds, a.peakMiB, b.milliseconds, b.peakMiB, c.milliseconds, c.peakMiB,
            b.milliseconds / a.milliseconds, c.milliseconds / a.milliseconds);
    }

    // The other picture types, made from the same picture by their own encoders.
    const fs::path png = folder / "photo.png", webp = folder / "photo.webp", heic = folder / "photo.heic";
    runChild({ convert, source.string(), png.string() });
    runChild({ "cwebp", "-quiet", "-q", "85", png.string(), "-o", webp.string() });
    runChild({ "heif-enc", "-q", "80", png.string(), "-o", heic.string() });
    const fs::path decoded = folder / "heif-convert.jpg";
    std::printf("\n4000 x 3000 to 480 x 360, median of %d runs, peak resident memory\n", runs);
    const Run ours = measure({ self, "--prepare", heic.string(), (folder / "ours-heic.jpg").string(), "1" }, runs);
    const Run floor = measure({ "heif-convert", "-q", "85", heic.string(), decoded.string() }, runs);
    const Run hinted = measure({ convert, "-define", "jpeg:size=960x720", decoded.string(), "-thumbnail", "480x480", "-quality",
                                   "85", (folder / "magick-heic.jpg").string() },
        runs);
    std::printf("HEIC (%.1f MiB): pictapost %.1f ms %.1f MiB | heif-convert %.1f ms %.1f MiB | heif-convert + convert %.1f ms"
                " | ours/(convert chain) %.2fx  ours/heif-convert %.2fx\n",
        fs::file_size(heic) / 1048576.0, ours.milliseconds, ours.peakMiB, floor.milliseconds, floor.peakMiB,
        floor.milliseconds + hinted.milliseconds, ours.milliseconds / (floor.milliseconds + hinted.milliseconds),
        ours.milliseconds / floor.milliseconds);
    for (const fs::path& picture : { png, webp }) {
        const std::string type = picture.extension().string().substr(1);
        const Run a = measure({ self, "--prepare", picture.string(), (folder / ("ours-" + type + ".jpg")).string(), "1" }, runs);
        const Run b = measure({ convert, picture.string(), "-thumbnail", "480x480", "-quality", "85",
                                  (folder / ("magick-" + type + ".jpg")).string() },
            runs);
        std::printf("%-4s (%.1f MiB): pictapost %.1f ms %.1f MiB | convert -thumbnail %.1f ms %.1f MiB | ours/convert %.2fx\n",
            type.c_str(), fs::file_size(picture) / 1048576.0, a.milliseconds, a.peakMiB, b.milliseconds, b.peakMiB,
            a.milliseconds / b.milliseconds);
    }
    for (const char* type : { "heic", "png", "webp" }) {
        if (!checkSize(folder / ("ours-" + std::string(type) + ".jpg"), 480, 360))
            std::printf("(the %s copy is not 480 x 360)\n", type);
    }
    fs::remove_all(folder);
    return 0;
}
