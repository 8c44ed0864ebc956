#pragma once

// The upload groups that are not wholly sent: one file each in "outbox/" beside upload.xml,
// named by the group key and written as upload.xml is. A group enters when it is started and
// leaves only when every file of it has arrived or when the user deletes it; upload.xml goes
// on naming the last group whatever became of it. Callers hold the data folder's lock around
// every change.

#include "data/UploadRecord.h"
#include "platform/base/Result.h"
#include "platform/base/WString.h"

#include <filesystem>
#include <span>
#include <vector>

class Outbox {
public:
    explicit Outbox(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    // "outbox" in the folder of upload.xml.
    static Outbox beside(const std::filesystem::path& queueFile);
    // 14 digits, the only names a group file or folder takes; anything else names no group.
    static bool isGroupKey(std::string_view text);

    const std::filesystem::path& folder() const { return m_folder; }
    // Oldest first (group keys sort by time).
    std::vector<WString> keys() const;
    bool contains(const WString& key) const;
    // Empty for a text that is no group key.
    std::filesystem::path fileOf(const WString& key) const;
    // Writes the group of the records' key, all its files, replacing one already there.
    Status save(std::span<const UploadRecord> records) const;
    // False when the file is there and could not be removed.
    [[nodiscard]] bool remove(const WString& key) const;

private:
    std::filesystem::path m_folder;
};
