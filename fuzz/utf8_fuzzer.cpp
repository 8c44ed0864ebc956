// The UTF-8 decoder on arbitrary bytes, and the encoder on arbitrary UTF-16 units.

#include "platform/base/WString.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WString decoded = WString::fromUtf8(bytes);
    std::string encoded = decoded.toUtf8();
    // What the decoder gives is well-formed: it encodes and decodes to itself.
    if (WString::fromUtf8(encoded) != decoded || WString::fromUtf8(encoded).toUtf8() != encoded)
        std::abort();
    // Input that decodes without a replacement character was valid and encodes back unchanged.
    if (decoded.find(u'\uFFFD') == WString::npos && encoded != bytes)
        std::abort();

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    WString wide(units);
    bool loneSurrogate = false;
    for (size_t i = 0; i < units.size(); ++i) {
        bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF, low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (high || low)
            loneSurrogate = true;
    }
    if (!loneSurrogate && WString::fromUtf8(wide.toUtf8()) != wide)
        std::abort(); // valid UTF-16 round-trips through UTF-8
    return 0;
}
