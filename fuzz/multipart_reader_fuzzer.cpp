// The relay's multipart reader on arbitrary bodies: the first byte chooses the size of the
// pieces the rest is fed in, and the parts read must not depend on it.

#include "relay/MultipartReader.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Read {
    std::vector<std::string> parts; // name, file name, type and content of each, joined
    bool fed = true;
    bool finished = false;
    std::string problem;
};

Read readInPieces(const std::string& body, size_t piece)
{
    Read read;
    MultipartReader* self = nullptr;
    MultipartReader reader("b", { [&](const MultipartPart& part) {
                                     if (self->contentStart() < 0 || size_t(self->contentStart()) > body.size())
                                         std::abort();
                                     read.parts.push_back(part.name + '\0' + part.fileName + '\0' + part.contentType + '\0');
                                     return true;
                                 },
                                    [&](const char* data, size_t length) {
                                        if (read.parts.empty() || length == 0)
                                            std::abort();
                                        read.parts.back().append(data, length);
                                        return true;
                                    } });
    self = &reader;
    for (size_t at = 0; at < body.size() && read.fed; at += piece)
        read.fed = reader.feed(body.data() + at, std::min(piece, body.size() - at));
    read.finished = reader.finished();
    read.problem = reader.problem();
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Read whole = readInPieces(body, body.size() + 1);
    const Read pieces = readInPieces(body, size_t(data[0] % 16) + 1);
    if (whole.parts != pieces.parts || whole.fed != pieces.fed || whole.finished != pieces.finished || whole.problem != pieces.problem)
        std::abort();
    size_t read = 0;
    for (const std::string& part : whole.parts)
        read += part.size();
    // Nothing is made up: every byte handed out (heads aside) was in the body.
    if (whole.finished && read > body.size() + 3 * whole.parts.size())
        std::abort();
    return 0;
}
