/*
 * Runs a modal message box drawn from skin pictures. The flags choose the buttons, the emblem and
 * the auto-close timer and, together with the screen's orientation, the set of fixed measures that
 * layout() works from. layout() runs when the dialog starts and again after a change of
 * orientation, and paint() draws what it stored. Closing goes through endDialog(), and the ways
 * out that are not a button use cancelResult(), apart from the timer.
 */
#include "screens/CDlgMsgbox.h"

#include "platform/gdi/DC.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"

namespace {

constexpr int kDialogResource = 242;
constexpr int kIconBitmap = 136;
constexpr uint32_t kAutoCloseTimer = 1;
constexpr int kAutoCloseTicks = 4; // ends on the tick that finds more: the sixth second
constexpr int kButtonRowFromBottom = 37;
constexpr int kButtonHeight = 31;

// Picture numbers and pixel positions for one background, measured from its top left corner.
// okRight is the right edge of both OK and No, and yesNoSplit is the edge that Yes and No share.
struct BoxLayout {
    int background;
    int outline;
    int closeLeft;
    int okRight;
    int yesNoSplit;
    int iconTop;
    int messageTop;
    // OK, Yes, No: normal and pressed pictures.
    int okImages[2];
    int yesImages[2];
    int noImages[2];
};

constexpr BoxLayout kPortrait[2] = {
    { 1201, 151, 175, 211, 109, 48, 86, { 142, 141 }, { 1203, 143 }, { 146, 1202 } }, // tall
    { 140, 150, 175, 211, 109, 48, 86, { 142, 141 }, { 1203, 143 }, { 146, 1202 } },  // short
};
// The order has to match kPortrait, tall first and short second, because layoutFor() uses the same
// index for both tables.
constexpr BoxLayout kLandscape[2] = {
    { 230, 239, 208, 243, 125, 45, 80, { 233, 232 }, { 235, 234 }, { 237, 236 } },
    { 231, 238, 208, 243, 125, 45, 80, { 233, 232 }, { 235, 234 }, { 237, 236 } },
};

// A box with neither size flag is tall: it must always have a background to answer on.
const BoxLayout& layoutFor(uint32_t flags, bool portrait)
{
    // Tall also wins when both flags are set. kMsgboxQuestion (0x1034) contains 0x1000 and gives
    // 0; kMsgboxSaved (0x12031) contains only 0x2000 of the two and gives 1.
    int kind = (flags & kMsgboxTall) || !(flags & kMsgboxShort) ? 0 : 1;
    return portrait ? kPortrait[kind] : kLandscape[kind];
}

Size backgroundSize(uint32_t flags, bool portrait)
{
    // Loads a picture of its own, so the size can be asked for before layout() has filled
    // m_background.
    SkinImage background;
    background.load(layoutFor(flags, portrait).background);
    return background.size();
}

} // namespace

CDlgMsgbox::CDlgMsgbox(WString message, WString title, uint32_t flags)
    : Dialog(kDialogResource)
    , m_message(std::move(message))
    , m_title(std::move(title))
    , m_flags(flags)
{
}

int CDlgMsgbox::Show(HWND owner, const WString& message, const WString& title, uint32_t flags)
{
    CDlgMsgbox box(message, title, flags);
    return box.run(owner);
}

int CDlgMsgbox::run(HWND owner)
{
    int result = doModal(owner);
    // Callers do not get to see IDCANCEL: it becomes IDNO on a Yes/No box and IDOK on the others.
    return result == IDCANCEL ? cancelResult() : result;
}

bool CDlgMsgbox::isTall() const
{
    // The same rule as in layoutFor(); the two have to change together.
    return (m_flags & kMsgboxTall) || !(m_flags & kMsgboxShort);
}

Rect CDlgMsgbox::initialRect(HWND owner) const
{
    return centredOver(owner, backgroundSize(m_flags, isPortraitScreen()));
}

void CDlgMsgbox::layout()
{
    // Remembered so that WM_SIZE can tell a turn of the screen from other size changes.
    m_portrait = isPortraitScreen();
    const BoxLayout& box = layoutFor(m_flags, m_portrait);
    m_background.load(box.background);
    Size size = m_background.size();
    // On a picture 200 pixels high the row starts at 200 - 37 = 163 and ends at 163 + 31 = 194,
    // which leaves 6 pixels below it.
    int rowTop = size.height - kButtonRowFromBottom;
    // Each button is set up whether the flags ask for it or not; `wanted` only decides whether it
    // is enabled.
    auto place = [&](ButtonId id, bool wanted, int kind, const Rect& rect, const int images[2]) {
        DialogButton& button = m_buttons[id];
        button.setup(kind, rect, images[0], images[1]);
        button.label = resourceString(id == YesButton ? 134 : id == NoButton ? 135 : 136);
        button.size = 13;
        button.enabled = wanted;
    };
    const int closeImages[2] = { 243, 244 };
    place(CloseButton, m_flags & kMsgboxClose, DialogButton::Pictures, { box.closeLeft, 7, box.closeLeft + 28, 30 }, closeImages);
    m_buttons[CloseButton].label = {}; // the picture is the cross
    place(OkButton, m_flags & kMsgboxOk, DialogButton::Pictures, { 6, rowTop, box.okRight, rowTop + kButtonHeight }, box.okImages);
    place(YesButton, m_flags & kMsgboxYesNo, DialogButton::Pictures, { 6, rowTop, box.yesNoSplit, rowTop + kButtonHeight },
        box.yesImages);
    place(NoButton, m_flags & kMsgboxYesNo, DialogButton::Pictures,
        { box.yesNoSplit, rowTop, box.okRight, rowTop + kButtonHeight }, box.noImages);

    m_iconTop = box.iconTop;
    // The message ends above a button row, so that it never covers the buttons.
    int messageBottom = (m_flags & (kMsgboxOk | kMsgboxYesNo)) ? rowTop : size.height;
    m_messageRect = { 0, box.messageTop, size.width, messageBottom };

    Region outline;
    // Without an outline the region is removed, since one left from the other orientation would
    // clip the box to the wrong shape.
    if (loadRegion(outline, box.outline))
        setRegion(std::move(outline));
    else
        setRegion(std::nullopt);
    Window* parent = windowFromHandle(owner());
    setRect(centredOver(parent ? parent->handle() : kNoWindow, size));
    invalidate();
}

void CDlgMsgbox::paint()
{
    DC target = DC::beginPaint(*this);
    // Drawing goes to a buffer first, and WM_ERASEBKGND returns 1 without erasing, so the
    // background does not flash between repaints.
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    Rect all = clientRect();
    dc.fillRect(all, 0xFFFFFF);
    m_background.draw(dc, 0, 0);
    drawSkinText(dc, m_title, { 0, 7, all.right, 7 + 24 }, 0x000000, u"Tahoma", 16, true, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    for (const DialogButton& button : m_buttons)
        button.draw(dc, 0, 0);
    if (m_flags & kMsgboxIcon) {
        Bitmap icon = loadBitmapResource(kIconBitmap);
        // The emblem is centred by its own width: 48 pixels in a box of 240 start at (240 - 48) /
        // 2 = 96.
        drawBitmapTransparent(dc, kIconBitmap, kMagenta, (all.width() - icon.width()) / 2, m_iconTop);
    }
    // A text longer than the box ends in an ellipsis above the buttons.
    drawSkinText(dc, m_message, m_messageRect, 0x000000, u"Tahoma", 15, false, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void CDlgMsgbox::onStylusDown(Point p)
{
    static constexpr struct {
        ButtonId id;
        int result;
    } kOrder[] = { { OkButton, IDOK }, { CloseButton, IDOK }, { YesButton, IDYES }, { NoButton, IDNO } };
    // Kept before the press is tracked, because the box may be gone when trackPress() returns and
    // only the handle can then be tested.
    HWND self = handle();
    for (const auto& entry : kOrder) {
        // The result -1 passes the press on to the next button, 1 closes the box with the entry's
        // result, and any other value ends the search with the box still open.
        int tracked = m_buttons[entry.id].trackPress(*this, p.x, p.y, 0, 0);
        if (tracked == -1)
            continue;
        if (tracked == 1 && isWindow(self))
            endDialog(entry.result);
        return;
    }
}

LRESULT CDlgMsgbox::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        setTitle(m_title);
        layout();
        if (m_flags & kMsgboxAutoClose)
            setTimer(handle(), kAutoCloseTimer, 1000);
        return 1;
    case WM_SIZE:
        // A turn resizes every window; only a new orientation needs a new layout.
        if (isRunning() && isPortraitScreen() != m_portrait)
            layout();
        return 0;
    case WM_TIMER:
        if (wParam == kAutoCloseTimer) {
            // The first five ticks find 0 to 4 and raise the count to 5. The sixth finds 5, which
            // is more than 4, and closes the box.
            if (m_ticks > kAutoCloseTicks) {
                killTimer(handle(), kAutoCloseTimer);
                endDialog(IDOK);
            } else {
                ++m_ticks;
            }
            return 0;
        }
        break;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        onStylusDown(pointFromLParam(lParam));
        return 0;
    case WM_COMMAND:
        // Both commands give the cancel answer, so IDOK arriving as a command means No on a Yes/No
        // box. The drawn OK button does not pass here but ends the dialog in onStylusDown().
        if (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL) {
            endDialog(cancelResult());
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            endDialog(cancelResult());
            return 0;
        }
        break;
    case WM_CLOSE:
        endDialog(cancelResult());
        return 0;
    case WM_DESTROY:
        // A box closed by hand may still have its timer running, so it is stopped here too. The
        // message then goes on to Dialog.
        killTimer(handle(), kAutoCloseTimer);
        break;
    }
    return Dialog::windowProc(message, wParam, lParam);
}
