#pragma once

// The engine's upload of one file to a relay, as pictapost-send's worker sends it: an upload
// job over the relay protocol, with the same transport and the same handset identity. For
// the benchmarks that compare forwarding through the relay with sending straight to a
// destination. The engine's folders come from the environment (PICTAPOST_DATA_DIR, ...),
// which must be set before the first call.

#include <filesystem>
#include <string>

// Logs the engine's handset in to `site`; false when the relay did not take it.
bool engineLogin(int relayPort, const std::string& site, const std::string& user, const std::string& password);

// Sends `file` as the only file of the group `groupKey` to `site` and gives the time it took in
// milliseconds; a negative time when it did not arrive, with `failure` saying why.
double engineUpload(int relayPort, const std::string& site, const std::filesystem::path& file, const std::string& groupKey,
    std::string& failure);
