// The relay publishing to a real WordPress: the phone's requests go to the real relay, and what
// the blog holds afterwards is read back through its REST API and its front page.

#include "BlogBrowser.h"
#include "SharedBlog.h"

#include "RelayProcess.h"
#include "TestRelay.h"
#include "platform/base/Files.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The default site of logIn() and the fixed one of send(), so a test that uploads must log in to
// this site first.
const std::string kSite = "myblog";
// The same blog, logged in to through its own authorisation page.
const std::string kBrowserSite = "browserblog";

// A fresh group key for every group of the run: the shared blog keeps every test's posts.
std::string nextGroupKey()
{
    // The counter starts from 100000 so that the number keeps six digits: the first key is
    // 20270103100000, the next 20270103100001. A repeated key would make the relay take a file for
    // part of an earlier group.
    static std::atomic<int> counter { 0 };
    return "20270103" + std::to_string(100000 + counter++);
}

// `icon` names the sample icons it shows (each site has its own).
std::string siteEntry(const std::string& id, const std::string& login, const std::string& address, const std::string& icon)
{
    // The icons are named by absolute path, so nothing has to be copied next to the catalogue. The
    // values are inserted without XML escaping and must not contain markup characters.
    const std::string icons = std::string(PICTAPOST_SOURCE_DIR) + "/relay/sample/icons/";
    return "  <site id=\"" + id + "\" name=\"My Blog\" login=\"" + login + "\">\n"
           "    <destination kind=\"wordpress\" url=\"" + address + "\"/>\n"
           "    <icon file=\"" + icons + icon + ".png\"/>\n"
           "    <wideicon file=\"" + icons + icon + "-wide.png\"/>\n"
           "    <item>\n"
           "      <blog required=\"T\" draft=\"T\"/>\n"
           "      <title required=\"M\" maxlenth=\"120\"/>\n"
           "      <content required=\"T\" maxlenth=\"4000\"/>\n"
           "      <tag required=\"T\" maxlenth=\"200\"/>\n"
           "      <photo required=\"T\"/>\n"
           "      <video required=\"T\"/>\n"
           "      <privacy required=\"T\"/>\n"
           "    </item>\n"
           "  </site>\n";
}

// The address must end in a slash, because the two wrong addresses are made by appending a folder
// to it. The first two sites share one blog and differ in the kind of login, so each login path
// can be tested against the same posts and users.
std::string catalogue(const std::string& address)
{
    // Addresses on the blog's server that are not a blog: a page that is not the REST API, and
    // one that sends the caller to the login page.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<relay>\n" + siteEntry(kSite, "password", address, "inkwell")
        + siteEntry(kBrowserSite, "browser", address, "lenspool") + siteEntry("notablog", "password", address + "wp-content/", "reelbox")
        + siteEntry("elsewhere", "password", address + "wp-admin/", "tagtide") + "</relay>\n";
}

// A one-second clip, made once for the run.
const std::string& clipBytes()
{
    // The static initialiser runs ffmpeg at the first call and later calls return the same bytes.
    // If ffmpeg fails, the empty string is kept for the whole run, which is why the test that
    // uploads the clip first asserts that it is not empty.
    static const std::string bytes = [] {
        TempFolder folder;
        const fs::path clip = folder.path() / "clip.mp4";
        const std::string command = "ffmpeg -loglevel error -f lavfi -i testsrc=duration=1:size=64x48:rate=10 -pix_fmt yuv420p "
            + clip.string();
        if (std::system(command.c_str()) != 0)
            return std::string();
        return readFile(clip).value();
    }();
    return bytes;
}

// One file of a group, as the phone sends it.
struct GroupFile {
    // Serves twice in send(): as the name of the upload's form part and to choose the type, where
    // "video" gives "V" and anything else "P".
    std::string field; // "photo" or "video"
    std::string name;
    std::string contentType;
    std::string bytes;
};

// The texts sent with each file of a group. The defaults are chosen to exercise conversions: the
// note has an ampersand, a line break and angle brackets that must arrive escaped, and the tags
// are a comma-separated list in which one tag contains a space.
struct GroupTexts {
    std::string title = "A day at the sea";
    std::string note = "Sun & waves\nand <wind>";
    std::string tags = "sea, summer holiday";
    // The id of a WordPress category, as the blog list gives it; empty when the test chooses none.
    std::string blogId;
    std::string isDraft = "false";
    std::string privacy = "Public";
};

// Each test gets its own relay, catalogue and phone, but the blog is shared by the whole program.
// Posts of earlier tests are therefore still there, so tests find their own by a unique title or
// compare totals before and after a step.
class WordPressDestinationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blog is started by the first test that gets here; if that failed, the error text
        // ends the test before a relay is started against it.
        ASSERT_EQ(blog().error(), "");
        ASSERT_TRUE(writeFileAtomically(m_config.path() / "sites.xml", catalogue(blog().url())));
        startRelay();
    }

    static WordPressServer& blog() { return sharedBlog(); }

    // Also called in the middle of a test to replace a relay, with extra arguments or without. The
    // phone client is made anew each time because it is bound to the relay's port; it keeps the
    // same phone number, so the relay can recognise the phone it knew before.
    void startRelay(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), { "--sites", (m_config.path() / "sites.xml").string() });
        ASSERT_TRUE(m_relay.start(std::move(arguments)));
        m_phone = std::make_unique<HandsetClient>(m_relay->port(), "+15550101");
    }

    Envelope logIn(const std::string& password, const std::string& site = kSite)
    {
        auto answer = m_phone->postForm("/ppst/v1/auth/login", { { "site", site }, { "userId", blog().user() }, { "password", password } });
        // A request without a reply becomes an envelope that says "(no answer)", so callers can
        // compare the status without testing for null, and a dead relay counts neither as "ok" nor
        // as "failure".
        return answer ? envelopeOf(answer->body) : Envelope { "(no answer)", "", "" };
    }

    // Uploads one file of a group. The position counts from 1 to count, and the same texts and
    // groupKey must go with each file of the group, since these fields are repeated in every
    // request.
    Envelope send(const GroupTexts& texts, const std::string& groupKey, int position, int count, const GroupFile& file)
    {
        std::vector<std::pair<std::string, std::string>> fields { { "site", kSite }, { "blogId", texts.blogId }, { "title", texts.title },
            { "content", texts.note }, { "tags", texts.tags }, { "groupKey", groupKey }, { "groupCnt", std::to_string(count) },
            { "groupItemNum", std::to_string(position) }, { "type", file.field == "video" ? "V" : "P" }, { "isDraft", texts.isDraft },
            { "privacy", texts.privacy } };
        auto answer = m_phone->upload(fields, file.field, file.name, file.contentType, file.bytes);
        return answer ? envelopeOf(answer->body) : Envelope { "(no answer)", "", "" };
    }

    // The posts and media items of the blog whose title is `title`, as the author sees them.
    json postsTitled(const std::string& title)
    {
        // The edit context is needed for the raw title compared below, and the statuses are listed
        // because WordPress returns only published posts by default.
        WordPressServer::Reply reply = blog().rest("GET", "/wp/v2/posts",
            "context=edit&status=publish,private,draft&per_page=100&search=" + httplib::detail::encode_query_param(title));
        EXPECT_EQ(reply.status, 200) << reply.text;
        json found = json::array();
        // The search also matches posts that merely contain the words, so only an exact raw title
        // counts. A title used by two tests would be found in both.
        for (const json& post : reply.body)
            if (post["title"].value("raw", "") == title)
                found.push_back(post);
        return found;
    }
    json mediaOf(int64_t post)
    {
        WordPressServer::Reply reply = blog().rest("GET", "/wp/v2/media", "context=edit&per_page=100&parent=" + std::to_string(post));
        EXPECT_EQ(reply.status, 200) << reply.text;
        return reply.body;
    }
    // How many media items and posts (of any status) the blog holds.
    int64_t total(const std::string& route)
    {
        // Media items have the status "inherit", so they need another filter than posts. One item
        // per page is enough, because the count comes from reply.total and not from the length of
        // the body.
        WordPressServer::Reply reply = blog().rest("GET", route, "context=edit&per_page=1&status=" + std::string(route == "/wp/v2/media" ? "inherit" : "publish,private,draft"));
        EXPECT_EQ(reply.status, 200) << reply.text;
        return reply.total;
    }

    // The red value sets the colour, so pictures given different values also differ in their
    // bytes.
    static GroupFile picture(const std::string& name, uint8_t red) { return { "photo", name, "image/png", solidPng(40, 30, red, 90, 30) }; }

    // Members are destroyed in reverse order: the phone client first, then the relay, and the
    // folder with the relay's catalogue last.
    TempFolder m_config;
    TestRelay m_relay;
    std::unique_ptr<HandsetClient> m_phone;
};

} // namespace

TEST_F(WordPressDestinationTest, LoginIsCheckedAgainstTheBlog)
{
    struct Case {
        const char* trace;
        std::string password;
        const char* status;
    };
    // The accepted password comes first, so the two refusals also show that an earlier login does
    // not make the relay skip the check with the blog.
    const Case cases[] = {
        { "the application password", blog().applicationPassword(), "ok" },
        { "a wrong password", "wrong password", "failure" },
        // The user's own password is for the blog's login page only.
        { "the real password", blog().password(), "failure" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.trace);
        Envelope answer = logIn(row.password);
        EXPECT_EQ(answer.status, row.status) << answer.message;
        // A refusal must carry the login error code and also pass on the blog's own explanation,
        // so the user learns more than that it failed.
        if (std::string(row.status) == "failure") {
            EXPECT_EQ(answer.code, "103");
            EXPECT_NE(answer.message.find("WordPress said:"), std::string::npos) << answer.message;
        }
    }
    EXPECT_EQ(m_relay->log().find(blog().applicationPassword()), std::string::npos) << "the password stays out of the log";
    // Searches the bytes of each regular file the relay stored, whatever its format, after a
    // successful login has given it a password to keep.
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(m_relay.data())) {
        if (file.is_regular_file()) {
            EXPECT_EQ(readFile(file.path()).value().find(blog().applicationPassword()), std::string::npos)
                << file.path() << " holds the application password in clear";
        }
    }
}

TEST_F(WordPressDestinationTest, AnAddressThatIsNotABlogIsAClearFailure)
{
    struct Case {
        const char* site;
        const char* says;
    };
    // Both logins use the valid application password, so the address is the only thing wrong. The
    // code must be 512 and not the 103 of a refused password, and the text must tell the two kinds
    // of wrong address apart.
    for (const Case& row : { Case { "notablog", "not WordPress's REST API" }, Case { "elsewhere", "follows no redirect" } }) {
        SCOPED_TRACE(row.site);
        Envelope answer = logIn(blog().applicationPassword(), row.site);
        EXPECT_EQ(answer.status, "failure");
        EXPECT_EQ(answer.code, "512") << answer.message;
        EXPECT_NE(answer.message.find(row.says), std::string::npos) << answer.message;
    }
}

TEST_F(WordPressDestinationTest, BlogListIsTheSiteCategories)
{
    for (const char* name : { "Travel", "Kitchen & Garden" })
        blog().rest("POST", "/wp/v2/categories", "", { { "name", name } }); // an existing one is refused: fine
    ASSERT_EQ(logIn(blog().applicationPassword()).status, "ok");
    auto answer = m_phone->get("/ppst/v1/blogs", { { "site", kSite } });
    ASSERT_TRUE(answer);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(answer->body.c_str())) << answer->body;
    // Maps each listed title to its id, so the order in which the relay lists the categories does
    // not matter.
    std::map<std::string, std::string> listed;
    for (pugi::xml_node album : document.child("response").child("albums").children("album"))
        listed[album.child_value("title")] = album.attribute("id").value();
    WordPressServer::Reply categories = blog().rest("GET", "/wp/v2/categories", "per_page=100&hide_empty=false");
    ASSERT_EQ(categories.status, 200);
    // With equal sizes and each category found below, the list can have neither gaps nor extra
    // entries. Categories made by other tests are included on both sides.
    ASSERT_EQ(listed.size(), categories.body.size()) << answer->body;
    for (const json& category : categories.body) {
        // The REST API gives this name with an HTML entity while the relay must list it plain, so
        // the expected name is converted here. The other names are compared as they come.
        const std::string name = category["name"] == "Kitchen &amp; Garden" ? "Kitchen & Garden" : category.value("name", "");
        EXPECT_EQ(listed[name], std::to_string(category.value("id", 0))) << name;
    }
    EXPECT_TRUE(listed.count("Kitchen & Garden")) << "names come without WordPress's HTML entities";
}

TEST_F(WordPressDestinationTest, GroupBecomesOnePostWithEveryField)
{
    WordPressServer::Reply category = blog().rest("POST", "/wp/v2/categories", "", { { "name", "Seaside" } });
    // Status 201 means newly created, so no other test may create a category with this name on the
    // shared blog.
    ASSERT_EQ(category.status, 201) << category.text;
    ASSERT_FALSE(clipBytes().empty()) << "ffmpeg made the clip";
    ASSERT_EQ(logIn(blog().applicationPassword()).status, "ok");
    GroupTexts texts;
    texts.title = "Every field at the sea";
    texts.blogId = std::to_string(category.body.value("id", 0));
    const std::string groupKey = nextGroupKey();
    const std::vector<GroupFile> files { picture("first.png", 200), picture("second.png", 20),
        { "video", "waves.mp4", "video/mp4", clipBytes() } };
    // The index counts from 0 but the group's positions from 1: the three files go out as 1, 2 and
    // 3 of 3. Each must be answered with "ok" before the next is sent.
    for (size_t i = 0; i < files.size(); ++i) {
        Envelope answer = send(texts, groupKey, int(i + 1), int(files.size()), files[i]);
        ASSERT_EQ(answer.status, "ok") << i << ": " << answer.code << " " << answer.message << m_relay->log();
    }

    json posts = postsTitled(texts.title);
    ASSERT_EQ(posts.size(), 1u) << "one post for the group";
    const json& post = posts[0];
    EXPECT_EQ(post.value("status", ""), "publish");
    EXPECT_EQ(post["categories"], json::array({ category.body.value("id", 0) }));
    // A post holds only the ids of its tags, so each name is looked up. They are sorted because
    // the order of the ids need not be that of the phone's list.
    std::vector<std::string> tagNames;
    for (const json& id : post["tags"])
        tagNames.push_back(blog().rest("GET", "/wp/v2/tags/" + std::to_string(id.get<int64_t>())).body.value("name", ""));
    std::sort(tagNames.begin(), tagNames.end());
    EXPECT_EQ(tagNames, (std::vector<std::string> { "sea", "summer holiday" }));

    json media = mediaOf(post.value("id", 0));
    ASSERT_EQ(media.size(), 3u) << "each file is one media item of the post";
    const std::string content = post["content"].value("raw", "");
    // The note's ampersand and angle brackets must be escaped and its line break must become a br
    // element; otherwise "<wind>" would be read as a tag and vanish from the page.
    EXPECT_NE(content.find("Sun &amp; waves<br>and &lt;wind&gt;"), std::string::npos) << content;
    for (const json& item : media) {
        const std::string source = item.value("source_url", "");
        EXPECT_NE(content.find(source), std::string::npos) << source << " is placed in the post: " << content;
    }
    // WordPress gives out rising ids, so sorting by id restores the order of the uploads. The loop
    // then compares neighbours, first with second and second with third, by where their addresses
    // stand in the post.
    std::sort(media.begin(), media.end(), [](const json& a, const json& b) { return a.value("id", 0) < b.value("id", 0); });
    for (size_t i = 1; i < media.size(); ++i)
        EXPECT_LT(content.find(media[i - 1].value("source_url", "")), content.find(media[i].value("source_url", "")))
            << "placed in the group's order: " << content;

    // What a visitor of the blog sees.
    const std::string front = blog().page("/");
    // The REST checks above show what is stored; these show that the theme's output still contains
    // the title, the note and each file.
    EXPECT_NE(front.find(texts.title), std::string::npos) << front;
    EXPECT_NE(front.find("Sun &amp; waves"), std::string::npos);
    for (const json& item : media)
        EXPECT_NE(front.find(item.value("source_url", "")), std::string::npos) << item.value("source_url", "") << " on the front page";
    EXPECT_NE(front.find("<video"), std::string::npos) << "the clip plays in the post";
}

TEST_F(WordPressDestinationTest, DraftAndPrivacyBecomeThePostStatus)
{
    struct Case {
        const char* isDraft;
        const char* privacy;
        const char* status;
    };
    // A draft stays a draft whatever the privacy, so "true" with "Private" gives "draft". Without
    // the draft flag, "Private" gives a private post, and another value such as "false" gives a
    // published one.
    const Case cases[] = { { "true", "Public", "draft" }, { "false", "Private", "private" }, { "true", "Private", "draft" },
        { "false", "false", "publish" } };
    ASSERT_EQ(logIn(blog().applicationPassword()).status, "ok");
    for (const Case& row : cases) {
        GroupTexts texts;
        // The title is built from the two inputs, for example "Status true Private", so each row
        // finds exactly its own post.
        texts.title = std::string("Status ") + row.isDraft + " " + row.privacy;
        texts.isDraft = row.isDraft;
        texts.privacy = row.privacy;
        SCOPED_TRACE(texts.title);
        Envelope answer = send(texts, nextGroupKey(), 1, 1, picture("p.png", 99));
        ASSERT_EQ(answer.status, "ok") << answer.message;
        json posts = postsTitled(texts.title);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].value("status", ""), row.status);
        const bool visible = blog().page("/").find(texts.title) != std::string::npos;
        EXPECT_EQ(visible, std::string(row.status) == "publish") << "only a published post is on the front page";
    }
}

TEST_F(WordPressDestinationTest, RetryAfterTheRelayDiedMakesNoSecondMediaOrPost)
{
    // The relay dies once WordPress took the second file, before it notes that.
    startRelay({ "--die-after-publish", "2" });
    ASSERT_EQ(logIn(blog().applicationPassword()).status, "ok");
    GroupTexts texts;
    texts.title = "Retried after a crash";
    const std::string groupKey = nextGroupKey();
    const GroupFile files[] = { picture("one.png", 10), picture("two.png", 120), picture("three.png", 240) };
    ASSERT_EQ(send(texts, groupKey, 1, 3, files[0]).status, "ok");
    EXPECT_NE(send(texts, groupKey, 2, 3, files[1]).status, "ok") << "the relay died before it answered";
    // The totals are taken after the crash, when WordPress already holds the second file. A retry
    // that uploaded it again would therefore show up as an extra media item.
    const int64_t mediaBefore = total("/wp/v2/media");
    const int64_t postsBefore = total("/wp/v2/posts");

    // The new relay runs without the option to die, and the phone does not log in again: the login
    // and the state of the group must have survived in what the relay stored.
    startRelay();
    // The first 2 repeats the file that got no answer, the second 2 repeats one that was answered
    // by then, and 3 is new. Only the last may add a media item, so the total rises by one for
    // three requests.
    for (int position : { 2, 2, 3 }) {
        Envelope answer = send(texts, groupKey, position, 3, files[position - 1]);
        EXPECT_EQ(answer.status, "ok") << position << ": " << answer.message << m_relay->log();
    }
    EXPECT_EQ(total("/wp/v2/media"), mediaBefore + 1) << "only the third file is new";
    // The total stays the same although the group ends with one post, so that post must exist
    // before the last file arrives and be extended rather than made again.
    EXPECT_EQ(total("/wp/v2/posts"), postsBefore);
    json posts = postsTitled(texts.title);
    ASSERT_EQ(posts.size(), 1u);
    json media = mediaOf(posts[0].value("id", 0));
    EXPECT_EQ(media.size(), 3u);
    const std::string content = posts[0]["content"].value("raw", "");
    for (const json& item : media) {
        const std::string source = item.value("source_url", "");
        // Looks for the address as a src attribute, then searches again from one character further
        // on. A second hit would mean that a retry had placed the same file twice.
        const size_t first = content.find("src=\"" + source);
        EXPECT_NE(first, std::string::npos) << source;
        EXPECT_EQ(content.find("src=\"" + source, first + 1), std::string::npos) << source << " is placed once: " << content;
    }
}

TEST_F(WordPressDestinationTest, BlogThatIsDownOrRefusesFailsTheFileWithWhatItSaid)
{
    // An application password of its own, revoked in the middle.
    WordPressServer::Reply made = blog().rest("POST", "/wp/v2/users/me/application-passwords", "", { { "name", "revoked later" } });
    ASSERT_EQ(made.status, 201) << made.text;
    ASSERT_EQ(logIn(made.body.value("password", "")).status, "ok");
    GroupTexts texts;
    texts.title = "Refused";

    // The answer is kept and the web server started again before anything is checked, because the
    // later steps and tests need the blog running.
    blog().stopWeb();
    Envelope down = send(texts, nextGroupKey(), 1, 1, picture("down.png", 1));
    ASSERT_TRUE(blog().startWeb()) << blog().logs();
    EXPECT_EQ(down.status, "failure");
    // The three failures must stay distinct: 510 when the blog cannot be reached, 511 when it
    // refuses the file and 103 when it refuses the login.
    EXPECT_EQ(down.code, "510") << down.message;

    ASSERT_TRUE(blog().setUploadLimit(20000)) << blog().logs();
    GroupFile large = picture("large.png", 2);
    // A picture of one colour compresses to very little, so the zero bytes after it provide the
    // size: 60000 of them exceed the limit of 20000 whatever the picture itself takes.
    large.bytes = solidPng(400, 300, 1, 2, 3) + std::string(60000, '\0');
    Envelope tooLarge = send(texts, nextGroupKey(), 1, 1, large);
    // The limit is restored before the checks, since it applies to the blog that all tests share.
    ASSERT_TRUE(blog().setUploadLimit(WordPressServer::kDefaultUploadLimit)) << blog().logs();
    EXPECT_EQ(tooLarge.status, "failure");
    EXPECT_EQ(tooLarge.code, "511");
    EXPECT_NE(tooLarge.message.find("413"), std::string::npos) << tooLarge.message;

    WordPressServer::Reply revoked = blog().rest("DELETE", "/wp/v2/users/me/application-passwords/" + made.body.value("uuid", ""));
    ASSERT_EQ(revoked.status, 200) << revoked.text;
    // The relay still regards the phone as logged in and holds the revoked password, so the
    // refusal only comes to light at this upload. It must be reported like a failed login.
    Envelope refused = send(texts, nextGroupKey(), 1, 1, picture("revoked.png", 3));
    EXPECT_EQ(refused.status, "failure");
    EXPECT_EQ(refused.code, "103") << refused.message;
    EXPECT_NE(refused.message.find("WordPress said:"), std::string::npos) << refused.message;
    // All three uploads used this title, so one query shows that none of them left a post behind,
    // not even a draft.
    EXPECT_TRUE(postsTitled(texts.title).empty()) << "nothing was published";
}

TEST_F(WordPressDestinationTest, BrowserLoginGoesThroughTheBlogsOwnAuthorisationPage)
{
    // Refusal comes first because both rounds use the same phone and relay: after an approved
    // round the phone would be logged in, and the check for 102 would no longer say anything about
    // the refusal.
    for (const bool allows : { false, true }) {
        SCOPED_TRACE(allows ? "the user allows the relay" : "the user refuses");
        auto started = m_phone->get("/ppst/v1/oauth/login", { { "site", kBrowserSite } });
        ASSERT_TRUE(started);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(started->body.c_str()));
        const std::string callBack = document.child("response").child_value("call_back_url");
        ASSERT_FALSE(callBack.empty()) << started->body;

        // The relay's page names the phone and asks no password; once the phone is confirmed it
        // sends the browser to the blog, which asks it to log in first.
        BlogBrowser browser;
        BlogBrowser::Page confirmPage = browser.get(callBack);
        ASSERT_EQ(confirmPage.status, 200) << confirmPage.body;
        EXPECT_NE(confirmPage.body.find("name=\"confirm\""), std::string::npos) << confirmPage.body;
        EXPECT_EQ(confirmPage.body.find("name=\"password\""), std::string::npos) << "the password is typed on the blog only";
        // Takes everything after "ticket=", whose length is 7, so the ticket must be the last
        // parameter of the address.
        const std::string ticket = callBack.substr(callBack.find("ticket=") + 7);
        // Posting the ticket without the confirmation must show a page again instead of
        // redirecting, and must not use the ticket up, since the next request sends the same one.
        BlogBrowser::Page unconfirmed = browser.post(m_relay->baseUrl() + "/login", { { "ticket", ticket } });
        EXPECT_EQ(unconfirmed.status, 200) << "no way to the blog without the phone confirmed";
        BlogBrowser::Page relayPage = browser.post(m_relay->baseUrl() + "/login", { { "ticket", ticket }, { "confirm", "yes" } });
        ASSERT_EQ(relayPage.status, 303) << relayPage.body;
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // redirect begins with the blog's authorisation page and goes nowhere else.
        ASSERT_EQ(relayPage.location.rfind(blog().url() + "wp-admin/authorize-application.php?", 0), 0u) << relayPage.location;
        BlogBrowser::Page toLogin = browser.get(relayPage.location);
        ASSERT_EQ(toLogin.status, 302);
        ASSERT_NE(toLogin.location.find("wp-login.php"), std::string::npos) << toLogin.location;
        BlogBrowser::Page loginPage = browser.get(toLogin.location);
        // Starts from the login form's own fields so that its hidden ones are sent back too, as a
        // browser would do.
        httplib::Params login = BlogBrowser::formFields(loginPage.body, "log");
        // The parameters are a multimap, so adding the name without this would send the field
        // twice.
        login.erase("log");
        login.emplace("log", blog().user());
        login.emplace("pwd", blog().password());
        login.emplace("wp-submit", "Log In");
        BlogBrowser::Page loggedIn = browser.post(blog().url() + "wp-login.php", login);
        // WordPress redirects after a successful login but shows the form again with status 200
        // after a failed one.
        ASSERT_EQ(loggedIn.status, 302) << loggedIn.body;

        // The authorisation page, with the form a person answers.
        BlogBrowser::Page authorise = browser.get(loggedIn.location);
        ASSERT_EQ(authorise.status, 200);
        // The form is found by its nonce field, which WordPress checks before it accepts the
        // decision. The hidden fields beside it are sent back unchanged.
        httplib::Params answer = BlogBrowser::formFields(authorise.body, "_wpnonce");
        ASSERT_TRUE(answer.count("_wpnonce")) << authorise.body;
        // formFields() leaves out submit buttons, so the button pressed is added here; its name
        // alone tells WordPress whether the user approved or rejected.
        answer.emplace(allows ? "approve" : "reject", "1");
        BlogBrowser::Page decided = browser.post(blog().url() + "wp-admin/authorize-application.php", answer);
        ASSERT_EQ(decided.status, 302) << decided.body;
        // Both decisions must lead back to the relay, so that it also learns of a refusal and can
        // end the login.
        ASSERT_EQ(decided.location.rfind(m_relay->baseUrl() + "/login/authorised?", 0), 0u) << decided.location;

        // Back at the relay: the hand-over document for the phone.
        BlogBrowser::Page handOver = browser.get(decided.location);
        Envelope result = envelopeOf(handOver.body);
        // The browser and the phone are separate clients, so this asks as the phone whether the
        // decision made in the browser reached its login.
        auto check = m_phone->get("/ppst/v1/auth/logincheck", { { "site", kBrowserSite } });
        ASSERT_TRUE(check);
        if (allows) {
            EXPECT_EQ(result.status, "ok") << handOver.body;
            EXPECT_EQ(envelopeOf(check->body).status, "ok") << "the phone is logged in";
            // The relay needs a working password to fetch the categories, so a good answer shows
            // more than the login flag does.
            auto blogs = m_phone->get("/ppst/v1/blogs", { { "site", kBrowserSite } });
            ASSERT_TRUE(blogs);
            EXPECT_EQ(envelopeOf(blogs->body).status, "ok") << "the relay kept the application password: " << blogs->body;
            // Takes the rest of the address after "password=", whose length is 9. The password
            // must be the last parameter, or the search in the log would look for a longer text
            // than the password itself.
            const std::string password = decided.location.substr(decided.location.find("password=") + 9);
            EXPECT_EQ(m_relay->log().find(password), std::string::npos) << "the password stays out of the relay's log";
        } else {
            EXPECT_EQ(result.status, "failure") << handOver.body;
            EXPECT_EQ(result.code, "103");
            EXPECT_EQ(envelopeOf(check->body).code, "102") << "not logged in";
        }
    }
}
