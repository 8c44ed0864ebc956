/*
 * Drives the window system with injected stylus, key, wheel and OK-button input and checks which
 * probe windows receive which messages. The fixture starts from a portrait screen and a pop-up
 * frame that fills the work area; tests add child windows or further pop-ups. Injected input waits
 * in a queue until pumpPendingMessages delivers it, so checks on delivery come after a pump.
 * Stylus points are in screen coordinates while child rectangles are relative to the parent. The
 * frame's client area starts at screen y 26, hence the many sums with 26.
 */
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "platform/win/Probe.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct WindowSystemTest : testing::Test {
    // The screen size is set before the frame is made, because the frame takes its rectangle from
    // workArea(), which follows the screen size.
    void SetUp() override
    {
        setScreenSize(kPortraitScreen);
        frame.create({ u"TestFrame", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow });
    }
    // The windows local to the test body are gone by now, but frame lives until the fixture is
    // destroyed. Capture and queued messages are cleared while it still exists, so neither carries
    // over into the next test.
    void TearDown() override
    {
        releaseCapture();
        pumpPendingMessages();
    }
    // Press, release and a pump: one tap adds two messages to the window that gets it, which is
    // why the tests count in twos.
    void tap(Point screen)
    {
        injectStylus(StylusAction::Down, screen);
        injectStylus(StylusAction::Up, screen);
        pumpPendingMessages();
    }
    // Runs `then` the first time `w` handles `message`.
    static void once(Probe& w, uint32_t message, std::function<void()> then)
    {
        w.onMessage = [&w, message, then](uint32_t seen) {
            if (seen != message)
                return;
            auto run = then; // clearing the hook ends this lambda
            // Clearing comes before the call, so the action may cause the same message again
            // without running twice, and may set a new hook without losing it. After this line
            // only the local copy may be used, since the captures are gone.
            w.onMessage = nullptr;
            run();
        };
    }
    // The rectangle is in the parent's client coordinates. Later children lie above earlier ones,
    // and tests rely on that order of calls. A style of 0 leaves out WS_VISIBLE and gives a hidden
    // child. The caller owns the window: dropping the pointer destroys it.
    std::unique_ptr<Probe> child(Window& parent, Rect rect, uint32_t style = WS_VISIBLE, WString className = u"TestChild")
    {
        auto w = std::make_unique<Probe>();
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // one, so this is an EXPECT.
        EXPECT_TRUE(w->create({ className, u"", WS_CHILD | style, 0, rect, parent.handle() }));
        return w;
    }
    Probe frame;
};

TEST_F(WindowSystemTest, StylusGoesToTheTopmostShownWindowUnderThePointInClientCoordinates)
{
    auto lower = child(frame, { 0, 0, 100, 100 });
    auto upper = child(frame, { 50, 50, 150, 150 });
    // Made last and covering the whole client area, this child would be on top everywhere if it
    // were shown.
    auto hidden = child(frame, { 0, 0, 240, 348 }, 0);
    frame.seen.clear();

    tap({ 60, 26 + 60 }); // where both overlap: the later child is on top
    ASSERT_EQ(upper->stylus().size(), 2u);
    EXPECT_EQ(upper->stylus()[0].message, WM_LBUTTONDOWN);
    // Screen (60, 86) is (60, 60) in the frame, and upper starts at (50, 50) there, which leaves
    // (10, 10).
    EXPECT_EQ(pointFromLParam(upper->stylus()[0].lParam), (Point { 10, 10 }));
    EXPECT_EQ(upper->stylus()[0].wParam, WPARAM(MK_LBUTTON));
    EXPECT_TRUE(lower->stylus().empty());
    EXPECT_TRUE(hidden->stylus().empty()) << "a hidden window takes no input";

    lower->raise();
    tap({ 60, 26 + 60 });
    EXPECT_EQ(lower->stylus().size(), 2u) << "raising changes who is hit";

    // Client (200, 300) is outside lower and upper but inside the hidden child, which does not
    // keep the frame from being hit.
    tap({ 200, 26 + 300 });
    EXPECT_EQ(frame.stylus().size(), 2u) << "outside every child the parent is hit";
}

TEST_F(WindowSystemTest, CaptureTakesEveryStylusMessageUntilReleased)
{
    auto a = child(frame, { 0, 0, 100, 100 });
    auto b = child(frame, { 100, 0, 200, 100 });
    setCapture(a->handle());
    // Without the capture this press would go to b, which covers client x 100 to 200.
    injectStylus(StylusAction::Down, { 150, 26 + 50 });
    // This point is off the 240-wide screen. The capturing window starts at the frame's client
    // origin, so screen (300, 526) becomes (300, 500) for it.
    injectStylus(StylusAction::Move, { 300, 26 + 500 });
    injectStylus(StylusAction::Up, { 150, 26 + 50 });
    pumpPendingMessages();
    ASSERT_EQ(a->stylus().size(), 3u);
    EXPECT_EQ(pointFromLParam(a->stylus()[1].lParam), (Point { 300, 500 })) << "points beyond the window are delivered relative to it";
    EXPECT_TRUE(b->stylus().empty());

    setCapture(b->handle());
    EXPECT_EQ(a->count(WM_CAPTURECHANGED), 1u) << "the old holder learns it lost the capture";
    releaseCapture();
    EXPECT_EQ(getCapture(), kNoWindow);
    // With the capture released, ordinary hit testing is back and this point lies in a, so its
    // count grows from 3 to 5. WM_CAPTURECHANGED falls outside the stylus range and is not part of
    // that count.
    tap({ 50, 26 + 50 });
    EXPECT_EQ(a->stylus().size(), 5u);
}

TEST_F(WindowSystemTest, DisabledWindowsAndTheirChildrenGetNoInput)
{
    auto panel = child(frame, { 0, 0, 200, 200 });
    auto inner = child(*panel, { 10, 10, 100, 100 });
    // The focus is on the child, not on the panel itself, so this also shows that disabling a
    // parent takes the focus from its descendants.
    setFocus(inner->handle());
    panel->setEnabled(false);
    EXPECT_EQ(panel->count(WM_ENABLE), 1u);
    EXPECT_EQ(getFocus(), kNoWindow) << "focus leaves a window that is disabled";

    // The first tap falls on inner, which was never disabled itself; the second falls on the bare
    // panel.
    tap({ 20, 26 + 20 });
    tap({ 150, 26 + 150 });
    injectKey(KeyAction::Down, VK_DOWN);
    pumpPendingMessages();
    EXPECT_TRUE(inner->stylus().empty());
    EXPECT_TRUE(panel->stylus().empty());
    EXPECT_TRUE(frame.stylus().empty()) << "a hit in a disabled window is dropped, not passed on";

    panel->setEnabled(true);
    // Only this tap arrives: those dropped while the panel was disabled are not kept for later.
    tap({ 20, 26 + 20 });
    EXPECT_EQ(inner->stylus().size(), 2u);
}

TEST_F(WindowSystemTest, WindowRegionShapesHitTesting)
{
    auto shaped = child(frame, { 0, 0, 100, 100 });
    // The outline is relative to the child. Client (5, 5) is in its 100 by 100 rectangle but
    // outside the region, so the tap falls through to the frame, unlike a tap on a disabled
    // window, which is dropped.
    Region outline(Rect { 10, 10, 90, 90 });
    shaped->setRegion(outline);
    tap({ 5, 26 + 5 }); // inside the rectangle, outside the outline
    EXPECT_TRUE(shaped->stylus().empty());
    EXPECT_EQ(frame.stylus().size(), 2u);
    tap({ 50, 26 + 50 });
    EXPECT_EQ(shaped->stylus().size(), 2u);
}

TEST_F(WindowSystemTest, DoubleTapOnlyForClassesThatAskAndOnlyCloseInTimeAndPlace)
{
    registerWindowClass({ u"TestDoubleTap", CS_DBLCLKS, std::nullopt }); // once per process
    // Only this child uses the class with CS_DBLCLKS; the other keeps the helper's default class
    // name and must see plain presses.
    auto taps = child(frame, { 0, 0, 100, 100 }, WS_VISIBLE, u"TestDoubleTap");
    auto plain = child(frame, { 100, 0, 200, 100 });
    tap({ 20, 26 + 20 });
    // Two pixels across and one down from the first tap still counts as the same place.
    tap({ 22, 26 + 21 });
    tap({ 20, 26 + 20 });
    auto seen = taps->stylus();
    // Three taps give six messages, with presses at even indexes and releases at odd ones: down,
    // up, double, up, down, up.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(seen[2].message, WM_LBUTTONDBLCLK);
    EXPECT_EQ(seen[4].message, WM_LBUTTONDOWN) << "a third tap starts a new pair";

    tap({ 20, 26 + 20 });
    tap({ 60, 26 + 60 });
    EXPECT_EQ(taps->stylus()[8].message, WM_LBUTTONDOWN) << "too far apart is two taps";

    tap({ 150, 26 + 20 });
    tap({ 150, 26 + 20 });
    EXPECT_EQ(plain->count(WM_LBUTTONDBLCLK), 0u);
}

TEST_F(WindowSystemTest, ShowingAPopupActivatesItAndHidingGivesActivationBack)
{
    EXPECT_EQ(activeWindow(), frame.handle());
    Probe popup;
    // Created without WS_VISIBLE, the popup takes activation only at show(). Clearing the frame's
    // log after this line leaves just the messages of that step.
    ASSERT_TRUE(popup.create({ u"TestPopup", u"", WS_POPUP, 0, { 20, 100, 220, 300 }, frame.handle() }));
    frame.seen.clear();
    popup.show();
    EXPECT_EQ(activeWindow(), popup.handle());
    EXPECT_EQ(topLevelWindows().front(), &popup);
    ASSERT_EQ(frame.count(WM_ACTIVATE), 1u);
    EXPECT_EQ(frame.take(WM_ACTIVATE, WM_ACTIVATE)[0].wParam, WPARAM(WA_INACTIVE));
    // WM_ACTIVATE names the other window in lParam, so the frame learns which window replaced it.
    EXPECT_EQ(frame.take(WM_ACTIVATE, WM_ACTIVATE)[0].lParam, LPARAM(popup.handle().id));
    EXPECT_EQ(popup.take(WM_ACTIVATE, WM_ACTIVATE)[0].wParam, WPARAM(WA_ACTIVE));

    frame.raise();
    EXPECT_EQ(topLevelWindows().front(), &popup) << "an owned pop-up stays above its owner";

    popup.hide();
    EXPECT_EQ(activeWindow(), frame.handle());
    // The log holds both the loss and the return of activation, so the last entry is the one that
    // hiding caused.
    EXPECT_EQ(frame.take(WM_ACTIVATE, WM_ACTIVATE).back().wParam, WPARAM(WA_ACTIVE));
}

TEST_F(WindowSystemTest, KeysGoToFocusUnlessRegisteredAsHotKeys)
{
    auto edit = child(frame, { 0, 0, 100, 30 });
    auto bar = child(frame, { 0, 300, 240, 348 });
    setFocus(edit->handle());
    // The id 7 comes back in wParam and the key in the high word of lParam, so a window with
    // several hot keys can tell them apart.
    ASSERT_TRUE(registerHotKey(bar->handle(), 7, VK_F1));
    EXPECT_FALSE(registerHotKey(frame.handle(), 8, VK_F1)) << "one owner per hot key";
    injectKey(KeyAction::Down, VK_F1);
    injectKey(KeyAction::Down, VK_BACK);
    injectKey(KeyAction::Up, VK_BACK);
    injectText(u"h\u00e9");
    pumpPendingMessages();
    ASSERT_EQ(bar->count(WM_HOTKEY), 1u);
    EXPECT_EQ(bar->take(WM_HOTKEY, WM_HOTKEY)[0].wParam, 7u);
    EXPECT_EQ(hiWord(bar->take(WM_HOTKEY, WM_HOTKEY)[0].lParam), int(VK_F1));
    // WM_KEYUP lies inside this range too. The five messages are Backspace down, its character,
    // Backspace up, and the two characters of the injected text. F1 is not among them, since the
    // hot key took it.
    auto keys = edit->take(WM_KEYDOWN, WM_CHAR);
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_BACK));
    EXPECT_EQ(keys[1].message, WM_CHAR) << "Backspace also comes as a character";
    EXPECT_EQ(keys[1].wParam, WPARAM(u'\b'));
    EXPECT_EQ(keys[2].message, WM_KEYUP);
    EXPECT_EQ(keys[4].wParam, WPARAM(u'\u00e9'));
    EXPECT_TRUE(unregisterHotKey(bar->handle(), 7));
}

TEST_F(WindowSystemTest, FocusChangesAreAnnouncedToBothWindows)
{
    auto a = child(frame, { 0, 0, 10, 10 });
    auto b = child(frame, { 20, 0, 30, 10 });
    setFocus(a->handle());
    // setFocus returns the previous holder. Each window's message names the other one in wParam:
    // the loser learns who gained the focus, the gainer who had it.
    EXPECT_EQ(setFocus(b->handle()), a->handle());
    ASSERT_EQ(a->count(WM_KILLFOCUS), 1u);
    EXPECT_EQ(a->take(WM_KILLFOCUS, WM_KILLFOCUS)[0].wParam, WPARAM(b->handle().id));
    EXPECT_EQ(b->take(WM_SETFOCUS, WM_SETFOCUS)[0].wParam, WPARAM(a->handle().id));
    b.reset();
    EXPECT_EQ(getFocus(), kNoWindow) << "a destroyed window does not keep the focus";
}

TEST_F(WindowSystemTest, TurningResizesFullWidthWindowsAndSendsSizeToEveryWindow)
{
    auto screenChild = child(frame, { 0, 0, 240, 348 });
    Probe bar;
    // Full width, 26 high and touching the bottom edge: on a screen 240 high it must run from 240
    // - 26 = 214 to 240.
    ASSERT_TRUE(bar.create({ u"TestBar", u"", WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE, { 0, 374, 240, 400 }, kNoWindow }));
    Probe small;
    // Narrower than the screen, so the turn leaves its rectangle alone, yet it is still sent
    // WM_SIZE.
    ASSERT_TRUE(small.create({ u"TestSmall", u"", WS_POPUP | WS_VISIBLE, 0, { 20, 100, 120, 200 }, kNoWindow }));
    frame.seen.clear();
    screenChild->seen.clear();
    small.seen.clear();

    setScreenSize({ 400, 240 });
    EXPECT_EQ(frame.rect(), (Rect { 0, 26, 400, 214 })) << "the frame keeps to the work area";
    EXPECT_EQ(bar.rect(), (Rect { 0, 214, 400, 240 })) << "a bar at the bottom stays at the bottom";
    EXPECT_EQ(small.rect(), (Rect { 20, 100, 120, 200 }));
    ASSERT_EQ(frame.count(WM_SIZE), 1u);
    // WM_SIZE carries the new width in the low word of lParam.
    EXPECT_EQ(loWord(frame.take(WM_SIZE, WM_SIZE)[0].lParam), 400);
    EXPECT_EQ(screenChild->count(WM_SIZE), 1u) << "children hear of the turn too";
    EXPECT_EQ(small.count(WM_SIZE), 1u);
    setScreenSize(kPortraitScreen);
    EXPECT_EQ(frame.rect(), workArea());
}

TEST_F(WindowSystemTest, WindowsEndedBySizeHandlersDuringATurnAreSkipped)
{
    // Later in the walk than the windows whose handlers end them: a pop-up behind the frame,
    // and two children below the one that ends them (children are listed top first).
    auto behind = std::make_unique<Probe>();
    ASSERT_TRUE(behind->create({ u"TestBehind", u"", WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE, { 0, 100, 240, 200 }, kNoWindow }));
    behind->lower();
    auto bystander = child(frame, { 0, 0, 10, 10 });
    auto deleted = child(frame, { 0, 0, 20, 20 });
    auto destroyed = child(frame, { 0, 0, 30, 30 });
    auto ender = child(frame, { 0, 0, 40, 40 });
    // The handles are copied now because both pointers are empty by the time they are checked.
    HWND behindHandle = behind->handle(), deletedHandle = deleted->handle();
    once(frame, WM_SIZE, [&] { behind.reset(); });
    // The window made last is reached first, before either of the siblings it ends. One loses its
    // probe object along with the window, the other only its window, so that one's log can still
    // be read.
    once(*ender, WM_SIZE, [&] {
        deleted.reset();
        destroyed->destroy();
    });
    // Earlier messages are dropped so that the counts below cover the turn alone. The two probes
    // that get deleted are not listed, as their logs are never read.
    for (Probe* w : { &frame, bystander.get(), destroyed.get(), ender.get() })
        w->seen.clear();

    setScreenSize({ 400, 240 });
    EXPECT_FALSE(isWindow(behindHandle));
    EXPECT_FALSE(isWindow(deletedHandle));
    EXPECT_EQ(destroyed->count(WM_SIZE), 0u) << "a destroyed window hears of no turn";
    for (Probe* survivor : { &frame, ender.get(), bystander.get() })
        EXPECT_EQ(survivor->count(WM_SIZE), 1u) << "the walk goes on past the ended windows";
    // The hooks have run once and cleared themselves, so turning back ends no further windows.
    setScreenSize(kPortraitScreen);
}

TEST_F(WindowSystemTest, DestroyingGoesOnPastAChildEndedByASiblingsHandler)
{
    auto panel = child(frame, { 0, 0, 100, 100 });
    // Made in this order, they are walked in the other (top first).
    auto tail = child(*panel, { 0, 0, 10, 10 });
    auto victim = child(*panel, { 0, 0, 20, 20 });
    auto ender = child(*panel, { 0, 0, 30, 30 });
    HWND victimHandle = victim->handle();
    // The topmost child hears WM_DESTROY first and deletes the sibling that is next in line. A
    // walk that kept plain pointers to the children would step onto a dead object here.
    once(*ender, WM_DESTROY, [&] { victim.reset(); });
    panel->destroy();
    EXPECT_FALSE(isWindow(victimHandle));
    // Destroying the panel ends the windows but not the probe objects, so tail can still report
    // what it was sent.
    EXPECT_EQ(tail->count(WM_DESTROY), 1u) << "the child after the ended one is still destroyed";
    EXPECT_FALSE(tail->isCreated());
}

TEST_F(WindowSystemTest, PaintIsSynthesisedForInvalidWindowsAfterPostedMessages)
{
    auto a = child(frame, { 0, 0, 50, 50 });
    // Drains whatever creating the windows left pending, so that the log starts empty.
    pumpPendingMessages();
    a->seen.clear();
    a->invalidate({ 0, 0, 10, 10 }, Erase::No);
    a->invalidate({ 5, 5, 20, 20 }, Erase::No);
    // Posted after both invalidations, yet delivered first: the paint is made up only once the
    // posted message is out of the way.
    postMessage(a->handle(), WM_USER + 5);
    pumpPendingMessages();
    ASSERT_EQ(a->seen.size(), 2u) << "two invalidations give one paint";
    EXPECT_EQ(a->seen[0].message, WM_USER + 5);
    EXPECT_EQ(a->seen[1].message, WM_PAINT);
    // Probe does no painting of its own, so it is the base class that validates. A window left
    // invalid would keep asking for paint.
    EXPECT_FALSE(a->needsPaint()) << "an unhandled paint validates";

    // Covers the first child completely, and is shown and pumped before the log is cleared, so the
    // paint counted below comes from the hiding.
    auto above = child(frame, { 0, 0, 240, 348 });
    pumpPendingMessages();
    a->seen.clear();
    above->hide();
    pumpPendingMessages();
    EXPECT_EQ(a->count(WM_PAINT), 1u) << "hiding a window repaints what was under it";
}

TEST_F(WindowSystemTest, ClientAndScreenCoordinatesMapThroughParents)
{
    auto outer = child(frame, { 10, 20, 200, 200 });
    auto inner = child(*outer, { 5, 6, 50, 50 });
    // Offsets add up level by level: x is 1 + 5 + 10 = 16, and y is 2 + 6 + 20 = 28, plus 26 for
    // the frame.
    EXPECT_EQ(inner->clientToScreen({ 1, 2 }), (Point { 16, 26 + 28 }));
    EXPECT_EQ(inner->screenToClient({ 16, 26 + 28 }), (Point { 1, 2 }));
    // Left is 5 + 10 = 15 and top is 6 + 20 + 26 = 52; the size of 45 by 44 then gives 60 and 96.
    EXPECT_EQ(inner->screenRect(), (Rect { 15, 52, 60, 96 }));
    EXPECT_EQ(windowFromPoint({ 16, 54 }), inner->handle());
}

} // namespace

namespace {

TEST_F(WindowSystemTest, WheelGoesToTheFocusAndOkToWindowsThatShowTheButton)
{
    auto list = child(frame, { 0, 0, 240, 200 });
    injectWheel(-240, { 100, 300 });
    pumpPendingMessages();
    ASSERT_EQ(frame.count(WM_MOUSEWHEEL), 1u) << "without a focus child the active frame has the focus";
    setFocus(list->handle());
    // The point lies below the list, which ends at screen y 226. The wheel follows the focus and
    // ignores what is under the point.
    injectWheel(120, { 100, 300 });
    pumpPendingMessages();
    auto wheel = list->take(WM_MOUSEWHEEL, WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 1u);
    // The cast makes the word signed, since a turn the other way is negative.
    EXPECT_EQ(int16_t(hiWord(wheel[0].wParam)), 120);
    EXPECT_EQ(pointFromLParam(wheel[0].lParam), (Point { 100, 300 })) << "wheel points are in screen coordinates";

    injectOkButton();
    pumpPendingMessages();
    EXPECT_EQ(frame.count(WM_COMMAND), 0u);
    // at() throws on an empty result, which gtest reports as a failure, while [0] would be
    // undefined.
    EXPECT_EQ(list->take(WM_KEYDOWN, WM_KEYDOWN).at(0).wParam, WPARAM(VK_ESCAPE)) << "without the caption button OK is Escape";
    // From here on the frame shows the button, so the same injection becomes a command to the
    // frame instead of a key for the focus.
    frame.setExStyle(WS_EX_CAPTIONOKBTN);
    injectOkButton();
    pumpPendingMessages();
    ASSERT_EQ(frame.count(WM_COMMAND), 1u);
    EXPECT_EQ(frame.take(WM_COMMAND, WM_COMMAND)[0].wParam, WPARAM(IDOK));
}

} // namespace

namespace {

// A pop-up that drops every pending stylus message when it loses activation, as the
// toolkit's pop-ups do, and hides.
struct PurgingPopup : Probe {
    int purged = 0;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // The visibility test keeps a popup that is already hidden from dropping stylus messages
        // meant for others.
        if (message == WM_ACTIVATE && wParam == WA_INACTIVE && isVisible()) {
            MSG msg;
            // There is no window filter because the press is addressed to the window beneath;
            // filtering on the popup's own handle would miss it.
            while (peekMessage(msg, kNoWindow, WM_MOUSEFIRST, WM_MOUSELAST, PeekRemove::Yes))
                ++purged;
            hide();
        }
        // The message is still logged and given its default handling after the purge.
        return Probe::windowProc(message, wParam, lParam);
    }
};

TEST_F(WindowSystemTest, TheTapThatDeactivatesAPopupIsQueuedBeforeAndCanBePurged)
{
    auto under = child(frame, { 0, 0, 240, 348 });
    PurgingPopup popup;
    ASSERT_TRUE(popup.create({ u"TestPopup", u"", WS_POPUP, WS_EX_TOOLWINDOW, { 20, 100, 220, 200 }, under->handle() }));
    popup.show();
    ASSERT_EQ(activeWindow(), popup.handle());
    // A tap beside the popup: activation goes back to the frame, the popup purges.
    injectStylus(StylusAction::Down, { 100, 300 });
    // No pump has run yet, so the popup heard of the activation change inside injectStylus itself.
    // Had the activation changed first, the purge would have found an empty queue and the press
    // would have reached the window beneath.
    EXPECT_EQ(popup.purged, 1) << "the press was queued before the activation changed";
    EXPECT_FALSE(popup.isVisible());
    // This release is injected after the purge and so escapes it, which is why the check below
    // counts presses only.
    injectStylus(StylusAction::Up, { 100, 300 });
    pumpPendingMessages();
    EXPECT_EQ(under->count(WM_LBUTTONDOWN), 0u) << "the closing tap never reaches the window beneath";
    EXPECT_EQ(activeWindow(), frame.handle());

    // With nothing to purge the press arrives as ever.
    tap({ 100, 300 });
    EXPECT_EQ(under->count(WM_LBUTTONDOWN), 1u);
}

TEST_F(WindowSystemTest, APopupOwnedByAChildFollowsTheTopLevelButNotifiesTheChild)
{
    auto item = child(frame, { 10, 10, 100, 50 });
    Probe popup;
    ASSERT_TRUE(popup.create({ u"TestPopup", u"", WS_POPUP, 0, { 20, 100, 220, 200 }, item->handle() }));
    EXPECT_EQ(popup.owner(), item->handle()) << "notifications go to the item";
    // The owner is kept as given, while stacking and activation work with the frame found by going
    // up from it.
    EXPECT_EQ(popup.ownerTopLevel(), &frame);
    popup.show();
    frame.raise();
    EXPECT_EQ(topLevelWindows().front(), &popup) << "it stays above its owner's top-level window";
    popup.hide();
    EXPECT_EQ(activeWindow(), frame.handle()) << "activation goes back to the top level, never to the child";
    EXPECT_EQ(item->count(WM_ACTIVATE), 0u);
}

TEST_F(WindowSystemTest, AToolWindowLeavesTheCaptionAndItsOkButtonToItsOwner)
{
    frame.setExStyle(WS_EX_CAPTIONOKBTN);
    Probe plain, tool;
    ASSERT_TRUE(plain.create({ u"TestPopup", u"", WS_POPUP, 0, { 20, 100, 220, 200 }, frame.handle() }));
    ASSERT_TRUE(tool.create({ u"TestPopup", u"", WS_POPUP, WS_EX_TOOLWINDOW, { 20, 100, 220, 200 }, frame.handle() }));
    plain.show();
    EXPECT_EQ(captionWindow(), &plain);
    plain.hide();
    tool.show();
    ASSERT_EQ(activeWindow(), tool.handle());
    EXPECT_EQ(captionWindow(), &frame);
    // The button follows captionWindow(), not the active window, which is the tool window at this
    // point.
    injectOkButton();
    pumpPendingMessages();
    ASSERT_EQ(frame.count(WM_COMMAND), 1u) << "the owner's OK button stays the owner's";
    EXPECT_EQ(frame.take(WM_COMMAND, WM_COMMAND)[0].wParam, WPARAM(IDOK));
}

TEST_F(WindowSystemTest, ScrollInfoKeepsThePositionInRangeAndTheBarsTakeNoRoom)
{
    // Each set lists the lower end, max, page and position. For 220 and 188 the last position is
    // 220 - 188 + 1 = 33, so 79 becomes 33, and -5 is raised to 0. For 100 and 348 the formula
    // gives -247, and the lower end wins. With a page of 0 it would give 1, yet the position must
    // be 0, since it may not pass max either.
    struct Case {
        ScrollInfo set;
        int pos;
    } cases[] = {
        { { 0, 220, 188, 20 }, 20 },
        { { 0, 220, 188, 79 }, 33 }, // the last position is max - page + 1
        { { 0, 220, 188, -5 }, 0 },
        { { 0, 100, 348, 10 }, 0 }, // a page larger than the range
        { { 0, 0, 0, 7 }, 0 },
    };
    for (auto& c : cases) {
        frame.setScrollInfo(SB_VERT, c.set);
        EXPECT_EQ(frame.scrollInfo(SB_VERT).pos, c.pos) << c.set.max << "/" << c.set.page << "/" << c.set.pos;
        EXPECT_EQ(frame.scrollInfo(SB_VERT).max, c.set.max);
    }
    frame.setScrollInfo(SB_HORZ, { 0, 400, 240, 5 });
    EXPECT_EQ(frame.scrollInfo(SB_HORZ), (ScrollInfo { 0, 400, 240, 5 }));
    // The last case left the vertical page at 0, so storage shared between the bars would show 240
    // here.
    EXPECT_EQ(frame.scrollInfo(SB_VERT).page, 0) << "the two bars are separate";
    EXPECT_EQ(systemMetric(SM_CXVSCROLL), 0);
    EXPECT_EQ(systemMetric(SM_CXSCREEN), 240);
}

TEST_F(WindowSystemTest, AnUnhandledWheelTurnGoesUpToTheParentWithItsSign)
{
    auto pane = child(frame, { 0, 0, 240, 200 });
    auto edit = child(*pane, { 10, 10, 100, 30 });
    setFocus(edit->handle());
    // Each probe logs the message before the base class hands it to the parent, so one turn leaves
    // one entry at all three levels.
    injectWheel(-120, { 50, 50 });
    pumpPendingMessages();
    ASSERT_EQ(edit->count(WM_MOUSEWHEEL), 1u);
    ASSERT_EQ(pane->count(WM_MOUSEWHEEL), 1u) << "the edit does not scroll: its parent does";
    ASSERT_EQ(frame.count(WM_MOUSEWHEEL), 1u);
    EXPECT_EQ(signedHiWord(frame.take(WM_MOUSEWHEEL, WM_MOUSEWHEEL)[0].wParam), -120);
    // 65536 - 120 = 65416, which is 0xFF88. Code that needs the direction of the turn has to read
    // the signed form.
    EXPECT_EQ(hiWord(makeWParam(0, -120)), 0xFF88) << "the plain word is unsigned";
    EXPECT_EQ(signedLoWord(makeWParam(-3, 0)), -3);
}

// The parent sees its descendants' stylus and key messages first, and may take them.
struct Watcher : Probe {
    std::vector<uint32_t> before;
    // The one message this window keeps from its target; the initial 0 matches no stylus or key
    // message.
    uint32_t takes = 0;
    // Returning true stops the message before the target's windowProc sees it. It is noted first,
    // so a message that is taken shows up in the list as well.
    bool preTranslateMessage(const MSG& msg) override
    {
        before.push_back(msg.message);
        return msg.message == takes;
    }
};

TEST_F(WindowSystemTest, AncestorsSeeInputBeforeTheTargetAndCanTakeIt)
{
    Watcher outer;
    ASSERT_TRUE(outer.create({ u"TestWatcher", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    auto middle = child(outer, { 0, 0, 240, 200 });
    auto inner = child(*middle, { 0, 0, 100, 100 });
    outer.takes = WM_KEYDOWN;
    setFocus(inner->handle());
    injectKey(KeyAction::Down, VK_LEFT);
    tap({ 20, 26 + 20 });
    // A posted message that is not input goes to its target without being offered to the
    // ancestors, although the same pump delivers it.
    postMessage(inner->handle(), WM_USER + 5);
    pumpPendingMessages();
    EXPECT_EQ(outer.before, (std::vector<uint32_t> { WM_KEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP })) << "input only, from every level down";
    EXPECT_EQ(inner->count(WM_KEYDOWN), 0u) << "taken by the outer window";
    EXPECT_EQ(inner->count(WM_LBUTTONDOWN), 1u);
    EXPECT_EQ(inner->count(WM_USER + 5), 1u);
    EXPECT_TRUE(outer.stylus().empty()) << "seeing is not receiving";
}

} // namespace
