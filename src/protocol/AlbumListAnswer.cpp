/*
 * Asks the service for a site's albums and turns the XML answer into plain fields.
 * requestAlbumList sends the request through the client, has the answer object parse the text, and
 * reduces the outcome to one of three results.
 */
#include "protocol/AlbumListAnswer.h"

#include "protocol/ServiceClient.h"

void AlbumListAnswer::parse(const XmlNode& root, int)
{
    // Clearing first keeps an answer object that is used twice from mixing two lists; "failure"
    // stands when the root is not a response element.
    status = u"failure";
    code = {};
    message = {};
    albums.clear();
    if (nodeName(root).equalsNoCase(u"response"))
        status = attributeValue(root, u"status");
    for (const XmlNode& child : root.childNodes()) {
        WString name = nodeName(child);
        if (name.equalsNoCase(u"error")) {
            code = attributeValue(child, u"code");
            message = nodeText(child);
        } else if (name.equalsNoCase(u"albums")) {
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
    }
    // Set for an error answer too: 1 means the text was read, so requestAlbumList checks the
    // status as well.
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
