#pragma once

// Sending due reservations while the application is closed: a systemd user timer that
// starts `pictapost-send run-due` every minute, and the service it starts. The timer is
// persistent, so a run missed while the machine slept follows as soon as it wakes; the
// folder lock and the reservation claim keep it from sending what the application sends.

#include "platform/base/Result.h"

#include <filesystem>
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

    // Units in `unitFolder` whose service runs `program run-due` on the data and config
    // folders this process uses, against the relay at `relayHost` (the one the timer was
    // turned on for, not whatever the settings name later).
    DueTimer(std::filesystem::path unitFolder, std::filesystem::path program, std::string relayHost);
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

    // Writes both units and enables the timer for timers.target (what `systemctl --user
    // enable` does, so that it also works while no user instance runs). An error when a path
    // cannot stand in a unit file or a file cannot be written.
    Status install() const;
    // Removes the units and the enabling link; units that are not there are no error.
    Status uninstall() const;
    bool installed() const;
    bool enabled() const;

    std::filesystem::path servicePath() const { return m_unitFolder / kServiceName; }
    std::filesystem::path timerPath() const { return m_unitFolder / kTimerName; }

private:
    std::filesystem::path wantsLink() const;
    // `systemctl --user ARGUMENTS...`; false when it failed or no user instance answered.
    static bool systemctl(const std::vector<std::string>& arguments);

    std::filesystem::path m_unitFolder;
    std::filesystem::path m_program;
    std::string m_relayHost;
};
