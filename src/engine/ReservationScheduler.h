#pragma once

// Hands a reservation whose time has come to the upload runner. The due check runs on
// every tick of the main frame's timer 123 (UI thread): it logs in to the reservation's
// site again when needed, fills the runner from the reservation's files, writes upload.xml,
// starts the run with the progress popup listening and removes the reservation. A busy
// runner makes it wait for the next tick. The timer keeps running while a reservation not
// yet taken is stored, so one whose time lies ahead is handed over once it falls due.
//
// Another process (pictapost-send run-due) may hand over reservations of the same data
// folder: the hand-over claims the reservation under the folder's lock and removes it under
// the same hold, so each reservation is sent once, by one process.

#include <cstdint>
#include <filesystem>
#include <functional>

class DeviceIdentity;
class FrameHost;
class ProgressPopup;
class Reservation;
class ReservationStore;
class SettingsStore;
class UploadRunner;
class WaitCursor;

struct SchedulerParts {
    ReservationStore& store;
    UploadRunner& runner;
    SettingsStore& settings;
    const DeviceIdentity& identity;
    FrameHost& frame;
    ProgressPopup& popup;
    WaitCursor& waitCursor;
};

enum class DueCheckResult {
    NothingDue,
    RunnerBusy,
    LoginFailed, // the reservation stays, taken for this run of the program
    SaveFailed,  // upload.xml could not be written; the reservation stays
    FolderBusy,  // the data folder stayed locked; the reservation is tried again
    ClaimedElsewhere, // another process handed it over; it left the list
    HandedOver,
};

class ReservationScheduler {
public:
    static constexpr uint32_t kDueCheckTimer = 123;
    static constexpr uint32_t kDueCheckPeriodMs = 1000;

    // `now` gives seconds since 1970-01-01 00:00 UTC (the wall clock when none is given);
    // `dataFolder` holds upload.xml and the group folders of the prepared copies.
    ReservationScheduler(const SchedulerParts& parts, std::filesystem::path dataFolder, std::function<int64_t()> now = {});

    // Starts timer 123 of the frame.
    void arm();
    // One tick of timer 123.
    DueCheckResult dueCheck();

private:
    // Claims the reservation under the data folder's lock, fills and starts the runner and
    // removes the reservation, all under that one hold.
    DueCheckResult handOver(Reservation& reservation);
    // Re-arms after a hand-over or a failed one while another reservation waits.
    void armWhilePending();

    SchedulerParts m_parts;
    std::filesystem::path m_dataFolder;
    std::function<int64_t()> m_now;
};
