#include "engine/UploadJob.h"

#include "data/UploadNotify.h"
#include "platform/base/Debug.h"
#include "platform/base/Files.h"
#include "protocol/StatusAnswer.h"

#include <filesystem>

UploadJob::UploadJob() = default;

UploadJob::~UploadJob() = default;

void UploadJob::init(HWND owner, HWND notify, const WString& server, uint16_t port)
{
    m_owner = owner;
    m_notify = notify;
    m_server = server;
    m_port = port;
    m_totalSize = 0;
    m_status.store(UFS_BEFORE);
    m_answer = {};
}

void UploadJob::setFields(const UploadRecord& record)
{
    m_record = record;
}

void UploadJob::setListener(HWND listener)
{
    m_listener.store(listener);
    m_client.setListener(listener);
}

FileStatus UploadJob::run()
{
    if (m_status.load() == UFS_DONE)
        return UFS_DONE;
    m_status.store(UFS_NOW);

    m_failureReason = {};
    const WString reason = m_stopRequested.load() ? WString(u"stopped") : send();
    const bool arrived = reason.empty();

    // A file the server took counts as done even when Stop came after it arrived.
    if (arrived) {
        m_status.store(UFS_DONE);
        bool last = m_record.groupItemNum.equalsNoCase(m_record.groupCnt);
        post(UN_FILE_DONE, last ? 1 : 0);
    } else if (m_stopRequested.load()) {
        m_status.store(UFS_STOPPED);
        post(UN_FILE_STOPPED, 0);
    } else {
        m_failureReason = reason;
        m_status.store(UFS_FAILED);
        post(UN_FILE_FAILED, 0);
    }
    return m_status.load();
}

WString UploadJob::send()
{
    m_client.connect(m_owner, m_notify, m_server, m_port);
    m_answer = {};
    // A stop between connect() and here closes the client: upload() then fails at once.
    if (m_stopRequested.load())
        return u"stopped";
    if (m_client.upload(m_record) != HTTPERROR_NONE) {
        // The kept copy can be deleted between the group's start and its turn.
        const WString& path = m_record.video.empty() ? m_record.photo : m_record.video;
        std::error_code error;
        if (!std::filesystem::exists(toPath(path), error))
            return u"the kept copy is gone";
        if (Result<OpenedFile> copy = openRegularFile(toPath(path)); !copy)
            return WString::fromUtf8(copy.error());
        const TransportFailure why = m_client.lastFailure();
        if (why == TransportFailure::ConnectionLost || why == TransportFailure::StoppedReading)
            return transportFailureText(why) + WString::fromUtf8(" after " + byteSizeText(m_client.bytesSent()));
        return m_client.failureText();
    }
    // Read where it is; only an answer that reads is kept (junk would double its cost).
    StatusAnswer reader;
    if (m_client.answer().empty() || reader.parseSource(m_client.answer(), XmlSource::Text) != 1)
        return u"the relay's answer was unreadable";
    m_answer = m_client.answer();
    debugPrint(u"<Pictapost> upload result : %s\r\n", m_answer);
    if (!reader.status.equalsNoCase(u"ok"))
        return WString(u"the relay refused it: ") + (reader.message.empty() ? reader.code : reader.message);
    return {};
}

void UploadJob::stop()
{
    m_stopRequested.store(true);
    // A file that already arrived stays done, so a rerun never sends it twice; one that
    // already failed keeps the failure it reported.
    FileStatus status = m_status.load();
    while (status != UFS_DONE && status != UFS_FAILED && !m_status.compare_exchange_weak(status, UFS_STOPPED)) {
    }
    m_client.close();
}

void UploadJob::post(WPARAM code, LPARAM value) const
{
    if (m_notify)
        postMessage(m_notify, WM_UPLOAD_NOTIFY, code, value);
    // A window that is both hears each report once.
    if (HWND listener = m_listener.load(); listener && listener != m_notify)
        postMessage(listener, WM_UPLOAD_NOTIFY, code, value);
}
