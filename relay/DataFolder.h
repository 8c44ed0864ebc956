#pragma once

// The relay's data folder. Its database holds what a handset needs to be impersonated and
// its files are the users' own, so the folder and what the relay writes into it are for the
// relay's user alone.

#include "platform/base/Result.h"

#include <filesystem>

// Creates the folder with mode 0700 and has this process create its files 0600 (umask 077);
// refuses a folder that belongs to another user or that others may write (they could swap
// the database or the received files). The database and the file folders an earlier relay
// left readable are closed to others.
Status prepareDataFolder(const std::filesystem::path& folder);
