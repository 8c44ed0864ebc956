// Reads arbitrary bytes as upload.xml and as a reservation file. Whatever loads is written
// back with the serialiser and read again: the texts must survive, apart from what XML
// itself normalises (line ends become LF, text of only white space is not kept).

#include "FuzzInputFile.h"
#include "data/Reservation.h"
#include "data/UploadQueue.h"

#include <cstdlib>
#include <vector>

namespace {

WString normalised(const WString& text)
{
    WString out;
    bool onlySpace = true;
    for (size_t i = 0; i < text.length(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' && i + 1 < text.length() && text[i + 1] == u'\n')
            continue;
        if (c == u'\r')
            c = u'\n';
        onlySpace = onlySpace && (c == u' ' || c == u'\t' || c == u'\n');
        out += c;
    }
    return onlySpace ? WString() : out;
}

UploadGroupTexts normalised(const UploadGroupTexts& t)
{
    return { normalised(t.site), normalised(t.blogId), normalised(t.albumId), normalised(t.albumName),
        normalised(t.title), normalised(t.content), normalised(t.tags), normalised(t.groupKey),
        normalised(t.groupCnt), normalised(t.isDraft), normalised(t.privacy) };
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WString path = writeFuzzInput(data, size);
    Reservation reservation;
    bool reservationRead = reservation.read(path);
    UploadQueue group;
    if (group.loadGroup(path) != reservationRead)
        std::abort(); // both read the same format with the same parser
    if (!reservationRead)
        return 0;

    std::vector<UploadRecord> records;
    for (const auto& [number, entry] : group.files) {
        UploadRecord record;
        const UploadGroupTexts& t = group.texts;
        record.setFields(t.site, t.blogId, t.albumId, t.albumName, entry.type == u"V" ? WString() : entry.path,
            entry.type == u"V" ? entry.path : WString(), t.title, t.content, t.tags, t.groupKey, t.groupCnt,
            entry.groupItemNum, entry.type, t.isDraft, t.privacy);
        records.push_back(std::move(record));
    }
    if (!UploadQueue::save(records, path))
        std::abort();
    UploadQueue reread;
    if (!reread.loadGroup(path))
        std::abort(); // the serialiser wrote something its own reader refuses
    if (!records.empty() && !(reread.texts == normalised(group.texts)))
        std::abort();
    if (reread.files.size() != group.files.size())
        std::abort();
    for (const auto& [number, entry] : group.files) {
        auto found = reread.files.find(number);
        if (found == reread.files.end() || found->second.path != normalised(entry.path)
            || found->second.type != normalised(entry.type))
            std::abort();
    }
    return 0;
}
