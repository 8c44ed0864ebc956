#pragma once

// The user's special folders, from the XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs,
// else ~/.config/user-dirs.dirs). A folder that is not configured is the home folder, as
// xdg-user-dir answers.

#include <filesystem>
#include <string_view>

enum class UserFolder { Pictures, Videos };

std::filesystem::path userFolder(UserFolder folder);

// One value of a user-dirs.dirs text ("XDG_PICTURES_DIR"), with $HOME expanded; empty when
// the text does not set it.
std::filesystem::path userDirFromConfig(std::string_view config, std::string_view key, const std::filesystem::path& home);
