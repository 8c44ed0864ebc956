/*
 * Adds up file sizes on disk and words a total for display; neither function keeps state, so the
 * text is only as current as the sum passed in.
 */
#include "engine/UploadSize.h"

#include "platform/base/Files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

uint64_t filesBytes(const std::vector<WString>& paths)
{
    uint64_t total = 0;
    for (const WString& path : paths) {
        std::error_code missing; // counted as nothing
        const uintmax_t size = std::filesystem::file_size(toPath(path), missing);
        total += missing ? 0 : uint64_t(size);
    }
    return total;
}

WString uploadSizeText(size_t files, uint64_t bytes)
{
    char size[32];
    // Kilobytes round up: 1 byte reads 1 KB, and 1048575 bytes read 1024 KB.
    if (bytes < 1024 * 1024)
        std::snprintf(size, sizeof size, "%llu KB", (unsigned long long)((bytes + 1023) / 1024));
    else
        std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return WString::fromUtf8(std::to_string(files) + (files == 1 ? " file, about " : " files, about ") + size);
}
