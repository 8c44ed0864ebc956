#pragma once

// One upload group as upload.xml and the reservation files hold it. Writing is a fixed text
// layout (header, "<uploads>", a 17-line block per record, CR LF, tab indent) saved
// atomically; reading fills the group that the upload detail screen shows and that the
// history answer completes.

#include "data/FileStatus.h"
#include "data/UploadGroupTexts.h"
#include "data/UploadRecord.h"
#include "data/XmlDocument.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <map>
#include <span>

// Which element of its record held a file's path.
enum class UploadFileField { Photo, Video };

// One file of a loaded group.
struct UploadFileEntry {
    WString path; // the record's "video", else its "photo"
    UploadFileField field = UploadFileField::Photo;
    WString fileName; // the part of path after its last "/"
    WString groupItemNum;
    WString type;
    FileStatus status = UFS_BEFORE;
    // From the history answer.
    WString statusText;
    WString errorCode;
    WString errorText;
};

class UploadQueue : public XmlDocument {
public:
    UploadQueue();

    // The complete file text of the records, in order.
    static WString serialize(std::span<const UploadRecord> records);
    // Serialises as UTF-8 without a byte-order mark and replaces the file at path in one
    // step. False when the file could not be written; the old file is then untouched.
    [[nodiscard]] static bool save(std::span<const UploadRecord> records, const WString& path);

    // Reads the group file at path into this object (call clear() first for a fresh group):
    // each record overwrites the shared texts, and its file joins `files` unless an entry
    // with the same number is already there. False when the file is missing or not
    // well-formed; nothing is changed then.
    [[nodiscard]] bool loadGroup(const WString& path);
    // Empty shared texts, status "failure", no code, no message, no files.
    void clear();
    // The record that sends one file of this group again: the group's texts, the file's
    // path in the element that held it (a blog group's pictures stay pictures).
    UploadRecord recordOf(const UploadFileEntry& entry) const;

    UploadGroupTexts texts;
    // The answer envelope of the history merged into this group.
    WString status;
    WString code;
    WString message;
    // By the number value of groupItemNum (text that is no number counts as 0).
    std::map<int64_t, UploadFileEntry> files;
};
