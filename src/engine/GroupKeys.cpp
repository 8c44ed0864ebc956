/*
 * Hands out the 14-digit keys that name upload groups, so that none repeats within a data folder.
 * issueGroupKey() starts from the caller's time, moves past the last recorded key, then steps
 * second by second over the keys still found on disk. The result is recorded before it is
 * returned. Reading, choosing and recording form one step only under the folder's lock, which the
 * caller holds.
 */
#include "engine/GroupKeys.h"

#include "data/Outbox.h"
#include "data/UploadQueue.h"
#include "engine/PreparedCopies.h"
#include "platform/base/Files.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace fs = std::filesystem;

namespace {

// A file that is missing or does not load as a group adds no key.
void addKeyOf(const fs::path& groupFile, std::set<std::string>& keys)
{
    UploadQueue group;
    if (group.loadGroup(WString::fromUtf8(groupFile.string())))
        keys.insert(group.texts.groupKey.toUtf8());
}

std::set<std::string> keysInUse(const fs::path& dataFolder)
{
    std::set<std::string> keys;
    addKeyOf(dataFolder / "upload.xml", keys);
    for (const WString& key : Outbox::beside(dataFolder / "upload.xml").keys())
        keys.insert(key.toUtf8());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dataFolder / "reservation", error)) {
        if (entry.path().extension() == ".xml")
            addKeyOf(entry.path(), keys);
    }
    // A folder of copies can outlast the files that named its group, so its name alone reserves
    // the key.
    for (const auto& entry : fs::directory_iterator(preparedCopies::uploadFolder(dataFolder), error)) {
        if (Outbox::isGroupKey(entry.path().filename().string()))
            keys.insert(entry.path().filename().string());
    }
    return keys;
}

} // namespace

WString nextGroupKey(const WString& key)
{
    std::string text = key.toUtf8();
    if (!Outbox::isGroupKey(text))
        return {};
    // The digits are a wall-clock reading: counted as UTC so that no daylight-saving rule
    // moves them.
    std::tm fields {};
    fields.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    fields.tm_mon = std::stoi(text.substr(4, 2)) - 1;
    fields.tm_mday = std::stoi(text.substr(6, 2));
    fields.tm_hour = std::stoi(text.substr(8, 2));
    fields.tm_min = std::stoi(text.substr(10, 2));
    fields.tm_sec = std::stoi(text.substr(12, 2)) + 1;
    // timegm() carries overflowing fields onward: 20241231235959 has its seconds set to 60 and
    // comes out as 20250101000000.
    std::time_t next = ::timegm(&fields);
    std::tm out {};
    gmtime_r(&next, &out);
    return WString::format(u"%04d%02d%02d%02d%02d%02d", out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min,
        out.tm_sec);
}

Result<WString> issueGroupKey(const fs::path& dataFolder, const WString& nowKey)
{
    fs::path lastFile = dataFolder / "last-group-key";
    // Unread, the last key could be issued again.
    auto stored = readFileIfThere(lastFile);
    if (!stored)
        return Error { "cannot record the group key: the last one cannot be read: " + stored.error() };
    // On first use there is no file and `last` is empty, so the caller's time stands. Keys have a
    // fixed width, so comparing them as text compares their times; a clock set back therefore
    // continues after the last key.
    std::string last = stored.value().value_or(std::string());
    std::string key = nowKey.toUtf8();
    if (Outbox::isGroupKey(last) && key <= last)
        key = nextGroupKey(WString::fromUtf8(last)).toUtf8();
    std::set<std::string> inUse = keysInUse(dataFolder);
    // With ...00 and ...01 in use, a key of ...00 ends as ...02.
    while (inUse.contains(key))
        key = nextGroupKey(WString::fromUtf8(key)).toUtf8();
    if (Status recorded = writeFileAtomically(lastFile, key); !recorded)
        return Error { "cannot record the group key: " + recorded.error() };
    return WString::fromUtf8(key);
}
