#include "protocol/AlbumListAnswer.h"

#include "protocol/ServiceClient.h"

void AlbumListAnswer::parse(const XmlNode& root, int)
{
    read(root);
    albums.clear();
    for (const XmlNode& child : root.childNodes()) {
        if (!nodeName(child).equalsNoCase(u"albums"))
            continue;
        for (const XmlNode& album : child.childNodes()) {
            if (!nodeName(album).equalsNoCase(u"album"))
                continue;
            AlbumEntry entry;
            entry.id = attributeValue(album, u"id");
            entry.title = nodeText(album.selectSingleNode(u"title"));
            entry.photoCount = int32_t(nodeNumber(album.selectSingleNode(u"photoCount")));
            albums.push_back(std::move(entry));
        }
    }
    m_result = 1;
}

AlbumListResult requestAlbumList(ServiceClient& client, const WString& site, const WString& type, AlbumListAnswer& answer)
{
    if (client.albumList(site, type) != HTTPERROR_NONE)
        return AlbumListResult::Unreachable;
    if (answer.parseSource(client.answer(), XmlSource::Text) != 1 || answer.status != u"ok")
        return AlbumListResult::Refused;
    return AlbumListResult::Received;
}
