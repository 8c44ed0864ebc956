#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Decimal digits only (the handset's counts, positions and ids); nullopt otherwise.
inline std::optional<int64_t> decimal(std::string_view text)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}
