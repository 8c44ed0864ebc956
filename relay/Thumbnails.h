#pragma once

// Gallery thumbnails of received pictures, made on first request and kept as JPEG files
// beside the received ones. Safe from any thread: two requests for one new thumbnail both
// make it, and the atomic write keeps one whole file.

#include "platform/base/Result.h"

#include <filesystem>

class Thumbnails {
public:
    explicit Thumbnails(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // The thumbnail file of the picture stored at `picture`, made when missing.
    Result<std::filesystem::path> thumbnailOf(const std::filesystem::path& picture, int64_t uploadId) const;

private:
    std::filesystem::path m_folder;
};
