/*
 * Works the reservation form from the first tap to the saved file, with a fake editor supplying
 * the content. open() sets the clock through m_now, loads the sites and shows the form for a new
 * reservation; the tests then tap its buttons and pickers and call save with the editor. The
 * content row has to be tapped before Save is enabled, which is why most tests start with
 * tapContentRow. A saved file is named after its time in Unix seconds, so the file names alone
 * show which time was written and whether an old file stayed behind.
 */
#include "ReservationScreenSupport.h"
#include "platform/locale/WallClock.h"
#include "screens/CWndReservation.h"
#include "screens/FrameMessages.h"

namespace {

constexpr int64_t kNewYear = 1230768000; // 2009-01-01 00:00 UTC, a Thursday

// The editor as the form sees it: it gives a group of one prepared picture, or nothing
// when something required is missing.
class FakeEditor : public Window, public EditorScreen {
public:
    explicit FakeEditor(std::filesystem::path upload) : m_upload(std::move(upload)) { }
    Window& screenWindow() override { return *this; }
    void openForSite(const SiteInfo& site, EditorMode mode) override { m_site = site.id, m_mode = mode; }
    void fillFromReservation(const std::filesystem::path&) override { }
    void leaveInput() override { }
    EditorMode mode() const override { return m_mode; }
    WString siteId() const override { return m_site; }
    // The form never sends at once.
    WString buildGroup(std::optional<int64_t>) override { return {}; }
    std::optional<std::vector<UploadRecord>> reservationGroup() override
    {
        // Counted before the refusal below, so a refused request counts too, and asked == 0 proves
        // that save gave up before it reached the editor. The number also gives each group a
        // picture and key of its own: the first call makes row-1.jpg and key 20260101120001.
        ++asked;
        if (missing)
            return std::nullopt;
        std::filesystem::path photo = m_upload / ("row-" + std::to_string(asked) + ".jpg");
        (void)writeFileAtomically(photo, "a picture"); // the test's fixture: a failed write shows in its checks
        UploadRecord r;
        WString key = WString::format(u"2026010112%04d", asked);
        r.setFields(u"lenspool", {}, {}, {}, WString::fromUtf8(photo.string()), {}, WString::fromUtf8(title), u"", u"", key, u"1", u"1",
            u"P", u"false", u"Public");
        return std::vector<UploadRecord> { r };
    }

    bool missing = false;
    // Changed between two saves to tell the new content of a file from the old when its name stays
    // the same.
    std::string title = "Walk";
    int asked = 0;

private:
    std::filesystem::path m_upload;
    WString m_site;
    EditorMode m_mode = EditorMode::Upload;
};

class CWndReservationTest : public ReservationScreenTest {
protected:
    void open(int64_t now = kNewYear + 9 * 3600)
    {
        // The clock reads m_now at each call, so a test moves time by assigning to m_now. It is in
        // place before openNew, which takes the form's first date and time from it.
        clock = std::make_unique<ScopedWallClock>([this] { return m_now; });
        m_now = now;
        // Three sites are known but two are preferred. The first of those, Lenspool, is the
        // destination a new reservation starts with.
        loadSites("<site id=\"lenspool\" name=\"Lenspool\"/><site id=\"inkwell\" name=\"Inkwell\"/><site id=\"old\" name=\"Old Site\"/>",
            { u"lenspool", u"inkwell" });
        createFrame();
        form = std::make_unique<CWndReservation>(*frame);
        ASSERT_TRUE(form->create({ u"FrameScreen", u"", WS_CHILD | WS_VISIBLE, 0, screenRect(), frame->handle(), 59654 }));
        form->openNew(*m_catalogue);
        display.runUntilIdle();
    }
    Rect screenRect() const
    {
        Rect client = frame->clientRect();
        return { 0, client.width() < client.height() ? 42 : 47, client.right, client.bottom };
    }
    // Button rects are in the form's content coordinates, so the scroll offset is taken off. The
    // time button at { 115, 161, 230, 195 } is tapped at (172, 178) when the form is not scrolled.
    void tapButton(const SkinButton& button)
    {
        const Rect& r = button.rect;
        display.tap(form->clientToScreen({ (r.left + r.right) / 2, (r.top + r.bottom) / 2 - form->scrollY() }));
    }
    void tapContentRow()
    {
        // In portrait the destination has a row of its own above the content row, so the content
        // row is the third; in landscape it is the second. The extra 10 pixels put the tap inside
        // the row and off its edge.
        int top = form->rowHeight() * (screenSize().width < screenSize().height ? 2 : 1);
        display.tap(form->clientToScreen({ 60, top + 10 - form->scrollY() }));
    }
    // A form that gives no answer for the command counts as disabled.
    bool saveEnabled() const { return form->isCommandEnabled(ID_RESERVATION_SAVE).value_or(false); }
    bool taskBarEnabled() const
    {
        Window* bar = windowFromHandle(findWindow(u"HHTaskBar"));
        // A display without a task bar counts as enabled, since there is nothing that a picker
        // could have left disabled.
        return !bar || bar->isEnabled();
    }
    // The date picker's day cell (row, column) in portrait.
    Point dayCell(int row, int column) const
    {
        // Cells are 29 by 24 pixels from (17, 82), and 14 and 12 lead to the middle of one. Row 2,
        // column 6 gives (205, 142). Columns start on Sunday, so Thursday 1 January 2009 is row 0,
        // column 4.
        return form->datePicker().clientToScreen({ 17 + 29 * column + 14, 82 + 24 * row + 12 });
    }

    int64_t m_now = 0;
    // Declared before the form and so destroyed after it: the form has its clock for as long as it
    // lives.
    std::unique_ptr<ScopedWallClock> clock;
    FakeEditor editor { m_data.path() / "Upload" };
    std::unique_ptr<CWndReservation> form;
};

TEST_F(CWndReservationTest, ANewReservationShowsNowAndTheFirstPreferredSite)
{
    struct Case {
        int hour, minute;
        // The hour after midnight is shown as 0 and the hour after noon as 12, so a plain hour
        // modulo 12 would fail on the second case.
        const char* text;
    } cases[] = { { 0, 15, "AM 0:15" }, { 12, 30, "PM 12:30" }, { 13, 5, "PM 1:05" }, { 23, 59, "PM 11:59" } };
    open();
    for (const Case& c : cases) {
        // The 40 seconds must not show in the text or round the minute up.
        m_now = kNewYear + c.hour * 3600 + c.minute * 60 + 40;
        form->openNew(*m_catalogue);
        EXPECT_EQ(form->timeButton().text.toUtf8(), c.text);
        EXPECT_EQ(form->dateButton().text.toUtf8(), "2009.01.01");
    }
    EXPECT_EQ(form->destinationButton().text.toUtf8(), "Lenspool");
    EXPECT_EQ(form->destinationButton().rect, (Rect { 10, 59, 230, 92 }));
    EXPECT_EQ(form->timeButton().rect, (Rect { 115, 161, 230, 195 }));
    EXPECT_EQ(form->dateButton().rect, (Rect { 115, 212, 230, 246 }));
    EXPECT_FALSE(saveEnabled()) << "nothing composed yet";
    display.runUntilIdle();
    screenshot("reservation-form-portrait");
}

TEST_F(CWndReservationTest, TheTimePickerChangesTheTimeOnlyWithDone)
{
    // 11:59 is the time at which one step up tells a wrap from a carry: a wrap gives AM 11:00, a
    // carry would give PM 12:00.
    open(kNewYear + 11 * 3600 + 59 * 60);
    // With the content composed, Save is enabled, so its being disabled further down can come from
    // the open picker alone.
    tapContentRow();
    ASSERT_TRUE(saveEnabled());
    tapButton(form->timeButton());
    TouchTimePicker& picker = form->timePicker();
    ASSERT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.time(), (TimeOfDay { 11, 59 })) << "seeded from the form";
    EXPECT_FALSE(taskBarEnabled());
    EXPECT_FALSE(saveEnabled()) << "no Save while a picker is open";
    // Called directly, past the disabled command: save itself has to refuse while a picker is
    // open.
    EXPECT_FALSE(form->save(editor));
    EXPECT_EQ(editor.asked, 0);
    screenshot("reservation-form-time-picker");

    // While the picker is open, the form's own rows take no tap.
    size_t before = postsOf(WM_RESERVATION_EDITOR).size();
    form->setEnabled(true); // as the frame's input poll does every 100 ms
    display.tap(form->clientToScreen({ 60, 2 * form->rowHeight() + 10 }));
    EXPECT_EQ(postsOf(WM_RESERVATION_EDITOR).size(), before);

    // A minute up, then Done.
    Rect up = picker.childById(252)->rect();
    display.tap(picker.clientToScreen({ (up.left + up.right) / 2, (up.top + up.bottom) / 2 }));
    display.runUntilIdle();
    Rect done = picker.childById(TouchTimePicker::kDoneCommand)->rect();
    display.tap(picker.clientToScreen({ (done.left + done.right) / 2, (done.top + done.bottom) / 2 }));
    EXPECT_FALSE(picker.isVisible());
    EXPECT_TRUE(taskBarEnabled());
    EXPECT_EQ(form->timeButton().text.toUtf8(), "AM 11:00") << "the minute wraps inside its hour";
    EXPECT_EQ(form->form().time().local.minute, 0);

    // Stepped but closed without Done (the form left): nothing changes, and the next opening
    // starts from the confirmed time.
    tapButton(form->timeButton());
    display.tap(picker.clientToScreen({ (up.left + up.right) / 2, (up.top + up.bottom) / 2 }));
    // Hiding the form has to close the picker and enable the task bar again; otherwise the bar
    // would stay disabled with no picker left to give it back.
    form->hide();
    EXPECT_FALSE(picker.isVisible());
    EXPECT_TRUE(taskBarEnabled());
    EXPECT_EQ(form->form().time().local.minute, 0);
    form->show();
    tapButton(form->timeButton());
    // 11:00 and not 11:01: the abandoned step is not kept in the picker either.
    EXPECT_EQ(picker.time(), (TimeOfDay { 11, 0 }));
}

TEST_F(CWndReservationTest, TheDatePickerConfirmsADayAndTurningClosesIt)
{
    open();
    tapButton(form->dateButton());
    TouchDatePicker& picker = form->datePicker();
    ASSERT_TRUE(picker.isVisible());
    // Packed into one number, so a single check covers year, month and day.
    EXPECT_EQ(picker.year() * 10000 + picker.month() * 100 + picker.day(), 20090101);
    screenshot("reservation-form-date-picker");
    display.tap(dayCell(2, 6)); // January 2009 starts on Thursday: row 2, Saturday is the 17th
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(form->dateButton().text.toUtf8(), "2009.01.17");

    tapButton(form->dateButton());
    ASSERT_TRUE(picker.isVisible());
    turn({ 400, 240 });
    form->setRect(screenRect());
    display.runUntilIdle();
    EXPECT_FALSE(picker.isVisible()) << "a turn closes the picker";
    EXPECT_TRUE(taskBarEnabled());
    EXPECT_EQ(form->dateButton().text.toUtf8(), "2009.01.17");
    EXPECT_EQ(form->timeButton().rect, (Rect { 265, 100, 380, 134 }));
    EXPECT_EQ(form->dateButton().rect, (Rect { 265, 147, 380, 181 }));
    EXPECT_EQ(form->destinationButton().rect, (Rect { 128, 7, 390, 40 }));
    screenshot("reservation-form-landscape");
    turn(kPortraitScreen);
}

TEST_F(CWndReservationTest, TheContentRowOpensTheEditorForTheChosenSite)
{
    open();
    tapContentRow();
    auto posts = postsOf(WM_RESERVATION_EDITOR);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].wParam, WPARAM(m_catalogue->findSite(u"lenspool")->key));
    // The first tap has nothing to keep and asks for an empty editor; the second, for the same
    // site, asks it to keep its rows.
    EXPECT_EQ(posts[0].lParam, LPARAM(ReservationForm::EditorStart::Empty));
    tapContentRow();
    EXPECT_EQ(postsOf(WM_RESERVATION_EDITOR).back().lParam, LPARAM(ReservationForm::EditorStart::KeepRows));

    // Another destination from the popup needs the editor again.
    tapButton(form->destinationButton());
    ASSERT_TRUE(form->destinations().isVisible());
    screenshot("reservation-form-destinations");
    Rect list = form->destinations().list().rect();
    // 32 + 16 below the top of the list is the middle of its second entry, Inkwell.
    display.tap(form->destinations().clientToScreen({ 50, list.top + 32 + 16 }));
    EXPECT_FALSE(form->destinations().isVisible());
    EXPECT_EQ(form->destinationButton().text.toUtf8(), "Inkwell");
    EXPECT_FALSE(saveEnabled());
}

TEST_F(CWndReservationTest, SaveWritesOneFileWhetherTheTimeChangesOrNot)
{
    open();
    tapContentRow();
    tapButton(form->timeButton());
    Rect up = form->timePicker().childById(252)->rect();
    display.tap(form->timePicker().clientToScreen({ (up.left + up.right) / 2, (up.top + up.bottom) / 2 }));
    Rect done = form->timePicker().childById(TouchTimePicker::kDoneCommand)->rect();
    display.tap(form->timePicker().clientToScreen({ (done.left + done.right) / 2, (done.top + done.bottom) / 2 }));
    ASSERT_TRUE(form->save(editor));
    // 1230768000 + 9 * 3600 + 60 = 1230800460.
    EXPECT_EQ(reservationFiles(), (std::vector<std::string> { "1230800460.xml" })) << "09:01 on 1 January 2009";
    ASSERT_EQ(m_store->count(), 1u);
    WString saved = m_store->at(0).path;

    // Opened again and saved unchanged: the same single file, with the new content.
    form->openExisting(*m_catalogue, toPath(saved));
    EXPECT_FALSE(saveEnabled()) << "the editor first";
    tapContentRow();
    EXPECT_EQ(postsOf(WM_RESERVATION_EDITOR).back().lParam, LPARAM(ReservationForm::EditorStart::FromReservation));
    editor.title = "Edited";
    ASSERT_TRUE(form->save(editor));
    // Old and new name are the same here, so a save that wrote the new file and then removed the
    // old name would leave no file at all.
    EXPECT_EQ(reservationFiles(), (std::vector<std::string> { "1230800460.xml" }));
    ASSERT_EQ(m_store->count(), 1u);
    EXPECT_EQ(m_store->at(0).texts.title.toUtf8(), "Edited");

    // With another day: one file under the new name.
    form->openExisting(*m_catalogue, toPath(saved));
    tapContentRow();
    tapButton(form->dateButton());
    display.tap(dayCell(0, 5)); // Friday 2 January
    ASSERT_TRUE(form->save(editor));
    // One day later: 1230800460 + 86400 = 1230886860. The file of the first day has to be gone.
    EXPECT_EQ(reservationFiles(), (std::vector<std::string> { "1230886860.xml" }));
    EXPECT_EQ(m_store->count(), 1u);
    EXPECT_GT(frame->changes, 0) << "the list is shown again";
}

TEST_F(CWndReservationTest, AnOpenedReservationThatFiredMeanwhileTakesNoOtherWithIt)
{
    open();
    WString opened = reserve(kNewYear + 10 * 3600, "lenspool", "Opened");
    WString other = reserve(kNewYear + 11 * 3600, "inkwell", "Other");
    ASSERT_TRUE(m_store->loadAll());
    form->openExisting(*m_catalogue, toPath(opened));
    EXPECT_EQ(form->timeButton().text.toUtf8(), "AM 10:00");
    tapContentRow();
    // The form still has this reservation open. If it remembered a row instead of a path, its save
    // would now hit the other reservation, which has moved into that place.
    ASSERT_TRUE(m_store->remove(opened)); // the due check handed it to the runner
    ASSERT_TRUE(form->save(editor));
    // 10:00 is written afresh as 1230804000, and the 11:00 file, 1230807600, is untouched.
    EXPECT_EQ(reservationFiles(), (std::vector<std::string> { "1230804000.xml", "1230807600.xml" }));
    Reservation stillThere;
    ASSERT_TRUE(stillThere.read(other));
    EXPECT_EQ(stillThere.texts.title.toUtf8(), "Other");
}

TEST_F(CWndReservationTest, TimesOutsideWhatAFileCanHoldOrAlreadyPastAreAsked)
{
    open();
    tapContentRow();
    MessageBoxAnswerer user;

    // 2040: refused with a message.
    tapButton(form->dateButton());
    form->datePicker().setDate(2040, 6, 1);
    // Sent directly, because the test sets a far month with setDate and taps no cell. Without this
    // command the form would not take over the picker's date.
    sendMessage(form->handle(), WM_COMMAND, TouchDatePicker::kDayChosen, 0); // as the picker tells a pick
    EXPECT_EQ(form->dateButton().text.toUtf8(), "2040.06.01");
    EXPECT_FALSE(form->save(editor));
    EXPECT_EQ(user.answered, 1);
    EXPECT_TRUE(reservationFiles().empty());
    EXPECT_EQ(editor.asked, 0) << "nothing was built";

    // Not after now: asked; No writes nothing, Yes writes it.
    tapButton(form->dateButton());
    // Brings the picker back to January 2009, so that the cell tapped next stands for the 1st.
    form->datePicker().setDate(2009, 1, 1);
    display.tap(dayCell(0, 4)); // back to 1 January: 09:00 is now
    // The chosen time equals the clock exactly, and that already counts as not after now.
    EXPECT_FALSE(form->save(editor));
    EXPECT_EQ(user.answered, 2);
    EXPECT_TRUE(reservationFiles().empty());
    user.answer = IDYES;
    EXPECT_TRUE(form->save(editor));
    EXPECT_EQ(user.answered, 3);
    EXPECT_EQ(reservationFiles(), (std::vector<std::string> { "1230800400.xml" }));

    // The editor refuses (something required is missing): nothing is written.
    editor.missing = true;
    // An hour earlier the new form stands at 08:00. A file written by mistake would be called
    // 1230796800.xml and raise the count to 2, instead of hiding behind the name that is already
    // there.
    m_now -= 3600;
    form->openNew(*m_catalogue);
    tapContentRow();
    EXPECT_FALSE(form->save(editor));
    EXPECT_EQ(reservationFiles().size(), 1u);
}

TEST_F(CWndReservationTest, InLandscapeADragSettlesOnARow)
{
    turn({ 400, 240 });
    open();
    EXPECT_EQ(form->rowHeight(), 47);
    struct Case {
        int from;
        int by;
        // The drag's direction decides, not the nearest row: 20 up from 0 goes on to 47 although 0
        // is nearer, and 20 down from 47 goes back to 0 although 27 is nearer to 47. The last case
        // is a pull beyond the top.
        int expected;
    } cases[] = { { 0, -20, 47 }, { 47, 20, 0 }, { 0, 20, 0 } };
    for (const Case& c : cases) {
        form->resetScroll();
        form->scroll(c.from);
        Point start = form->clientToScreen({ 200, 120 });
        display.stylusDown(start);
        // Moves in four parts, 5, 10, 15 and 20 pixels, so the form sees a drag and not one jump.
        for (int step = 1; step <= 4; ++step)
            display.stylusMove({ start.x, start.y + c.by * step / 4 });
        display.stylusUp({ start.x, start.y + c.by });
        display.runUntilIdle();
        EXPECT_EQ(form->scrollY(), c.expected) << "from " << c.from << " by " << c.by;
    }
    EXPECT_TRUE(postsOf(WM_RESERVATION_EDITOR).empty()) << "a drag opens nothing";
    turn(kPortraitScreen);
}

}
