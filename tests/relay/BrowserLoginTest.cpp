#include "RelayProcess.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <regex>

namespace {

class BrowserLoginTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(relay.port(), 0) << relay.log(); }

    // The call-back address of a started browser login, or "" with the failure recorded.
    std::string startLogin(HandsetClient& handset, const std::string& site)
    {
        auto answer = handset.get("/ppst/v1/oauth/login", { { "site", site } });
        if (!answer)
            return "";
        pugi::xml_document document;
        document.load_string(answer->body.c_str());
        EXPECT_STREQ(document.child("response").attribute("status").value(), "ok") << answer->body;
        return document.child("response").child_value("call_back_url");
    }

    struct Form {
        std::string action;
        httplib::Params hidden;
        std::vector<std::string> inputs;
    };

    // What a browser reads from the login page: where the form goes and what it holds.
    static Form readForm(const std::string& html)
    {
        Form form;
        std::smatch match;
        if (std::regex_search(html, match, std::regex("<form method=\"post\" action=\"([^\"]+)\"")))
            form.action = match[1];
        std::regex input("<input type=\"([a-z]+)\"[^>]*name=\"([^\"]+)\"(?: value=\"([^\"]*)\")?");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), input); it != std::sregex_iterator(); ++it) {
            form.inputs.push_back((*it)[2]);
            if ((*it)[1] == "hidden")
                form.hidden.emplace((*it)[2], (*it)[3]);
        }
        return form;
    }

    std::string check(HandsetClient& handset, const std::string& site)
    {
        auto answer = handset.get("/ppst/v1/auth/logincheck", { { "site", site } });
        return answer ? envelopeOf(answer->body).status : "(no answer)";
    }

    TempFolder data;
    RelayProcess relay { data.path() };
    HandsetClient phone { relay.port(), "+15550100" };
    httplib::Client browser { "127.0.0.1", relay.port() };
};

TEST_F(BrowserLoginTest, LoginPageLeadsToAPpstDocumentAndLogsTheHandsetIn)
{
    std::string callBack = startLogin(phone, "inkwell");
    std::string prefix = relay.baseUrl() + "/login?ticket=";
    ASSERT_TRUE(callBack.starts_with(prefix)) << callBack;
    EXPECT_EQ(check(phone, "inkwell"), "failure");

    auto page = browser.Get(callBack.substr(relay.baseUrl().size()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Inkwell Blog"), std::string::npos);
    Form form = readForm(page->body);
    ASSERT_EQ(form.action, "/login");
    EXPECT_EQ(form.inputs, (std::vector<std::string> { "ticket", "userId", "password" }));

    // A wrong password shows the page again and hands nothing over.
    httplib::Params wrong = form.hidden;
    wrong.emplace("userId", "demo");
    wrong.emplace("password", "not-it");
    auto refused = browser.Post(form.action, wrong);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->get_header_value("Content-Type").find("text/html"), 0u);
    EXPECT_NE(refused->body.find("Incorrect ID or password"), std::string::npos);
    EXPECT_EQ(check(phone, "inkwell"), "failure");

    httplib::Params right = readForm(refused->body).hidden;
    right.emplace("userId", "demo");
    right.emplace("password", "inkwell-demo");
    auto accepted = browser.Post(form.action, right);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->get_header_value("Content-Type"), "application/pictapost");
    EXPECT_NE(accepted->get_header_value("Content-Disposition").find(".ppst\""), std::string::npos);
    EXPECT_EQ(envelopeOf(accepted->body).status, "ok") << accepted->body;
    EXPECT_EQ(check(phone, "inkwell"), "ok");

    // The ticket is spent: using it again hands over a failure, and its page is gone.
    auto reused = browser.Post(form.action, right);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->get_header_value("Content-Type"), "application/pictapost");
    EXPECT_EQ(envelopeOf(reused->body).code, "105");
    auto gone = browser.Get(callBack.substr(relay.baseUrl().size()));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST_F(BrowserLoginTest, TicketLogsInOnlyTheHandsetThatAskedForIt)
{
    HandsetClient otherPhone(relay.port(), "+15550101");
    std::string callBack = startLogin(phone, "snapline");
    ASSERT_FALSE(callBack.empty());
    Form form = readForm(browser.Get(callBack.substr(relay.baseUrl().size()))->body);
    form.hidden.emplace("userId", "demo");
    form.hidden.emplace("password", "snapline-demo");
    auto accepted = browser.Post(form.action, form.hidden);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(envelopeOf(accepted->body).status, "ok");
    EXPECT_EQ(check(phone, "snapline"), "ok");
    EXPECT_EQ(check(otherPhone, "snapline"), "failure");
    EXPECT_EQ(check(phone, "inkwell"), "failure");
}

TEST_F(BrowserLoginTest, ForgedOrMissingTicketsAndWrongSitesAreRefused)
{
    for (const char* ticket : { "", "00", "deadbeef<script>" }) {
        auto page = browser.Get(std::string("/login?ticket=") + ticket);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 404) << ticket;
        auto posted = browser.Post("/login", httplib::Params { { "ticket", ticket }, { "userId", "demo" }, { "password", "inkwell-demo" } });
        ASSERT_TRUE(posted);
        EXPECT_EQ(envelopeOf(posted->body).code, "105") << ticket;
    }
    for (auto [site, code] : { std::pair { "lenspool", "106" }, std::pair { "nosuchsite", "101" } }) {
        auto answer = phone.get("/ppst/v1/oauth/login", { { "site", site } });
        ASSERT_TRUE(answer);
        EXPECT_EQ(envelopeOf(answer->body).code, code) << site;
    }
}

TEST_F(BrowserLoginTest, CallBackAddressIgnoresAHostileHostHeader)
{
    httplib::Headers headers = phone.identity();
    headers.emplace("Host", "evil.example/\"><x");
    auto answer = phone.http().Get("/ppst/v1/oauth/login?site=inkwell", headers);
    ASSERT_TRUE(answer);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(answer->body.c_str()));
    std::string callBack = document.child("response").child_value("call_back_url");
    EXPECT_TRUE(callBack.starts_with(relay.baseUrl() + "/login?ticket=")) << callBack;
}

} // namespace
