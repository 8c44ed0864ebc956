#pragma once

// What the main frame asks of its screens: of every screen (FrameScreen), and of those that
// carry flows of their own (the editor, the login screen, the upload detail screen and the
// two reservation screens) by their roles. A screen class derives from its window class (a
// plain Window, a scrolling window) and from FrameScreen or its role; the frame holds the screens by role.
// How the screens, the frame and the engine talk: ScreenFrame.h.

#include "data/UploadRecord.h"
#include "platform/base/WString.h"
#include "platform/win/Message.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

class SiteCatalogue;
class Window;
struct SiteInfo;

// A child window of the frame, created once hidden and shown one at a time, to which the
// frame offers every command, and every query whether a command is live, first.
class FrameScreen {
public:
    virtual ~FrameScreen() = default;

    virtual Window& screenWindow() = 0;
    // True when the screen handled the command.
    virtual bool onCommand(uint32_t /*command*/) { return false; }
    // Whether the command is live; none when the screen leaves it to the frame.
    virtual std::optional<bool> isCommandEnabled(uint32_t /*command*/) const { return std::nullopt; }
};

enum class EditorMode { Upload, Reservation };

class EditorScreen : public FrameScreen {
public:
    // The editor keeps the site's id, never the reference.
    virtual void openForSite(const SiteInfo& site, EditorMode mode) = 0;
    virtual void fillFromReservation(const std::filesystem::path& reservationFile) = 0;
    // The caption's OK: the edit fields give up the focus and the input panel.
    virtual void leaveInput() = 0;
    virtual EditorMode mode() const = 0;
    // The destination's id; empty before the first site.
    virtual WString siteId() const = 0;
    // Checks the rows and builds the group: with a time it is saved as a new reservation of
    // that time, without one the run starts on it. The path written; "" after the user was
    // told why nothing was written.
    virtual WString buildGroup(std::optional<int64_t> reservationTime) = 0;
    // The checked group for the reservation screen's Save, which writes it in place of the
    // reservation being edited; none after the user was told what is missing.
    virtual std::optional<std::vector<UploadRecord>> reservationGroup() = 0;
};

class LoginScreen : public FrameScreen {
public:
    // Fills in the stored login of the site.
    virtual void setSite(const SiteInfo& site) = 0;
    // Logs in with what was entered; on success the login is stored.
    virtual bool login() = 0;
    // After a failed login: what the relay said when it held the attempt back, else empty
    // (the ID or password was taken as wrong).
    virtual WString heldBackNotice() const = 0;
    // Why the last login failed when it was not the relay refusing it ("the relay stopped
    // answering"); empty otherwise.
    virtual WString failureText() const = 0;
    virtual WString siteId() const = 0;
};

class UploadDetailScreen : public FrameScreen {
public:
    // Shows the last upload group again (it may set its own menu bar).
    virtual void refresh() = 0;
    // The next refresh shows the oldest group that waits to be sent.
    virtual void showFirstUnsent() = 0;
};

class ReservationScreen : public FrameScreen {
public:
    virtual void openNew(const SiteCatalogue& catalogue) = 0;
    virtual void openExisting(const SiteCatalogue& catalogue, const std::filesystem::path& reservationFile) = 0;
    // "Save" with the group the editor composed: true when the reservation was written.
    virtual bool save(EditorScreen& editor) = 0;
};

class ReservationListScreen : public FrameScreen {
public:
    virtual void setDeleteMode(bool on) = 0;
    // The reload after the store changed.
    virtual void reload() = 0;
    // The file behind a key that the list posted; none when it is gone.
    virtual std::optional<std::filesystem::path> reservationFile(LPARAM key) const = 0;
    virtual std::optional<std::filesystem::path> selectedReservation() const = 0;
};
