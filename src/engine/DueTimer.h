#pragma once

// Sending due reservations while the application is closed: a systemd user timer that
// starts `pictapost-send run-due` every minute, and the service it starts. The timer is
// persistent, so a run missed while the machine slept follows as soon as it wakes; the
// folder lock and the reservation claim keep it from sending what the application sends.
//
// A program of the build tree writes both units into the user's unit folder. A packaged one
// finds them in the package's unit folder and writes only a drop-in with the folders (and
// any other settings) of the user who turned the timer on: every setting the service needs
// is an environment variable, so one packaged unit serves every user.

#include "platform/base/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What turning the timer on or off, or asking for it, came to, in words for the user.
struct TimerReport {
    enum class Outcome {
        Done,
        NoUserManager, // no systemd user instance answers: nothing runs the timer now
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    std::string message;
};

class DueTimer {
public:
    static constexpr char kServiceName[] = "pictapost-due.service";
    static constexpr char kTimerName[] = "pictapost-due.timer";

    // Units whose service runs `program run-due` on the data and config folders this process
    // uses, against the relay at `relayHost` (the one the timer was turned on for, not what
    // the settings name later): written into `unitFolder`, or the package's in `packagedUnits`.
    DueTimer(std::filesystem::path unitFolder, std::filesystem::path program, std::string relayHost,
        std::optional<std::filesystem::path> packagedUnits = std::nullopt);
    // The user's unit folder: $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user).
    static std::filesystem::path userUnitFolder();

    // Installs the units and starts the timer in the running user instance.
    TimerReport turnOn() const;
    // Stops the timer and removes the units.
    TimerReport turnOff() const;
    // Whether the units are installed and enabled, and whether the timer runs.
    TimerReport status() const;

    std::string serviceText() const;
    std::string timerText() const;
    // The packaged service's drop-in: the environment of serviceText().
    std::string dropInText() const;

    // Writes both units (or, packaged, the drop-in) and enables the timer for timers.target
    // (what `systemctl --user enable` does, so that it also works while no user instance
    // runs). An error when a path cannot stand in a unit file, a file cannot be written or
    // the package's units are missing.
    Status install() const;
    // Removes what install() wrote and the enabling link; files that are not there are no error.
    Status uninstall() const;
    bool installed() const;
    bool enabled() const;

    std::filesystem::path servicePath() const { return m_packagedUnits.value_or(m_unitFolder) / kServiceName; }
    std::filesystem::path timerPath() const { return m_packagedUnits.value_or(m_unitFolder) / kTimerName; }
    std::filesystem::path dropInPath() const;

private:
    // The Environment= lines naming the folders in use.
    std::string environmentLines() const;
    std::filesystem::path wantsLink() const;
    // `systemctl --user ARGUMENTS...`; false when it failed or no user instance answered.
    static bool systemctl(const std::vector<std::string>& arguments);

    std::filesystem::path m_unitFolder;
    std::filesystem::path m_program;
    std::string m_relayHost; // one word: the package's service splits its arguments at blanks
    std::optional<std::filesystem::path> m_packagedUnits;
};
