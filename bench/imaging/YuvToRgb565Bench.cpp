// YUV 4:2:0 to RGB 5-6-5 on a 640 x 480 frame: the vectorised routine (the best this
// processor runs, and SSE2), the portable routine, and libyuv's I420ToRGB565 as the
// reference. The ratios are printed after Google Benchmark's own table.

#include "pixels/Yuv420ToRgb565.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// One buffer holds the three planes back to back: 640 * 480 = 307200 bytes of Y, then two
// quarter-size planes of 76800, 460800 in all. `frame` points into `planes`, so a copied Frame
// would still point at the original's buffer.
struct Frame {
    Frame() : planes(kWidth * kHeight * 3 / 2)
    {
        // The fixed seed gives the same bytes in each run, so times can be compared.
        std::mt19937 random(3);
        for (uint8_t& byte : planes)
            byte = uint8_t(random());
        frame.width = kWidth;
        frame.height = kHeight;
        frame.format = kFormatYuv420;
        frame.plane[0] = planes.data();
        frame.plane[1] = planes.data() + kWidth * kHeight;
        frame.plane[2] = frame.plane[1] + kWidth * kHeight / 4;
    }
    std::vector<uint8_t> planes;
    PlanarFrame frame {};
};

Frame& sharedFrame()
{
    static Frame frame;
    return frame;
}

// A variant this processor lacks is reported as an error, which keeps its time out of the summary.
void convertWith(benchmark::State& state, YuvConversion variant)
{
    if (!yuvConversionSupported(variant)) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    std::vector<uint16_t> out(kWidth * kHeight);
    for (auto _ : state) {
        convertYuv420ToRgb565(variant, &sharedFrame().frame, out.data(), kWidth, kHeight, 0, 0, 0, 0, kWidth, kHeight, 0);
        // These two keep the compiler from dropping the writes to `out`, which nothing else reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_Portable(benchmark::State& state) { convertWith(state, YuvConversion::Portable); }
void BM_Sse2(benchmark::State& state) { convertWith(state, YuvConversion::Sse2); }
void BM_Best(benchmark::State& state) { convertWith(state, bestYuvConversion()); }

void BM_LibyuvI420ToRGB565(benchmark::State& state)
{
    const PlanarFrame& frame = sharedFrame().frame;
    std::vector<uint16_t> out(kWidth * kHeight);
    for (auto _ : state) {
        // Strides are in bytes: 320 for each half-width chroma plane and 1280 for a row of 16-bit
        // output.
        libyuv::I420ToRGB565(frame.plane[0], kWidth, frame.plane[1], kWidth / 2, frame.plane[2], kWidth / 2,
            reinterpret_cast<uint8_t*>(out.data()), kWidth * 2, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Portable);
BENCHMARK(BM_Sse2);
BENCHMARK(BM_Best);
BENCHMARK(BM_LibyuvI420ToRGB565);

// Keeps each benchmark's time per frame for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class still prints the table; without this call the times would only be stored.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] yields 0 for a benchmark that was filtered out or failed, and the check below
    // then skips the summary and its divisions.
    const double best = reporter.times["BM_Best"], portable = reporter.times["BM_Portable"],
                 libyuv = reporter.times["BM_LibyuvI420ToRGB565"];
    if (best > 0 && portable > 0 && libyuv > 0) {
        // Times arrive in nanoseconds, the library's default unit. With best 60000, libyuv 50000
        // and portable 300000 this prints 60.0, 50.0 and 300.0 us, then the ratios 1.20 and 5.0.
        std::printf("\n640 x 480 frame: vectorised %.1f us, libyuv I420ToRGB565 %.1f us, portable %.1f us\n",
            best / 1000, libyuv / 1000, portable / 1000);
        std::printf("vectorised / libyuv = %.2f (goal at most 1.5); portable / vectorised = %.1f (goal at least 4)\n",
            best / libyuv, portable / best);
    }
    return 0;
}
