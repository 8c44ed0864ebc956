#include "cli/TerminalProgress.h"

#include "data/UploadNotify.h"
#include "engine/EngineTestSupport.h"
#include "engine/UploadRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plays the transport and the job of one file: opened, then done or failed.
class PostingJob : public UploadJob {
public:
    PostingJob(HWND progress, int number, size_t count, const char* name, FileStatus result)
        : m_progress(progress)
        , m_result(result)
    {
        UploadRecord record;
        record.photo = WString::fromUtf8(std::string("/kept/") + name);
        record.groupItemNum = WString::format(u"%d", number);
        record.groupCnt = WString::format(u"%d", int(count));
        setFields(record);
    }
    FileStatus run() override
    {
        (void)postMessage(m_progress, WM_UPLOAD_NOTIFY, UN_REQUEST_OPENED, 0); // the window lives through the run
        (void)postMessage(m_progress, WM_UPLOAD_NOTIFY, m_result == UFS_DONE ? UN_FILE_DONE : UN_FILE_FAILED, 0); // the window lives through the run
        return m_result;
    }

private:
    HWND m_progress;
    FileStatus m_result;
};

std::string readAll(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text.push_back(char(c));
    return text;
}

} // namespace

TEST(TerminalProgressTest, EachFileIsNamedEvenWhenItsReportsArriveAfterTheRunMovedOn)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    UploadRunner runner;
    TerminalProgress progress(runner, out);
    struct Group {
        std::vector<std::pair<const char*, FileStatus>> files;
        // c.jpg is queued as file 3 of 3 but has no line, because b.jpg fails before it.
        std::string printed;
    };
    // The second group follows the first, which ended at its failed file.
    const Group groups[] = {
        { { { "a.jpg", UFS_DONE }, { "b.jpg", UFS_FAILED }, { "c.jpg", UFS_DONE } }, "sending 1/3 a.jpg\nsending 2/3 b.jpg\n" },
        { { { "d.jpg", UFS_DONE }, { "e.jpg", UFS_DONE } }, "sending 1/2 d.jpg\nsending 2/2 e.jpg\n" },
    };
    std::string expected;
    for (const auto& group : groups) {
        ASSERT_TRUE(runner.clear());
        int n = 0;
        for (const auto& [name, result] : group.files)
            ASSERT_TRUE(runner.add(std::make_unique<PostingJob>(progress.handle(), ++n, group.files.size(), name, result)));
        runner.start();
        // Nothing is read until the whole run is over, as on a slow terminal.
        for (int i = 0; i < 5000 && runner.isBusy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(pumpUntilIdle(runner));
        // The file is not emptied between groups, so the expected text grows as well.
        expected += group.printed;
    }
    EXPECT_EQ(readAll(out), expected);
    std::fclose(out);
}
