#pragma once

// Group keys: 14 digits of local date and time, the form the relay and the history rely on.
// A data folder never issues a key that upload.xml, a reservation file or a group folder of
// prepared copies still uses, nor the last one it issued (kept in "last-group-key"): a group
// whose key would repeat one takes the next free second. Two groups made in one second,
// by one process or by two, so never share a key.

#include "platform/base/Result.h"
#include "platform/base/WString.h"

#include <filesystem>

// The key for a group made at `nowKey` (UploadGroupBuilder::groupKeyNow()) in the data folder
// at `dataFolder`, recorded as the last one issued. Call with the folder's lock held. An error
// when the key could not be recorded; no key is issued then.
Result<WString> issueGroupKey(const std::filesystem::path& dataFolder, const WString& nowKey);

// The key one second after `key`, counted on the calendar (23:59:59 is followed by 00:00:00
// of the next day); empty when `key` is not 14 digits.
WString nextGroupKey(const WString& key);
