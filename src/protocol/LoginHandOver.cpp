#include "protocol/LoginHandOver.h"

#include "platform/base/Files.h"
#include "protocol/ServiceClient.h"
#include "protocol/StatusAnswer.h"

namespace {

constexpr uint64_t kMaxDocumentBytes = 64 * 1024;

} // namespace

std::optional<WString> readLoginHandOver(const COPYDATASTRUCT* data, const WString& ticket)
{
    if (!data || !data->lpData)
        return std::nullopt;
    // Whole UTF-16 units only (an odd count drops the last byte), up to the terminator if any.
    WString path(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(char16_t));
    path = WString(path.c_str());
    if (path.empty())
        return std::nullopt;
    const std::filesystem::path file = toPath(path);
    if (!file.is_absolute())
        return path;
    Result<std::string> bytes = readFile(file, kMaxDocumentBytes);
    if (!bytes)
        return path;
    const WString answer = ServiceClient::decodeAnswer(*bytes);
    StatusAnswer reader;
    if (answer.empty() || reader.parseSource(answer, XmlSource::Text) != 1)
        return path;
    // Anyone can write a document and open it; only the relay knows the ticket it opened.
    if (ticket.empty() || reader.ticket != ticket)
        return std::nullopt;
    return WString(reader.status.equalsNoCase(u"ok") ? u"result ok" : u"result fail");
}
