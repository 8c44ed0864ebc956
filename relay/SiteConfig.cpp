/*
 * Reads the relay's XML site list and the icons it names into a SiteConfig, or gives the first
 * error and no configuration at all. load() parses the text and passes each site element to
 * readSite(), which checks what one site can tell by itself and fetches both icons through
 * readIcon(). What must be unique across sites is checked in load(). The digest made at the end is
 * what RelayStore::syncCatalogue() compares to see whether anything changed.
 */
#include "relay/SiteConfig.h"

#include "platform/base/Files.h"
#include "platform/base/WString.h"

#include <cctype>
#include <set>
#include <sodium.h>

namespace fs = std::filesystem;

namespace {

// Site ids become path segments of nothing, but they key settings on the handset and
// travel in URLs: keep them to a safe alphabet.
bool isSiteId(std::string_view id)
{
    if (id.empty() || id.size() > 32)
        return false;
    for (char c : id) {
        // The cast matters: isalnum() is undefined for negative values, which bytes of non-ASCII
        // text can be where char is signed.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return true;
}

Result<SiteIcon> readIcon(const fs::path& folder, const pugi::xml_node& site, const char* element)
{
    // pugixml gives an empty string for a missing element as well as a missing attribute, so the
    // one test below covers both.
    std::string file = site.child(element).attribute("file").value();
    if (file.empty())
        return Error { std::string("site ") + site.attribute("id").value() + " has no " + element };
    fs::path path = folder / file;
    // Only the last part of the path is kept as the name: "icons/a.png" is read from the subfolder
    // but known as "a.png".
    std::string name = path.filename().string();
    if (!isPlainFileName(WString::fromUtf8(name).view()))
        return Error { "icon name is not a plain file name: " + file };
    auto bytes = readFile(path);
    if (!bytes)
        return Error { bytes.error() };
    return SiteIcon { name, std::move(bytes.value()) };
}

Result<ConfiguredSite> readSite(const fs::path& folder, const pugi::xml_node& node)
{
    ConfiguredSite site;
    site.id = node.attribute("id").value();
    site.name = node.attribute("name").value();
    // Checked before the rest, so that the later messages can name the site by a valid id.
    if (!isSiteId(site.id))
        return Error { "site id must be 1-32 letters, digits, '-' or '_': \"" + site.id + "\"" };
    if (site.name.empty())
        return Error { "site " + site.id + " has no name" };
    std::string login = node.attribute("login").value();
    if (login != "browser" && login != "password")
        return Error { "site " + site.id + ": login must be \"browser\" or \"password\"" };
    site.browserLogin = login == "browser";
    auto icon = readIcon(folder, node, "icon");
    if (!icon)
        return Error { icon.error() };
    site.icon = std::move(icon.value());
    auto wide = readIcon(folder, node, "wideicon");
    if (!wide)
        return Error { wide.error() };
    site.wideIcon = std::move(wide.value());
    // A deep copy, because the parsed document is gone once load() returns. Only the first item
    // element is taken; when there is none, nothing is copied and an empty item is added below, so
    // that items always holds one.
    site.items.append_copy(node.child("item"));
    if (!site.items.child("item"))
        site.items.append_child("item");
    // A site whose item has no blog child, the empty item included, collects into albums.
    site.collectionKind = site.items.child("item").child("blog") ? "blog" : "album";
    // The element is optional, and without it the destination stays as default-made. Once present
    // it needs both attributes; whether the kind is a known one is not checked here.
    if (pugi::xml_node destination = node.child("destination")) {
        site.destination = { destination.attribute("kind").value(), destination.attribute("url").value() };
        if (site.destination.kind.empty() || site.destination.url.empty())
            return Error { "site " + site.id + ": a destination needs a kind and a url" };
    }
    for (pugi::xml_node accountNode : node.children("account")) {
        DemoAccount account { accountNode.attribute("user").value(), accountNode.attribute("password").value(), {} };
        if (account.user.empty() || account.password.empty())
            return Error { "site " + site.id + ": an account needs user and password" };
        // Other child elements are passed over without an error, and a missing title becomes an
        // empty one.
        for (pugi::xml_node child : accountNode.children()) {
            std::string kind = child.name();
            if (kind == "album" || kind == "blog")
                account.collections.push_back({ kind, child.attribute("title").value() });
        }
        site.accounts.push_back(std::move(account));
    }
    return site;
}

std::string hexDigest(std::string_view bytes)
{
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

} // namespace

Result<SiteConfig> SiteConfig::load(const fs::path& path)
{
    if (sodium_init() < 0)
        return Error { "libsodium failed to start" };
    auto text = readFile(path);
    if (!text)
        return Error { text.error() };
    pugi::xml_document document;
    // load_buffer() parses a copy of its own, which leaves the text unchanged for the digest
    // below.
    pugi::xml_parse_result parsed = document.load_buffer(text->data(), text->size());
    if (!parsed)
        return Error { path.string() + ": " + parsed.description() + " at offset " + std::to_string(parsed.offset) };
    pugi::xml_node root = document.child("relay");
    if (!root)
        return Error { path.string() + ": the root element must be \"relay\"" };

    SiteConfig config;
    // The digest starts from the raw text, so even a changed space or XML comment makes a new
    // catalogue. Icon names and bytes are added in the loop, so that replacing an image under the
    // same name counts as a change too.
    std::string everything = *text;
    std::set<std::string> ids, iconNames;
    for (pugi::xml_node node : root.children("site")) {
        // Icon paths are relative to the folder of the configuration file, not to the working
        // directory.
        auto site = readSite(path.parent_path(), node);
        if (!site)
            return Error { path.string() + ": " + site.error() };
        if (!ids.insert(site->id).second)
            return Error { path.string() + ": site " + site->id + " appears twice" };
        // The handset keeps every site's icons in one folder.
        for (const SiteIcon* icon : { &site->icon, &site->wideIcon }) {
            // One set serves both icons of all sites, so a site can't use one name for its icon
            // and wide icon either. "a/x.png" and "b/x.png" clash as well, since both are known as
            // "x.png".
            if (!iconNames.insert(icon->name).second)
                return Error { path.string() + ": icon name " + icon->name + " is used twice" };
            everything += icon->name;
            everything += icon->bytes;
        }
        // Moved only now, after the checks and the digest have read the site's id and icons.
        config.m_sites.push_back(std::move(site.value()));
    }
    if (config.m_sites.empty())
        return Error { path.string() + ": no site" };
    config.m_digest = hexDigest(everything);
    return config;
}

// Matches the id exactly and gives nullptr for an unknown one. The pointer leads into m_sites, so
// it must not outlive this configuration.
const ConfiguredSite* SiteConfig::site(std::string_view id) const
{
    for (const ConfiguredSite& site : m_sites) {
        if (site.id == id)
            return &site;
    }
    return nullptr;
}
