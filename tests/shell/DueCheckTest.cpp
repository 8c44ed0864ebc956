/*
 * Checks that a due reservation is left alone while the frame is busy or a modal dialog runs, and
 * is taken soon after. The fixture stores one overdue reservation before the frame loads, and each
 * test watches its taken flag: first that it stays false during the hold, then that it turns true
 * within 5 s.
 */
#include "FrameTestSupport.h"

#include "data/ProgressPopup.h"
#include "data/ReservationStore.h"
#include "platform/base/Files.h"
#include "platform/win/Keys.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A reservation that fell due long ago, for a site without a stored login: the due check
// takes it (and keeps it, since the login fails), which the test can see.
class DueCheckTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        fs::path picture = m_data.path() / "Upload" / "a.jpg";
        ASSERT_TRUE(writeFileAtomically(picture, "jpeg").ok());
        UploadRecord record;
        record.setFields(u"reelbox", u"", u"", u"", WString::fromUtf8(picture.string()), u"", u"Trip", u"", u"", u"20200101100000",
            u"1", u"1", u"P", u"false", u"Public");
        ReservationStore store(WString::fromUtf8((m_data.path() / "reservation").string()));
        ASSERT_FALSE(store.save({ &record, 1 }, 1577872800).empty());
        startAndLoad();
        m_frame->setProgressPopup(&m_popup);
        // Guards taken(), which reads entry 0 without looking at the count.
        ASSERT_EQ(m_frame->reservations().count(), 1u);
    }
    void TearDown() override
    {
        // The frame holds a pointer to m_popup, which is destroyed before the base fixture's
        // members, so it is taken back first.
        m_frame->setProgressPopup(nullptr);
        FrameTest::TearDown();
    }
    bool taken() { return m_frame->reservations().at(0).taken; }

    CountingPopup m_popup;
};

} // namespace

TEST_F(DueCheckTest, TickWaitsWhileTheApplicationIsBusy)
{
    m_frame->setBusy(true);
    m_display.runFor(2500ms);
    EXPECT_FALSE(taken()) << "no due check while busy";
    m_frame->setBusy(false);
    EXPECT_TRUE(runUntil([&] { return taken(); }, 5s)) << "a later tick takes it";
}

TEST_F(DueCheckTest, TickWaitsWhileAModalLoopRuns)
{
    bool takenWhileOpen = true;
    auto opened = std::chrono::steady_clock::now();
    bool seen = false;
    // Returning false leaves the step pending, so it is called again. Sleeping here instead would
    // stall the loop whose ticks are being tested.
    m_user.then([&](Window& active) {
        if (!dynamic_cast<CDlgOptionMain*>(&active))
            return false;
        if (!seen) {
            seen = true;
            // The 2.5 s run from the first sight of the dialog, not from the posted command.
            opened = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() - opened < 2500ms)
            return false;
        // Read before Escape, since a tick after the dialog closes may take the reservation.
        takenWhileOpen = taken();
        pressKeyNow(VK_ESCAPE);
        return true;
    });
    postMessage(m_frame->handle(), WM_COMMAND, ID_OPTIONS);
    ASSERT_TRUE(runUntil([&] { return m_user.finished(); }));
    EXPECT_FALSE(takenWhileOpen) << "no due check inside the options' loop";
    EXPECT_TRUE(runUntil([&] { return taken(); }, 5s));
}
