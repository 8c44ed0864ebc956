/*
 * Takes an ICC profile out of a JPEG's APP2 segments and puts one in, splitting it over several
 * segments when it is too long for one. Both directions share the same 14-byte segment header,
 * whose number and count let the reader rebuild the order. A profile that is incomplete or
 * malformed is read as an empty string.
 */
#include "platform/imaging/IccProfile.h"

#include "platform/imaging/JpegSegments.h"

#include <cstring>
#include <vector>

namespace {

// "ICC_PROFILE\0", then the segment's number (from 1) and the number of segments.
constexpr std::string_view kIccMarker { "ICC_PROFILE\0", 12 };
constexpr size_t kIccSegmentHeader = kIccMarker.size() + 2;
// A segment's length field counts itself: 65535 - 2 - the header is what one segment holds.
constexpr size_t kIccChunkSize = 65535 - 2 - kIccSegmentHeader;
constexpr size_t kIccHeaderSize = 128;
constexpr uint8_t kApp0 = 0xE0, kApp2 = 0xE2;

// The length covers its own two bytes but not the marker's, and must fit 16 bits: the largest
// profile chunk, 65519 bytes, gives 2 + 14 + 65519 = 65535.
void appendSegment(std::string& out, uint8_t marker, std::string_view header, std::string_view payload)
{
    const size_t length = 2 + header.size() + payload.size();
    out += char(0xFF);
    out += char(marker);
    out += char(length >> 8);
    out += char(length & 0xFF);
    out.append(header);
    out.append(payload);
}

} // namespace

bool isWellFormedIccProfile(std::string_view profile)
{
    // The size test comes first so that the reads at 0 and 36 stay inside the profile.
    return profile.size() >= kIccHeaderSize && readBigEndian32(profile, 0) == profile.size()
        && profile.substr(36, 4) == "acsp";
}

std::string jpegIccProfile(std::string_view jpeg)
{
    // Views into the JPEG, placed by segment number, so segments may come in any order.
    std::vector<std::string_view> parts;
    bool broken = false;
    walkSegments(jpeg, [&](uint8_t marker, size_t at, size_t length) {
        const std::string_view payload = jpeg.substr(at + 4, length - 4);
        if (marker != kApp2 || !payload.starts_with(kIccMarker))
            return true;
        const size_t number = payload.size() > kIccSegmentHeader ? uint8_t(payload[12]) : 0;
        const size_t count = payload.size() > kIccSegmentHeader ? uint8_t(payload[13]) : 0;
        if (parts.empty())
            parts.resize(count);
        // Numbers from 1 to the count every segment agrees on, each once, none empty.
        broken = number == 0 || number > count || count != parts.size() || !parts[number - 1].empty();
        if (!broken)
            parts[number - 1] = payload.substr(kIccSegmentHeader);
        return !broken;
    });
    std::string profile;
    for (std::string_view part : parts) {
        // A slot still empty means that a numbered segment never came.
        if (part.empty())
            return {};
        profile.append(part);
    }
    return !broken && isWellFormedIccProfile(profile) ? profile : std::string();
}

std::string withIccProfile(std::string_view jpeg, std::string_view profile)
{
    if (profile.empty())
        return std::string(jpeg);
    // Goes after the start marker, or after a leading APP0 segment, which JFIF wants first: an
    // APP0 length of 16 gives 4 + 16 = 20.
    size_t insertAt = 2;
    if (jpeg.size() >= 6 && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == kApp0)
        insertAt = std::min(jpeg.size(), 4 + size_t(readBigEndian16(jpeg, 4)));
    // Rounds up: 70000 bytes make two segments, of 65519 and 4481 bytes.
    const size_t count = (profile.size() + kIccChunkSize - 1) / kIccChunkSize;
    std::string out(jpeg.substr(0, insertAt));
    out.reserve(jpeg.size() + profile.size() + count * (4 + kIccSegmentHeader));
    for (size_t i = 0; i < count; ++i) {
        std::string header(kIccMarker);
        header += char(i + 1);
        header += char(count);
        appendSegment(out, kApp2, header, profile.substr(i * kIccChunkSize, kIccChunkSize));
    }
    out.append(jpeg.substr(insertAt));
    return out;
}
