#pragma once

// Outside text placed into XML or HTML, as element text or inside a quoted attribute.

#include <string>
#include <string_view>

std::string escapeMarkup(std::string_view text);
