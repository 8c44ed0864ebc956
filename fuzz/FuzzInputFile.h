#pragma once

// The readers under test take file paths: each input is written to one scratch file of this
// process, so that encoding detection and file reading are fuzzed too.

#include "platform/base/WString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

inline WString writeFuzzInput(const uint8_t* data, size_t size)
{
    // A plain buffer: it must outlive the exit handler that removes the file.
    static char path[4096];
    if (!path[0]) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pp-fuzz-XXXXXX").string();
        int fd = pattern.size() < sizeof path ? ::mkstemp(pattern.data()) : -1;
        if (fd < 0)
            std::abort();
        ::close(fd);
        std::strcpy(path, pattern.c_str());
        std::atexit([] { std::remove(path); });
    }
    FILE* file = std::fopen(path, "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return WString::fromUtf8(path);
}
