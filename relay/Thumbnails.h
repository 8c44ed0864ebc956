#pragma once

// Gallery thumbnails of received pictures, kept as JPEG files beside the received ones and
// named after them. Each is made once: when its picture is stored (on a thread of its own)
// or, when that has not happened yet, on the first request. However many ask, one picture is
// decoded once at a time and at most two pictures at once; a picture whose size would take
// too much memory is not decoded at all, and a failure is remembered until the relay stops.
// Safe from any thread.

#include "platform/base/Result.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <thread>

class Thumbnails {
public:
    explicit Thumbnails(std::filesystem::path folder);
    ~Thumbnails();

    // Makes the thumbnail of a picture just stored, soon and away from the request.
    void prepare(const std::filesystem::path& picture);
    // The thumbnail file of the stored picture, made when missing.
    Result<std::filesystem::path> thumbnailOf(const std::filesystem::path& picture);
    // Removes the thumbnails of pictures whose stored name is not among `storedNames`.
    void removeAllBut(const std::set<std::string>& storedNames);

private:
    std::filesystem::path thumbnailPath(const std::filesystem::path& picture) const;
    Status make(const std::filesystem::path& picture, const std::filesystem::path& thumbnail);
    void makeQueued();

    std::filesystem::path m_folder;
    std::counting_semaphore<2> m_decodes { 2 };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_making;              // guarded by m_lock
    std::map<std::string, std::string> m_failed; // guarded by m_lock
    std::deque<std::filesystem::path> m_queue;   // guarded by m_lock
    bool m_stopping = false;                     // guarded by m_lock
    std::thread m_maker;
};
