/*
 * Runs a table of addresses through isWebAddress() and openInBrowser() and compares both with what
 * the recorder's script was really given. A refused address must give an error and also start
 * nothing.
 */
#include "platform/shell/Browser.h"
#include "platform/shell/BrowserRecorder.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowserTest, OnlyWebAddressesAreOpened)
{
    struct Case {
        const char* address;
        bool web;
    };
    const Case cases[] = {
        { "http://example.test/login?a=1&b=2", true },
        { "HTTPS://example.test", true },
        { "https://", false },
        { "http:///etc/passwd", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "--help", false },
        { "", false },
        { "https://a.test/x y", false },
        { "https://a.test/\nsecond", false },
        { "ftp://a.test/", false },
    };
    BrowserRecorder browser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isWebAddress(c.address), c.web);
        // Removes the address recorded for the previous case, which would otherwise be taken for
        // this one.
        browser.reset();
        EXPECT_EQ(openInBrowser(c.address).ok(), c.web);
        // The script runs on its own, so an accepted address gets up to three seconds; a refused
        // one costs only 100 ms.
        auto opened = browser.openedAddress(std::chrono::milliseconds(c.web ? 3000 : 100));
        EXPECT_EQ(opened.has_value(), c.web);
        if (opened) {
            EXPECT_EQ(*opened, c.address) << "the address reaches the opener as one untouched argument";
        }
    }
}

TEST(BrowserTest, AnOpenerThatCannotStartIsReported)
{
    ::setenv("PICTAPOST_BROWSER", "/nonexistent/pictapost-browser", 1);
    EXPECT_FALSE(openInBrowser("http://example.test/").ok());
    ::unsetenv("PICTAPOST_BROWSER");
}

} // namespace
