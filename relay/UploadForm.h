#pragma once

// The parts of one multipart upload as they stream in: text fields are collected (with
// limits on each, on all of them together, repeats counted, and on the time the fields before
// the file may take), the first file part goes straight to an incoming file, never into
// memory, once the fields before it are found good enough to store it. A handset sends its
// file last, so the body's declared length tells the file's size before it arrives.

#include "relay/MultipartReader.h"
#include "relay/ReceivedFiles.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

class UploadForm {
public:
    // `mayStoreFile` sees the fields read so far when the file part begins; when it says
    // no, reading stops there and nothing is written. `bodyLength` is the body's declared
    // length, -1 when it declares none.
    UploadForm(ReceivedFiles& files, const std::string& boundary, int64_t bodyLength, std::function<bool(const UploadForm&)> mayStoreFile);
    UploadForm(const UploadForm&) = delete;
    UploadForm& operator=(const UploadForm&) = delete;

    // The body's bytes as they arrive; false once reading stops.
    bool append(const char* data, size_t length);
    // Once the body has ended: the received file is whole on disk, and the body was whole.
    bool finish();
    // The size the file will have when the body ends as a handset writes it; -1 when the
    // body declares no length.
    int64_t expectedFileSize() const { return m_expectedFileSize; }

    // Empty when every part was taken; else what was wrong.
    const std::string& problem() const { return m_problem; }
    // Whether the problem was the relay's own: the file could not be stored (a full disk).
    bool storageFailed() const { return m_storageFailed; }
    std::string field(const std::string& name) const;
    bool hasFile() const { return m_file.has_value(); }
    bool fileRefused() const { return m_fileRefused; }
    IncomingFile& file() { return *m_file; }
    // The name the handset gave its file (its full path there).
    const std::string& fileName() const { return m_fileName; }
    // The kind of the received file, from its declared type or else its name's extension;
    // unknown kinds are stored as plain bytes.
    std::string contentType() const;
    std::string extension() const;

private:
    bool beginPart(const MultipartPart& part);
    bool take(const char* data, size_t length);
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
    int64_t m_bodyLength;
    int64_t m_expectedFileSize = -1;
    MultipartReader m_reader;
};
