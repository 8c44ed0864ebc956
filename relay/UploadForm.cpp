/*
 * Takes an upload's multipart body piece by piece, holding its text fields in memory and passing
 * its first file on to storage as it arrives. append() feeds the reader, which calls beginPart()
 * for a part and take() for its content; m_target carries the choice made by the first to the
 * second. finish() belongs after the last append(), since only then can a missing closing
 * delimiter be told. A false answer ends the upload, with the cause left in m_problem,
 * m_fileRefused or m_storageFailed.
 */
#include "relay/UploadForm.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr size_t kMaxFieldBytes = 64 * 1024;
constexpr size_t kMaxFields = 32;
// The text parts together, repeats counted: a handset sends each field once, a few KiB in all
// (a long note at most), before its file.
constexpr size_t kMaxTextBytes = 80 * 1024;
constexpr size_t kMaxParts = 64;
constexpr auto kFieldsTime = std::chrono::seconds(20);

struct MediaKind {
    const char* contentType;
    const char* extension;
};

// Order matters: the first match wins, so a declared image/jpeg is given ".jpg", and the ".jpeg"
// entry is reached only through a file name.
constexpr std::array kMediaKinds {
    MediaKind { "image/jpeg", ".jpg" }, MediaKind { "image/jpeg", ".jpeg" }, MediaKind { "image/png", ".png" },
    MediaKind { "image/gif", ".gif" }, MediaKind { "image/bmp", ".bmp" }, MediaKind { "video/mp4", ".mp4" },
    MediaKind { "video/3gpp", ".3gp" }, MediaKind { "video/quicktime", ".mov" }, MediaKind { "video/x-msvideo", ".avi" },
    MediaKind { "video/x-ms-wmv", ".wmv" }, MediaKind { "video/webm", ".webm" }, MediaKind { "video/mpeg", ".mpg" },
};

std::string lowered(std::string text)
{
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The declared type goes first, without its parameters; the name's extension decides only when
// that type is not in the table. "application/octet-stream" with "C:\my.pics\CLIP.MOV" gives
// video/quicktime.
const MediaKind* mediaKind(const std::string& declaredType, const std::string& fileName)
{
    std::string type = lowered(declaredType.substr(0, declaredType.find(';')));
    for (const MediaKind& kind : kMediaKinds) {
        if (type == kind.contentType)
            return &kind;
    }
    // The handset sends its full path, with either separator.
    size_t slash = fileName.find_last_of("/\\");
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    size_t dot = base.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : lowered(base.substr(dot));
    for (const MediaKind& kind : kMediaKinds) {
        if (extension == kind.extension)
            return &kind;
    }
    return nullptr;
}

} // namespace

// The reader's callbacks hold `this`, so the form must stay at the address it was constructed at.
UploadForm::UploadForm(ReceivedFiles& files, const std::string& boundary, int64_t bodyLength,
    std::function<bool(const UploadForm&)> mayStoreFile)
    : m_files(files)
    , m_mayStoreFile(std::move(mayStoreFile))
    , m_bodyLength(bodyLength)
    , m_reader(boundary,
          { [this](const MultipartPart& part) { return beginPart(part); }, [this](const char* data, size_t length) { return take(data, length); } })
{
}

bool UploadForm::append(const char* data, size_t length)
{
    if (m_reader.feed(data, length))
        return true;
    // The reader also stops when a callback answers false; its own problem is then empty and the
    // callback has noted the cause.
    if (!m_reader.problem().empty())
        refuse("Malformed multipart body: " + m_reader.problem());
    return false;
}

bool UploadForm::refuse(std::string problem)
{
    // The first problem is kept, as later ones may only follow from it.
    if (m_problem.empty())
        m_problem = std::move(problem);
    return false;
}

bool UploadForm::beginPart(const MultipartPart& part)
{
    if (++m_parts > kMaxParts)
        return refuse("too many parts");
    if (!m_file && std::chrono::steady_clock::now() > m_started + kFieldsTime)
        return refuse("the fields before the file came too slowly");
    m_current = part.name;
    bool isFile = part.name == "photo" || part.name == "video" || !part.fileName.empty();
    if (!isFile) {
        // A repeated name adds no entry, so it passes even at the limit; its new value replaces
        // the old one.
        if (m_fields.size() >= kMaxFields && !m_fields.count(part.name))
            return refuse("too many fields");
        m_fields[part.name].clear();
        m_target = Target::Field;
        return true;
    }
    // Only the first file of a request is an upload; the handset never sends two.
    if (m_file) {
        m_target = Target::Ignored;
        return true;
    }
    // The callback sees only the fields that came before the file. A refusal here sets no problem
    // text, just the flag.
    if (!m_mayStoreFile(*this)) {
        m_fileRefused = true;
        return false;
    }
    auto incoming = m_files.begin();
    if (!incoming) {
        m_storageFailed = true;
        return refuse("cannot store the file: " + incoming.error());
    }
    m_file.emplace(std::move(incoming.value()));
    m_fileType = part.contentType;
    m_fileName = part.fileName;
    // Assumes the file is the last part: a body of 1000 bytes with content from 200 and a closing
    // of 40 gives 760. A negative body length leaves the size unset.
    if (m_bodyLength >= 0)
        m_expectedFileSize = std::max<int64_t>(-1, m_bodyLength - m_reader.contentStart() - int64_t(m_reader.closingLength()));
    m_target = Target::File;
    return true;
}

bool UploadForm::take(const char* data, size_t length)
{
    switch (m_target) {
    case Target::Field: {
        std::string& value = m_fields[m_current];
        if (value.size() + length > kMaxFieldBytes)
            return refuse("the field " + m_current + " is too long");
        m_textBytes += length;
        if (m_textBytes > kMaxTextBytes)
            return refuse("the fields are too long together");
        // Checked here too, or one field trickling in would escape the limit until the next part.
        if (!m_file && std::chrono::steady_clock::now() > m_started + kFieldsTime)
            return refuse("the fields before the file came too slowly");
        value.append(data, length);
        return true;
    }
    case Target::File:
        if (m_file->write(data, length))
            return true;
        m_storageFailed = true;
        return refuse("cannot write the received file");
    case Target::Ignored:
        return true;
    }
    return true;
}

bool UploadForm::finish()
{
    if (m_file && !m_file->finish()) {
        m_storageFailed = true;
        return refuse("cannot write the received file");
    }
    return m_reader.finished() || refuse("Malformed multipart body: it ends before its closing delimiter");
}

std::string UploadForm::field(const std::string& name) const
{
    auto found = m_fields.find(name);
    return found == m_fields.end() ? std::string() : found->second;
}

std::string UploadForm::contentType() const
{
    const MediaKind* kind = mediaKind(m_fileType, m_fileName);
    return kind ? kind->contentType : "application/octet-stream";
}

std::string UploadForm::extension() const
{
    const MediaKind* kind = mediaKind(m_fileType, m_fileName);
    return kind ? kind->extension : ".bin";
}
