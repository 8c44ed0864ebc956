/*
 * Fills a group's shared texts by walking a table that pairs element names with member pointers.
 * Each read assigns all eleven, so an element missing from this record clears what an earlier one
 * left.
 */
#include "data/UploadGroupTexts.h"

#include "data/XmlDocument.h"

#include <array>
#include <utility>

void UploadGroupTexts::read(const XmlNode& upload)
{
    // A new shared text needs a row here besides its member, or it is never read back.
    static const std::array<std::pair<std::u16string_view, WString UploadGroupTexts::*>, 11> kElements = { {
        { u"site", &UploadGroupTexts::site },
        { u"blogId", &UploadGroupTexts::blogId },
        { u"albumId", &UploadGroupTexts::albumId },
        { u"albumName", &UploadGroupTexts::albumName },
        { u"title", &UploadGroupTexts::title },
        { u"content", &UploadGroupTexts::content },
        { u"tags", &UploadGroupTexts::tags },
        { u"groupKey", &UploadGroupTexts::groupKey },
        { u"groupCnt", &UploadGroupTexts::groupCnt },
        { u"isDraft", &UploadGroupTexts::isDraft },
        { u"privacy", &UploadGroupTexts::privacy },
    } };
    for (const auto& [element, member] : kElements)
        this->*member = XmlDocument::nodeText(upload.selectSingleNode(element));
}
