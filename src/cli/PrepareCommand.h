#pragma once

// Preparing picked files as the editor's rows do, for `prepare` and `send`. Needs no settings:
// `prepare` with its size given runs without the engine's other libraries loaded.

#include "cli/CommandLine.h"
#include "engine/FilePreparer.h"
#include "engine/UploadGroupBuilder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The options of `prepare` besides those every command takes.
inline const std::set<std::string> kPrepareOptions { "--size", "--out" };

// The preset of --size (0 to 5); none, with a message, when it is something else.
std::optional<uint32_t> sizePreset(const CommandLine& line);

// Prepares the files into `folder` as the editor's rows do, each as the kind `kindOf` gives,
// pictures at `longerSide`; false (with a message) on the first failure or a file of no kind.
bool prepareFiles(const std::vector<std::string>& files, const std::function<std::optional<FileKind>(const WString&)>& kindOf,
    int longerSide, const std::filesystem::path& folder, std::vector<PreparedFile>& rows, std::vector<GroupFile>& prepared);

// `prepare [--size 0-5] FILE... --out DIR` at `preset`: the copies a send would make, each
// clip checked to give a picture. Gives the exit status.
int runPrepare(const CommandLine& line, uint32_t preset);
