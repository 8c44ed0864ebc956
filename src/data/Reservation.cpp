/*
 * Turns an upload queue document into a reservation's texts and file list; the due time comes
 * separately from the file name, so read leaves it untouched.
 */
#include "data/Reservation.h"

bool Reservation::read(const WString& filePath)
{
    if (!loadDocument(filePath, XmlSource::File))
        return false;
    for (const XmlNode& upload : selectNodes(u"uploads/upload")) {
        if (texts.site.empty())
            texts.read(upload);
        ReservationFile file;
        WString filePathText = nodeText(upload.selectSingleNode(u"photo"));
        WString video = nodeText(upload.selectSingleNode(u"video"));
        if (!video.empty()) {
            filePathText = video;
            file.kind = ReservationFile::Kind::Video;
        }
        if (filePathText.empty())
            continue;
        size_t slash = filePathText.rfind(u'/');
        size_t split = slash == WString::npos ? 0 : slash + 1;
        // "a/b.jpg" splits into "a/" and "b.jpg"; without a slash the folder is empty, so folder +
        // name gives the path back either way.
        file.folder = filePathText.substr(0, split);
        file.name = filePathText.substr(split);
        files.push_back(std::move(file));
    }
    path = filePath;
    return true;
}

int64_t Reservation::timeFromFileName(const WString& fileName, int64_t now)
{
    // "3000000000.xml" is above INT32_MAX and comes back as -1294967296.
    size_t dot = fileName.rfind(u'.');
    if (dot == WString::npos || dot == 0)
        return now;
    // Names carry the low 32 bits; read back as a signed 32-bit number.
    return static_cast<int32_t>(static_cast<uint32_t>(fileName.substr(0, dot).toInt()));
}
