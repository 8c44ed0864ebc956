/*
 * Works out file locations from the running executable, and prepares the folder and file names
 * through which the user's processes meet. An executable under the build folder gets build paths;
 * otherwise paths are derived from the executable's own folder.
 */
#include "platform/shell/ProcessPaths.h"

#include "platform/base/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path runningExecutable()
{
    std::error_code error;
    // The kernel's link gives the path whatever argv[0] says; a failed read yields an empty path.
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

bool liesInBuildFolder(const fs::path& file)
{
    std::error_code error;
    const fs::path build = fs::weakly_canonical(PICTAPOST_BINARY_DIR, error);
    const fs::path path = fs::weakly_canonical(file, error);
    // Compares whole components, so "/src/build-old/app" does not count as lying in "/src/build".
    return !error && std::mismatch(build.begin(), build.end(), path.begin(), path.end()).first == build.end();
}

fs::path ownFilePath(const fs::path& builtPath, InstalledFolder folder)
{
    fs::path executable = runningExecutable();
    if (liesInBuildFolder(executable))
        return builtPath;
    const char* relative = folder == InstalledFolder::PrivateLibraries ? PICTAPOST_PRIVATE_LIBRARY_FOLDER : PICTAPOST_RELAY_SAMPLE_FOLDER;
    return (executable.parent_path() / relative / builtPath.filename()).lexically_normal();
}

Result<fs::path> privateRuntimeFolder()
{
    fs::path folder = paths::runtimeFolder();
    std::error_code ignored;
    fs::create_directories(folder.parent_path(), ignored);
    // An existing folder is accepted here and has to pass the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error { "cannot create " + folder.string() + ": " + std::strerror(errno) };
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place is refused even when
    // it leads to a folder.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return Error { folder.string() + " is not a folder of this user" };
    // An existing folder of mode 0755 has 0055 left under this mask and is narrowed to 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return Error { "cannot restrict " + folder.string() };
    return folder;
}

std::string runtimeFileName(std::string_view kind, std::string_view key, std::string_view extension)
{
    // FNV-1a: stable across runs and builds, which std::hash does not promise.
    uint64_t hash = 14695981039346656037ull;
    // Unsigned bytes keep the hash the same whether or not plain char is signed.
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string name(kind);
    name += '-';
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole key is used. The cut
    // to 24 bytes loses nothing that matters, as the hash covers the full key.
    std::string_view readable = key.substr(key.rfind('/') + 1).substr(0, 24);
    for (char c : readable) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        name += plain ? c : '_';
    }
    char hex[24];
    std::snprintf(hex, sizeof hex, "-%016llx", static_cast<unsigned long long>(hash));
    return name + hex + std::string(extension);
}
