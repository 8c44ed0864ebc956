/*
 * Exercises the screen where the upload size is picked from a popup list of six presets and kept
 * as an index in the registry. The fixture opens the screen through the frame's options, then taps
 * the choice box and the popup's rows by computed display positions. Each result is checked twice,
 * in the text shown and in the number read back from the settings. The popup's size and scrolling
 * are checked in both orientations, along with a refused write and a second showing.
 */
#include "FrameTestSupport.h"

#include "platform/win/Keys.h"
#include "screens/CWndUploadSetting.h"

#include <sqlite3.h>

namespace {

class UploadSettingsTest : public FrameTest {
protected:
    void openSettings(std::optional<uint32_t> stored = std::nullopt)
    {
        // Has to be written before the frame loads, because a screen reads the setting when it is
        // made.
        if (stored) {
            ASSERT_TRUE(m_settings.writeNumber(kOptionsKey, kImageSize, *stored));
        }
        startAndLoad();
        chooseOption(0);
        ASSERT_EQ(m_frame->state(), FrameState::FS_UPLOAD_SETTINGS);
    }
    CWndUploadSetting& screen() { return m_frame->uploadSettings(); }
    CWndPopupMenu& popup() { return screen().popup(); }
    void tapBox() { m_display.tap(centreOf(screen(), screen().choiceBox().rect)); }
    // The middle of the popup's row `index` as shown now.
    Point popupRow(int index)
    {
        CctrlPopupList& list = popup().list();
        // Rows are 32 high, so row 4 of an unscrolled list has its middle at 4 x 32 + 16 = 144.
        // With the list scrolled by 96, row 5 is at 160 + 16 - 96 = 80.
        return list.clientToScreen({ 100, index * list.itemHeight() + list.itemHeight() / 2 - list.scrollY() });
    }
    // 77 is no preset's index, so a setting that was never written can be told from a stored 0.
    uint32_t stored() const { return m_settings.readNumber(kOptionsKey, kImageSize, 77); }
};

} // namespace

TEST_F(UploadSettingsTest, StoredIndexChoosesTheTextAndAnUnknownOneShowsOriginal)
{
    // The case with nothing stored must stay first: the later ones write the setting and nothing
    // removes it again. Index 9 shows the same text as 5 but selects no row.
    struct Case {
        std::optional<uint32_t> stored;
        std::u16string text;
        std::optional<int> selected;
    } cases[] = {
        { std::nullopt, u"480 X 360", 1 },
        { 0, u"320 X 240", 0 },
        { 3, u"640 X 480", 3 },
        { 5, u"Original", 5 },
        { 9, u"Original", std::nullopt },
    };
    startAndLoad();
    for (const Case& c : cases) {
        if (c.stored) {
            ASSERT_TRUE(m_settings.writeNumber(kOptionsKey, kImageSize, *c.stored));
        }
        // A fresh screen reads the setting when it is made.
        CWndUploadSetting fresh(*m_frame);
        ASSERT_TRUE(fresh.create({ u"FrameScreen", u"", WS_CHILD, 0, { 0, 42, 240, 348 }, m_frame->handle(), 1 }));
        EXPECT_EQ(fresh.choiceBox().text, WString(c.text));
        EXPECT_EQ(fresh.selectedPreset(), c.selected);
        EXPECT_EQ(fresh.popup().list().selected(), c.selected.value_or(-1));
        EXPECT_EQ(stored(), c.stored.value_or(77)) << "showing never writes the setting";
    }
}

TEST_F(UploadSettingsTest, PortraitPopupShowsAllSixUnderTheBoxAndAPickIsStored)
{
    openSettings();
    EXPECT_EQ(m_frame->titleText(), u"Upload settings");
    EXPECT_EQ(screen().choiceBox().rect, (Rect { 10, 62, 230, 95 }));
    tapBox();
    ASSERT_TRUE(popup().isVisible());
    // The box's rectangle is relative to its screen and the popup's to the display, hence 163
    // against the box's bottom of 95. The height is 364 - 163 = 201.
    EXPECT_EQ(popup().rect(), (Rect { 7, 163, 233, 364 })) << "3 left of the box, at its bottom; 1 + 6 x 32 + 8 high";
    EXPECT_FALSE(popup().list().scrollbar().isVisible());
    EXPECT_TRUE(m_display.saveScreenshot(screenshotPath("upload-settings-popup-portrait")).ok());
    m_display.tap(popupRow(4));
    EXPECT_FALSE(popup().isVisible());
    EXPECT_EQ(stored(), 4u);
    EXPECT_EQ(screen().choiceBox().text, u"800 X 600");

    tapBox();
    ASSERT_TRUE(popup().isVisible());
    tapBox();
    EXPECT_FALSE(popup().isVisible()) << "the box closes a showing popup";
    EXPECT_EQ(stored(), 4u);
}

TEST_F(UploadSettingsTest, LandscapePopupShowsThreeRowsAndScrollsToEveryPreset)
{
    openSettings();
    m_display.turn();
    m_display.runUntilIdle();
    EXPECT_EQ(screen().choiceBox().rect, (Rect { 128, 8, 390, 41 }));
    tapBox();
    ASSERT_TRUE(popup().isVisible());
    EXPECT_EQ(popup().rect().height(), 1 + 3 * 32 + 8);
    EXPECT_LE(popup().rect().bottom, 240 - 26) << "the popup, its bottom strip included, lies above the soft keys";
    EXPECT_TRUE(popup().list().scrollbar().isVisible());
    EXPECT_TRUE(m_display.saveScreenshot(screenshotPath("upload-settings-popup-landscape")).ok());
    // Drag the list up to its end, then pick the last row.
    Point start = popupRow(2);
    m_display.stylusDown(start);
    // Moves in steps of 10 so the list handles each one as a drag. The 100 in all is more than the
    // list can scroll: six rows less the three visible, 3 x 32 = 96.
    for (int dy = 10; dy <= 100; dy += 10) {
        m_display.stylusMove({ start.x, start.y - dy });
        m_display.runUntilIdle();
    }
    m_display.stylusUp({ start.x, start.y - 100 });
    // Gives any movement after the release time to settle before the offset is read.
    m_display.runFor(std::chrono::milliseconds(600));
    ASSERT_EQ(popup().list().scrollY(), 3 * 32);
    m_display.tap(popupRow(5));
    EXPECT_EQ(stored(), 5u);
    EXPECT_EQ(screen().choiceBox().text, u"Original");
}

TEST_F(UploadSettingsTest, PopupHidesWithItsScreenAndOnATurn)
{
    openSettings();
    tapBox();
    ASSERT_TRUE(popup().isVisible());
    m_display.turn();
    m_display.runUntilIdle();
    EXPECT_FALSE(popup().isVisible()) << "a turn closes it";
    m_display.turn();
    m_display.runUntilIdle();
    tapBox();
    ASSERT_TRUE(popup().isVisible());
    chooseOption(3); // the options open over it, then the preferred list
    EXPECT_FALSE(popup().isVisible()) << "hidden with its screen";
    EXPECT_EQ(m_frame->state(), FrameState::FS_PREFERRED_LIST);
}

TEST_F(UploadSettingsTest, FailedWriteKeepsTheShownSize)
{
    openSettings();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_data.path() / "registry.sqlite").c_str(), &db), SQLITE_OK);
    // Both triggers are needed, since a write may insert a new row or update an existing one. They
    // are part of the database file, so they also bind the program's own connection after this one
    // closes.
    ASSERT_EQ(sqlite3_exec(db,
                  "CREATE TRIGGER refuse_insert BEFORE INSERT ON key_values BEGIN SELECT RAISE(ABORT, 'full'); END;"
                  "CREATE TRIGGER refuse_update BEFORE UPDATE ON key_values BEGIN SELECT RAISE(ABORT, 'full'); END;",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    tapBox();
    m_display.tap(popupRow(0));
    EXPECT_EQ(screen().choiceBox().text, u"480 X 360") << "the size shown is the size stored";
    EXPECT_EQ(popup().list().selected(), 1);
    // Row 0 would have stored 0; the unwritten setting still reads as 77.
    EXPECT_NE(stored(), 0u) << "nothing was written";
}

TEST_F(UploadSettingsTest, PopupShownAgainDoesNotSnapshotItself)
{
    openSettings();
    tapBox();
    ASSERT_TRUE(popup().isVisible());
    Rect first = popup().rect();
    // The selected row ("480 X 360") is drawn in blue on the screen now.
    int selectedY = first.top + 1 + 32 + 16;
    // The selected row is the second: 1 for the border, 32 for row 0 and 16 to the middle put it
    // 49 below the popup's top. A colour other than white proves the popup is really drawn there.
    ASSERT_NE(m_display.pixel(100, selectedY), 0xFFFFFFFFu);
    // Shown again without being hidden first, 10 lower, so the old popup still covers most of the
    // area that is about to be saved.
    popup().ShowAt(first.left, first.top + 10);
    m_display.runUntilIdle();
    // The same display point in the snapshot's own coordinates: 49 - 10 = 39 below its top.
    // Setting the top byte leaves alpha out of the comparison.
    EXPECT_EQ(popup().snapshot().pixel(100 - first.left, selectedY - (first.top + 10)) | 0xFF000000u, 0xFFFFFFFFu)
        << "the snapshot holds the screen under the popup, not the popup";
}
