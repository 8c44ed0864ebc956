#pragma once

// The marker segments of a JPEG file, for the readers that look at metadata without decoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

inline unsigned readBigEndian16(std::string_view bytes, size_t at)
{
    return (unsigned(uint8_t(bytes[at])) << 8) | uint8_t(bytes[at + 1]);
}

inline uint32_t readBigEndian32(std::string_view bytes, size_t at)
{
    return (uint32_t(readBigEndian16(bytes, at)) << 16) | readBigEndian16(bytes, at + 2);
}

// Walks the marker segments from the start of the file up to the first scan, calling
// visit(marker, offset, total segment length) for each; a visit that answers false ends the
// walk. Gives the offset of the first scan marker, or nothing for a broken or early-ended
// sequence of segments.
template<typename Visit>
inline std::optional<size_t> walkSegments(std::string_view bytes, Visit visit)
{
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (uint8_t(bytes[at]) != 0xFF)
            return std::nullopt;
        const uint8_t marker = uint8_t(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA)
            return at;
        if (marker == 0xD9)
            return std::nullopt;
        const size_t length = readBigEndian16(bytes, at + 2);
        if (length < 2 || at + 2 + length > bytes.size())
            return std::nullopt;
        if (!visit(marker, at, 2 + length))
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}
