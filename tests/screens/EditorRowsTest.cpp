/*
 * Drives the editor's row list on a headless screen and checks geometry, selection, validation and
 * painted pixels. Rows are created as children of a plain host window, handed over to its list and
 * stacked by a layout call for the current width; the paint handler then draws them shifted by the
 * scroll offset. Field rows are appended at the end, while file rows are built from a picked
 * picture and inserted by the list itself. Expected rectangles are in list coordinates, with row 0
 * at the top, and are turned into screen coordinates before pixels are read.
 */
#include "screens/EditorChoiceRow.h"
#include "screens/EditorFileRow.h"
#include "screens/EditorNoteRow.h"
#include "screens/EditorRowList.h"
#include "screens/EditorTextRow.h"
#include "screens/EditorTestSupport.h"
#include "platform/win/Keys.h"
#include "toolkit/SkinButton.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

// Paints its rows as the editor does: white, then every row shifted by the scroll.
struct RowHost : Window {
    EditorRowList rows;
    // How far the content is moved up, in pixels. Painting and onScreen both read it, so a test
    // that changes it keeps the two in step.
    int scrollY = 0;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // beginPaint belongs in this branch, which returns 0 itself; other messages go on to the
        // base window.
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), 0xFFFFFF);
            rows.paint(dc, scrollY);
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }
};

// Fixture with the host window and the fonts the rows are created with. The registry, settings and
// preparer are already there from the base constructor, so SetUp makes just the fonts and the
// window.
struct EditorRowsTest : ScreensTest {
    void SetUp() override
    {
        fonts.label = Font::create({ u"Tahoma", -17 });
        fonts.field = Font::create({ u"Tahoma", -17 });
        ASSERT_TRUE(host.create({ u"RowHost", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, workArea(), kNoWindow }));
    }
    int width() const { return host.clientRect().width(); }
    template<typename Row, typename... Args>
    Row& append(Args&&... args)
    {
        // The row is created with height 0 at the current end of the list, and the layout call
        // gives it its real height. The returned reference stays good after the move, because the
        // unique_ptr changes owner while the row stays where it is.
        auto row = std::make_unique<Row>(std::forward<Args>(args)...);
        Row& made = *row;
        EXPECT_TRUE(made.create(host, Rect::fromSize(0, host.rows.height(), width(), 0), fonts));
        host.rows.append(std::move(row));
        host.rows.layout(width());
        return made;
    }
    template<typename Row>
    Row* insertFile(const WString& picked)
    {
        // Creates the row with an empty rectangle, since the list picks its place. The picture is
        // set before the list sees the row, so a file that can't be prepared destroys the row here
        // and leaves the list as it was; callers get nullptr and must check for it.
        auto row = std::make_unique<Row>(*preparer);
        Row* made = row.get();
        EXPECT_TRUE(made->create(host, {}, fonts));
        if (!made->setValue(picked))
            return nullptr;
        host.rows.insertFile(std::move(row));
        host.rows.layout(width());
        return made;
    }
    // The site of the sample relay "lenspool": title, album, tag and privacy.
    void lenspoolRows()
    {
        // The order matters: tests address these rows by index, and file rows land behind the
        // first of them, which pushes the album, tag and privacy rows down by one per file.
        append<EditorTextRow>(kRowTitle);
        append<EditorChoiceRow>(kRowAlbum);
        append<EditorTextRow>(kRowTag);
        append<EditorChoiceRow>(kRowPrivacy).setShownText(u"Public");
    }
    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> k;
        for (int i = 0; i < host.rows.count(); ++i)
            k.push_back(host.rows.row(i)->kind());
        return k;
    }
    std::vector<WString> names() const
    {
        std::vector<WString> n;
        for (int i = 0; i < host.rows.count(); ++i)
            n.push_back(host.rows.row(i)->fileName());
        return n;
    }
    void repaint()
    {
        host.invalidate();
        display.runUntilIdle();
    }
    // Dark pixels (any channel below 0x80) in a screen rectangle.
    int darkPixels(const Rect& area) const
    {
        int dark = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                uint32_t p = display.pixel(x, y);
                // A pixel counts when red, green and blue are each below 0x80, so black text
                // counts and pure red, 0xFF0000, does not. The right and bottom edges of the area
                // are exclusive.
                dark += ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
            }
        return dark;
    }
    Rect onScreen(const Rect& content) const
    {
        // Turns list coordinates into screen coordinates. With scrollY at 60, a row whose top is
        // 88 appears 28 below the top of the client area.
        Point origin = host.clientToScreen({ 0, -host.scrollY });
        return content.translated(origin.x, origin.y);
    }

    EditorFonts fonts;
    RowHost host;
};

} // namespace

// Builds the rows once and lays them out for both orientations, which also shows that a layout can
// be repeated at another width without making the rows anew.
TEST_F(EditorRowsTest, RowsStackInBothOrientationsWithTheirFieldsAndBoxes)
{
    struct Case {
        Size screen;
        int choiceLeft, choiceRight;
        int fileHeight;
        const char* shot;
    };
    // The left and right edges are those of the choice button: 157 wide in portrait (73 to 230)
    // and 315 in landscape (75 to 390).
    const Case cases[] = { { { 240, 400 }, 73, 230, 51, "editor-rows-portrait" }, { { 400, 240 }, 75, 390, 47, "editor-rows-landscape" } };
    lenspoolRows();
    auto& note = append<EditorNoteRow>();
    ASSERT_NE(insertFile<EditorPictureRow>(pickedPicture("a.jpg")), nullptr);
    ASSERT_NE(insertFile<EditorPictureRow>(pickedPicture("b.jpg")), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        setScreenSize(c.screen);
        display.runUntilIdle();
        // The rows keep their old rectangles until they are laid out for the new width, so this
        // has to come before the comparisons.
        host.rows.layout(width());
        // Heights from top to bottom: title, two pictures, album, tag, privacy, note. The pictures
        // were inserted last but sit at 1 and 2, behind the first field row. The note's height is
        // asked from the row, as it depends on its field.
        const int expected[] = { 88, c.fileHeight, c.fileHeight, 47, 88, 47, note.height() };
        int top = 0;
        for (int i = 0; i < host.rows.count(); ++i) {
            EXPECT_EQ(host.rows.row(i)->rect(), Rect::fromSize(0, top, width(), expected[i])) << "row " << i;
            top += expected[i];
        }
        EXPECT_EQ(host.rows.height(), top);
        // With an argument, height gives the sum of that many rows from the top: 88 + 2 * 51 = 190
        // in portrait, 88 + 2 * 47 = 182 in landscape. That is also where row 3, the album,
        // begins.
        EXPECT_EQ(host.rows.height(3), 88 + 2 * c.fileHeight);
        auto* title = static_cast<EditorTextRow*>(host.rows.row(0));
        EXPECT_EQ(title->fieldBox(), Rect::fromSize(20, 48, width() - 40, 25));
        auto* album = host.rows.row(3)->button();
        ASSERT_NE(album, nullptr);
        int albumTop = 88 + 2 * c.fileHeight;
        EXPECT_EQ(album->rect, (Rect { c.choiceLeft, albumTop + 7, c.choiceRight, albumTop + 40 }))
            << "33 high, centred in the row of 47";
        EXPECT_EQ(album->imageSize.width, c.choiceRight - c.choiceLeft) << "the box picture of the orientation";
        auto* remove = host.rows.row(1)->button();
        // The delete button takes the last 58 pixels of the width and begins 6 below the row's
        // top, reaching down to its bottom edge. For the first picture in portrait that is 182, 94
        // to 240, 139.
        EXPECT_EQ(remove->rect, (Rect { width() - 58, 88 + 6, width(), 88 + c.fileHeight }));
        // The note's field starts 49 below its row's top, one more than the 48 of a text row, and
        // its box takes the height the edit has at the moment.
        EXPECT_EQ(note.fieldBox(), Rect::fromSize(20, host.rows.row(6)->rect().top + 49, width() - 40, note.field().rect().height()));
        repaint();
        EXPECT_EQ(title->field().rect(), title->fieldBox()) << "painting moves the field to its box";
        // The one-line frame and the note frame are the pictures of the row's width.
        Rect frame = onScreen(Rect::fromSize(10, 44, width() - 20, 33));
        EXPECT_NE(display.pixel(frame.left + 1, frame.top + 1) & 0xFFFFFF, 0xFFFFFFu) << "frame drawn";
        // The frame stops 10 short of the right edge, so a point 2 beyond it lies in the margin
        // and must still show the white background.
        EXPECT_EQ(display.pixel(frame.right + 2, frame.top + 1) & 0xFFFFFF, 0xFFFFFFu) << "frame ends 10 from the edge";
        // Separators of 0xCCCCCC along the rows' bottom edges; the picture rows' one higher.
        EXPECT_EQ(display.pixel(5, onScreen(host.rows.row(0)->rect()).bottom - 1) & 0xFFFFFF, kSeparatorColour);
        // Column 5 lies left of the frames, which start at 10, so the separator is what is read
        // there.
        EXPECT_EQ(display.pixel(5, onScreen(host.rows.row(1)->rect()).bottom - 2) & 0xFFFFFF, kSeparatorColour);
        ASSERT_TRUE(display.saveScreenshot(screenshot(c.shot)));
    }
    // The last case leaves the screen in landscape, so the portrait size is put back.
    setScreenSize(kPortraitScreen);
}

// Covers a list without field rows first and then the mixed one. Deleting a file row must also
// delete the prepared copy on disk, so the tests look at the file system as well as at the list.
TEST_F(EditorRowsTest, FileRowsGoAfterTheFirstFieldRowNewestFirstAndAreRemovableAnywhere)
{
    // Without any field row the files start at the top and every one can be deleted.
    ASSERT_NE(insertFile<EditorPictureRow>(pickedPicture("a.jpg")), nullptr);
    ASSERT_NE(insertFile<EditorPictureRow>(pickedPicture("b.jpg")), nullptr);
    EXPECT_EQ(names(), (std::vector<WString> { u"b.jpg", u"a.jpg" }));
    // value is the path of the prepared copy, while fileName gives the picked name. It is read
    // before the removal, because the row is gone afterwards.
    WString newest = host.rows.row(0)->value();
    ASSERT_TRUE(fs::exists(toPath(newest)));
    host.rows.select(0);
    EXPECT_TRUE(host.rows.removeSelected()) << "the newest file of a site without fields can be deleted";
    EXPECT_FALSE(fs::exists(toPath(newest))) << "its copy went with it";
    EXPECT_EQ(host.rows.fileCount(), 1);
    host.rows.clear();
    EXPECT_EQ(host.rows.fileCount(), 0);

    lenspoolRows();
    std::vector<WString> copies;
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg" }) {
        ASSERT_NE(insertFile<EditorPictureRow>(pickedPicture(name)), nullptr);
        // Each new file lands at index 1, so that row is the one just inserted. The copies are
        // therefore noted as a, b, c, while the rows read c, b, a.
        copies.push_back(host.rows.row(1)->value());
    }
    EXPECT_EQ(kinds(), (std::vector<int32_t> { kRowTitle, kRowPicture, kRowPicture, kRowPicture, kRowAlbum, kRowTag, kRowPrivacy }));
    EXPECT_EQ(names()[1], u"c.jpg");
    EXPECT_EQ(names()[3], u"a.jpg");
    EXPECT_EQ(host.rows.fileCount(), 3);

    // Field rows stay whatever is selected, the first one included.
    for (int index : { 0, 4, 6 }) {
        // With three files in between, index 0 is the title, 4 the album and 6 the privacy row.
        host.rows.select(index);
        EXPECT_FALSE(host.rows.removeSelected()) << index;
    }
    // An index of -1 clears the selection, and the removal then has nothing to work on.
    host.rows.select(-1);
    EXPECT_FALSE(host.rows.removeSelected()) << "nothing selected";
    EXPECT_EQ(host.rows.count(), 7);

    host.rows.select(2); // b.jpg, the middle one
    EXPECT_TRUE(host.rows.removeSelected());
    EXPECT_EQ(host.rows.fileCount(), 2);
    EXPECT_FALSE(fs::exists(toPath(copies[1])));
    EXPECT_TRUE(fs::exists(toPath(copies[0])) && fs::exists(toPath(copies[2]))) << "the others keep their copies";
    // The paths come in row order, newest first: c.jpg is copies[2] and a.jpg is copies[0].
    EXPECT_EQ(host.rows.filePaths(), (std::vector<WString> { copies[2], copies[0] }));
    std::string upper = copies[0].toUtf8();
    // The parameter is an unsigned char because toupper is undefined for negative values, which a
    // plain char can hold for bytes above 0x7F. The whole path is changed, folders included.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    EXPECT_TRUE(host.rows.containsFile(WString::fromUtf8(upper))) << "letter case does not count";
    EXPECT_FALSE(host.rows.containsFile(copies[1]));
    // Clearing the list deletes the copies of the remaining files too, as the next check shows.
    host.rows.clear();
    EXPECT_FALSE(fs::exists(toPath(copies[0])) || fs::exists(toPath(copies[2])));
}

// Points are in list coordinates. A row's top edge belongs to it and its bottom edge to the next
// one, so y 87 hits the title and y 88 the picture.
TEST_F(EditorRowsTest, HitTestSelectionAndNextField)
{
    lenspoolRows();
    ASSERT_NE(insertFile<EditorPictureRow>(pickedPicture("a.jpg")), nullptr);
    // Rows: Title 0-88, picture 88-139, Album 139-186, Tag 186-274, Privacy 274-321.
    struct Hit {
        Point at;
        int index;
    };
    // Beyond the right edge a row is still hit, while a negative x or y misses. The last row ends
    // at 321, so 320 is its last line and 321 a miss.
    const Hit hits[] = { { { 5, 0 }, 0 }, { { 100, 87 }, 0 }, { { 5, 88 }, 1 }, { { 5000, 150 }, 2 } /* right of the row */,
        { { 5, 320 }, 4 }, { { 5, 321 }, -1 }, { { 5, -1 }, -1 }, { { -1, 10 }, -1 } };
    for (const auto& hit : hits) {
        // Selecting row 4 before each point gives a known start, so that a miss can be told from a
        // hit by the selection staying there.
        host.rows.select(4);
        EXPECT_EQ(host.rows.hitTest(hit.at), hit.index) << hit.at.x << "," << hit.at.y;
        EXPECT_EQ(host.rows.selectedIndex(), hit.index == -1 ? 4 : hit.index) << "a hit selects its row, a miss changes nothing";
    }
    // The search starts behind the selected row and moves the selection along: from 0 to 2, 3 and
    // 4, then nullptr at the end.
    host.rows.select(0);
    EXPECT_EQ(host.rows.selectNextField(), host.rows.row(2)) << "the file row is skipped";
    EXPECT_EQ(host.rows.selectNextField(), host.rows.row(3));
    EXPECT_EQ(host.rows.selectNextField(), host.rows.row(4));
    EXPECT_EQ(host.rows.selectNextField(), nullptr);
    EXPECT_EQ(host.rows.selectedIndex(), 4) << "no next field leaves the selection";
    auto* tag = static_cast<EditorTextRow*>(host.rows.row(3));
    // Finds the row by the window handle of its edit and selects it in the same call. A handle
    // that belongs to no row, like the host's below, gives nullptr.
    EXPECT_EQ(host.rows.selectOwnerOf(tag->field().handle()), tag);
    EXPECT_TRUE(tag->isSelected());
    EXPECT_EQ(getFocus(), tag->field().handle()) << "a selected text row takes the keyboard";
    EXPECT_EQ(host.rows.selectOwnerOf(host.handle()), nullptr);
    EXPECT_EQ(host.rows.findKind(kRowPrivacy), host.rows.row(4));
    EXPECT_EQ(host.rows.findKind(kRowNote), nullptr);

    // A tap on the selected row's button counts only when it went down and up on it.
    host.rows.select(2);
    Rect box = host.rows.row(2)->button()->rect;
    // The album row starts at 139 and its button at 73, 146, so these points are 78, 151 and 68,
    // 151. Both lie within the row, which leaves the button's left edge as the difference between
    // them.
    Point inside { box.left + 5, box.top + 5 }, outside { box.left - 5, box.top + 5 };
    // A tap that counts returns the kind of the selected row, and 0 stands for no tap.
    EXPECT_EQ(host.rows.tapButton(inside, inside), kRowAlbum);
    EXPECT_EQ(host.rows.tapButton(inside, outside), 0);
    EXPECT_EQ(host.rows.tapButton(outside, inside), 0);
    host.rows.select(0);
    EXPECT_EQ(host.rows.tapButton(inside, inside), 0) << "only the selected row's button";
}

// Runs one title and one album row through combinations of required flags, values and pictures.
// The result is the kind of the first thing missing, or 0 when nothing is.
TEST_F(EditorRowsTest, ValidationGivesTheFirstMissingKind)
{
    auto& title = append<EditorTextRow>(kRowTitle);
    auto& album = append<EditorChoiceRow>(kRowAlbum);
    struct Case {
        bool titleRequired;
        const char16_t* titleText;
        bool albumRequired;
        const char16_t* albumValue;
        bool picture;
        bool photoRequired;
        bool videoRequired;
        int32_t result;
    };
    // In the second case photo and video are both required and absent, and the photo is reported
    // first. In the third the picture is there, so the missing clip is reported. The last two
    // differ in the album's value alone: empty gives kRowAlbum, "42" gives 0.
    const Case cases[] = {
        { true, u"", false, u"", true, true, false, kRowTitle }, // the title comes before the picture
        { true, u"t", false, u"", false, true, true, kRowPicture },
        { false, u"", false, u"", true, false, true, kRowClip },
        { false, u"", false, u"", false, false, false, 0 },
        { true, u"t", true, u"", true, true, false, kRowAlbum },
        { true, u"t", true, u"42", true, true, false, 0 },
    };
    for (const auto& c : cases) {
        title.setRequired(c.titleRequired);
        title.setValue(c.titleText);
        album.setRequired(c.albumRequired);
        album.setValue(c.albumValue);
        // Set in each case, so a validation that looked at the shown text instead of the value
        // would let the empty album pass.
        album.setShownText(u"shown text never counts");
        // The rows live on from case to case, so pictures left by the previous one must go first.
        // They sit at index 1, right behind the title, and the next one moves up after each
        // removal.
        while (host.rows.fileCount() > 0) {
            host.rows.select(1);
            host.rows.removeSelected();
        }
        if (c.picture) {
            ASSERT_NE(insertFile<EditorPictureRow>(pickedPicture("a.jpg")), nullptr);
        }
        EXPECT_EQ(host.rows.validate(c.photoRequired, c.videoRequired), c.result) << "case " << (&c - cases);
    }
    auto* file = insertFile<EditorPictureRow>(pickedPicture("b.jpg"));
    file->setRequired(true);
    EXPECT_FALSE(file->isRequired()) << "a file row is never required";
}

// Checks that a layout alone is enough to follow the field's growth, so rows below the note are in
// place before anything is drawn.
TEST_F(EditorRowsTest, TheNoteRowGrowsWithItsFieldBeforeAnyPaint)
{
    append<EditorTextRow>(kRowTitle);
    auto& note = append<EditorNoteRow>();
    auto& tag = append<EditorTextRow>(kRowTag);
    int oneLine = note.height();
    // The 67 are the 49 above the field and 18 below it.
    EXPECT_EQ(oneLine, note.field().rect().height() + 67);
    // Selecting the note gives its field the keyboard, so the typed keys arrive there.
    host.rows.select(1);
    display.type(u"first line");
    display.pressKey(VK_RETURN);
    display.type(u"second line");
    display.pressKey(VK_RETURN);
    display.type(u"third line");
    // Taken from the field itself, so the expected numbers hold for whatever line height the font
    // gives.
    int grown = note.field().rect().height();
    ASSERT_EQ(note.field().lineCount(), 3);
    // Laid out at once, as the editor does on the field's resize message, without a paint.
    host.rows.layout(width());
    EXPECT_EQ(note.height(), grown + 67);
    EXPECT_EQ(tag.rect().top, 88 + grown + 67) << "the row below moved down by the growth";
    // Each Return is stored as a carriage return and a line feed.
    EXPECT_EQ(note.value(), u"first line\r\nsecond line\r\nthird line");
    repaint();
    EXPECT_EQ(note.field().rect(), note.fieldBox());
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-note-three-lines")));
}

// First checks the length limit, then the text a row draws itself while its edit is hidden, and
// last where the edits return after scrolling.
TEST_F(EditorRowsTest, HiddenFieldsShowTheirTextAndComeBackAtTheScrolledPlace)
{
    auto& title = append<EditorTextRow>(kRowTitle);
    append<EditorTextRow>(kRowTag);
    title.setMaxLength(100);
    EXPECT_EQ(title.field().limit(), 100);
    host.rows.select(0);
    // Types 120 characters against a limit of 100, so the last 20 must be dropped.
    display.type(WString(std::u16string(120, u'x')));
    EXPECT_EQ(title.value().length(), 100u) << "the site's maximum length";
    // A maximum of 0 means that the site sets none, and the edit goes back to its default limit.
    title.setMaxLength(0);
    EXPECT_EQ(title.field().limit(), kDefaultEditLimit);

    struct Case {
        const char16_t* text;
        bool atEnd;
    };
    const Case cases[] = { { u"Short", false }, { u"A title far too long for the box of the row, whose end shows", true } };
    for (const auto& c : cases) {
        title.setValue(c.text);
        host.rows.showFields(false, host.scrollY);
        repaint();
        EXPECT_FALSE(title.field().isVisible());
        Rect box = onScreen(title.fieldBox());
        // Looks at strips of 30 pixels at both ends of the field's box. A short text darkens the
        // left strip alone; one that is too long reaches both.
        int leftDark = darkPixels({ box.left, box.top, box.left + 30, box.bottom });
        int rightDark = darkPixels({ box.right - 30, box.top, box.right, box.bottom });
        if (c.atEnd)
            EXPECT_TRUE(rightDark > 0 && leftDark > 0) << "right-aligned, its end in view";
        else
            EXPECT_TRUE(leftDark > 0 && rightDark == 0) << "left-aligned";
    }
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-rows-fields-hidden")));

    // After a drag the fields are placed from the rows minus the new scroll, not from where
    // they were painted last.
    host.scrollY = 60;
    // No repaint follows before the checks, so showFields itself must place the edits: the title
    // at 48 - 60 = -12, partly above the window, and the tag at 88 + 48 - 60 = 76.
    host.rows.showFields(true, host.scrollY);
    EXPECT_TRUE(title.field().isVisible());
    EXPECT_EQ(title.field().rect(), Rect::fromSize(20, 48 - 60, width() - 40, 25));
    auto* tag = static_cast<EditorTextRow*>(host.rows.row(1));
    EXPECT_EQ(tag->field().rect(), Rect::fromSize(20, 88 + 48 - 60, width() - 40, 25));
}

TEST_F(EditorRowsTest, FileRowsShowTheirNameAndAThumbnailThatKeepsItsAspect)
{
    // A wide red picture: it fills the square's width and leaves black above and below.
    auto red = fixtures::Picture::filled(200, 100, [](int, int) { return fixtures::kRed; });
    // The size arguments are 0 because pickedPicture ignores them when it is given a picture that
    // has a width.
    auto* row = insertFile<EditorPictureRow>(pickedPicture("wide-picture.jpg", 0, 0, red));
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->thumbnail().isEmpty());
    auto* longName = insertFile<EditorPictureRow>(pickedPicture(std::string(60, 'n') + ".jpg"));
    ASSERT_NE(longName, nullptr);
    // Without field rows the newest file comes first, so row 0 is the one with the long name and
    // the red picture is now at row 1, unselected.
    host.rows.select(0);
    repaint();
    Rect r = onScreen(row->rect());
    int squareTop = r.top + (r.height() - 39) / 2;
    uint32_t centre = display.pixel(r.left + 10 + 19, squareTop + 19);
    // Bounds instead of an exact colour, since JPEG coding and scaling may shift the red a little.
    EXPECT_GT((centre >> 16) & 0xFF, 0xC0u);
    EXPECT_LT((centre >> 8) & 0xFF, 0x40u) << "red in the middle";
    EXPECT_EQ(display.pixel(r.left + 10 + 19, squareTop + 3) & 0xFFFFFF, 0u) << "black above the wide picture";
    EXPECT_EQ(display.pixel(r.left + 10 + 19, squareTop + 35) & 0xFFFFFF, 0u) << "and below it";
    // Names show for paths with "/"; black on an unselected row, white on the selected one.
    Rect nameArea { r.left + 59, r.top + 10, r.left + 120, r.bottom - 10 };
    // The name area starts at 59, which is 10 beyond the square's right edge at 49, so the black
    // bars of the thumbnail aren't counted.
    EXPECT_GT(darkPixels(nameArea), 20) << "the name of the unselected row";
    Rect selected = onScreen(longName->rect());
    int white = 0;
    for (int x = selected.left + 59; x < selected.left + 120; ++x)
        for (int y = selected.top + 10; y < selected.bottom - 10; ++y)
            white += (display.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 20) << "the selected row's name is white on its highlight";
    Rect deleteBox = onScreen(longName->button()->rect);
    // Compares the pixel just before the button with one at the row's left edge on the same line.
    // Both must show the bare highlight, which fails if a letter of the name reaches that far.
    EXPECT_EQ(display.pixel(deleteBox.left - 1, (selected.top + selected.bottom) / 2) & 0xFFFFFF,
        display.pixel(selected.left + 2, (selected.top + selected.bottom) / 2) & 0xFFFFFF)
        << "a long name ends before the delete button";
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-file-rows")));

    // A file that cannot be prepared gives no row.
    std::filesystem::path broken = temp.path() / "picked" / "broken.jpg";
    ASSERT_TRUE(writeFileAtomically(broken, "not a picture"));
    EXPECT_EQ(insertFile<EditorPictureRow>(WString::fromUtf8(broken.string())), nullptr);
    // The two rows from before are still there, as the failed one never got into the list.
    EXPECT_EQ(host.rows.fileCount(), 2);
}
