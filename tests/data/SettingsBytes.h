#pragma once

// What a look at the settings database on disk finds: its bytes (the write-ahead log
// included) and a text in the UTF-16 the registry stores texts in, to search them for
// something that must never be stored in the clear.

#include "platform/base/Files.h"
#include "platform/base/WString.h"

#include <filesystem>
#include <string>

inline std::string settingsDatabaseBytes(const std::filesystem::path& folder)
{
    std::string bytes;
    for (const char* file : { "registry.sqlite", "registry.sqlite-wal" })
        if (Result<std::string> content = readFile(folder / file))
            bytes += *content;
    return bytes;
}

inline std::string utf16Bytes(const WString& text)
{
    std::string bytes;
    for (char16_t unit : std::u16string_view(text.c_str(), text.length())) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}
