/*
 * Ties each persisted text to its element name in one table. The queue writer walks that table to
 * emit a record, so the order of the rows is the order of the lines in the file.
 */
#include "data/UploadRecord.h"

const std::array<UploadRecord::Field, 15> UploadRecord::kFields = { {
    { u"site", &UploadRecord::site },
    { u"blogId", &UploadRecord::blogId },
    { u"albumId", &UploadRecord::albumId },
    { u"albumName", &UploadRecord::albumName },
    { u"photo", &UploadRecord::photo },
    { u"video", &UploadRecord::video },
    { u"title", &UploadRecord::title },
    { u"content", &UploadRecord::content },
    { u"tags", &UploadRecord::tags },
    { u"groupKey", &UploadRecord::groupKey },
    { u"groupCnt", &UploadRecord::groupCnt },
    { u"groupItemNum", &UploadRecord::groupItemNum },
    { u"type", &UploadRecord::type },
    { u"isDraft", &UploadRecord::isDraft },
    { u"privacy", &UploadRecord::privacy },
} };

// The values initialise the record by position, so the initialiser list must follow the order in
// which the members are declared. All fifteen share one type, so the compiler would not notice two
// swapped arguments.
void UploadRecord::setFields(WString site, WString blogId, WString albumId, WString albumName, WString photo,
    WString video, WString title, WString content, WString tags, WString groupKey, WString groupCnt,
    WString groupItemNum, WString type, WString isDraft, WString privacy)
{
    *this = UploadRecord { std::move(site), std::move(blogId), std::move(albumId), std::move(albumName),
        std::move(photo), std::move(video), std::move(title), std::move(content), std::move(tags),
        std::move(groupKey), std::move(groupCnt), std::move(groupItemNum), std::move(type),
        std::move(isDraft), std::move(privacy) };
}
