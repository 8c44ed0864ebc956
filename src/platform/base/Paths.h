#pragma once

// Where the system keeps its files. Each location can be moved by an environment
// variable so that tests run in a temporary folder:
//   PICTAPOST_DATA_DIR    (else $XDG_DATA_HOME/Pictapost, else ~/.local/share/Pictapost)
//   PICTAPOST_CONFIG_DIR  (else $XDG_CONFIG_HOME/Pictapost, else ~/.config/Pictapost)
//   PICTAPOST_RUNTIME_DIR (else $XDG_RUNTIME_DIR/pictapost, else /tmp/pictapost-<uid>)
// The folders are not created here.

#include <filesystem>

namespace paths {

std::filesystem::path dataFolder();
std::filesystem::path configFolder();
std::filesystem::path runtimeFolder();
// XDG data home itself (for the MIME and .desktop registrations).
std::filesystem::path xdgDataHome();
// XDG config home itself (for the user's service units).
std::filesystem::path xdgConfigHome();
// The user's home folder ($HOME, else the password database).
std::filesystem::path homeFolder();

} // namespace paths
