/*
 * Tests what the touch items share: the display mode taken from the screen size, layout by mode,
 * the bitmap set, the font table and the week and clock settings. A screen that sets its item's
 * mode and calls ApplyLayout on WM_SIZE is turned back and forth, and a composite passes its mode
 * on to its children. The bitmap and font tests use their classes directly, without a window. The
 * settings are read from a registry made in a temporary folder and installed as the machine's for
 * the length of a test.
 */
#include "TouchTestSupport.h"
#include "toolkit/ItemBitmaps.h"
#include "toolkit/TouchBitmapButton.h"
#include "toolkit/TouchFontTable.h"
#include "toolkit/WeekAndClock.h"

namespace {

TEST(DisplayMode, PortraitOnlyWhenNarrowerThanHigh)
{
    EXPECT_EQ(displayModeFor({ 240, 400 }), DisplayMode::Portrait);
    EXPECT_EQ(displayModeFor({ 400, 240 }), DisplayMode::Landscape);
    EXPECT_EQ(displayModeFor({ 300, 300 }), DisplayMode::Landscape);
}

// A screen that lays its item out on every resize, as the program's screens do.
struct LayingOutScreen : ItemOwner {
    TouchBitmapButton amPm { kAmPmButton };
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // The button is created along with the screen, and -1 makes the screen's creation fail if
        // the button's does.
        if (message == WM_CREATE)
            return amPm.create(handle()) ? 0 : -1;
        if (message == WM_SIZE) {
            // The mode comes first because ApplyLayout picks the rectangle by it.
            amPm.layout.mode = displayModeFor(screenSize());
            amPm.ApplyLayout();
        }
        return ItemOwner::windowProc(message, wParam, lParam);
    }
};

struct TouchItemLayout : TouchFixture {};

TEST_F(TouchItemLayout, ApplyLayoutMovesTheItemToTheRectangleOfItsModeInBothOrientations)
{
    TouchBitmapButton lone { kAmPmButton };
    lone.layout.mode = DisplayMode::Portrait;
    lone.ApplyLayout(); // no window yet: nothing to move
    EXPECT_FALSE(lone.isCreated());
    ASSERT_TRUE(lone.create(owner.handle()));
    EXPECT_EQ(lone.rect(), kAmPmButton.portrait) << "created at its layout rectangle";
    lone.layout.mode = DisplayMode::Unset;
    lone.ApplyLayout();
    EXPECT_TRUE(lone.rect().isEmpty()) << "no rectangle until a mode is set";

    LayingOutScreen screen;
    ASSERT_TRUE(screen.create({ u"TouchItemOwner", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    display.runUntilIdle();
    struct {
        DisplayMode mode;
        Rect rect;
        int bitmap;
    } expected[] = {
        { DisplayMode::Portrait, kAmPmButton.portrait, 202 },
        { DisplayMode::Landscape, kAmPmButton.landscape, 1134 },
        { DisplayMode::Portrait, kAmPmButton.portrait, 202 },
    };
    // The first pass checks the layout made at creation; the later ones turn the display, which
    // resizes the screen and brings WM_SIZE.
    for (size_t turn = 0; turn < std::size(expected); ++turn) {
        if (turn > 0)
            display.turn();
        display.runUntilIdle();
        auto& e = expected[turn];
        EXPECT_EQ(screen.amPm.layout.mode, e.mode) << "turn " << turn;
        EXPECT_EQ(screen.amPm.rect(), e.rect) << "turn " << turn;
        EXPECT_EQ(mismatchesWithBitmap(screen.amPm, e.bitmap), 0) << "turn " << turn;
    }
}

// A composite item with two buttons, laid out as one.
constexpr TouchItemKind kTestComposite { u"TestComposite", kTouchChildStyle, 0 };
struct Composite : TouchItem {
    Composite() : TouchItem(kTestComposite, 0)
    {
        layout.portrait = { 0, 42, 240, 290 };
        layout.landscape = { 0, 0, 400, 188 };
    }
    TouchBitmapButton up { kStepUpButton };
    TouchBitmapButton down { kStepDownButton };
    // applyLayoutWith hands the composite's mode to both buttons, so a caller sets one mode and
    // each button then moves to its own rectangle for it.
    void ApplyLayout() override { applyLayoutWith({ &up, &down }); }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Both buttons are needed: a failure of either returns -1, which refuses the window.
        if (message == WM_CREATE)
            return up.create(handle()) && down.create(handle()) ? 0 : -1;
        return TouchItem::windowProc(message, wParam, lParam);
    }
};

TEST_F(TouchItemLayout, ACompositeLaysOutItsChildrenInItsOwnModeAndThenItself)
{
    Composite composite;
    ASSERT_TRUE(composite.create(owner.handle()));
    // The passes use different modes, so the second one shows that children already laid out are
    // moved again.
    for (DisplayMode mode : { DisplayMode::Landscape, DisplayMode::Portrait }) {
        composite.layout.mode = mode;
        composite.ApplyLayout();
        EXPECT_EQ(composite.up.layout.mode, mode);
        EXPECT_EQ(composite.down.layout.mode, mode);
        EXPECT_EQ(composite.rect(), composite.layout.current());
        EXPECT_EQ(composite.up.rect(), mode == DisplayMode::Portrait ? kStepUpButton.portrait : kStepUpButton.landscape);
        EXPECT_EQ(composite.down.rect(), mode == DisplayMode::Portrait ? kStepDownButton.portrait : kStepDownButton.landscape);
    }
}

TEST(ItemBitmaps, PicksTheBitmapOfModeAndStateAndNoneBeforeTheFirstLayout)
{
    constexpr int kMissing = 9999;
    // The order is portrait first state, portrait second state, then the same pair for landscape.
    // The missing resource shows that one failed load leaves the other three usable.
    ItemBitmaps bitmaps({ 202, 1300, 1134, kMissing });
    EXPECT_EQ(bitmaps.forState(DisplayMode::Portrait, false), nullptr) << "nothing before loading";
    bitmaps.load();
    EXPECT_EQ(bitmaps.firstSize(), (Size { 61, 36 }));
    struct {
        DisplayMode mode;
        bool second;
        int resource; // 0: none
    } cases[] = {
        { DisplayMode::Portrait, false, 202 },
        { DisplayMode::Portrait, true, 1300 },
        { DisplayMode::Landscape, false, 1134 },
        { DisplayMode::Landscape, true, 0 }, // failed to load
        { DisplayMode::Unset, false, 0 },
        { DisplayMode::Unset, true, 0 },
    };
    for (auto& c : cases) {
        const Bitmap* picked = bitmaps.forState(c.mode, c.second);
        if (c.resource == 0) {
            EXPECT_EQ(picked, nullptr) << int(c.mode) << c.second;
            continue;
        }
        ASSERT_NE(picked, nullptr) << c.resource;
        Bitmap expected = loadBitmapResource(c.resource);
        ASSERT_EQ(picked->size(), expected.size()) << c.resource;
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                differing += picked->pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0) << c.resource;
    }
    // After release the set answers as it did before load, with null even for a mode and state
    // that had a bitmap.
    bitmaps.release();
    EXPECT_EQ(bitmaps.forState(DisplayMode::Portrait, false), nullptr);
}

TEST(TouchFontTable, SeventeenSharedTahomaFontsByIndex)
{
    auto& table = TouchFontTable::instance();
    struct {
        int index;
        int height;
        int weight;
    } cases[] = { { 0, -8, FW_NORMAL }, { 2, -12, FW_NORMAL }, { 3, -12, FW_BOLD }, { 12, -18, FW_NORMAL }, { 14, -20, FW_BOLD },
        { 15, -20, FW_NORMAL }, { 16, -22, FW_NORMAL } };
    // A negative height asks for a character height and a positive one for a cell height, so -12
    // must give 12 pixels per em. The second call has to return the same pointer, because callers
    // share the font.
    for (auto& c : cases) {
        const Font* font = table.font(c.index);
        ASSERT_NE(font, nullptr) << c.index;
        EXPECT_EQ(font->request().face, WString(u"Tahoma"));
        EXPECT_EQ(font->request().height, c.height) << c.index;
        EXPECT_EQ(font->request().weight, c.weight) << c.index;
        EXPECT_EQ(font->emPixels(), -c.height) << "sized by character height";
        EXPECT_EQ(table.font(c.index), font) << "made once and shared";
    }
    // Valid indices run from 0 to 16, and the neighbours on both sides give null, so a computed
    // index needs a check.
    EXPECT_EQ(table.font(-1), nullptr);
    EXPECT_EQ(table.font(17), nullptr);
}

struct WeekAndClockTest : testing::Test {
    void SetUp() override
    {
        auto opened = Registry::open(folder.path() / "machine.sqlite");
        ASSERT_TRUE(opened.ok()) << opened.error();
        machine = std::move(*opened);
        // A raw pointer is handed over and the fixture keeps ownership, so TearDown clears it
        // before the registry is destroyed.
        Registry::setLocalMachine(machine.get());
    }
    void TearDown() override { Registry::setLocalMachine(nullptr); }

    // Members are destroyed in reverse order, so folder stands before machine: the registry goes
    // while its folder still exists.
    TempFolder folder;
    std::unique_ptr<Registry> machine;
};

TEST_F(WeekAndClockTest, OnlyRussianGivesMondayWeeksAndA24HourClock)
{
    // Read before a language is stored: both settings fall back to false.
    WeekAndClock missing = WeekAndClock::fromSystemLanguage();
    EXPECT_FALSE(missing.mondayFirst);
    EXPECT_FALSE(missing.clock24);
    struct {
        RegistryValue value;
        bool russian;
    } cases[] = { { uint32_t(1049), true }, { uint32_t(1033), false }, { WString(u"1049"), false }, { uint32_t(0), false } };
    // The type counts as well as the value: 1049 stored as text is not taken for Russian.
    for (auto& c : cases) {
        ASSERT_TRUE(machine->setValue(kSystemLanguageKey, kSystemLanguageValue, c.value).ok());
        WeekAndClock read = WeekAndClock::fromSystemLanguage();
        EXPECT_EQ(read.mondayFirst, c.russian);
        EXPECT_EQ(read.clock24, c.russian);
    }
}

} // namespace
