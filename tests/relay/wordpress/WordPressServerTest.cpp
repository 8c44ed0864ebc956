#include "SharedBlog.h"

#include <gtest/gtest.h>

// The fixture itself: a blog that takes the application password and refuses anything else,
// and serves its front page through the theme.
TEST(WordPressServerTest, TakesItsApplicationPasswordOnly)
{
    WordPressServer& blog = sharedBlog();
    ASSERT_EQ(blog.error(), "");
    WordPressServer::Reply me = blog.rest("GET", "/wp/v2/users/me");
    EXPECT_EQ(me.status, 200) << me.text;
    EXPECT_EQ(me.body.value("slug", ""), blog.user());
    WordPressServer::Reply refused = blog.rest("GET", "/wp/v2/users/me", "", nullptr, "not the password");
    EXPECT_EQ(refused.status, 401) << refused.text;
    EXPECT_NE(blog.page("/").find("Test Blog"), std::string::npos) << blog.page("/");
}
