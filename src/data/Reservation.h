#pragma once

// A scheduled upload group: one file in the reservation folder, named by its due time
// ("<seconds since 1970, low 32 bits>.xml") and holding the group in the upload queue format.

#include "data/UploadGroupTexts.h"
#include "data/XmlDocument.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <vector>

struct ReservationFile {
    enum class Kind { Picture, Video };

    Kind kind = Kind::Picture;
    WString folder; // up to and including the last "/"
    WString name;

    WString path() const { return folder + name; }
    // "V" for a clip, "P" for a picture.
    WString typeLetter() const { return kind == Kind::Video ? u"V" : u"P"; }
};

class Reservation : public XmlDocument {
public:
    // Reads the reservation file at path: the shared texts of the first record that names a
    // site and one file per record that names one (its "video", else its "photo"). False
    // when the file is missing or not well-formed.
    [[nodiscard]] bool read(const WString& path);

    // The due time a file name gives: the text before its last "." read as a signed
    // 32-bit decimal (0 when it is no number); `now` when nothing comes before a ".".
    static int64_t timeFromFileName(const WString& fileName, int64_t now);

    int64_t time = 0; // seconds since 1970-01-01 00:00 UTC
    UploadGroupTexts texts;
    std::vector<ReservationFile> files;
    WString path;
    bool taken = false; // set when the due check takes it; never stored
    // The site's small icon for the list row; empty when the site has none.
    std::filesystem::path siteIcon;
    // List screen state.
    bool selected = false;
    bool selectMode = false;
};
