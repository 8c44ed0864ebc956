#pragma once

#include "platform/imaging/PictureFixtures.h"

// Real wide-gamut colour profiles, and JPEGs carrying them in APP2 segments laid out by hand
// (so a test can also write broken chains).

#include <lcms2.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

namespace fixtures {

// A profile with the Display P3 primaries and D65 white. With curvePoints > 0 the three
// tone curves are tables of that many points each, so the profile grows past one JPEG segment.
inline std::string displayP3Profile(int curvePoints = 0)
{
    const cmsCIExyY white { 0.3127, 0.3290, 1.0 };
    const cmsCIExyYTRIPLE primaries { { 0.680, 0.320, 1.0 }, { 0.265, 0.690, 1.0 }, { 0.150, 0.060, 1.0 } };
    cmsToneCurve* curves[3];
    for (int i = 0; i < 3; ++i) {
        // Slightly different gammas so the three tables are three tags, not one shared.
        const double gamma = 2.2 + 0.05 * i;
        if (curvePoints <= 0) {
            curves[i] = cmsBuildGamma(nullptr, gamma);
            continue;
        }
        std::vector<cmsUInt16Number> table(static_cast<size_t>(curvePoints));
        for (int p = 0; p < curvePoints; ++p)
            table[size_t(p)] = cmsUInt16Number(65535.0 * std::pow(double(p) / (curvePoints - 1), gamma) + 0.5);
        curves[i] = cmsBuildTabulatedToneCurve16(nullptr, curvePoints, table.data());
    }
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    for (cmsToneCurve* curve : curves)
        cmsFreeToneCurve(curve);
    return bytes;
}

// The profile cut into chunks of chunkSize bytes, one "ICC_PROFILE" APP2 segment each,
// written right after SOI in the given order of chunk indices (all of them when empty). The
// segments name `count` as their number (the real number when 0).
inline std::string withIccSegments(const std::string& jpeg, const std::string& profile, size_t chunkSize,
    std::vector<int> order = {}, int count = 0)
{
    const int chunks = int((profile.size() + chunkSize - 1) / chunkSize);
    if (order.empty())
        for (int i = 0; i < chunks; ++i)
            order.push_back(i);
    std::string segments;
    for (int index : order) {
        const std::string chunk = profile.substr(size_t(index) * chunkSize, chunkSize);
        const size_t length = 2 + 14 + chunk.size();
        segments += "\xFF\xE2";
        segments += char(length >> 8);
        segments += char(length & 0xFF);
        segments += std::string("ICC_PROFILE\0", 12);
        segments += char(index + 1);
        segments += char(count ? count : chunks);
        segments += chunk;
    }
    std::string out = jpeg;
    out.insert(2, segments);
    return out;
}

// An opaque RGB PNG whose iCCP chunk carries the profile.
inline std::string pngWithProfile(const Picture& picture, const std::string& profile)
{
    std::string bytes;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(writer, &bytes,
        [](png_structp png, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(writer, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_iCCP(writer, info, "Display P3", PNG_COMPRESSION_TYPE_BASE,
        reinterpret_cast<png_const_bytep>(profile.data()), png_uint_32(profile.size()));
    png_write_info(writer, info);
    std::vector<png_byte> row(size_t(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t pixel = picture.argb[size_t(y) * picture.width + x];
            row[size_t(x) * 3] = png_byte(pixel >> 16);
            row[size_t(x) * 3 + 1] = png_byte(pixel >> 8);
            row[size_t(x) * 3 + 2] = png_byte(pixel);
        }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return bytes;
}

} // namespace fixtures
