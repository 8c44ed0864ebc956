/*
 * Scales a picture with a three-lobed Lanczos filter in two passes: source rows to the target
 * width, then columns to the target height. makeFilter works out the taps of one axis once, as
 * fixed-point weights that serve the whole pass. Between the passes the pixels are again 8 bits
 * per channel, rounded and clamped, in rows padded to groups of four. filterAcross and filterDown
 * exist in an SSE2 and a plain version with the same signatures, so resample does not depend on
 * which is built.
 */
#include "platform/imaging/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Weights fit 16 bits (the largest is 1 << 14 plus a rounding leftover), so two taps go in
// one multiply-add of 16-bit lanes.
constexpr int kWeightBits = 14;
constexpr double kLobes = 3.0;

double lanczos(double x)
{
    x = std::fabs(x);
    // The kernel tends to 1 here, where the formula below would divide zero by zero.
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
    std::vector<int16_t> weights; // taps per output, `width` apart; zero past `count`
    int width = 0;
};

Filter makeFilter(int sourceSize, int outputSize)
{
    const double scale = double(sourceSize) / outputSize;
    // Shrinking widens the kernel so that source pixels between the output positions contribute
    // too; enlarging keeps it at three source pixels a side. From 1000 to 250 the spread is 4 and
    // the support 12.
    const double spread = std::max(scale, 1.0);
    const double support = kLobes * spread;
    Filter filter;
    // Room for the widest window with its ends rounded outwards: a support of 12 gives 26 slots,
    // of which output 10, centred on 42, uses 24 for source pixels 30 to 53.
    filter.width = int(std::ceil(support)) * 2 + 2;
    filter.first.resize(outputSize);
    filter.count.resize(outputSize);
    filter.weights.assign(size_t(outputSize) * filter.width, 0);
    std::vector<double> exact(filter.width);
    std::vector<int32_t> rounded(filter.width);
    for (int i = 0; i < outputSize; ++i) {
        // Pixel centres lie at half positions in both pictures; the window around them is cut at
        // the picture's edges.
        const double centre = (i + 0.5) * scale;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(sourceSize, int(std::ceil(centre + support)));
        const int count = std::min(last - first, filter.width);
        // Dividing by the sum of the taps really used keeps the brightness at the edges, where the
        // window is cut short.
        double sum = 0;
        for (int k = 0; k < count; ++k) {
            exact[k] = lanczos((first + k + 0.5 - centre) / spread);
            sum += exact[k];
        }
        int32_t total = 0;
        int heaviest = 0;
        for (int k = 0; k < count; ++k) {
            rounded[k] = int32_t(std::lround(exact[k] / sum * (1 << kWeightBits)));
            total += rounded[k];
            if (rounded[k] > rounded[heaviest])
                heaviest = k;
        }
        // Rounding leftovers go to the centre tap so that flat areas stay exactly flat.
        rounded[heaviest] += (1 << kWeightBits) - total;
        std::copy_n(rounded.begin(), count, &filter.weights[size_t(i) * filter.width]);
        filter.first[i] = first;
        filter.count[i] = count;
    }
    return filter;
}

// Rows of the horizontal pass, padded to whole groups of four pixels so the vertical pass
// reads them in full vectors; the padding stays zero.
constexpr int kGroup = 4;

int paddedWidth(int width)
{
    return (width + kGroup - 1) / kGroup * kGroup;
}

#if defined(__SSE2__)

// Two pixels' channels interleaved (b0 b1 g0 g1 r0 r1 a0 a1) as 16-bit lanes.
__m128i pairOfPixels(uint32_t first, uint32_t second)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(first)), _mm_cvtsi32_si128(int(second))), zero);
}

__m128i pairOfWeights(int16_t first, int16_t second)
{
    // The 16-bit casts keep a negative first weight from sign-extending over the second. Each
    // 32-bit lane holds both weights, so a multiply-add with pairOfPixels adds up both weighted
    // pixels per channel.
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(second)) << 16 | uint16_t(first)));
}

// Four pixels of 32-bit channel sums to bytes: rounded, clamped to 0..255, colour never above
// alpha (premultiplied pixels need it).
__m128i packPixels(__m128i p0, __m128i p1, __m128i p2, __m128i p3)
{
    const __m128i half = _mm_set1_epi32(1 << (kWeightBits - 1));
    const auto scaled = [&](__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, half), kWeightBits); };
    // The packs saturate, which does the clamping: Lanczos has negative lobes, so sums can fall
    // below 0 or rise above 255.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(scaled(p0), scaled(p1)), _mm_packs_epi32(scaled(p2), scaled(p3)));
    // Spreads alpha over all four bytes, 0x00000080 to 0x80808080, so that one bytewise minimum
    // caps the colours and leaves alpha itself unchanged.
    __m128i alpha = _mm_srli_epi32(bytes, 24);
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    return _mm_min_epu8(bytes, alpha);
}

uint32_t filterAcross(const uint32_t* pixels, const int16_t* weights, int count)
{
    __m128i sum = _mm_setzero_si128();
    int k = 0;
    for (; k + 1 < count; k += 2)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pairOfPixels(pixels[k], pixels[k + 1]), pairOfWeights(weights[k], weights[k + 1])));
    // An odd last tap is paired with a zero pixel and a zero weight, so nothing beyond the window
    // is read.
    if (k < count)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pairOfPixels(pixels[k], 0), pairOfWeights(weights[k], 0)));
    const __m128i zero = _mm_setzero_si128();
    return uint32_t(_mm_cvtsi128_si32(packPixels(sum, zero, zero, zero)));
}

// One output row from `count` padded rows `stride` apart, four pixels at a time.
void filterDown(const uint32_t* rows, ptrdiff_t stride, const int16_t* weights, int count, uint32_t* out, int width)
{
    const __m128i zero = _mm_setzero_si128();
    // Whole groups are read even past `width`, which relies on the padded rows: at width 10 the
    // stride is 12 and the last group starts at 8.
    for (int x = 0; x < width; x += kGroup) {
        __m128i sums[kGroup] = { zero, zero, zero, zero };
        for (int k = 0; k < count; k += 2) {
            const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + k * stride + x));
            const bool pair = k + 1 < count;
            const __m128i lower = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + (k + 1) * stride + x)) : zero;
            const __m128i w = pairOfWeights(weights[k], pair ? weights[k + 1] : 0);
            const __m128i low = _mm_unpacklo_epi8(upper, lower), high = _mm_unpackhi_epi8(upper, lower);
            sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), w));
            sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), w));
            sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), w));
            sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), w));
        }
        const __m128i packed = packPixels(sums[0], sums[1], sums[2], sums[3]);
        if (x + kGroup <= width) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
        } else {
            // The output row has no padding, so a partial last group goes through a local copy: at
            // width 10 just two pixels are stored.
            uint32_t group[kGroup];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(group), packed);
            std::memcpy(out + x, group, size_t(width - x) * sizeof(uint32_t));
        }
    }
}

#else

uint8_t clampChannel(int32_t sum, int32_t ceiling)
{
    // Adding half a unit before the shift rounds to nearest, as packPixels does.
    const int32_t value = (sum + (1 << (kWeightBits - 1))) >> kWeightBits;
    return uint8_t(std::clamp(value, 0, ceiling));
}

// Filters `count` pixels `step` apart; colour never exceeds alpha, as premultiplied pixels need.
uint32_t filterPixels(const uint32_t* pixels, ptrdiff_t step, const int16_t* weights, int count)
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
    // Alpha is settled first because it is the ceiling for the colours.
    const uint8_t alpha = clampChannel(a, 255);
    return (uint32_t(alpha) << 24) | (uint32_t(clampChannel(r, alpha)) << 16) | (uint32_t(clampChannel(g, alpha)) << 8)
        | clampChannel(b, alpha);
}

uint32_t filterAcross(const uint32_t* pixels, const int16_t* weights, int count)
{
    return filterPixels(pixels, 1, weights, count);
}

void filterDown(const uint32_t* rows, ptrdiff_t stride, const int16_t* weights, int count, uint32_t* out, int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = filterPixels(rows + x, stride, weights, count);
}

#endif

} // namespace

Result<PixelBuffer> resample(const PixelBuffer& source, int width, int height)
{
    if (source.empty())
        return Error { "no picture to resample" };
    Result<PixelBuffer> result = PixelBuffer::create(width, height);
    if (!result)
        return result;
    const ptrdiff_t stride = paddedWidth(width);
    // The intermediate picture has the target width and the source height, so it can be too large
    // when both ends fit: 1000 x 32768 to 4000 x 100 needs 4000 x 32768.
    if (Status size = checkImageSize(stride, source.height()); !size)
        return Error { size.error() };
    std::vector<uint32_t> horizontal;
    try {
        horizontal.assign(size_t(stride) * size_t(source.height()), 0);
    } catch (const std::bad_alloc&) {
        return Error { "out of memory for resampling to " + std::to_string(width) + " x " + std::to_string(height) };
    }
    const Filter across = makeFilter(source.width(), width);
    for (int y = 0; y < source.height(); ++y) {
        const uint32_t* in = source.row(y);
        uint32_t* out = horizontal.data() + y * stride;
        for (int x = 0; x < width; ++x)
            out[x] = filterAcross(in + across.first[x], &across.weights[size_t(x) * across.width], across.count[x]);
    }
    const Filter down = makeFilter(source.height(), height);
    // An output row draws on intermediate rows above and below its centre, so the horizontal pass
    // has to be finished first.
    for (int y = 0; y < height; ++y)
        filterDown(horizontal.data() + down.first[y] * stride, stride, &down.weights[size_t(y) * down.width], down.count[y], result->row(y), width);
    return result;
}
