#pragma once

// The parameters of one request and their three wire forms: the query of a GET, the
// url-encoded body of a form POST, and the multipart body of an upload, which carries the
// text fields first and then one file. The file is read piece by piece while it is sent,
// never held in memory.

#include "platform/base/Result.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <string>
#include <vector>

struct FormField {
    WString name;
    WString value; // for a file field, the full path of the file
    bool isFile = false;
};

// The multipart body in its three pieces: head (text parts and the file part's header),
// the file, tail (end of the file part and closing line). Owns the open file.
class StreamedBody {
public:
    StreamedBody(std::string head, int fileDescriptor, uint64_t fileSize, std::string tail);
    ~StreamedBody();
    StreamedBody(StreamedBody&& other) noexcept;
    StreamedBody& operator=(StreamedBody&&) = delete;
    StreamedBody(const StreamedBody&) = delete;

    uint64_t size() const { return m_head.size() + m_fileSize + m_tail.size(); }
    const std::string& head() const { return m_head; }
    const std::string& tail() const { return m_tail; }

    // The next bytes in order, at most `capacity`, never across two pieces. 0 at the end;
    // also 0 when the file can no longer be read as long as it was (it shrank meanwhile),
    // which must end the transfer since the total was already announced.
    size_t read(char* buffer, size_t capacity);
    bool finished() const { return m_offset == size(); }

private:
    std::string m_head;
    int m_file = -1;
    uint64_t m_fileSize = 0;
    std::string m_tail;
    uint64_t m_offset = 0;
};

class MultipartBody {
public:
    static constexpr const char16_t* kBoundary = u"--MULTIPART-FORM-DATA-BOUNDARY--";

    void add(const WString& name, const WString& value, bool isFile);
    void clear() { m_fields.clear(); }
    const std::vector<FormField>& fields() const { return m_fields; }

    // prefix, then "?" when there is any field, then the text fields url-encoded and
    // joined with "&".
    WString queryString(const WString& prefix) const;
    std::string formBody() const;
    // Fails when there is no file field or the first one cannot be opened as a file.
    Result<StreamedBody> streamedBody() const;

    // From the system's MIME database (/etc/mime.types), the extension compared without
    // regard to case; "application/octet-stream" when it has no entry.
    static WString contentTypeFor(const WString& path);

private:
    std::vector<FormField> m_fields;
};
