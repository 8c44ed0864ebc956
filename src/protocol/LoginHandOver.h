#pragma once

// The hand-over that ends a browser login: the relay gives the browser a document of the
// program's type, the browser opens it with a second start of the program, and that start
// sends the document's path to the waiting window (WM_COPYDATA, UTF-16 with its terminator).
// The document is outside input: only a regular file of at most 64 KiB is read, without
// blocking, and a relative path is not resolved here.

#include "platform/base/WString.h"
#include "platform/shell/CopyData.h"

#include <optional>

// Where the second start finds the waiting window (the platform's "WCE_" before the class).
inline constexpr char16_t kWaitLoginClass[] = u"WCE_Pictapost WaitLogin";

// What the waiting window shows after the hand-over: "result ok" (status "ok", any case),
// "result fail" (an answer of another status), or the path when the document could not be
// read as an answer. None for a record without text or with an empty text, and for a
// document that names another login than `ticket` (a forged or stale one): nothing changes.
std::optional<WString> readLoginHandOver(const COPYDATASTRUCT* data, const WString& ticket);
