#include "relay/WordPressDestination.h"

#include "relay/Decimal.h"
#include "relay/WordPressApi.h"

#include "platform/base/Markup.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <optional>

using nlohmann::json;

namespace {

constexpr int kPageSize = 100;

DestinationError failure(DestinationProblem problem, std::string message) { return { problem, std::move(message) }; }

// WordPress gives term names with HTML entities.
std::string unescapeMarkup(std::string text)
{
    for (auto [entity, plain] : { std::pair { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&#039;", "'" }, { "&amp;", "&" } }) {
        for (size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += std::char_traits<char>::length(plain))
            text.replace(at, std::char_traits<char>::length(entity), plain);
    }
    return text;
}

// A slug that names the same thing on every attempt and nothing else: a digest of `what`.
std::string slugOf(const std::string& what)
{
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(what.data()), what.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string("pictapost-") + hex;
}

// Tags are split at commas when there are any, otherwise at blanks.
std::vector<std::string> tagNames(const std::string& text)
{
    const bool commas = text.find(',') != std::string::npos;
    std::vector<std::string> names;
    std::string name;
    auto finish = [&] {
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        name.clear();
    };
    for (char c : text) {
        if (commas ? c == ',' : std::isspace(static_cast<unsigned char>(c)) != 0)
            finish();
        else if (!name.empty() || !std::isspace(static_cast<unsigned char>(c)))
            name += c;
    }
    finish();
    return names;
}

std::string postStatus(const PublishItem& item)
{
    // WordPress has no private draft: a draft stays a draft.
    if (item.isDraft == "true")
        return "draft";
    return item.privacy == "Private" ? "private" : "publish";
}

// The note as the post's opening paragraph.
std::string noteBlock(const std::string& note)
{
    if (note.empty())
        return {};
    std::string html = escapeMarkup(note);
    for (size_t at = 0; (at = html.find('\n', at)) != std::string::npos; at += 5)
        html.replace(at, 1, "<br>");
    return "<!-- wp:paragraph -->\n<p>" + html + "</p>\n<!-- /wp:paragraph -->\n";
}

bool isVideo(const PublishItem& item) { return item.contentType.rfind("video/", 0) == 0; }

// The opening comment names the media item: what tells that a file is already in the post.
std::string mediaMark(const PublishItem& item, int64_t media)
{
    return std::string("<!-- wp:") + (isVideo(item) ? "video" : "image") + " {\"id\":" + std::to_string(media) + "} -->";
}

std::string mediaBlock(const PublishItem& item, int64_t media, const std::string& source)
{
    const std::string src = escapeMarkup(source);
    if (isVideo(item))
        return mediaMark(item, media) + "\n<figure class=\"wp-block-video\"><video controls src=\"" + src
            + "\"></video></figure>\n<!-- /wp:video -->\n";
    return mediaMark(item, media) + "\n<figure class=\"wp-block-image\"><img src=\"" + src + "\" alt=\"\" class=\"wp-image-"
        + std::to_string(media) + "\"/></figure>\n<!-- /wp:image -->\n";
}

// What is kept between attempts, as JSON in the relay's store.
json remembered(const Remembered* memo)
{
    if (!memo || memo->value.empty())
        return json::object();
    json value = json::parse(memo->value, nullptr, false);
    return value.is_object() ? value : json::object();
}

DestinationResult<void> keep(Remembered* memo, const json& value)
{
    if (!memo)
        return {};
    if (Status kept = memo->keep(value.dump()); !kept)
        return failure(DestinationProblem::Failed, "The relay could not note what the blog holds: " + kept.error());
    return {};
}

// The first item of a list answer whose slug is `slug`: 0 when there is none.
int64_t idWithSlug(const json& list, const std::string& slug)
{
    if (list.is_array())
        for (const json& entry : list)
            if (entry.is_object() && WordPressApi::text(entry, "slug") == slug)
                return WordPressApi::number(entry, "id");
    return 0;
}

DestinationResult<int64_t> tagId(const WordPressApi& api, const std::string& name)
{
    DestinationResult<json> found = api.get("/wp/v2/tags", "per_page=" + std::to_string(kPageSize) + "&search=" + DestinationHttp::encodeSegment(name));
    if (!found)
        return found.failure();
    for (const json& tag : *found)
        if (tag.is_object() && unescapeMarkup(WordPressApi::text(tag, "name")) == name)
            return WordPressApi::number(tag, "id");
    DestinationResult<json> made = api.post("/wp/v2/tags", { { "name", name } });
    if (!made)
        return made.failure();
    return WordPressApi::number(*made, "id");
}

// The group's post, made as a draft with its title, note, tags and category: it takes the
// group's status once its first file is in it.
DestinationResult<int64_t> makePost(const WordPressApi& api, const PublishItem& item, const std::string& slug)
{
    json tags = json::array();
    for (const std::string& name : tagNames(item.tags)) {
        DestinationResult<int64_t> tag = tagId(api, name);
        if (!tag)
            return tag.failure();
        tags.push_back(*tag);
    }
    json fields = { { "title", escapeMarkup(item.title) }, { "content", noteBlock(item.content) }, { "status", "draft" }, { "slug", slug },
        { "tags", tags } };
    if (!item.collectionId.empty())
        fields["categories"] = json::array({ *decimal(item.collectionId) });
    DestinationResult<json> made = api.post("/wp/v2/posts", fields);
    if (!made)
        return made.failure();
    if (int64_t post = WordPressApi::number(*made, "id"))
        return post;
    return failure(DestinationProblem::BadAnswer, "The blog did not say which post it made");
}

} // namespace

DestinationResult<void> WordPressDestination::checkLogin(const std::string& user, const std::string& password)
{
    DestinationResult<json> me = WordPressApi(m_http, user, password).get("/wp/v2/users/me", "context=edit");
    if (!me)
        return me.failure();
    return {};
}

DestinationResult<std::vector<DestinationCollection>> WordPressDestination::collections(const DestinationLogin& login)
{
    WordPressApi api(m_http, login.user, login.password);
    std::vector<DestinationCollection> categories;
    for (int page = 1;; ++page) {
        DestinationResult<json> answer = api.get("/wp/v2/categories",
            "hide_empty=false&orderby=name&per_page=" + std::to_string(kPageSize) + "&page=" + std::to_string(page));
        if (!answer)
            return answer.failure();
        if (!answer->is_array())
            return failure(DestinationProblem::BadAnswer, "The blog's category list is not a list");
        for (const json& category : *answer)
            if (category.is_object())
                categories.push_back({ std::to_string(WordPressApi::number(category, "id")), unescapeMarkup(WordPressApi::text(category, "name")),
                    WordPressApi::number(category, "count") });
        if (int(answer->size()) < kPageSize)
            return categories;
    }
}

DestinationResult<std::string> WordPressDestination::makeCollection(const DestinationLogin& login, const std::string& title)
{
    WordPressApi api(m_http, login.user, login.password);
    DestinationResult<json> made = api.post("/wp/v2/categories", { { "name", title } });
    if (!made) {
        // A category of that name is there already: WordPress names it in its refusal.
        DestinationResult<std::vector<DestinationCollection>> known = collections(login);
        if (known)
            for (const DestinationCollection& category : *known)
                if (category.title == title)
                    return category.id;
        return made.failure();
    }
    return std::to_string(WordPressApi::number(*made, "id"));
}

DestinationResult<Published> WordPressDestination::publish(const DestinationLogin& login, const PublishItem& item)
{
    if (!item.file)
        return failure(DestinationProblem::Failed, "The relay has no file to send");
    if (!item.collectionId.empty() && !decimal(item.collectionId))
        return failure(DestinationProblem::UnknownCollection, "The blog has no category \"" + item.collectionId + "\"");
    DestinationResult<Published> published = publishFile(login, item);
    // WordPress takes a revoked or wrong application password as no login at all and refuses
    // what a visitor may not do: a refusal is the login's when the blog no longer takes it.
    if (!published && published.failure().problem == DestinationProblem::Refused) {
        if (DestinationResult<void> checked = checkLogin(login.user, login.password); !checked)
            return checked.failure();
    }
    return published;
}

DestinationResult<Published> WordPressDestination::publishFile(const DestinationLogin& login, const PublishItem& item)
{
    WordPressApi api(m_http, login.user, login.password);

    // The group's post: remembered, or found again by its slug when an earlier attempt in the
    // group may have made it; else made beside the first file's upload.
    json groupMemo = remembered(item.group);
    int64_t post = WordPressApi::number(groupMemo, "post");
    const std::string postSlug = slugOf("post " + std::to_string(login.account) + " " + item.groupKey);
    if (post == 0 && (item.retried || item.groupBegun)) {
        DestinationResult<json> found = api.get("/wp/v2/posts", "context=edit&status=publish,private,draft&slug=" + postSlug);
        if (!found)
            return found.failure();
        post = idWithSlug(*found, postSlug);
    }
    // The content of a post made here; read from the blog for one that was there.
    std::optional<std::string> content;
    auto keepPost = [&](DestinationResult<int64_t> made) -> DestinationResult<void> {
        if (!made)
            return made.failure();
        post = *made;
        content = noteBlock(item.content);
        groupMemo["post"] = post;
        return keep(item.group, groupMemo);
    };

    // The media item: remembered, found again by its slug, or sent now (into the post when
    // there is one).
    json fileMemo = remembered(item.memo);
    int64_t media = WordPressApi::number(fileMemo, "media");
    std::string source = WordPressApi::text(fileMemo, "source");
    int64_t parent = WordPressApi::number(fileMemo, "parent");
    if (media == 0) {
        const std::string mediaSlug = slugOf("media " + item.identifier);
        json entry;
        // Only an earlier attempt at this very file can have left a media item behind.
        if (item.retried) {
            DestinationResult<json> found = api.get("/wp/v2/media", "context=edit&slug=" + mediaSlug);
            if (!found)
                return found.failure();
            if (int64_t id = idWithSlug(*found, mediaSlug))
                for (const json& candidate : *found)
                    if (WordPressApi::number(candidate, "id") == id)
                        entry = candidate;
        }
        if (entry.is_null()) {
            // The two take the blog about as long each: the post is made while the file goes.
            std::future<DestinationResult<int64_t>> making;
            if (post == 0)
                making = std::async(std::launch::async, [&api, &item, &postSlug] { return makePost(api, item, postSlug); });
            DestinationResult<json> sent = api.upload("/wp/v2/media",
                "slug=" + mediaSlug + "&title=" + DestinationHttp::encodeSegment(item.title) + (post ? "&post=" + std::to_string(post) : ""),
                *item.file, item.contentType, mediaSlug + item.extension);
            if (making.valid()) {
                DestinationResult<int64_t> made = making.get();
                // A post made for a file that did not go in is not left behind empty.
                if (made && !sent) {
                    (void)api.remove("/wp/v2/posts/" + std::to_string(*made), "force=true"); // the file's failure is what the phone hears
                    return sent.failure();
                }
                if (DestinationResult<void> kept = keepPost(std::move(made)); !kept)
                    return kept.failure();
            }
            if (!sent)
                return sent.failure();
            entry = std::move(*sent);
        }
        media = WordPressApi::number(entry, "id");
        source = WordPressApi::text(entry, "source_url");
        parent = WordPressApi::number(entry, "post");
        if (media == 0 || source.empty())
            return failure(DestinationProblem::BadAnswer, "The blog did not say where it keeps the file");
        fileMemo = { { "media", media }, { "source", source }, { "parent", parent } };
        if (DestinationResult<void> kept = keep(item.memo, fileMemo); !kept)
            return kept.failure();
    }
    if (post == 0)
        if (DestinationResult<void> kept = keepPost(makePost(api, item, postSlug)); !kept)
            return kept.failure();

    if (!content) {
        DestinationResult<json> current = api.get("/wp/v2/posts/" + std::to_string(post), "context=edit");
        if (!current)
            return current.failure();
        content = WordPressApi::text(WordPressApi::member(*current, "content"), "raw");
    }
    // The file goes into the post, which takes the group's status with it, and the media item
    // belongs to the post as one added in WordPress's own editor does: both at once.
    std::future<DestinationResult<json>> placing;
    if (content->find(mediaMark(item, media)) == std::string::npos) {
        json fields = { { "content", *content + mediaBlock(item, media, source) }, { "status", postStatus(item) } };
        placing = std::async(std::launch::async, [&api, post, fields] { return api.post("/wp/v2/posts/" + std::to_string(post), fields); });
    }
    DestinationResult<json> attached = json::object();
    if (parent != post)
        attached = api.post("/wp/v2/media/" + std::to_string(media), { { "post", post } });
    if (placing.valid())
        if (DestinationResult<json> placed = placing.get(); !placed)
            return placed.failure();
    if (!attached)
        return attached.failure();
    if (parent != post) {
        fileMemo["parent"] = post;
        if (DestinationResult<void> kept = keep(item.memo, fileMemo); !kept)
            return kept.failure();
    }
    return Published { source, {}, 0 };
}

std::string WordPressDestination::authorisationAddress(const std::string& returnAddress) const
{
    return m_http.url().origin + m_http.url().path + "wp-admin/authorize-application.php?app_name=Pictapost&success_url="
        + DestinationHttp::encodeSegment(returnAddress);
}

DestinationResult<AuthorisedLogin> WordPressDestination::authorisedLogin(const std::function<std::string(const std::string&)>& parameter) const
{
    // Without a reject address WordPress comes back to the same one with success=false.
    if (parameter("success") == "false")
        return failure(DestinationProblem::WrongLogin, "The login was not allowed on the blog");
    AuthorisedLogin login { parameter("user_login"), parameter("password") };
    if (login.user.empty() || login.password.empty())
        return failure(DestinationProblem::BadAnswer, "The blog's authorisation page sent back no login");
    return login;
}
