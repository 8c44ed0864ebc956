#include "relay/WebDavDestination.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace {

constexpr const char* kPropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>\n";
constexpr int kMostNames = 1000;
// Each album is counted with a request of its own: a server listing thousands is cut short.
constexpr size_t kMostAlbums = 200;

std::string_view localName(const pugi::xml_node& node)
{
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first element below `node` with the local name, at any depth.
pugi::xml_node descendant(const pugi::xml_node& node, std::string_view name)
{
    return node.find_node([name](const pugi::xml_node& candidate) { return localName(candidate) == name; });
}

DestinationError refusal(const DestinationAnswer& answer, const std::string& what)
{
    if (answer.status == 401)
        return { DestinationProblem::WrongLogin, "The WebDAV server refused the ID or password (" + answer.statusText() + "); log in again" };
    return { DestinationProblem::Refused, "The WebDAV server refused " + what + ": " + answer.statusText() };
}

bool succeeded(const DestinationAnswer& answer)
{
    return answer.status >= 200 && answer.status < 300;
}

// A name other programs can show and every file system can hold, from the title; the group
// and position when there is no title.
std::string baseName(const PublishItem& item)
{
    std::string name;
    for (unsigned char c : item.title) {
        bool plain = c >= 0x80 || std::isalnum(c) || std::string_view(" -_.,()+&'!#@=~").find(char(c)) != std::string_view::npos;
        name += plain ? char(c) : '_';
    }
    size_t first = name.find_first_not_of(" .");
    size_t last = name.find_last_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.size() > 100) {
        size_t cut = 100;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 character
        name.resize(cut);
    }
    return name.empty() ? item.groupKey + "-" + std::to_string(item.itemNumber) : name;
}

std::string candidateName(const std::string& base, const std::string& extension, int attempt)
{
    return attempt == 0 ? base + extension : base + "-" + std::to_string(attempt + 1) + extension;
}

// Tags are separated by commas when the text has any, else by spaces.
std::vector<std::string> tagsOf(const std::string& text)
{
    const char* separators = text.find(',') != std::string::npos ? "," : " \t";
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        std::string tag = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t first = tag.find_first_not_of(" \t"), last = tag.find_last_not_of(" \t");
        if (first != std::string::npos)
            tags.push_back(tag.substr(first, last - first + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return tags;
}

// The path of an href, which may be a whole URL.
std::string hrefPath(std::string href)
{
    if (size_t scheme = href.find("://"); scheme != std::string::npos) {
        size_t slash = href.find('/', scheme + 3);
        href = slash == std::string::npos ? "/" : href.substr(slash);
    }
    return href;
}

} // namespace

std::string WebDavDestination::sidecar(const PublishItem& item)
{
    pugi::xml_document document;
    pugi::xml_node meta = document.append_child("x:xmpmeta");
    meta.append_attribute("xmlns:x") = "adobe:ns:meta/";
    pugi::xml_node rdf = meta.append_child("rdf:RDF");
    rdf.append_attribute("xmlns:rdf") = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    pugi::xml_node description = rdf.append_child("rdf:Description");
    description.append_attribute("rdf:about") = "";
    description.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
    description.append_attribute("xmlns:xmpMM") = "http://ns.adobe.com/xap/1.0/mm/";
    auto alternative = [&](const char* name, const std::string& text) {
        if (text.empty())
            return;
        pugi::xml_node item = description.append_child(name).append_child("rdf:Alt").append_child("rdf:li");
        item.append_attribute("xml:lang") = "x-default";
        item.text() = text.c_str();
    };
    alternative("dc:title", item.title);
    alternative("dc:description", item.content);
    std::vector<std::string> tags = tagsOf(item.tags);
    if (!tags.empty()) {
        pugi::xml_node bag = description.append_child("dc:subject").append_child("rdf:Bag");
        for (const std::string& tag : tags)
            bag.append_child("rdf:li").text() = tag.c_str();
    }
    description.append_child("xmpMM:DocumentID").text() = ("xmp.did:" + item.identifier).c_str();
    std::ostringstream text;
    text << "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    document.save(text, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    text << "<?xpacket end=\"w\"?>\n";
    return text.str();
}

DestinationRequest WebDavDestination::request(const DestinationLogin& login, std::string method, std::string target) const
{
    DestinationRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.user = login.user;
    request.password = login.password;
    return request;
}

DestinationResult<std::vector<WebDavDestination::Entry>> WebDavDestination::list(const DestinationLogin& login, const std::string& folderPath)
{
    DestinationRequest propfind = request(login, "PROPFIND", folderPath);
    propfind.headers = { "Depth: 1", "Content-Type: application/xml; charset=utf-8" };
    propfind.body = kPropfindBody;
    auto answer = m_http.send(propfind);
    if (!answer)
        return answer.failure();
    if (answer->status == 404)
        return DestinationError { DestinationProblem::UnknownCollection, "The WebDAV server has no folder " + folderPath };
    if (answer->status != 207)
        return refusal(*answer, "to list " + folderPath);
    pugi::xml_document document;
    pugi::xml_node root;
    if (document.load_buffer(answer->body.data(), answer->body.size()))
        root = document.document_element();
    if (!root || localName(root) != "multistatus")
        return DestinationError { DestinationProblem::BadAnswer, "The WebDAV server's listing of " + folderPath + " is not a multistatus" };
    const std::optional<std::string> self = DestinationHttp::decodeSegment(folderPath);
    std::vector<Entry> entries;
    for (pugi::xml_node response : root.children()) {
        if (localName(response) != "response")
            continue;
        std::optional<std::string> path = DestinationHttp::decodeSegment(hrefPath(descendant(response, "href").text().get()));
        if (!path || path->empty())
            continue;
        Entry entry;
        entry.folder = bool(descendant(descendant(response, "resourcetype"), "collection"));
        if (path->back() == '/')
            path->pop_back();
        if (self && (*path == *self || *path + "/" == *self))
            continue;
        entry.name = path->substr(path->rfind('/') + 1);
        entry.size = descendant(response, "getcontentlength").text().as_llong();
        if (!entry.name.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

DestinationResult<void> WebDavDestination::checkLogin(const std::string& user, const std::string& password)
{
    auto listed = list({ 0, user, password }, m_http.url().path);
    if (!listed)
        return listed.failure();
    return {};
}

DestinationResult<std::vector<DestinationCollection>> WebDavDestination::collections(const DestinationLogin& login)
{
    auto entries = list(login, m_http.url().path);
    if (!entries)
        return entries.failure();
    std::vector<DestinationCollection> albums;
    for (const Entry& entry : *entries) {
        if (!entry.folder || albums.size() == kMostAlbums)
            continue;
        auto members = list(login, m_http.url().path + DestinationHttp::encodeSegment(entry.name) + "/");
        if (!members)
            return members.failure();
        int64_t files = 0;
        for (const Entry& member : *members)
            files += !member.folder && !member.name.ends_with(".xmp");
        albums.push_back({ entry.name, entry.name, files });
    }
    return albums;
}

DestinationResult<std::string> WebDavDestination::folderOf(const std::string& collectionId) const
{
    if (collectionId.empty())
        return m_http.url().path;
    bool plain = collectionId != "." && collectionId != ".." && collectionId.find_first_of("/\\") == std::string::npos
        && std::none_of(collectionId.begin(), collectionId.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    if (!plain)
        return DestinationError { DestinationProblem::UnknownCollection, "\"" + collectionId + "\" is not a folder name" };
    return m_http.url().path + DestinationHttp::encodeSegment(collectionId) + "/";
}

DestinationResult<std::string> WebDavDestination::makeCollection(const DestinationLogin& login, const std::string& title)
{
    auto folder = folderOf(title);
    if (!folder)
        return folder.failure();
    auto answer = m_http.send(request(login, "MKCOL", *folder));
    if (!answer)
        return answer.failure();
    // 405: the folder is there already.
    if (!succeeded(*answer) && answer->status != 405)
        return refusal(*answer, "to make the folder " + title);
    return title;
}

DestinationResult<bool> WebDavDestination::claim(const DestinationLogin& login, const std::string& folder, const std::string& name,
    const PublishItem& item, bool sidecarIsOurs)
{
    const std::string sidecarTarget = folder + DestinationHttp::encodeSegment(name + ".xmp");
    if (!sidecarIsOurs) {
        DestinationRequest put = request(login, "PUT", sidecarTarget);
        put.headers = { "If-None-Match: *", "Content-Type: application/rdf+xml" };
        put.body = sidecar(item);
        auto answer = m_http.send(put);
        if (!answer)
            return answer.failure();
        if (answer->status == 412)
            return false;
        if (!succeeded(*answer))
            return refusal(*answer, "the sidecar " + name + ".xmp");
    }
    DestinationRequest put = request(login, "PUT", folder + DestinationHttp::encodeSegment(name));
    // A file of ours that did not arrive whole is written again; any other is never replaced.
    put.headers = { "Content-Type: " + item.contentType };
    if (!sidecarIsOurs)
        put.headers.push_back("If-None-Match: *");
    put.bodyFile = item.file->path();
    auto answer = m_http.send(put);
    if (answer && succeeded(*answer))
        return true;
    // The name is not ours after all, or the file was refused: the sidecar goes too.
    if (!sidecarIsOurs)
        (void)m_http.send(request(login, "DELETE", sidecarTarget)); // what is told is the file's answer
    if (!answer)
        return answer.failure();
    if (answer->status == 412)
        return false;
    return refusal(*answer, "the file " + name);
}

DestinationResult<Published> WebDavDestination::publish(const DestinationLogin& login, const PublishItem& item)
{
    auto folder = folderOf(item.collectionId);
    if (!folder)
        return folder.failure();
    auto entries = list(login, *folder);
    if (!entries)
        return entries.failure();
    std::map<std::string, const Entry*> present;
    for (const Entry& entry : *entries)
        present[entry.name] = &entry;
    const std::string base = baseName(item);
    for (int attempt = 0; attempt < kMostNames; ++attempt) {
        const std::string name = candidateName(base, item.extension, attempt);
        auto file = present.find(name);
        bool ours = false;
        if (present.contains(name + ".xmp")) {
            // Only an earlier attempt at this file can have left a sidecar of ours.
            if (!item.retried)
                continue;
            auto answer = m_http.send(request(login, "GET", *folder + DestinationHttp::encodeSegment(name + ".xmp")));
            if (!answer)
                return answer.failure();
            ours = answer->status == 200 && answer->body.find("xmp.did:" + item.identifier) != std::string::npos;
            if (!ours)
                continue;
            if (file != present.end() && file->second->size == item.file->size())
                return Published { *folder + DestinationHttp::encodeSegment(name), {}, 0 };
        } else if (file != present.end()) {
            continue;
        }
        auto claimed = claim(login, *folder, name, item, ours);
        if (!claimed)
            return claimed.failure();
        if (*claimed)
            return Published { *folder + DestinationHttp::encodeSegment(name), {}, 0 };
    }
    return DestinationError { DestinationProblem::Refused, "The WebDAV folder " + *folder + " has no free name for " + base };
}
