#pragma once

// The platform's wait cursor, shown while the UI thread waits for the relay server. The
// screens provide it; a command line needs none.

class WaitCursor {
public:
    virtual ~WaitCursor() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
};
