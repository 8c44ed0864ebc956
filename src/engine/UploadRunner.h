#pragma once

// Sends one upload group file by file on a worker thread of its own.
//
// The worker sleeps until start() sets the start signal, then takes the run lock and runs
// the jobs in order until one fails or is stopped; before it releases the lock it clears
// current and resets the signal, so a start that follows at once is never lost. The UI
// thread changes the job list only while the runner is not busy: a run is busy from
// start() until the worker has reset the signal, so a starter can never change the jobs
// the worker is about to run. Every report goes out as WM_UPLOAD_NOTIFY posted by the jobs.

#include "data/UploadRecord.h"
#include "engine/UploadJob.h"
#include "platform/base/FileLock.h"
#include "platform/base/Mutex.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

// Who hears about a run's jobs.
struct JobWindows {
    HWND owner = kNoWindow;
    HWND notify = kNoWindow;
    HWND listener = kNoWindow;
};

enum class StartResult {
    Started,
    Busy,       // nothing was changed
    SaveFailed, // the queue file could not be written; the run was not started
};

class UploadRunner {
public:
    static constexpr int32_t kMaxJobs = 128;
    static constexpr uint16_t kServerPort = 80;

    // Starts the worker, which sleeps until the first start().
    UploadRunner();
    ~UploadRunner();
    UploadRunner(const UploadRunner&) = delete;
    UploadRunner& operator=(const UploadRunner&) = delete;

    // The list operations do nothing (and answer false) while the runner is busy.
    [[nodiscard]] bool clear();
    // False when 128 jobs are held or the runner is busy; the job is deleted then.
    [[nodiscard]] bool add(std::unique_ptr<UploadJob> job);
    // On every job held; allowed while busy (the detail screen follows a running group).
    void setListener(HWND listener);
    void start();
    // Stop and Cancel (any thread): stops the file being sent. A stop that comes while one
    // file has just ended and the next is not yet current stops that next one, so the run
    // always ends at the first file that had not arrived.
    void stop();
    bool isBusy() const;
    // The job being run, or null.
    UploadJob* currentJob() const;
    int32_t count() const { return m_count; }
    UploadJob* job(int32_t index) const;

    // The starters' common steps: when idle, clear, one job per record (server and port
    // 80), for a new group (`queueFile` given) the group put in the outbox and then the queue
    // file written, the listener, start. Records beyond the 128th get no job. The folders of
    // the jobs' files are held (shared) until the jobs are cleared, so that no process
    // removes a group's prepared copies while they may still be sent or retried. Call with
    // the data folder's lock held.
    StartResult startGroup(std::span<const UploadRecord> records, const JobWindows& windows, const WString& server,
        const std::optional<std::filesystem::path>& queueFile);

    // The upload.xml beside which the worker records why a file failed (UploadFailures) and
    // takes a group out of the outbox once every job of a run arrived, for a run that did not
    // write it (a retry). While idle only.
    void setQueueFile(std::filesystem::path file) { m_queueFile = std::move(file); }

    // At exit: stops the current job, ends the worker and deletes the jobs. The stopped
    // transfer ends within one chunk, so joining the worker is short.
    void shutdown();

private:
    void workerLoop();
    // After a run: a group whose every job arrived leaves the outbox with its reasons.
    void finishRun() REQUIRES(m_runLock);

    std::array<std::unique_ptr<UploadJob>, kMaxJobs> m_jobs; // changed by the UI thread only while idle
    int32_t m_count = 0;
    std::vector<FileLock> m_heldFolders; // of the jobs' files; UI thread
    std::atomic<int32_t> m_current { -1 };

    Mutex m_runLock; // held by the worker for a whole run, and by start()
    Mutex m_signalLock;
    std::condition_variable m_signalChanged;
    std::atomic<bool> m_signal { false }; // written under m_signalLock
    std::atomic<bool> m_quit { false };   // written under m_signalLock
    std::atomic<bool> m_stopRun { false }; // set by stop(), cleared by start()
    std::filesystem::path m_queueFile; // changed by the UI thread only while idle
    std::thread m_worker;
};
