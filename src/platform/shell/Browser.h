#pragma once

// Opens an address in the user's web browser.
//
// Only "http://" and "https://" addresses are opened: anything else (a file, a script
// scheme, an option-looking text) is refused, because the address may come from the
// network. The opener is "xdg-open", or the program named by $PICTAPOST_BROWSER (tests
// point it at a recorder); it is started with posix_spawnp, never through a shell, with the
// address as its one argument, and is not waited for.

#include "platform/base/Result.h"

#include <string_view>

bool isWebAddress(std::string_view address);

[[nodiscard]] Status openInBrowser(std::string_view address);
