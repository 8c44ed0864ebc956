#pragma once

// Merges the server's upload history into a group read from the upload queue file: each
// <action> names one file of the group by groupItemNum and says whether it arrived.

#include "platform/base/WString.h"

class UploadQueue;

// False when the answer is not XML or has no "response" element; no entry changes then.
// An action for another site (compared exactly) or another group (compared ignoring case),
// or for a number the group does not hold, is skipped.
bool readHistory(UploadQueue& group, const WString& answer);
