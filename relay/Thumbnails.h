#pragma once

// Gallery thumbnails of received pictures, kept as JPEG files beside the received ones and
// named after them. Each is made once, on a thread of its own, one picture at a time: when
// its picture is stored or, when that has not happened yet, once a viewer asks. A request
// never waits for a decode: until the thumbnail is there, and for a picture that cannot be
// made small within the limits (stated in Thumbnails.cpp), the gallery shows an icon. A
// failure is remembered until the relay stops. Safe from any thread.

#include "platform/base/Result.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

class Thumbnails {
public:
    explicit Thumbnails(std::filesystem::path folder);
    ~Thumbnails();

    // Has the thumbnail of a picture just stored made soon.
    void prepare(const std::filesystem::path& picture);
    // The thumbnail file when it is made; nullopt while it waits to be made (it is asked for
    // then) or when it cannot be made.
    std::optional<std::filesystem::path> ready(const std::filesystem::path& picture);
    // Removes the thumbnails of pictures whose stored name is not among `storedNames`, of
    // those last written before `before`.
    void removeAllBut(const std::set<std::string>& storedNames, std::filesystem::file_time_type before);

    // What the gallery shows for a picture without a thumbnail: a small picture of a picture.
    static const std::string& icon();

private:
    std::filesystem::path thumbnailPath(const std::filesystem::path& picture) const;
    Status make(const std::filesystem::path& picture, const std::filesystem::path& thumbnail);
    void makeQueued();

    std::filesystem::path m_folder;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::filesystem::path> m_queue;   // guarded by m_lock
    std::set<std::string> m_waiting;             // guarded by m_lock: queued or being made
    std::map<std::string, std::string> m_failed; // guarded by m_lock
    bool m_stopping = false;                     // guarded by m_lock
    std::thread m_maker;
};
