#pragma once

// The blog or album list of one site: the answer envelope with <albums><album id="...">
// <title/><photoCount/></album>...</albums>, element names compared without regard to case.

#include "data/XmlDocument.h"
#include "platform/base/WString.h"
#include "protocol/AnswerEnvelope.h"

#include <cstdint>
#include <vector>

struct AlbumEntry {
    WString id;
    WString title;
    int32_t photoCount = 0;
};

class AlbumListAnswer : public XmlDocument, public AnswerEnvelope {
public:
    AlbumListAnswer() = default;

    std::vector<AlbumEntry> albums;

protected:
    void parse(const XmlNode& root, int depth) override;
};

class ServiceClient;

enum class AlbumListResult { Received, Unreachable, Refused };

// Asks a connected client for the site's albums (or blogs, type "B") and reads the answer.
// Refused when it cannot be read or its status is not exactly "ok" (letter case counts):
// the editor and the command line then both say "Can't receive album list".
AlbumListResult requestAlbumList(ServiceClient& client, const WString& site, const WString& type, AlbumListAnswer& answer);
