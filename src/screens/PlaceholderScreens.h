/*
 * Lets the frame hold and show three screens by role while there is hardly any behaviour behind
 * them. Each class is a window and a role at once, so screenWindow() hands out the object itself.
 * The only state kept is what a caller can ask for again: the editor's site and mode, and the
 * list's delete mode.
 */
#pragma once

// Stand-ins for the screens still being built (editor, reservations):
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
    // Empty until the first openForSite().
    WString m_siteId;
    EditorMode m_mode = EditorMode::Upload;
};

class PlaceholderReservation final : public Window, public ReservationScreen {
public:
    Window& screenWindow() override { return *this; }
    void openNew(const SiteCatalogue&) override { }
    void openExisting(const SiteCatalogue&, const std::filesystem::path&) override { }
    // False reports that nothing was written, so the caller does not take the reservation as
    // saved.
    bool save(EditorScreen&) override { return false; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
};

class PlaceholderReservationList final : public Window, public ReservationListScreen {
public:
    Window& screenWindow() override { return *this; }
    void setDeleteMode(bool on) override { m_deleteMode = on; }
    bool deleteMode() const { return m_deleteMode; }
    void reload() override { invalidate(); }
    // No key is known here, so any posted key gets the answer meant for a reservation that is
    // gone.
    std::optional<std::filesystem::path> reservationFile(LPARAM) const override { return std::nullopt; }
    std::optional<std::filesystem::path> selectedReservation() const override { return std::nullopt; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_deleteMode = false;
};
