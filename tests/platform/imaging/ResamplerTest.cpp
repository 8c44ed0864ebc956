/*
 * Checks resample() against a slow double-precision model of the same filter. noise() draws a
 * repeatable random picture, resample() and reference() both scale it, and the test compares the
 * two results channel by channel. reference() runs filtered() along the rows into an intermediate
 * picture and then down its columns, going through toBytes() after both passes. A second test
 * covers sizes and sources that must be refused.
 */
#include "platform/imaging/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

// The same separable Lanczos-3 in double precision, rounded to bytes between the passes as
// the fast one is: what every pixel must come within a level or two of.
double lanczos(double x)
{
    x = std::fabs(x);
    // At zero the formula below is 0/0; its limit is 1.
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = std::numbers::pi * x;
    // Between 1 and 2 the result is negative: lanczos(1.5) is 3 * -1 * 1 / 22.2, about -0.135.
    // Such lobes can push a sum below 0 or above the ceiling.
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct Pixel {
    double channel[4]; // b, g, r, a
};

Pixel filtered(int sourceSize, int outputSize, int i, const std::function<Pixel(int)>& at)
{
    const double scale = double(sourceSize) / outputSize;
    // Shrinking stretches the kernel over more source pixels; enlarging keeps it at three pixels
    // to a side. From 37 to 13 the scale is 2.85, so output pixel 0 is centred at 1.42 and takes
    // source pixels 0 to 9.
    const double spread = std::max(scale, 1.0);
    const double centre = (i + 0.5) * scale;
    Pixel sum {};
    double weights = 0;
    for (int k = std::max(0, int(std::floor(centre - 3 * spread))); k < std::min(sourceSize, int(std::ceil(centre + 3 * spread))); ++k) {
        const double w = lanczos((k + 0.5 - centre) / spread);
        const Pixel p = at(k);
        for (int c = 0; c < 4; ++c)
            sum.channel[c] += w * p.channel[c];
        weights += w;
    }
    // Dividing by the weights actually used keeps a flat colour flat, also at the borders, where
    // part of the kernel falls outside the picture.
    for (double& channel : sum.channel)
        channel /= weights;
    return sum;
}

uint32_t toBytes(const Pixel& p)
{
    // Alpha is rounded first because it is the ceiling for the colours: in premultiplied form none
    // may exceed it. With alpha 100, a blue of 104.3 becomes 100 and one of -2.6 becomes 0.
    const auto byte = [](double value, double ceiling) { return uint32_t(std::clamp(std::lround(value), 0L, long(ceiling))); };
    const uint32_t alpha = byte(p.channel[3], 255);
    return alpha << 24 | byte(p.channel[2], alpha) << 16 | byte(p.channel[1], alpha) << 8 | byte(p.channel[0], alpha);
}

Pixel fromBytes(uint32_t pixel)
{
    return { { double(pixel & 0xFF), double(pixel >> 8 & 0xFF), double(pixel >> 16 & 0xFF), double(pixel >> 24) } };
}

PixelBuffer reference(const PixelBuffer& source, int width, int height)
{
    PixelBuffer across = PixelBuffer::create(width, source.height()).value();
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < width; ++x)
            across.row(y)[x] = toBytes(filtered(source.width(), width, x, [&](int k) { return fromBytes(source.at(k, y)); }));
    PixelBuffer out = PixelBuffer::create(width, height).value();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.row(y)[x] = toBytes(filtered(source.height(), height, y, [&](int k) { return fromBytes(across.at(x, k)); }));
    return out;
}

// Noise with every alpha, colour premultiplied: the hardest case for ringing and clamping.
PixelBuffer noise(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    PixelBuffer pixels = PixelBuffer::create(width, height).value();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t alpha = random() % 256;
            pixels.row(y)[x] = premultiply(alpha, random() % 256, random() % 256, random() % 256);
        }
    return pixels;
}

} // namespace

TEST(ResamplerTest, MatchesTheExactFilterForEverySizeAndEdge)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    // Shrinking, enlarging, the same size, widths that leave a partial group of four, and
    // sources so narrow that a tap has no partner.
    const Case cases[] = {
        { 37, 23, 13, 7 }, { 37, 23, 50, 31 }, { 37, 23, 37, 23 }, { 37, 23, 5, 3 }, { 37, 23, 6, 41 },
        { 37, 23, 1, 1 }, { 2, 3, 7, 5 }, { 1, 1, 3, 2 }, { 500, 9, 480, 8 },
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height);
        const PixelBuffer source = noise(c.sourceWidth, c.sourceHeight, seed++);
        Result<PixelBuffer> resampled = resample(source, c.width, c.height);
        ASSERT_TRUE(resampled) << resampled.error();
        ASSERT_EQ(resampled->width(), c.width);
        ASSERT_EQ(resampled->height(), c.height);
        const PixelBuffer expected = reference(source, c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t pixel = resampled->at(x, y);
                for (int shift = 0; shift < 32; shift += 8)
                    ASSERT_LE(std::abs(int(pixel >> shift & 0xFF) - int(expected.at(x, y) >> shift & 0xFF)), 2)
                        << "at " << x << "," << y << " channel " << shift / 8;
                // The tolerance above would let a colour pass its alpha by a level or two, so this
                // bound is checked on its own. The loop stops before bits 24 to 31, the alpha
                // itself.
                for (int shift = 0; shift < 24; shift += 8)
                    ASSERT_LE(pixel >> shift & 0xFF, pixel >> 24) << "colour above alpha at " << x << "," << y;
            }
    }
}

TEST(ResamplerTest, RefusesWorkBeyondThePictureLimits)
{
    const PixelBuffer tall = PixelBuffer::create(1, kMaxImageSide).value();
    // The output is small, but the pass across holds the full height at the output's width.
    Result<PixelBuffer> wide = resample(tall, kMaxImageSide, 1);
    ASSERT_FALSE(wide);
    EXPECT_NE(wide.error().find("too large"), std::string::npos) << wide.error();
    // A default-constructed buffer as source must give an error too, although the size asked for
    // is modest.
    EXPECT_FALSE(resample(PixelBuffer(), 10, 10));
}
