#pragma once

// The one blog of this test program, started at first use and ended at exit.

#include "WordPressServer.h"

inline WordPressServer& sharedBlog()
{
    static WordPressServer blog;
    return blog;
}
