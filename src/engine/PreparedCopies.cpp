#include "engine/PreparedCopies.h"

#include "data/Outbox.h"
#include "data/Reservation.h"
#include "data/UploadQueue.h"
#include "platform/base/FileLock.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace preparedCopies {

namespace {

fs::path normalizedPath(const WString& text)
{
    return toPath(text).lexically_normal();
}

// The group folders that hold a file named by the group file at `file`.
void collectNamedFolders(const fs::path& uploadFolder, const WString& file, std::set<fs::path>& named)
{
    UploadQueue group;
    if (!group.loadGroup(file))
        return;
    for (const auto& [number, entry] : group.files) {
        fs::path folder = normalizedPath(entry.path).parent_path();
        if (folder.parent_path() == uploadFolder)
            named.insert(folder);
    }
}

} // namespace

fs::path uploadFolder(const fs::path& dataFolder)
{
    return dataFolder / "Upload";
}

Status keepForGroup(std::vector<UploadRecord>& records, const fs::path& uploadFolder)
{
    for (auto& record : records) {
        std::string key = record.groupKey.toUtf8();
        if (!Outbox::isGroupKey(key))
            return Error { "not a group key: " + key };
        fs::path folder = uploadFolder / key;
        WString& path = record.photo.empty() ? record.video : record.photo;
        fs::path source = normalizedPath(path);
        fs::path kept = folder / source.filename();
        if (source == kept)
            continue;
        std::error_code error;
        if (fs::exists(kept, error)) {
            // Another group of the same second keeps a file of this name: it stays its own.
            if (!fs::equivalent(source, kept, error))
                return Error { "cannot keep " + source.string() + ": " + kept.string() + " belongs to another upload" };
        } else {
            fs::create_directories(folder, error);
            error.clear();
            fs::create_hard_link(source, kept, error);
            if (error) {
                if (Status copied = copyFileAtomically(source, kept); !copied)
                    return Error { "cannot keep " + source.string() + ": " + copied.error() };
            }
        }
        path = WString::fromUtf8(kept.string());
    }
    return {};
}

void removeUnnamed(const fs::path& uploadFolder, const fs::path& queueFile, const fs::path& reservationFolder)
{
    fs::path folder = uploadFolder.lexically_normal();
    std::set<fs::path> named;
    collectNamedFolders(folder, WString::fromUtf8(queueFile.string()), named);
    Outbox outbox = Outbox::beside(queueFile);
    for (const WString& key : outbox.keys())
        collectNamedFolders(folder, WString::fromUtf8(outbox.fileOf(key).string()), named);
    std::error_code error;
    fs::directory_iterator it(reservationFolder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".xml")
            collectNamedFolders(folder, WString::fromUtf8(it->path().string()), named);
    }
    // A reservation folder that cannot be read may name any group: keep them all.
    if (error && error != std::errc::no_such_file_or_directory)
        return;
    error.clear();
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_directory(error) || !Outbox::isGroupKey(entry.path().filename().string()) || named.contains(entry.path()))
            continue;
        // A runner of this or another process may be sending a group that upload.xml no
        // longer names; it holds the folder shared while it holds the jobs.
        if (auto unused = FileLock::onFolder(entry.path(), FileLock::Mode::Exclusive, std::chrono::milliseconds(0)))
            fs::remove_all(entry.path(), error);
    }
}

} // namespace preparedCopies
