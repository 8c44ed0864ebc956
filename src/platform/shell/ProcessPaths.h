#pragma once

// Where a process finds itself and the places it shares with the user's other processes.

#include "platform/base/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

// The full path of the running executable.
std::filesystem::path runningExecutable();

// Whether `file` (an executable) lies in the build folder this program was made in: tests,
// scripts and developers run the programs there; otherwise a package installed them.
bool liesInBuildFolder(const std::filesystem::path& file);

// The installation's folders of a program's own files.
enum class InstalledFolder {
    PrivateLibraries, // the media and commands libraries: <libdir>/pictapost
    RelaySample,      // the relay's sample catalogue and its icons: <datadir>/pictapost/relay-sample
};

// Where the running program finds one of its own files: `builtPath` when it runs from its
// build folder, else the file of that name in `folder` of the installation, found from the
// executable's own folder, so an installation anywhere (a package unpacked into another root
// too) needs neither a run path nor an environment variable.
std::filesystem::path ownFilePath(const std::filesystem::path& builtPath, InstalledFolder folder);

// paths::runtimeFolder(), created with mode 0700 when missing; an error when it is not a
// folder owned by this user (another user could otherwise plant sockets or locks in it).
Result<std::filesystem::path> privateRuntimeFolder();

// A file name for `key` (a class name, an executable path): the start of its last path
// component, then a hash of the whole key, so that any key gives a short, plain and
// distinct name.
std::string runtimeFileName(std::string_view kind, std::string_view key, std::string_view extension);
