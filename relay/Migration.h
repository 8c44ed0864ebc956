#pragma once

// Moving a relay from its own SQLite data folder onto a shared PostgreSQL database: every row
// copied in one transaction, every received file copied (and checked by its digest) into the
// folder of received files, and the key that seals the kept destination logins carried over.
// The old data folder is read, never changed; stop its relay first.

#include "platform/base/Result.h"
#include "relay/RelayOptions.h"

#include <string>

// Copies options.migrateFrom into options.databaseUrl and options.filesFolder; what was copied.
Result<std::string> migrateDataFolder(const RelayOptions& options);
