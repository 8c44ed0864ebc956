#pragma once

// The prepared copies of one pictapost-send command: a folder of its own in the upload folder,
// beside the group folders (so keeping a copy for its group is a link) and apart from the
// editor's rows, whose names it could otherwise take. The command holds it while the object
// lives and it is removed with the object; one that a killed command left behind goes when
// the next command makes its own.

#include "platform/base/FileLock.h"

#include <filesystem>
#include <optional>

class CommandRowFolder {
public:
    // Under the data folder's lock at `dataFolder`; its error when that stays locked.
    static Result<CommandRowFolder> create(const std::filesystem::path& dataFolder);

    CommandRowFolder(CommandRowFolder&& other) noexcept;
    CommandRowFolder& operator=(CommandRowFolder&&) = delete;
    ~CommandRowFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    CommandRowFolder(std::filesystem::path path, FileLock hold) : m_path(std::move(path)), m_hold(std::move(hold)) {}

    std::filesystem::path m_path;
    std::optional<FileLock> m_hold;
};
