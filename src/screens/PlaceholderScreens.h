#pragma once

// Stand-ins for the screens still being built (login, upload detail):
// each shows its name on white and does the least its role allows, so that the frame
// reaches every state. Each goes when its screen lands.

#include "platform/win/Window.h"
#include "screens/FrameScreens.h"

class PlaceholderLogin final : public Window, public LoginScreen {
public:
    Window& screenWindow() override { return *this; }
    void setSite(const SiteInfo& site) override;
    // Nothing can be entered here, so nothing logs in.
    bool login() override { return false; }
    WString siteId() const override { return m_siteId; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    WString m_siteId;
};

class PlaceholderUploadDetail final : public Window, public UploadDetailScreen {
public:
    Window& screenWindow() override { return *this; }
    void refresh() override { invalidate(); }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
};
