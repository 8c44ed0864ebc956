/*
 * Turns the upload notifications sent to this window into a progress bar on a terminal, or one
 * line per opened file elsewhere. An opened request sets the label, the total size sets the scale
 * and sent bytes redraw the bar; the end of a file clears it and moves the index used to find the
 * next job.
 */
#include "cli/TerminalProgress.h"

#include "data/UploadNotify.h"
#include "engine/UploadRunner.h"

#include <filesystem>
#include <string>
#include <unistd.h>

TerminalProgress::TerminalProgress(const UploadRunner& runner, std::FILE* out)
    : m_runner(runner)
    , m_out(out)
    , m_terminal(::isatty(::fileno(out)) == 1)
{
}

LRESULT TerminalProgress::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_UPLOAD_NOTIFY)
        return Window::windowProc(message, wParam, lParam);
    switch (wParam) {
    case UN_REQUEST_OPENED:
        // Read as it arrives, the runner may be files further on: the file opened is the
        // one after those that have ended.
        if (const UploadJob* job = m_runner.job(m_filesEnded)) {
            const UploadRecord& record = job->record();
            const WString& path = record.photo.empty() ? record.video : record.photo;
            m_label = (record.groupItemNum.toUtf8() + "/" + record.groupCnt.toUtf8() + " "
                + std::filesystem::path(path.toUtf8()).filename().string());
        }
        // Until the new size arrives, zero keeps the last file's total out of the bar.
        m_total = 0;
        if (!m_terminal)
            std::fprintf(m_out, "sending %s\n", m_label.c_str());
        drawBar(0);
        break;
    case UN_TOTAL_SIZE:
        m_total = lParam;
        drawBar(0);
        break;
    case UN_BYTES_SENT:
        drawBar(lParam);
        break;
    // With three jobs, successes move the index from 0 to 1, 2 and back to 0; a failure resets it
    // at once.
    case UN_FILE_DONE:
    case UN_FILE_FAILED:
    case UN_FILE_STOPPED:
        clearBar();
        // A run ends at its first failed or stopped file, or after its last.
        m_filesEnded = wParam == UN_FILE_DONE && m_filesEnded + 1 < m_runner.count() ? m_filesEnded + 1 : 0;
        break;
    default:
        break;
    }
    // The bar ends without a newline, so buffering could hold it back.
    std::fflush(m_out);
    return 0;
}

void TerminalProgress::drawBar(int64_t sent)
{
    if (!m_terminal)
        return;
    constexpr int kWidth = 30;
    // 500 of 2000 bytes fill 7 of 30 cells and show 25%. A zero total gives an empty bar instead
    // of a division by zero.
    int filled = m_total > 0 ? int(sent * kWidth / m_total) : 0;
    int percent = m_total > 0 ? int(sent * 100 / m_total) : 0;
    std::fprintf(m_out, "\r[%s%s] %3d%% %s", std::string(size_t(filled), '#').c_str(), std::string(size_t(kWidth - filled), '.').c_str(),
        percent, m_label.c_str());
    m_lineOpen = true;
}

void TerminalProgress::clearBar()
{
    if (m_lineOpen)
        std::fprintf(m_out, "\r\033[K");
    m_lineOpen = false;
}
