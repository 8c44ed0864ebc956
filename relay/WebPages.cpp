#include "relay/WebPages.h"

#include "platform/base/Markup.h"
#include "relay/SiteConfig.h"

#include <ctime>

namespace {

constexpr const char* kStyle = R"css(
body { font-family: sans-serif; margin: 1.5em; background: #f4f4f4; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.5em; }
.files { display: flex; flex-wrap: wrap; gap: 12px; }
.file { background: #fff; border: 1px solid #ccc; border-radius: 6px; padding: 8px; width: 220px; overflow-wrap: anywhere; }
.file img, .file video { display: block; max-width: 220px; max-height: 165px; margin-bottom: 6px; }
.file dl { margin: 0; font-size: 0.85em; } .file dt { font-weight: bold; float: left; clear: left; margin-right: 4px; }
.file dd { margin: 0 0 2px 0; } .title { font-weight: bold; margin-bottom: 4px; }
form { background: #fff; border: 1px solid #ccc; padding: 1em; max-width: 20em; }
label { display: block; margin-top: 0.6em; } input[type=text], input[type=password] { width: 100%; }
.notice { color: #a00; } .handset dt { font-weight: bold; float: left; clear: left; margin-right: 4px; }
.handset dd { margin: 0 0 2px 0; } label.confirm { margin-top: 1em; }
.viewer { display: flex; gap: 1em; align-items: center; margin-bottom: 1em; }
.viewer form { border: 0; padding: 0; background: none; } .own { border-color: #c80; background: #fff8ec; }
select { width: 100%; }
)css";

// `title` is escaped here and must come in raw, while `body` is inserted as it is, so whoever
// builds it has to escape the outside text in it.
std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
           "<title>" + escapeMarkup(title) + "</title><style>" + kStyle + "</style></head><body>" + body + "</body></html>\n";
}

// An empty value gives no row at all. The label is not escaped and so has to be fixed text.
std::string field(const char* label, const std::string& value)
{
    if (value.empty())
        return {};
    return std::string("<dt>") + label + ":</dt><dd>" + escapeMarkup(value) + "</dd>";
}

// Takes seconds since 1970 and shows them in UTC whatever the server's time zone: 0 becomes
// "1970-01-01 00:00 UTC".
std::string receivedTime(int64_t seconds)
{
    std::time_t time = std::time_t(seconds);
    std::tm utc {};
    // gmtime_r fills the local struct, where gmtime would share one buffer between threads.
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return text;
}

std::string fileCard(const UploadEntry& entry, const char* collectionLabel)
{
    std::string id = std::to_string(entry.id);
    // What only the owner sees is marked as such.
    std::string html = std::string("<div class=\"file") + (entry.isPublic() ? "" : " own") + "\" id=\"file-" + id + "\">";
    if (entry.contentType.starts_with("video/"))
        html += "<video controls preload=\"metadata\" src=\"/files/" + id + "\"></video>";
    else
        html += "<a href=\"/files/" + id + "\"><img src=\"/thumbs/" + id + "\" alt=\"" + escapeMarkup(entry.title) + "\"></a>";
    html += "<div class=\"title\">" + escapeMarkup(entry.title.empty() ? "(no title)" : entry.title) + "</div><dl>";
    html += field("Tags", entry.tags);
    html += field("Note", entry.content);
    html += field(collectionLabel, entry.collectionTitle);
    html += field("Privacy", entry.privacy);
    html += field("Draft", entry.isDraft == "true" ? "yes" : "");
    html += field("File", std::to_string(entry.itemNumber) + " of " + std::to_string(entry.groupCount) + " in " + entry.groupKey);
    html += field("Received", receivedTime(entry.receivedAt));
    return html + "</dl></div>";
}

} // namespace


std::string WebPages::gallery(const SiteConfig& config, const std::vector<UploadEntry>& uploads, int64_t pageNumber, bool hasMore,
    const std::optional<Viewer>& viewer)
{
    std::string body = "<h1>Received uploads</h1><div class=\"viewer\">";
    if (viewer)
        body += "<span id=\"viewer\">Signed in as <b>" + escapeMarkup(viewer->user) + "</b> (" + escapeMarkup(viewer->siteName)
            + "): your private files and drafts are shown too.</span><form method=\"post\" action=\"/signout\">"
              "<input type=\"hidden\" name=\"form\" value=\"" + escapeMarkup(viewer->signOutToken) + "\">"
              "<button type=\"submit\" id=\"signout\">Sign out</button></form>";
    else
        body += "<a id=\"signin\" href=\"/signin\">Sign in</a> to see your private files and drafts.";
    body += "</div>";
    for (const ConfiguredSite& site : config.sites()) {
        std::string cards;
        for (const UploadEntry& entry : uploads) {
            if (entry.site == site.id)
                cards += fileCard(entry, site.collectionKind == "blog" ? "Blog" : "Album");
        }
        // A site whose files are all on other pages is left out of this one.
        if (cards.empty() && !(pageNumber == 1 && uploads.empty()))
            continue;
        body += "<section id=\"site-" + escapeMarkup(site.id) + "\"><h2>" + escapeMarkup(site.name) + "</h2>";
        body += cards.empty() ? "<p>Nothing yet.</p>" : "<div class=\"files\">" + cards + "</div>";
        body += "</section>";
    }
    std::string links;
    if (pageNumber > 1)
        links += "<a id=\"newer\" href=\"/?page=" + std::to_string(pageNumber - 1) + "\">Newer</a> ";
    if (hasMore)
        links += "<a id=\"older\" href=\"/?page=" + std::to_string(pageNumber + 1) + "\">Older</a>";
    if (!links.empty())
        body += "<p class=\"pages\">Page " + std::to_string(pageNumber) + " " + links + "</p>";
    return page("Pictapost relay", body);
}

std::string WebPages::loginPage(const std::string& siteName, const std::string& token, const RelayStore::Ticket& ticket,
    const std::string& notice, LoginFields fields)
{
    std::string body = "<h1>Log in to " + escapeMarkup(siteName) + "</h1>";
    if (!notice.empty())
        body += "<p class=\"notice\">" + escapeMarkup(notice) + "</p>";
    const std::string& number = ticket.handset.userNo;
    std::string phone = "<dl class=\"handset\">" + field("Phone", ticket.model.empty() ? "(model not given)" : ticket.model)
        + field("Number ending", number.size() > 4 ? number.substr(number.size() - 4) : number)
        + field("Asked at", receivedTime(ticket.createdAt)) + "</dl>";
    body += "<form method=\"post\" action=\"/login\">"
            "<input type=\"hidden\" name=\"ticket\" value=\"" + escapeMarkup(token) + "\">"
            "<p>This logs in the phone that asked for it:</p>" + phone +
            "<label class=\"confirm\"><input type=\"checkbox\" id=\"confirm\" name=\"confirm\" value=\"yes\" required> "
            "I asked for this login on that phone just now</label>";
    if (fields == LoginFields::IdAndPassword)
        body += "<label for=\"userId\">ID</label><input type=\"text\" id=\"userId\" name=\"userId\" autocomplete=\"username\">"
                "<label for=\"password\">Password</label>"
                "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"current-password\">"
                "<p><button type=\"submit\" id=\"login\">Log in</button></p></form>";
    else
        body += "<p><button type=\"submit\" id=\"login\">Continue to " + escapeMarkup(siteName) + "</button></p></form>";
    return page("Log in to " + siteName, body);
}

std::string WebPages::signInPage(const SiteConfig& config, const std::string& site, const std::string& formToken, const std::string& notice)
{
    std::string body = "<h1>Sign in to the gallery</h1>";
    if (!notice.empty())
        body += "<p class=\"notice\" id=\"notice\">" + escapeMarkup(notice) + "</p>";
    body += "<form method=\"post\" action=\"/signin\"><input type=\"hidden\" name=\"form\" value=\"" + escapeMarkup(formToken) + "\">"
            "<label for=\"site\">Site</label><select id=\"site\" name=\"site\">";
    for (const ConfiguredSite& offered : config.sites()) {
        if (!offered.destination.kind.empty())
            continue; // its files are kept by its destination, not here
        body += "<option value=\"" + escapeMarkup(offered.id) + "\"" + (offered.id == site ? " selected" : "") + ">"
            + escapeMarkup(offered.name) + "</option>";
    }
    body += "</select><label for=\"userId\">ID</label><input type=\"text\" id=\"userId\" name=\"userId\" autocomplete=\"username\">"
            "<label for=\"password\">Password</label>"
            "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"current-password\">"
            "<p><button type=\"submit\" id=\"signin-button\">Sign in</button></p></form><p><a href=\"/\">Back to the gallery</a></p>";
    return page("Sign in to the gallery", body);
}

// Both texts are taken raw; the title is escaped once here for the heading and once in page for
// the title element.
std::string WebPages::message(const std::string& title, const std::string& text)
{
    return page(title, "<h1>" + escapeMarkup(title) + "</h1><p>" + escapeMarkup(text) + "</p>");
}
