/*
 * Stores each group as a file named by its key and keeps no list in memory, so every question is
 * answered from the folder. fileOf() is the gate for contains(), save() and remove(): it gives a
 * path only for 14 digits, so a key holding a slash or dots never becomes a file name.
 */
#include "data/Outbox.h"

#include "data/UploadQueue.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Files.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

Outbox Outbox::beside(const fs::path& queueFile)
{
    return Outbox(queueFile.parent_path() / "outbox");
}

bool Outbox::isGroupKey(std::string_view text)
{
    return text.size() == 14 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<WString> Outbox::keys() const
{
    std::vector<WString> keys;
    std::error_code error;
    // A missing folder gives an empty list; an error midway ends the loop with the keys found so
    // far.
    for (fs::directory_iterator it(m_folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& file = it->path();
        if (file.extension() == ".xml" && isGroupKey(file.stem().string()))
            keys.push_back(WString::fromUtf8(file.stem().string()));
    }
    // Directory order is unspecified. With digit strings of equal length, text order is also time
    // order.
    std::sort(keys.begin(), keys.end(), [](const WString& a, const WString& b) { return a.view() < b.view(); });
    return keys;
}

bool Outbox::contains(const WString& key) const
{
    std::error_code error;
    fs::path file = fileOf(key);
    return !file.empty() && fs::exists(file, error);
}

fs::path Outbox::fileOf(const WString& key) const
{
    std::string text = key.toUtf8();
    return isGroupKey(text) ? m_folder / (text + ".xml") : fs::path();
}

Status Outbox::save(std::span<const UploadRecord> records) const
{
    if (records.empty())
        return Error { "an empty group" };
    // The first record's key names the file for the whole span.
    fs::path file = fileOf(records.front().groupKey);
    if (file.empty())
        return Error { "not a group key: " + records.front().groupKey.toUtf8() };
    // Beside an existing upload.xml folder only: a missing data folder is an error.
    std::error_code error;
    // Its error is not examined, because the write below fails when the folder is missing.
    fs::create_directory(m_folder, error);
    // Written as upload.xml is, keeping the system's words for a failure.
    if (Status written = writeFileAtomically(file, UploadQueue::serialize(records).toUtf8()); !written)
        return Error { "the outbox file " + file.string() + " could not be written: " + written.error() };
    return {};
}

bool Outbox::remove(const WString& key) const
{
    fs::path file = fileOf(key);
    // A text that is no group key has no file, so it counts as removed.
    return file.empty() || fileSystem().remove(file) == 0 || errno == ENOENT;
}
