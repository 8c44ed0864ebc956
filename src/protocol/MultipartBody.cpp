/*
 * Turns one list of request fields into a URL query, a url-encoded form body or a multipart
 * upload. The first two share one encoder and leave file fields out. The upload formats its text
 * parts up front, opens the first file field and hands the descriptor to a StreamedBody, which
 * then serves head, file and tail through repeated read() calls, one running offset deciding which
 * piece comes next.
 */
#include "protocol/MultipartBody.h"

#include "platform/base/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The boundary itself begins and ends with two dashes, so on the wire a part opens with four
// dashes and the closing line also ends with four.
constexpr std::u16string_view kTextPart = u"--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n";
constexpr std::u16string_view kFilePartHeader = u"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\nContent-Type: %s\r\n\r\n";
constexpr std::u16string_view kFilePartEnd = u"\r\n";
constexpr std::u16string_view kClosingLine = u"--%s--\r\n";
constexpr std::u16string_view kDefaultContentType = u"application/octet-stream";

// application/x-www-form-urlencoded over the UTF-8 bytes.
void appendEncoded(std::string& out, const WString& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Works on bytes, and unsigned keeps both table indices within 0 to 15: "é" is C3 A9 in UTF-8
    // and becomes "%C3%A9".
    for (unsigned char c : text.toUtf8()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '*') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

std::string encodedPairs(const std::vector<FormField>& fields)
{
    std::string out;
    for (const FormField& field : fields) {
        if (field.isFile)
            continue;
        // A written pair leaves at least its "=", so an empty string means no pair came before,
        // even when file fields were skipped.
        if (!out.empty())
            out += '&';
        appendEncoded(out, field.name);
        out += '=';
        appendEncoded(out, field.value);
    }
    return out;
}

std::string lowerAscii(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Extension (lower case, without the dot) to content type.
const std::map<std::string, std::string>& mimeTable()
{
    // Filled once, on first use. If the file cannot be read the table stays empty and lookups fall
    // back to the default type.
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> entries;
        std::ifstream file("/etc/mime.types");
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            std::string type;
            std::string extension;
            words >> type;
            // emplace keeps the first type listed for an extension; a type without extensions adds
            // nothing.
            while (words >> extension)
                entries.emplace(lowerAscii(extension), type);
        }
        return entries;
    }();
    return table;
}

} // namespace

StreamedBody::StreamedBody(std::string head, int fileDescriptor, uint64_t fileSize, std::string tail)
    : m_head(std::move(head))
    , m_file(fileDescriptor)
    , m_fileSize(fileSize)
    , m_tail(std::move(tail))
{
}

StreamedBody::~StreamedBody()
{
    if (m_file >= 0)
        ::close(m_file);
}

// The source is left with -1, so only one of the two destructors closes the descriptor.
StreamedBody::StreamedBody(StreamedBody&& other) noexcept
    : m_head(std::move(other.m_head))
    , m_file(std::exchange(other.m_file, -1))
    , m_fileSize(other.m_fileSize)
    , m_tail(std::move(other.m_tail))
    , m_offset(other.m_offset)
{
}

size_t StreamedBody::read(char* buffer, size_t capacity)
{
    // Needs `at` below piece.size(), which both callers check first; the unsigned subtraction
    // would wrap otherwise.
    auto fromText = [&](const std::string& piece, uint64_t at) {
        size_t count = std::min<uint64_t>(capacity, piece.size() - at);
        std::memcpy(buffer, piece.data() + at, count);
        m_offset += count;
        return count;
    };
    if (m_offset < m_head.size())
        return fromText(m_head, m_offset);
    // With a head of 200 bytes and a file of 1000, offset 1200 gives inFile 1000, which passes the
    // file branch, and inTail 0, the first byte of the tail.
    uint64_t inFile = m_offset - m_head.size();
    if (inFile < m_fileSize) {
        // Bounded by the size announced at the start, so a file that grew meanwhile is still sent
        // at its old length.
        size_t wanted = std::min<uint64_t>(capacity, m_fileSize - inFile);
        ssize_t got;
        do
            got = ::pread(m_file, buffer, wanted, off_t(inFile));
        while (got < 0 && errno == EINTR);
        // m_offset stays where it was, so finished() remains false and a broken transfer can be
        // told from a complete one.
        if (got <= 0)
            return 0;
        m_offset += uint64_t(got);
        return size_t(got);
    }
    uint64_t inTail = inFile - m_fileSize;
    if (inTail < m_tail.size())
        return fromText(m_tail, inTail);
    return 0;
}

void MultipartBody::add(const WString& name, const WString& value, bool isFile)
{
    m_fields.push_back({ name, value, isFile });
}

WString MultipartBody::queryString(const WString& prefix) const
{
    if (m_fields.empty())
        return prefix;
    return prefix + u"?" + WString::fromAscii(encodedPairs(m_fields));
}

std::string MultipartBody::formBody() const
{
    return encodedPairs(m_fields);
}

Result<StreamedBody> MultipartBody::streamedBody() const
{
    std::string head;
    for (const FormField& field : m_fields) {
        if (!field.isFile)
            head += WString::format(kTextPart, kBoundary, field.name, field.value).toUtf8();
    }
    // Only the first file field is sent; the loop above has put the text parts before it, whatever
    // the order of the add() calls.
    auto file = std::find_if(m_fields.begin(), m_fields.end(), [](const FormField& field) { return field.isFile; });
    if (file == m_fields.end())
        return Error { "the upload has no file" };
    head += WString::format(kFilePartHeader, kBoundary, file->name, file->value, contentTypeFor(file->value)).toUtf8();

    std::string path = file->value.toUtf8();
    Result<OpenedFile> opened = openRegularFile(path);
    if (!opened)
        return Error { opened.error() };
    ::posix_fadvise(opened->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::string tail = WString(kFilePartEnd).toUtf8() + WString::format(kClosingLine, kBoundary).toUtf8();
    const uint64_t size = opened->size;
    // release() passes the descriptor to the body, whose destructor closes it.
    return StreamedBody(std::move(head), opened->fd.release(), size, std::move(tail));
}

WString MultipartBody::contentTypeFor(const WString& path)
{
    // Only the last dot counts: "a.tar.GZ" is looked up as "gz".
    size_t dot = path.rfind(u'.');
    if (dot == WString::npos)
        return WString(kDefaultContentType);
    // A dot only in a folder name leaves a "/" in the extension, which has no entry.
    std::string extension = lowerAscii(path.substr(dot + 1).toUtf8());
    const auto& table = mimeTable();
    auto entry = table.find(extension);
    return entry == table.end() ? WString(kDefaultContentType) : WString::fromUtf8(entry->second);
}
