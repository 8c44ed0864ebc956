/*
 * Works out folder locations afresh on each call from environment variables, with fallbacks;
 * nothing is cached. dataFolder and configFolder fall back on their XDG folder, and those on
 * homeFolder; runtimeFolder ends in /tmp instead.
 */
#include "platform/base/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An empty path stands for unset, empty or relative, so callers move on to their next choice.
fs::path fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    // Relative XDG values are invalid by the base-directory rules and are ignored.
    if (value && *value == '/')
        return value;
    return {};
}

} // namespace

namespace paths {

fs::path homeFolder()
{
    if (fs::path home = fromEnvironment("HOME"); !home.empty())
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

fs::path xdgDataHome()
{
    if (fs::path dir = fromEnvironment("XDG_DATA_HOME"); !dir.empty())
        return dir;
    return homeFolder() / ".local" / "share";
}

fs::path xdgConfigHome()
{
    if (fs::path dir = fromEnvironment("XDG_CONFIG_HOME"); !dir.empty())
        return dir;
    return homeFolder() / ".config";
}

fs::path dataFolder()
{
    // An override is used as it stands, without "Pictapost" added.
    if (fs::path dir = fromEnvironment("PICTAPOST_DATA_DIR"); !dir.empty())
        return dir;
    return xdgDataHome() / "Pictapost";
}

fs::path configFolder()
{
    if (fs::path dir = fromEnvironment("PICTAPOST_CONFIG_DIR"); !dir.empty())
        return dir;
    return xdgConfigHome() / "Pictapost";
}

fs::path runtimeFolder()
{
    if (fs::path dir = fromEnvironment("PICTAPOST_RUNTIME_DIR"); !dir.empty())
        return dir;
    if (fs::path dir = fromEnvironment("XDG_RUNTIME_DIR"); !dir.empty())
        return dir / "pictapost";
    // The user id keeps the folders of different users apart under the shared /tmp.
    return fs::path("/tmp") / ("pictapost-" + std::to_string(::getuid()));
}

} // namespace paths
