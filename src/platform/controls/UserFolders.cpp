/*
 * Finds the pictures or videos folder by reading the user-dirs.dirs file line by line. userFolder
 * chooses the file and the key, userDirFromConfig scans the text for that key, and valueToPath
 * turns the quoted value into a path. An empty path means "no usable value" between them, and only
 * userFolder replaces it with the home folder.
 */
#include "platform/controls/UserFolders.h"

#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <cstdlib>

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The shell-quoted value: "$HOME/Pictures" or "/absolute/path", with \-escapes.
std::filesystem::path valueToPath(std::string_view value, const std::filesystem::path& home)
{
    // The length check keeps a single quote from counting as both the opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return {};
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        unescaped += value[i];
    }
    std::string_view v = unescaped;
    if (v == "$HOME")
        return home;
    // The slash is dropped too, since joining a path that starts with one would replace home
    // instead of extending it.
    if (v.starts_with("$HOME/"))
        return home / std::string(v.substr(6));
    if (v.starts_with("/"))
        return std::filesystem::path(std::string(v));
    return {}; // relative paths are not allowed there
}

} // namespace

std::filesystem::path userDirFromConfig(std::string_view config, std::string_view key, const std::filesystem::path& home)
{
    std::filesystem::path found;
    while (!config.empty()) {
        size_t end = config.find('\n');
        std::string_view line = trim(config.substr(0, end));
        config = end == std::string_view::npos ? std::string_view() : config.substr(end + 1);
        if (line.empty() || line.front() == '#' || !line.starts_with(key))
            continue;
        std::string_view rest = trim(line.substr(key.size()));
        // Rejects longer names that merely start with the key: after XDG_PICTURES_DIR,
        // "XDG_PICTURES_DIR_OLD=" leaves "_OLD=".
        if (rest.empty() || rest.front() != '=')
            continue;
        // A value that gives no path leaves an earlier good one in place.
        if (std::filesystem::path path = valueToPath(trim(rest.substr(1)), home); !path.empty())
            found = path; // the last setting wins, as in a shell
    }
    return found;
}

std::filesystem::path userFolder(UserFolder folder)
{
    std::filesystem::path home = paths::homeFolder();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME falls back to .config in the home folder.
    std::filesystem::path config = configHome && *configHome == '/' ? std::filesystem::path(configHome) : home / ".config";
    auto text = readFile(config / "user-dirs.dirs");
    if (!text.ok())
        return home;
    std::string_view key = folder == UserFolder::Pictures ? "XDG_PICTURES_DIR" : "XDG_VIDEOS_DIR";
    std::filesystem::path path = userDirFromConfig(*text, key, home);
    return path.empty() ? home : path;
}
