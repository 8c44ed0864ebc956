#include "platform/imaging/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kWeightBits = 14;
constexpr double kLobes = 3.0;

double lanczos(double x)
{
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For each output position, the first source index and fixed-point weights summing to 1 << 14.
struct Filter {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int32_t> weights; // taps per output, `width` apart
    int width = 0;
};

Filter makeFilter(int sourceSize, int outputSize)
{
    const double scale = double(sourceSize) / outputSize;
    const double spread = std::max(scale, 1.0);
    const double support = kLobes * spread;
    Filter filter;
    filter.width = int(std::ceil(support)) * 2 + 2;
    filter.first.resize(outputSize);
    filter.count.resize(outputSize);
    filter.weights.assign(size_t(outputSize) * filter.width, 0);
    std::vector<double> exact(filter.width);
    for (int i = 0; i < outputSize; ++i) {
        const double centre = (i + 0.5) * scale;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(sourceSize, int(std::ceil(centre + support)));
        const int count = std::min(last - first, filter.width);
        double sum = 0;
        for (int k = 0; k < count; ++k) {
            exact[k] = lanczos((first + k + 0.5 - centre) / spread);
            sum += exact[k];
        }
        int32_t* weights = &filter.weights[size_t(i) * filter.width];
        int32_t total = 0;
        int heaviest = 0;
        for (int k = 0; k < count; ++k) {
            weights[k] = int32_t(std::lround(exact[k] / sum * (1 << kWeightBits)));
            total += weights[k];
            if (weights[k] > weights[heaviest])
                heaviest = k;
        }
        // Rounding leftovers go to the centre tap so that flat areas stay exactly flat.
        weights[heaviest] += (1 << kWeightBits) - total;
        filter.first[i] = first;
        filter.count[i] = count;
    }
    return filter;
}

uint8_t clampChannel(int32_t sum, int32_t ceiling)
{
    const int32_t value = (sum + (1 << (kWeightBits - 1))) >> kWeightBits;
    return uint8_t(std::clamp(value, 0, ceiling));
}

// Filters `count` pixels `step` apart; colour never exceeds alpha, as premultiplied pixels need.
uint32_t filterPixels(const uint32_t* pixels, ptrdiff_t step, const int32_t* weights, int count)
{
    int32_t a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < count; ++k) {
        const uint32_t pixel = pixels[k * step];
        const int32_t w = weights[k];
        a += w * int32_t(pixel >> 24);
        r += w * int32_t((pixel >> 16) & 0xFF);
        g += w * int32_t((pixel >> 8) & 0xFF);
        b += w * int32_t(pixel & 0xFF);
    }
    const uint8_t alpha = clampChannel(a, 255);
    return (uint32_t(alpha) << 24) | (uint32_t(clampChannel(r, alpha)) << 16) | (uint32_t(clampChannel(g, alpha)) << 8)
        | clampChannel(b, alpha);
}

} // namespace

Result<PixelBuffer> resample(const PixelBuffer& source, int width, int height)
{
    if (source.empty())
        return Error { "no picture to resample" };
    Result<PixelBuffer> horizontal = PixelBuffer::create(width, source.height());
    if (!horizontal)
        return horizontal;
    const Filter across = makeFilter(source.width(), width);
    for (int y = 0; y < source.height(); ++y) {
        const uint32_t* in = source.row(y);
        uint32_t* out = horizontal->row(y);
        for (int x = 0; x < width; ++x)
            out[x] = filterPixels(in + across.first[x], 1, &across.weights[size_t(x) * across.width], across.count[x]);
    }
    Result<PixelBuffer> result = PixelBuffer::create(width, height);
    if (!result)
        return result;
    const Filter down = makeFilter(source.height(), height);
    for (int y = 0; y < height; ++y) {
        const uint32_t* in = horizontal->row(down.first[y]);
        const int32_t* weights = &down.weights[size_t(y) * down.width];
        uint32_t* out = result->row(y);
        for (int x = 0; x < width; ++x)
            out[x] = filterPixels(in + x, width, weights, down.count[y]);
    }
    return result;
}
