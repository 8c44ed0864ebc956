/*
 * Turns upload records into the text of a group file and reads such a file back into one group
 * object. Writing builds the complete text before the file is touched. Reading loads the document,
 * then takes the shared texts and one file entry from each upload element; a record for a single
 * file can later be rebuilt from the two.
 */
#include "data/UploadQueue.h"

#include "platform/base/Files.h"

#include <filesystem>
#include <utility>

namespace {

constexpr char16_t kLineEnd[] = u"\r\n";

// Character data as the file writes it: the three markup characters as entities. Control
// characters that XML cannot carry are dropped, or the whole file would no longer load.
WString escaped(const WString& value)
{
    WString out;
    for (char16_t c : value.units()) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            // Tab, line feed and carriage return are the only controls kept. Surrogates pass
            // through unit by unit, so a pair stays whole.
            if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF)
                break;
            out += c;
        }
    }
    return out;
}

WString fileNameOf(const WString& path)
{
    // "C:/a/b.jpg" gives "b.jpg"; a path without "/" is returned whole.
    size_t slash = path.rfind(u'/');
    return slash == WString::npos ? path : path.substr(slash + 1);
}

}

UploadQueue::UploadQueue() { clear(); }

WString UploadQueue::serialize(std::span<const UploadRecord> records)
{
    WString text = WString(u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>") + kLineEnd;
    text += WString(u"<uploads>") + kLineEnd;
    for (const UploadRecord& record : records) {
        text += WString(u"<upload>") + kLineEnd;
        // An empty field still gets its line, so fifteen fields and the two upload tags always
        // make the 17-line block.
        for (const UploadRecord::Field& field : UploadRecord::kFields)
            text += WString::format(u"\t<%s>%s</%s>", field.element, escaped(record.*field.member), field.element)
                + kLineEnd;
        text += WString(u"</upload>") + kLineEnd;
    }
    text += WString(u"</uploads>") + kLineEnd;
    return text;
}

bool UploadQueue::save(std::span<const UploadRecord> records, const WString& path)
{
    return writeFileAtomically(std::filesystem::path(path.toUtf8()), serialize(records).toUtf8()).ok();
}

bool UploadQueue::loadGroup(const WString& path)
{
    if (!loadDocument(path, XmlSource::File))
        return false;
    for (const XmlNode& upload : selectNodes(u"uploads/upload")) {
        texts.read(upload);
        UploadFileEntry entry;
        const std::pair<const char16_t*, UploadFileField> elements[] = { { u"photo", UploadFileField::Photo },
            { u"video", UploadFileField::Video } };
        // Video is looked at last, so it wins when both elements hold text; an empty element
        // leaves the entry as it was.
        for (const auto& [element, field] : elements) {
            WString file = nodeText(upload.selectSingleNode(element));
            if (!file.empty()) {
                entry.path = file;
                entry.field = field;
                entry.fileName = fileNameOf(file);
            }
        }
        entry.groupItemNum = nodeText(upload.selectSingleNode(u"groupItemNum"));
        entry.type = nodeText(upload.selectSingleNode(u"type"));
        // emplace keeps the first entry of a number.
        files.emplace(nodeNumber(upload.selectSingleNode(u"groupItemNum")), std::move(entry));
    }
    return true;
}

UploadRecord UploadQueue::recordOf(const UploadFileEntry& entry) const
{
    // The element that held the path decides, not the type text. The other path stays empty, so a
    // reload finds the same field again.
    bool picture = entry.field == UploadFileField::Photo;
    UploadRecord record;
    record.setFields(texts.site, texts.blogId, texts.albumId, texts.albumName, picture ? entry.path : WString(),
        picture ? WString() : entry.path, texts.title, texts.content, texts.tags, texts.groupKey, texts.groupCnt,
        entry.groupItemNum, entry.type, texts.isDraft, texts.privacy);
    return record;
}

void UploadQueue::clear()
{
    // The constructor relies on this for its starting state. The XML document held by the base
    // class is not released here.
    texts = UploadGroupTexts();
    status = u"failure";
    code = WString();
    message = WString();
    files.clear();
}
