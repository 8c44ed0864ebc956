#pragma once

// Stand-ins for the screens still being built (editor, login, upload detail, reservations):
// each shows its name on white and does the least its role allows, so that the frame
// reaches every state. Each goes when its screen lands.

#include "platform/win/Window.h"
#include "screens/FrameScreens.h"

class PlaceholderEditor final : public Window, public EditorScreen {
public:
    Window& screenWindow() override { return *this; }
    void openForSite(const SiteInfo& site, EditorMode mode) override;
    void fillFromReservation(const std::filesystem::path&) override { }
    void leaveInput() override { }
    EditorMode mode() const override { return m_mode; }
    WString siteId() const override { return m_siteId; }
    std::optional<std::vector<UploadRecord>> reservationGroup() override { return std::nullopt; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    WString m_siteId;
    EditorMode m_mode = EditorMode::Upload;
};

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
