#pragma once

// The parts of one multipart upload as they stream in: text fields are collected (with
// limits on each, on all of them together, repeats counted, and on the time the fields before
// the file may take), the first file part goes straight to an incoming file, never into
// memory, once the fields before it are found good enough to store it.

#include "relay/ReceivedFiles.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace httplib {
struct MultipartFormData;
}

class UploadForm {
public:
    // `mayStoreFile` sees the fields read so far when the file part begins; when it says
    // no, reading stops there and nothing is written.
    UploadForm(ReceivedFiles& files, std::function<bool(const UploadForm&)> mayStoreFile)
        : m_files(files), m_mayStoreFile(std::move(mayStoreFile))
    {
    }

    bool beginPart(const httplib::MultipartFormData& part);
    bool append(const char* data, size_t length);

    // Empty when every part was taken; else what was wrong.
    const std::string& problem() const { return m_problem; }
    // Whether the problem was the relay's own: the file could not be stored (a full disk).
    bool storageFailed() const { return m_storageFailed; }
    std::string field(const std::string& name) const;
    bool hasFile() const { return m_file.has_value(); }
    bool fileRefused() const { return m_fileRefused; }
    IncomingFile& file() { return *m_file; }
    // The kind of the received file, from its declared type or else its name's extension;
    // unknown kinds are stored as plain bytes.
    std::string contentType() const;
    std::string extension() const;

private:
    bool refuse(std::string problem);

    ReceivedFiles& m_files;
    std::function<bool(const UploadForm&)> m_mayStoreFile;
    bool m_fileRefused = false;
    std::map<std::string, std::string> m_fields;
    std::optional<IncomingFile> m_file;
    std::string m_fileType;
    std::string m_fileName;
    enum class Target { Field, File, Ignored } m_target = Target::Ignored;
    std::string m_current;
    std::string m_problem;
    bool m_storageFailed = false;
    size_t m_parts = 0;
    size_t m_textBytes = 0;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};
