#include "engine/UploadRunner.h"

#include "data/DataFolderLock.h"
#include "data/Outbox.h"
#include "data/UploadFailures.h"
#include "data/UploadQueue.h"

#include <set>
#include <vector>

namespace fs = std::filesystem;

// The thread starts inside this initialiser; m_worker is the last member declared, so the locks
// and flags it uses already exist.
UploadRunner::UploadRunner()
    : m_worker([this] { workerLoop(); })
{
}

UploadRunner::~UploadRunner()
{
    shutdown();
}

bool UploadRunner::clear()
{
    if (isBusy())
        return false;
    for (auto& job : m_jobs)
        job.reset();
    m_count = 0;
    m_current.store(-1);
    m_heldFolders.clear();
    return true;
}

// Ownership comes in with the argument, so a refused job is destroyed on return.
bool UploadRunner::add(std::unique_ptr<UploadJob> job)
{
    if (isBusy() || m_count >= kMaxJobs)
        return false;
    m_jobs[size_t(m_count++)] = std::move(job);
    return true;
}

void UploadRunner::setListener(HWND listener)
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_jobs[size_t(i)])
            m_jobs[size_t(i)]->setListener(listener);
    }
}

void UploadRunner::start()
{
    MutexLock run(m_runLock);
    m_current.store(-1);
    m_stopRun.store(false);
    {
        MutexLock signal(m_signalLock);
        m_signal.store(true);
    }
    m_signalChanged.notify_all();
}

void UploadRunner::stop()
{
    if (!isBusy())
        return;
    // Set before current is read; the worker publishes current before it reads the flag,
    // so one of the two always reaches the file about to be sent.
    m_stopRun.store(true);
    if (UploadJob* job = currentJob())
        job->stop();
}

bool UploadRunner::isBusy() const
{
    return m_current.load() >= 0 || m_signal.load();
}

UploadJob* UploadRunner::currentJob() const
{
    // Read once, so the range check and the index use the same value even if the worker moves on
    // in between.
    int32_t current = m_current.load();
    return current >= 0 && current < m_count ? m_jobs[size_t(current)].get() : nullptr;
}

UploadJob* UploadRunner::job(int32_t index) const
{
    return index >= 0 && index < m_count ? m_jobs[size_t(index)].get() : nullptr;
}

StartResult UploadRunner::startGroup(std::span<const UploadRecord> records, const JobWindows& windows, const WString& server,
    const std::optional<std::filesystem::path>& queueFile)
{
    if (isBusy())
        return StartResult::Busy;
    (void)clear(); // cannot fail: the runner is idle
    std::set<std::filesystem::path> folders;
    for (const auto& record : records) {
        auto job = std::make_unique<UploadJob>();
        job->init(windows.owner, windows.notify, server, kServerPort);
        job->setFields(record);
        if (!add(std::move(job)))
            break;
        if (const WString& file = record.photo.empty() ? record.video : record.photo; !file.empty())
            folders.insert(std::filesystem::path(file.toUtf8()).parent_path());
    }
    for (const auto& folder : folders) {
        // A folder that cannot be held is one whose files are missing already: the job says so.
        if (auto held = FileLock::onFolder(folder, FileLock::Mode::Shared, std::chrono::milliseconds(0)))
            m_heldFolders.push_back(std::move(held).value());
    }
    if (queueFile) {
        std::vector<UploadRecord> held;
        for (int32_t i = 0; i < m_count; ++i)
            held.push_back(m_jobs[size_t(i)]->record());
        // The outbox first: killed in between, the group waits there and nothing is lost.
        // An empty group sends nothing and waits for nothing.
        if ((!held.empty() && !Outbox::beside(*queueFile).save(held)) || !UploadQueue::save(held, WString::fromUtf8(queueFile->string())))
            return StartResult::SaveFailed;
        m_queueFile = *queueFile;
    }
    setListener(windows.listener);
    start();
    return StartResult::Started;
}

void UploadRunner::workerLoop()
{
    for (;;) {
        {
            MutexLock signal(m_signalLock);
            signal.wait(m_signalChanged, [this] { return m_signal.load() || m_quit.load(); });
            if (m_quit.load())
                return;
        }
        MutexLock run(m_runLock);
        for (int32_t i = 0; i < m_count; ++i) {
            UploadJob* job = m_jobs[size_t(i)].get();
            if (!job)
                continue;
            job->clearStopRequest();
            m_current.store(i);
            // Checked after current is published: shutdown sets the flag, then stops current.
            if (m_quit.load())
                break;
            if (m_stopRun.load())
                job->stop();
            FileStatus status = job->run();
            if (status == UFS_FAILED && !m_queueFile.empty()) {
                const UploadRecord& record = job->record();
                (void)UploadFailures::record(UploadFailures::fileBeside(m_queueFile), record.groupKey, record.groupItemNum.toInt(),
                    job->failureReason()); // the reason is for people: unwritten, it changes no upload
            }
            if (status == UFS_FAILED || status == UFS_STOPPED)
                break;
        }
        finishRun();
        m_current.store(-1);
        MutexLock signal(m_signalLock);
        m_signal.store(false);
    }
}

void UploadRunner::finishRun()
{
    if (m_queueFile.empty() || m_count == 0 || m_quit.load())
        return;
    for (int32_t i = 0; i < m_count; ++i) {
        if (!m_jobs[size_t(i)] || m_jobs[size_t(i)]->status() != UFS_DONE)
            return;
    }
    // Still busy here: a front that waits for the end of the run sees the group gone.
    auto folderLock = lockDataFolder(m_queueFile.parent_path());
    if (!folderLock)
        return; // the group stays; the next look at it finds it sent and takes it out
    const WString& key = m_jobs[0]->record().groupKey;
    const fs::path failureFile = UploadFailures::fileBeside(m_queueFile);
    // A retry leaves out the files it could not send (their kept copy is gone): they failed
    // and the group is not whole.
    std::set<int64_t> sent;
    for (int32_t i = 0; i < m_count; ++i)
        sent.insert(m_jobs[size_t(i)]->record().groupItemNum.toInt());
    for (const auto& [number, reason] : UploadFailures::load(failureFile, key)) {
        if (!sent.contains(number))
            return;
    }
    if (Outbox::beside(m_queueFile).remove(key))
        (void)UploadFailures::forget(failureFile, key); // reasons of a group gone are never looked up
}

void UploadRunner::shutdown()
{
    if (!m_worker.joinable())
        return;
    {
        MutexLock signal(m_signalLock);
        m_quit.store(true);
    }
    if (UploadJob* job = currentJob())
        job->stop();
    m_signalChanged.notify_all();
    m_worker.join();
    for (auto& job : m_jobs)
        job.reset();
    m_count = 0;
    m_heldFolders.clear();
}
