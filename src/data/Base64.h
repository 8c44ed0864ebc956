#pragma once

// Base64 of the catalogue's icon files (RFC 4648 alphabet). White space, line breaks
// included, is skipped; the first "=" ends the data. Any other character outside the
// alphabet makes the whole text decode to nothing, so a damaged icon is never written.

#include <string>
#include <string_view>

std::string decodeBase64(std::u16string_view text);
