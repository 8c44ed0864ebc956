#pragma once

// One file of an upload group: its fifteen texts, its own connection to the relay server
// and its status. run() sends the file on the runner's worker thread; stop() may come from
// the UI thread while it runs and ends the transfer within one chunk.

#include "data/FileStatus.h"
#include "data/UploadRecord.h"
#include "platform/base/WString.h"
#include "platform/win/Message.h"
#include "protocol/ServiceClient.h"

#include <atomic>
#include <cstdint>

class UploadJob {
public:
    UploadJob();
    virtual ~UploadJob();
    UploadJob(const UploadJob&) = delete;
    UploadJob& operator=(const UploadJob&) = delete;

    void init(HWND owner, HWND notify, const WString& server, uint16_t port);
    void setFields(const UploadRecord& record);

    // The second window the transport and the job post to; any thread.
    virtual void setListener(HWND listener);
    // Sends the file unless it is already done and gives the final status.
    virtual FileStatus run();
    // Any thread. The status reads UFS_STOPPED unless the file arrived meanwhile.
    virtual void stop();

    FileStatus status() const { return m_status.load(); }
    const UploadRecord& record() const { return m_record; }
    // The server's last answer; read it only while the job is not running.
    const WString& answer() const { return m_answer; }
    // Why the last run failed, in a short text for people ("the kept copy is gone",
    // "the connection to the relay broke off after 3.1 MB", "the relay refused it: ..."); empty otherwise. Read it
    // only while the job is not running.
    const WString& failureReason() const { return m_failureReason; }
    HWND owner() const { return m_owner; }
    HWND notifyWindow() const { return m_notify; }
    HWND listener() const { return m_listener.load(); }

    // Body size of the last request as the progress popup recorded it (UI thread).
    int64_t totalSize() const { return m_totalSize; }
    void setTotalSize(int64_t size) { m_totalSize = size; }

    // The runner calls this before it makes the job current, so a stop that comes at any
    // moment after is never lost.
    void clearStopRequest() { m_stopRequested.store(false); }

private:
    void post(WPARAM code, LPARAM value) const;
    // Sends the file; empty when it arrived, else why not.
    WString send();

    ServiceClient m_client;
    HWND m_owner = kNoWindow;
    HWND m_notify = kNoWindow;
    std::atomic<HWND> m_listener { kNoWindow };
    WString m_server;
    uint16_t m_port = 80;
    int64_t m_totalSize = 0;
    std::atomic<FileStatus> m_status { UFS_BEFORE };
    std::atomic<bool> m_stopRequested { false };
    WString m_answer; // written by the worker during run()
    WString m_failureReason; // written by the worker during run()
    UploadRecord m_record;
};
