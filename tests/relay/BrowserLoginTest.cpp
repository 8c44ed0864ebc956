/*
 * Drives a relay process over HTTP through the browser login: a handset asks for a ticket, a
 * browser opens the address it got and posts the form, and the handset's login check shows whether
 * that worked. The fixture keeps a handset client and a browser client on one relay, so a test can
 * act on one side and look for the effect on the other. The tests follow a ticket from issue
 * through refusal and success to its being spent, and then cover forged tickets, limits on
 * tickets, malformed identity lines and the address the relay gives out. Tests that use the
 * fixture's relay run against the store kind given as their parameter.
 */
#include "PostgresServer.h"
#include "RelayProcess.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

class BrowserLoginTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with clients that
    // point at port 0.
    void SetUp() override { ASSERT_NE(relay.port(), 0) << relay.log(); }

    // The call-back address of a started browser login, or "" with the failure recorded.
    std::string startLogin(HandsetClient& handset, const std::string& site)
    {
        auto answer = handset.get("/ppst/v1/oauth/login", { { "site", site } });
        if (!answer)
            return "";
        pugi::xml_document document;
        document.load_string(answer->body.c_str());
        // The helper returns a value, so it can't use ASSERT; the EXPECT records a failure and the
        // caller has to cope with an empty address.
        EXPECT_EQ(envelopeStatus(answer), "ok") << answer->body;
        return document.child("response").child_value("call_back_url");
    }

    // The hidden fields are kept with their values because a browser sends them back unchanged;
    // the names of all inputs are kept in page order so that a test can compare the whole form.
    struct Form {
        std::string action;
        httplib::Params hidden;
        std::vector<std::string> inputs;
    };

    // The text of attribute `name` in the tag that starts at `tag`, "" when it has none.
    static std::string attribute(const std::string& html, size_t tag, const std::string& name)
    {
        size_t end = html.find('>', tag);
        // The leading space makes the name match as a whole: looking for "name" does not stop at
        // "data-name". A match beyond the tag's closing bracket belongs to a later tag and counts
        // as none.
        size_t at = html.find(" " + name + "=\"", tag);
        if (at == std::string::npos || at > end)
            return "";
        // Skips the space, the equals sign and the opening quote around the name: for "type" that
        // is 4 + 3 = 7 characters, which leaves the position at the first character of the value.
        at += name.size() + 3;
        return html.substr(at, html.find('"', at) - at);
    }

    // What a browser reads from the login page: where the form goes and what it holds.
    static Form readForm(const std::string& html)
    {
        Form form;
        // The action stays empty unless the form is sent by POST, so a test that compares the
        // action checks the method as well.
        if (size_t tag = html.find("<form"); tag != std::string::npos && attribute(html, tag, "method") == "post")
            form.action = attribute(html, tag, "action");
        // Searching on from tag + 1 steps past the input just read; searching from tag again would
        // find the same one for ever.
        for (size_t tag = html.find("<input"); tag != std::string::npos; tag = html.find("<input", tag + 1)) {
            form.inputs.push_back(attribute(html, tag, "name"));
            if (attribute(html, tag, "type") == "hidden")
                form.hidden.emplace(form.inputs.back(), attribute(html, tag, "value"));
        }
        return form;
    }

    std::string check(HandsetClient& handset, const std::string& site)
    {
        return envelopeStatus(handset.get("/ppst/v1/auth/logincheck", { { "site", site } }));
    }

    // The order of these members matters: the relay needs the folder's path, and both clients need
    // the port of a relay that has started. They are destroyed in reverse, so the folder outlives
    // the relay that uses it.
    TempFolder data;
    RelayProcess relay { data.path(), storeArguments(GetParam()) };
    HandsetClient phone { relay.port(), "+15550100" };
    httplib::Client browser { "127.0.0.1", relay.port() };
};

TEST_P(BrowserLoginTest, LoginPageLeadsToAPpstDocumentAndLogsTheHandsetIn)
{
    std::string callBack = startLogin(phone, "inkwell");
    std::string prefix = relay.baseUrl() + "/login?ticket=";
    ASSERT_TRUE(callBack.starts_with(prefix)) << callBack;
    // Asking for a ticket must not log the handset in by itself. This also gives the later "ok" a
    // known state to differ from.
    EXPECT_EQ(check(phone, "inkwell"), "failure");

    // The browser client already holds host and port, so the relay's base address is cut off and
    // the path with its query remains.
    auto page = browser.Get(callBack.substr(relay.baseUrl().size()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Inkwell Blog"), std::string::npos);
    Form form = readForm(page->body);
    // Fatal, because every later step posts to this action.
    ASSERT_EQ(form.action, "/login");
    EXPECT_EQ(form.inputs, (std::vector<std::string> { "ticket", "confirm", "userId", "password" }));

    // The page names the phone the ticket logs in, and goes on only once the user confirms it.
    for (const char* shown : { "<dd>PP-1.0</dd>", "<dt>Number ending:</dt><dd>0100</dd>", "<dt>Asked at:</dt>" })
        EXPECT_NE(page->body.find(shown), std::string::npos) << shown;
    // ID and password are the right ones here, so the missing "confirm" field is the one thing
    // that can hold the login back.
    httplib::Params unconfirmed = form.hidden;
    unconfirmed.emplace("userId", "demo");
    unconfirmed.emplace("password", "inkwell-demo");
    auto asked = browser.Post(form.action, unconfirmed);
    ASSERT_TRUE(asked);
    // A find result of 0 means the type begins with text/html, so a charset after it is allowed.
    EXPECT_EQ(asked->get_header_value("Content-Type").find("text/html"), 0u);
    EXPECT_NE(asked->body.find("Confirm that this is your phone"), std::string::npos);
    EXPECT_EQ(check(phone, "inkwell"), "failure") << "an unconfirmed login logs nothing in";

    // A wrong password shows the page again and hands nothing over.
    httplib::Params wrong = form.hidden;
    wrong.emplace("confirm", "yes");
    wrong.emplace("userId", "demo");
    wrong.emplace("password", "not-it");
    auto refused = browser.Post(form.action, wrong);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->get_header_value("Content-Type").find("text/html"), 0u);
    EXPECT_NE(refused->body.find("Incorrect ID or password"), std::string::npos);
    EXPECT_EQ(check(phone, "inkwell"), "failure");

    // The hidden fields are read anew from the refusal page. This shows that the page carries what
    // a second try needs and that a wrong password has not used up the ticket.
    httplib::Params right = readForm(refused->body).hidden;
    right.emplace("confirm", "yes");
    right.emplace("userId", "demo");
    right.emplace("password", "inkwell-demo");
    auto accepted = browser.Post(form.action, right);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->get_header_value("Content-Type"), "application/pictapost");
    // The closing quote is part of the search, so the quoted file name has to end in .ppst.
    EXPECT_NE(accepted->get_header_value("Content-Disposition").find(".ppst\""), std::string::npos);
    EXPECT_EQ(envelopeStatus(accepted), "ok") << accepted->body;
    EXPECT_EQ(check(phone, "inkwell"), "ok");

    // Logged in, the handset sees the account's blogs on both list paths and posts into one.
    std::string blogId;
    // Both paths must give the same two titles in the same order. Each turn overwrites blogId,
    // which ends as the id of the first blog in the last list, "Travel notes"; the gallery check
    // below relies on that.
    for (const char* path : { "/ppst/v1/blogs", "/ppst/v1/albums" }) {
        auto blogs = phone.get(path, { { "site", "inkwell" }, { "type", "B" } });
        ASSERT_TRUE(blogs);
        pugi::xml_document list;
        // Fatal, since the walk through the albums would find nothing in a document that did not
        // parse.
        ASSERT_TRUE(list.load_string(blogs->body.c_str()));
        std::vector<std::string> titles;
        for (pugi::xml_node album : list.child("response").child("albums").children("album"))
            titles.push_back(album.child_value("title"));
        EXPECT_EQ(titles, (std::vector<std::string> { "Travel notes", "Kitchen diary" })) << path;
        blogId = list.child("response").child("albums").child("album").attribute("id").value();
    }
    auto fields = uploadFields("inkwell", "20261224170000", 1, 1, "Post");
    fields.emplace_back("albumId", blogId);
    auto posted = phone.upload(fields, "photo", "/p/a.jpg", "image/jpeg", "bytes");
    ASSERT_TRUE(posted);
    EXPECT_EQ(envelopeStatus(posted), "ok") << posted->body;
    // The gallery is read by the browser client, so the blog's name on it shows that albumId was
    // resolved to the chosen blog and kept with the post.
    auto gallery = browser.Get("/");
    ASSERT_TRUE(gallery);
    EXPECT_NE(gallery->body.find("<dt>Blog:</dt><dd>Travel notes</dd>"), std::string::npos);

    // The ticket is spent: using it again hands over a failure, and its page is gone.
    auto reused = browser.Post(form.action, right);
    ASSERT_TRUE(reused);
    // Even the failure comes as the document type meant for the handset, not as a page; the reason
    // is in its code. The fields are the ones that were accepted before, so the spent ticket is
    // what is refused.
    EXPECT_EQ(reused->get_header_value("Content-Type"), "application/pictapost");
    EXPECT_EQ(envelopeOf(reused->body).code, "105");
    auto gone = browser.Get(callBack.substr(relay.baseUrl().size()));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST_P(BrowserLoginTest, TicketLogsInOnlyTheHandsetThatAskedForIt)
{
    // Comes from the same address as the first phone and differs in its number, so the check below
    // fails if a login is tied to the address alone.
    HandsetClient otherPhone(relay.port(), "+15550101");
    std::string callBack = startLogin(phone, "snapline");
    ASSERT_FALSE(callBack.empty());
    Form form = readForm(browser.Get(callBack.substr(relay.baseUrl().size()))->body);
    form.hidden.emplace("confirm", "yes");
    form.hidden.emplace("userId", "demo");
    form.hidden.emplace("password", "snapline-demo");
    auto accepted = browser.Post(form.action, form.hidden);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(envelopeStatus(accepted), "ok");
    EXPECT_EQ(check(phone, "snapline"), "ok");
    EXPECT_EQ(check(otherPhone, "snapline"), "failure");
    // The login also holds for the ticket's own site and does not spread to another one.
    EXPECT_EQ(check(phone, "inkwell"), "failure");
}

TEST_P(BrowserLoginTest, ForgedOrMissingTicketsAndWrongSitesAreRefused)
{
    // An empty ticket, a short made-up one and one with markup in it are treated alike: opening
    // the page gives 404, posting gives code 105.
    for (const char* ticket : { "", "00", "deadbeef<script>" }) {
        auto page = browser.Get(std::string("/login?ticket=") + ticket);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 404) << ticket;
        // Confirmation, ID and password are valid for inkwell, so the refusal can come from the
        // ticket alone.
        auto posted = browser.Post("/login",
            httplib::Params { { "ticket", ticket }, { "confirm", "yes" }, { "userId", "demo" }, { "password", "inkwell-demo" } });
        ASSERT_TRUE(posted);
        EXPECT_EQ(envelopeOf(posted->body).code, "105") << ticket;
    }
    // The two codes keep two cases apart: 101 for a site name the relay does not know, and 106 for
    // lenspool, which other tests log in to with ID and password on /auth/login.
    for (auto [site, code] : { std::pair { "lenspool", "106" }, std::pair { "nosuchsite", "101" } }) {
        auto answer = phone.get("/ppst/v1/oauth/login", { { "site", site } });
        ASSERT_TRUE(answer);
        EXPECT_EQ(envelopeOf(answer->body).code, code) << site;
    }
}

TEST_P(BrowserLoginTest, TicketsAreCappedPerHandsetAndPerAddress)
{
    // A handset's older tickets give way to its newest three.
    std::vector<std::string> tickets;
    // Five requests by one handset, each kept as a path that the browser client can open.
    for (int i = 0; i < 5; ++i)
        tickets.push_back(startLogin(phone, "inkwell").substr(relay.baseUrl().size()));
    for (size_t i = 0; i < tickets.size(); ++i) {
        auto page = browser.Get(tickets[i]);
        ASSERT_TRUE(page);
        // With five tickets and room for three, numbers 0 and 1 have been pushed out and answer
        // 404, while 2, 3 and 4 still show their page.
        EXPECT_EQ(page->status, i < 2 ? 404 : 200) << "ticket " << i;
    }
    // One address asking for ever-new handsets is stopped with the wait code; another is not.
    Envelope last;
    int started = 0;
    // Stops at the first answer with code 107. The bound of 40 ends the loop if the limit never
    // comes, and the check of the last answer then fails.
    for (int i = 0; i < 40 && last.code != "107"; ++i) {
        // Gives each turn a number not used before, from +155520000 upwards, so that the limit per
        // handset can't be what stops the loop.
        HandsetClient stranger(relay.port(), "+1555" + std::to_string(20000 + i));
        auto answer = stranger.get("/ppst/v1/oauth/login", { { "site", "inkwell" } });
        ASSERT_TRUE(answer);
        last = envelopeOf(answer->body);
        started += last.status == "ok" ? 1 : 0;
    }
    EXPECT_EQ(last.status + " " + last.code, "failure 107") << "after " << started << " tickets";
    // An upper bound and not an exact count, because the five tickets above were asked for from
    // this address too.
    EXPECT_LE(started, 30);
    RawConnection other(relay.port(), "127.0.0.2");
    ASSERT_TRUE(other.send("GET /ppst/v1/oauth/login?site=inkwell HTTP/1.1\r\nHost: relay\r\nuserNo: +15550199\r\nimeiNo: 1\r\n"
                           "Connection: close\r\n\r\n"));
    std::string answer = other.receive(std::chrono::seconds(10));
    // When the answer has no blank line, find gives npos and min turns it into the answer's
    // length. substr then returns an empty text, where npos itself would make it throw.
    EXPECT_EQ(envelopeOf(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n")))).status, "ok") << answer;
}

TEST_P(BrowserLoginTest, IdentityLinesMustBeShortAndPlain)
{
    struct Case {
        const char* what;
        std::string userNo;
        std::string model;
    };
    // The NUL case gives its length, 10, because a plain literal would end at the NUL. It is also
    // split in two: written as one, the escape would take in the next two digits and become the
    // byte 1 followed by "00". Each case has one bad field beside a normal one, so the refusal can
    // be traced to it.
    const Case cases[] = {
        { "a NUL in userNo", std::string("+1555\0" "0100", 10), "PP-1.0" },
        { "a long userNo", std::string(2000, '1'), "PP-1.0" },
        { "a long model", "+15550100", std::string(2000, 'm') },
    };
    for (const Case& c : cases) {
        // The request is written by hand so that the bytes of the header lines go out exactly as
        // the case gives them.
        RawConnection hostile(relay.port());
        ASSERT_TRUE(hostile.send("GET /ppst/v1/oauth/login?site=inkwell HTTP/1.1\r\nHost: relay\r\nuserNo: " + c.userNo
            + "\r\nimeiNo: 356938035643809\r\nmodel: " + c.model + "\r\nConnection: close\r\n\r\n"));
        std::string answer = hostile.receive(std::chrono::seconds(10));
        Envelope envelope = envelopeOf(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n"))));
        EXPECT_EQ(envelope.status + " " + envelope.code, "failure 100") << c.what << ": " << answer;
    }
    EXPECT_EQ(check(phone, "inkwell"), "failure") << "the plain identity is still served";
}

// Whoever asks for a ticket chooses the Host line; the address the handset opens is the relay's own.
TEST_P(BrowserLoginTest, CallBackAddressIsTheRelaysOwnWhateverTheHostHeaderSays)
{
    // Sends the phone's usual identity with a chosen Host line. Without a readable answer it
    // returns a text that can't begin with the expected address, so the caller's check fails and
    // shows it.
    auto callBackFor = [](HandsetClient& handset, const std::string& host) {
        httplib::Headers headers = handset.identity();
        headers.emplace("Host", host);
        auto answer = handset.http().Get("/ppst/v1/oauth/login?site=inkwell", headers);
        pugi::xml_document document;
        if (!answer || !document.load_string(answer->body.c_str()))
            return std::string("(no answer)");
        return std::string(document.child("response").child_value("call_back_url"));
    };
    for (const char* host : { "evil.example/\"><x", "evil.example:80" })
        EXPECT_TRUE(callBackFor(phone, host).starts_with(relay.baseUrl() + "/login?ticket=")) << host << ": " << callBackFor(phone, host);

    TempFolder otherData;
    // The address is given with a slash at its end, and the expected call-back has a single slash
    // before "login", so the relay has to join the two without doubling it.
    RelayProcess published(otherData.path(), { "--public-url", "https://relay.example.org/" });
    ASSERT_NE(published.port(), 0) << published.log();
    HandsetClient handset(published.port(), "+15550100");
    EXPECT_TRUE(callBackFor(handset, "evil.example:80").starts_with("https://relay.example.org/login?ticket=")) << callBackFor(handset, "x");
    // One value for each rule: a scheme other than http or https, a path after the host, and no
    // scheme at all. The relay must not come up and must name the flag in its log.
    for (const char* bad : { "ftp://relay.example.org", "https://relay.example.org/path", "relay.example.org" }) {
        RelayProcess refused(otherData.path(), { "--public-url", bad });
        EXPECT_EQ(refused.port(), 0) << bad;
        EXPECT_NE(refused.log().find("--public-url needs"), std::string::npos) << refused.log();
    }
}

// Runs each test above once for each store kind in kBothStores, with storeNameOf giving the suffix
// of the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, BrowserLoginTest, kBothStores, storeNameOf);

} // namespace
