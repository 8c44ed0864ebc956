/*
 * Converts a rectangle of a planar 4:2:0 frame to dithered RGB 5-6-5, optionally turned. The entry
 * point checks and clips, picks a block kernel, and feeds it pairs of luma rows with their shared
 * chroma row; unturned output goes straight to the destination, turned output through small stack
 * buffers. Leftover odd columns and rows are done pixel by pixel. The AVX2 kernel passes its
 * remainder to the SSE2 one, and that one to the portable one, so the three must agree to the bit:
 * a change to a factor, offset or rounding belongs in each of them.
 */
#include "pixels/Yuv420ToRgb565.h"

#include "pixels/PixelGeometry.h"

#include <immintrin.h>

namespace {

// Added before the cut to 5-6-5, by position in the 2 x 2 block.
struct Dither {
    int red;
    int green;
    int blue;
};
// Offsets stay below the step lost in the cut, 8 for red and blue and 4 for green. A flat red of
// 100 becomes 102, 106, 104 and 100, which cut to 12, 13, 13 and 12, averaging the true 12.5. The
// SIMD kernels repeat these numbers in their lane constants, so both must change together.
constexpr Dither kTopLeft { 2, 3, 0 };
constexpr Dither kTopRight { 6, 0, 4 };
constexpr Dither kBottomLeft { 4, 1, 6 };
constexpr Dither kBottomRight { 0, 2, 2 };

// 14-bit fixed-point BT.709 terms of one chroma sample; green is subtracted.
struct ChromaTerms {
    int red;
    int green;
    int blue;
};

// Chroma is centred on 128, so u = v = 128 gives zero terms and a grey pixel. The shift rounds
// down for negative values too: v = 228 gives red 157, v = 28 gives -158. The SIMD shifts round
// the same way.
ChromaTerms chromaTerms(int u, int v)
{
    const int cb = u - 128;
    const int cr = v - 128;
    return { (cr * 25802) >> 14, (cr * 7671 + cb * 3072) >> 14, (cb * 30397) >> 14 };
}

int clampByte(int value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

uint16_t toRgb565(int luma, ChromaTerms chroma, Dither dither)
{
    // Dither goes in before the clamp. Luma 252 plus 6 is 258, held at 255; unclamped it would
    // shift to 32, more than five bits can hold.
    const int red = clampByte(luma + chroma.red + dither.red);
    const int green = clampByte(luma - chroma.green + dither.green);
    const int blue = clampByte(luma + chroma.blue + dither.blue);
    return uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// Converts `samples` 2 x 2 blocks: two luma rows sharing one row of chroma samples.
using BlockKernel = void (*)(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* u, const uint8_t* v,
    int samples, uint16_t* out0, uint16_t* out1);

// Sets the result the SIMD kernels have to match, and also finishes their tails. Zero samples
// write nothing.
void convertBlocksPortable(const uint8_t* luma0, const uint8_t* luma1, const uint8_t* u, const uint8_t* v,
    int samples, uint16_t* out0, uint16_t* out1)
{
    for (int k = 0; k < samples; ++k) {
        const ChromaTerms chroma = chromaTerms(u[k], v[k]);
        out0[2 * k] = toRgb565(luma0[2 * k], chroma, kTopLeft);
        out0[2 * k + 1] = toRgb565(luma0[2 * k + 1], chroma, kTopRight);
        out1[2 * k] = toRgb565(luma1[2 * k], chroma, kBottomLeft);
        out1[2 * k + 1] = toRgb565(luma1[2 * k + 1], chroma, kBottomRight);
    }
}

// The same arithmetic in 16-bit lanes: (c x k) >> 14 equals the high half of (4c x k), and
// the green sum is formed in 32 bits before its shift.
__attribute__((target("sse2"))) __m128i clampSse2(__m128i x)
{
    // Signed lanes are wide enough: luma, chroma term and dither together stay between -238 and
    // 496, so the additions before this clamp cannot wrap.
    return _mm_min_epi16(_mm_max_epi16(x, _mm_setzero_si128()), _mm_set1_epi16(255));
}

__attribute__((target("sse2"))) __m128i pack565Sse2(__m128i luma, __m128i red, __m128i green, __m128i blue,
    __m128i ditherRed, __m128i ditherGreen, __m128i ditherBlue)
{
    const __m128i r = clampSse2(_mm_add_epi16(_mm_add_epi16(luma, red), ditherRed));
    const __m128i g = clampSse2(_mm_add_epi16(_mm_sub_epi16(luma, green), ditherGreen));
    const __m128i b = clampSse2(_mm_add_epi16(_mm_add_epi16(luma, blue), ditherBlue));
    // The masks keep red's top five bits and green's top six before they move to bits 11 and 5.
    // Blue needs no mask, because the clamped lane holds nothing above bit 7.
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 8),
                            _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3)),
        _mm_srli_epi16(b, 3));
}

__attribute__((target("sse2"))) void convertBlocksSse2(const uint8_t* luma0, const uint8_t* luma1,
    const uint8_t* u, const uint8_t* v, int samples, uint16_t* out0, uint16_t* out1)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    // Both factors must stay below 32768, as mulhi multiplies signed 16-bit lanes.
    const __m128i redFactor = _mm_set1_epi16(25802);
    const __m128i blueFactor = _mm_set1_epi16(30397);
    // The low half multiplies cr and the high half cb, matching the order in which the two are
    // interleaved below.
    const __m128i greenFactors = _mm_set1_epi32((3072 << 16) | 7671);
    // Even lanes hold the left pixel's offset and odd lanes the right one's, taken from kTopLeft
    // and kTopRight; the bottom rows follow the same pattern.
    const __m128i topRed = _mm_setr_epi16(2, 6, 2, 6, 2, 6, 2, 6);
    const __m128i topGreen = _mm_setr_epi16(3, 0, 3, 0, 3, 0, 3, 0);
    const __m128i topBlue = _mm_setr_epi16(0, 4, 0, 4, 0, 4, 0, 4);
    const __m128i bottomRed = _mm_setr_epi16(4, 0, 4, 0, 4, 0, 4, 0);
    const __m128i bottomGreen = _mm_setr_epi16(1, 2, 1, 2, 1, 2, 1, 2);
    const __m128i bottomBlue = _mm_setr_epi16(6, 2, 6, 2, 6, 2, 6, 2);
    int k = 0;
    // Each round reads 8 bytes from each chroma row and 16 from each luma row. The condition keeps
    // those loads within the samples the caller promised.
    for (; k + 8 <= samples; k += 8) {
        const __m128i cb = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + k)), zero), bias);
        const __m128i cr = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + k)), zero), bias);
        // For cr = 100, 400 * 25802 has the high half 157, the same as chromaTerms gives.
        const __m128i red = _mm_mulhi_epi16(_mm_slli_epi16(cr, 2), redFactor);
        const __m128i blue = _mm_mulhi_epi16(_mm_slli_epi16(cb, 2), blueFactor);
        // The two products are added before the shift, as in the portable code. With cr = 2 and cb
        // = 1 the sum 18414 shifts to 1, while shifting each product alone would give 0.
        const __m128i greenLow = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cr, cb), greenFactors), 14);
        const __m128i greenHigh = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cr, cb), greenFactors), 14);
        // Green terms lie between -84 and 83, so the saturating pack never alters one.
        const __m128i green = _mm_packs_epi32(greenLow, greenHigh);
        // One chroma term per pixel pair.
        const __m128i redPairs[2] = { _mm_unpacklo_epi16(red, red), _mm_unpackhi_epi16(red, red) };
        const __m128i greenPairs[2] = { _mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green) };
        const __m128i bluePairs[2] = { _mm_unpacklo_epi16(blue, blue), _mm_unpackhi_epi16(blue, blue) };
        const __m128i row0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma0 + 2 * k));
        const __m128i row1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma1 + 2 * k));
        // Each half covers 8 of the 16 pixels: the low bytes of the luma registers with the first
        // four chroma terms, then the high bytes with the other four.
        for (int half = 0; half < 2; ++half) {
            const __m128i y0 = half ? _mm_unpackhi_epi8(row0, zero) : _mm_unpacklo_epi8(row0, zero);
            const __m128i y1 = half ? _mm_unpackhi_epi8(row1, zero) : _mm_unpacklo_epi8(row1, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + 2 * k + 8 * half),
                pack565Sse2(y0, redPairs[half], greenPairs[half], bluePairs[half], topRed, topGreen, topBlue));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + 2 * k + 8 * half),
                pack565Sse2(y1, redPairs[half], greenPairs[half], bluePairs[half], bottomRed, bottomGreen, bottomBlue));
        }
    }
    // The 0 to 7 samples left over continue from the same positions in each row.
    convertBlocksPortable(luma0 + 2 * k, luma1 + 2 * k, u + k, v + k, samples - k, out0 + 2 * k, out1 + 2 * k);
}

__attribute__((target("avx2"))) __m256i clampAvx2(__m256i x)
{
    return _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

__attribute__((target("avx2"))) __m256i pack565Avx2(__m256i luma, __m256i red, __m256i green, __m256i blue,
    __m256i ditherRed, __m256i ditherGreen, __m256i ditherBlue)
{
    // Same steps as pack565Sse2 on twice the lanes; the two have to be kept alike.
    const __m256i r = clampAvx2(_mm256_add_epi16(_mm256_add_epi16(luma, red), ditherRed));
    const __m256i g = clampAvx2(_mm256_add_epi16(_mm256_sub_epi16(luma, green), ditherGreen));
    const __m256i b = clampAvx2(_mm256_add_epi16(_mm256_add_epi16(luma, blue), ditherBlue));
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, _mm256_set1_epi16(0xF8)), 8),
                               _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xFC)), 3)),
        _mm256_srli_epi16(b, 3));
}

// Doubles each 16-bit lane, keeping the order across the two 128-bit halves.
__attribute__((target("avx2"))) void pairUp(__m256i terms, __m256i& first, __m256i& second)
{
    // The unpacks work inside each 128-bit half, so low holds terms 0-3 and 8-11 doubled, high 4-7
    // and 12-15. The permutes regroup them: 0x20 joins the lower halves into terms 0-7, 0x31 the
    // upper ones into 8-15.
    const __m256i low = _mm256_unpacklo_epi16(terms, terms);
    const __m256i high = _mm256_unpackhi_epi16(terms, terms);
    first = _mm256_permute2x128_si256(low, high, 0x20);
    second = _mm256_permute2x128_si256(low, high, 0x31);
}

__attribute__((target("avx2"))) void convertBlocksAvx2(const uint8_t* luma0, const uint8_t* luma1,
    const uint8_t* u, const uint8_t* v, int samples, uint16_t* out0, uint16_t* out1)
{
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i redFactor = _mm256_set1_epi16(25802);
    const __m256i blueFactor = _mm256_set1_epi16(30397);
    const __m256i greenFactors = _mm256_set1_epi32((3072 << 16) | 7671);
    const __m256i topRed = _mm256_setr_epi16(2, 6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 6);
    const __m256i topGreen = _mm256_setr_epi16(3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0);
    const __m256i topBlue = _mm256_setr_epi16(0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4);
    const __m256i bottomRed = _mm256_setr_epi16(4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0);
    const __m256i bottomGreen = _mm256_setr_epi16(1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2);
    const __m256i bottomBlue = _mm256_setr_epi16(6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 6, 2);
    int k = 0;
    // A round takes 16 chroma samples, which makes 32 pixels on each of two rows.
    for (; k + 16 <= samples; k += 16) {
        const __m256i cb = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k))), bias);
        const __m256i cr = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k))), bias);
        const __m256i red = _mm256_mulhi_epi16(_mm256_slli_epi16(cr, 2), redFactor);
        const __m256i blue = _mm256_mulhi_epi16(_mm256_slli_epi16(cb, 2), blueFactor);
        const __m256i greenLow = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cr, cb), greenFactors), 14);
        const __m256i greenHigh = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cr, cb), greenFactors), 14);
        // Needs no reordering: the unpacks above split each 128-bit half and this pack joins
        // within the same halves, so the terms come back in order.
        const __m256i green = _mm256_packs_epi32(greenLow, greenHigh);
        __m256i redPairs[2], greenPairs[2], bluePairs[2];
        pairUp(red, redPairs[0], redPairs[1]);
        pairUp(green, greenPairs[0], greenPairs[1]);
        pairUp(blue, bluePairs[0], bluePairs[1]);
        for (int half = 0; half < 2; ++half) {
            // Counts pixels, and serves the luma rows as well because luma is one byte per pixel.
            const int offset = 2 * k + 16 * half;
            const __m256i y0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma0 + offset)));
            const __m256i y1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma1 + offset)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0 + offset),
                pack565Avx2(y0, redPairs[half], greenPairs[half], bluePairs[half], topRed, topGreen, topBlue));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + offset),
                pack565Avx2(y1, redPairs[half], greenPairs[half], bluePairs[half], bottomRed, bottomGreen, bottomBlue));
        }
    }
    // Up to 15 samples remain. Of 31 samples, 16 are done here, 8 by the SSE2 loop and 7 by the
    // portable one.
    convertBlocksSse2(luma0 + 2 * k, luma1 + 2 * k, u + k, v + k, samples - k, out0 + 2 * k, out1 + 2 * k);
}

// Does not ask the processor, so yuvConversionSupported must have approved the variant first.
BlockKernel kernelFor(YuvConversion variant)
{
    switch (variant) {
    case YuvConversion::Avx2: return convertBlocksAvx2;
    case YuvConversion::Sse2: return convertBlocksSse2;
    default: return convertBlocksPortable;
    }
}

// The rule under which the vectorised routine takes a rectangle.
bool simdTakes(const PlanarFrame& frame, const uint16_t* destination, int destinationStride, int destinationX,
    int sourceX, int width, int height, int rotation)
{
    // In a quarter turn the source rows become destination columns, so the height has to meet the
    // same multiple of four as the width.
    const int heightMultiple = (rotation & 1) ? 4 : 2;
    // A width of 642 fails, since 642 % 4 is 2. The kernels load and store unaligned and produce
    // the portable kernel's pixels, so a refusal here costs speed but does not change the picture.
    return width % 4 == 0 && frame.width % 4 == 0 && sourceX % 4 == 0 && destinationStride % 4 == 0
        && destinationX % 4 == 0 && reinterpret_cast<uintptr_t>(destination) % 8 == 0
        && reinterpret_cast<uintptr_t>(frame.plane[0]) % 4 == 0 && height % heightMultiple == 0;
}

// The step comes from RotatedPlacement::columnStep and may be negative or a whole stride; this is
// where a converted row is actually turned.
void placeRow(const uint16_t* pixels, int count, uint16_t* start, ptrdiff_t step)
{
    for (int c = 0; c < count; ++c, start += step)
        *start = pixels[c];
}

} // namespace

// Asked at run time, because the SIMD functions are built for their own instruction sets through
// target attributes. The portable variant needs no check.
bool yuvConversionSupported(YuvConversion variant)
{
    switch (variant) {
    case YuvConversion::Avx2: return __builtin_cpu_supports("avx2");
    case YuvConversion::Sse2: return __builtin_cpu_supports("sse2");
    default: return true;
    }
}

YuvConversion bestYuvConversion()
{
    // Determined once, on the first call, and reused afterwards; the language makes this
    // initialisation thread-safe. The wider instruction set is tried first.
    static const YuvConversion best = yuvConversionSupported(YuvConversion::Avx2) ? YuvConversion::Avx2
        : yuvConversionSupported(YuvConversion::Sse2)                            ? YuvConversion::Sse2
                                                                                 : YuvConversion::Portable;
    return best;
}

int convertYuv420ToRgb565(YuvConversion variant, const PlanarFrame* source, uint16_t* destination,
    int destinationStride, int destinationHeight, int destinationX, int destinationY, int sourceX, int sourceY,
    int width, int height, int rotation)
{
    // Negative destination positions are refused rather than clipped, because clipPlacement cuts
    // only at the far edges.
    if (!destination || !source || !source->plane[0] || !source->plane[1] || !source->plane[2] || rotation < 0
        || rotation > 3 || width < 0 || height < 0 || destinationX < 0 || destinationY < 0)
        return -1;
    // Every pixel needs a chroma sample.
    if (source->width < 2 || source->height < 2)
        return -1;
    // Moves the origin back onto a chroma sample, so that each kernel block shares one: sourceX 5
    // becomes 4 with the width unchanged. Clipping can only raise a negative origin to 0, which
    // keeps it even.
    sourceX -= sourceX & 1;
    sourceY -= sourceY & 1;
    if (!clipToImage(sourceX, sourceY, width, height, source->width, source->height)
        || !clipPlacement(destinationX, destinationY, width, height, destinationStride, destinationHeight, rotation))
        return 0;

    const PlanarFrame& frame = *source;
    const int chromaStride = frame.width / 2;
    auto lumaRow = [&](int row) { return frame.plane[0] + ptrdiff_t(sourceY + row) * frame.width + sourceX; };
    // An odd frame size has no chroma for its last row or column; the one before stands in.
    auto chromaOffset = [&](int row, int column) {
        // In a frame 5 pixels wide the chroma stride is 2, so column 4 would ask for sample 2 and
        // gets sample 1.
        const int chromaRow = std::min((sourceY + row) / 2, frame.height / 2 - 1);
        const int chromaColumn = std::min((sourceX + column) / 2, chromaStride - 1);
        return ptrdiff_t(chromaRow) * chromaStride + chromaColumn;
    };
    auto chromaAt = [&](int row, int column) {
        const ptrdiff_t offset = chromaOffset(row, column);
        return chromaTerms(frame.plane[1][offset], frame.plane[2][offset]);
    };

    // An unsupported variant or a rectangle outside the rule falls back to the portable kernel
    // instead of failing, so callers may ask for any variant.
    const BlockKernel kernel = variant != YuvConversion::Portable && yuvConversionSupported(variant)
            && simdTakes(frame, destination, destinationStride, destinationX, sourceX, width, height, rotation)
        ? kernelFor(variant)
        : convertBlocksPortable;
    // Has to come after the clipping, since the starting corner for a turn depends on the final
    // width and height.
    const RotatedPlacement placement(destination + ptrdiff_t(destinationY) * destinationStride + destinationX,
        destinationStride, width, height, rotation);
    const ptrdiff_t step = placement.columnStep();
    // Whole blocks only; an odd last column is finished separately below.
    const int samples = width / 2;
    const bool oddColumn = width & 1;

    // Takes two rows at a time and leaves an odd last row for the end.
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* u = frame.plane[1] + chromaOffset(row, 0);
        const uint8_t* v = frame.plane[2] + chromaOffset(row, 0);
        if (rotation == 0) {
            // Without rotation the destination pixels are contiguous, so the kernel writes them in
            // place.
            kernel(lumaRow(row), lumaRow(row + 1), u, v, samples, placement.rowStart(row), placement.rowStart(row + 1));
        } else {
            // The kernels write forward only, so turned rows pass through these buffers, 256
            // pixels each. The chunk is a multiple of 16 samples, which leaves no SIMD tail in a
            // full one; a width of 640 takes chunks of 128, 128 and 64 samples.
            constexpr int kChunkSamples = 128;
            uint16_t upper[2 * kChunkSamples];
            uint16_t lower[2 * kChunkSamples];
            for (int first = 0; first < samples; first += kChunkSamples) {
                const int count = std::min(kChunkSamples, samples - first);
                kernel(lumaRow(row) + 2 * first, lumaRow(row + 1) + 2 * first, u + first, v + first, count, upper,
                    lower);
                // The chunk's start moves along the turned direction: in a half turn the second
                // chunk begins 256 pixels to the left of the row's start.
                placeRow(upper, 2 * count, placement.rowStart(row) + 2 * first * step, step);
                placeRow(lower, 2 * count, placement.rowStart(row + 1) + 2 * first * step, step);
            }
        }
        // Reached with the portable kernel only, because simdTakes demands a width divisible by
        // four.
        if (oddColumn) {
            const int column = width - 1;
            const ChromaTerms chroma = chromaAt(row, column);
            placement.rowStart(row)[column * step] = toRgb565(lumaRow(row)[column], chroma, kTopLeft);
            placement.rowStart(row + 1)[column * step] = toRgb565(lumaRow(row + 1)[column], chroma, kTopRight);
        }
    }
    // With height 5 the loop covers rows 0 to 3 and row 4 is converted here. It is the upper row
    // of its block, so it takes the two top offsets in turn.
    if (height & 1) {
        const int row = height - 1;
        uint16_t* out = placement.rowStart(row);
        for (int column = 0; column < width; ++column)
            out[column * step] = toRgb565(lumaRow(row)[column], chromaAt(row, column), (column & 1) ? kTopRight : kTopLeft);
    }
    return 0;
}
