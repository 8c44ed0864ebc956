#include "screens/CWndReservation.h"

#include "data/Reservation.h"
#include "data/ReservationStore.h"
#include "data/SiteCatalogue.h"
#include "engine/PreparedCopies.h"
#include "engine/ReservationWriter.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/locale/WallClock.h"
#include "platform/win/LocalLoop.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "screens/CDlgMsgbox.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"
#include "screens/ScreenScrollbar.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/TouchItem.h"
#include "toolkit/WeekAndClock.h"

#include <cstdlib>

namespace {

constexpr int kPortraitRowHeight = 51;
constexpr int kLandscapeRowHeight = 47;
constexpr int kLabelLeft = 10;
constexpr Colour kRowLine = 0xCCCCCC;
constexpr int kDragThreshold = 5;
constexpr int kButtonHeight = 34;
constexpr int kDestinationLabel = 6038;
constexpr int kEditorLabel = 6040;
constexpr int kTimeLabel = 6039;
constexpr int kDateLabel = 6041;
constexpr int kAppTitle = 6000;
constexpr int kTooLate = 6161;
constexpr int kAlreadyPassed = 6162;
constexpr int kNotSaved = 6163;
constexpr int kOldNotDeleted = 6164;
constexpr int kDestinationPopupId = 1;
constexpr int kVisibleDestinations = 3;
constexpr char16_t kTaskBarClass[] = u"HHTaskBar";

void enableTaskBar(bool enable)
{
    // Without a task bar window there is nothing to switch, and the call has no effect.
    if (HWND taskBar = findWindow(kTaskBarClass))
        enableWindow(taskBar, enable);
}

struct FormLayout {
    int rowHeight;
    int rows; // rows with a line on their last pixel row: from `firstLinedRow` on
    int firstLinedRow;
    // This and the next two are row numbers counted from 0; row n starts at n * rowHeight in the
    // content.
    int contentRow;
    int timeRow;
    int dateRow;
    // The button rectangles are in content coordinates; drawing and hit testing add the scroll
    // offset.
    Rect destinationButton;
    int destinationPictures[2];
    Rect timeButton;
    Rect dateButton;
};

constexpr FormLayout kPortrait { kPortraitRowHeight, 5, 1, 2, 3, 4, { 10, 59, 230, 92 }, { 167, 168 }, { 115, 161, 230, 195 }, { 115, 212, 230, 246 } };
// Here the destination button stands beside its label in row 0, while portrait gives it row 1 to
// itself, so the rows after it move up by one. The time row, number 2, starts at 94 and its button
// at 100.
constexpr FormLayout kLandscape { kLandscapeRowHeight, 4, 0, 1, 2, 3, { 128, 7, 390, 40 }, { 175, 176 }, { 265, 100, 380, 134 }, { 265, 147, 380, 181 } };

const FormLayout& formLayout() { return isPortraitScreen() ? kPortrait : kLandscape; }

}

CWndReservation::CWndReservation(ScreenFrame& frame)
    : m_frame(frame)
    , m_font(createSkinFont(u"Tahoma", 17, false, false))
    , m_clock(WeekAndClock::fromSystemLanguage().clock24 ? ClockHours::TwentyFour : ClockHours::Twelve)
{
    setElastic(false);
}

CWndReservation::~CWndReservation() = default;

// Returns the answer of the message box, which save() compares with IDYES for its question.
int CWndReservation::tell(int text, uint32_t flags) const { return CDlgMsgbox::Show(m_frame.window(), resourceString(text), resourceString(kAppTitle), flags); }

int CWndReservation::rowHeight() const { return formLayout().rowHeight; }

void CWndReservation::openNew(const SiteCatalogue& catalogue)
{
    m_form.openNew(catalogue, wallclock::now());
    start();
}

void CWndReservation::openExisting(const SiteCatalogue& catalogue, const std::filesystem::path& reservationFile)
{
    Reservation reservation;
    WString path = WString::fromUtf8(reservationFile.string());
    if (!reservation.read(path)) {
        // A file that cannot be read opens as a new reservation instead of stopping the user.
        m_form.openNew(catalogue, wallclock::now());
    } else {
        // The time is taken from the file's name, while the site comes from its contents.
        int64_t time = Reservation::timeFromFileName(WString::fromUtf8(reservationFile.filename().string()), wallclock::now());
        // The path stays with the form and goes back to the writer through editedPath() when the
        // reservation is saved.
        m_form.openExisting(catalogue, path, reservation.texts.site, time);
    }
    start();
}

// Brings the controls in line with m_form after it has been filled. Pickers left open would still
// show the previous values, so they are closed first.
void CWndReservation::start()
{
    closePickers();
    m_destinations.list().clear();
    for (const SiteInfo& site : m_form.sites()) {
        SkinImage icon;
        if (!site.listIconPath.empty())
            icon.loadFile(site.listIconPath);
        m_destinations.AddItem(site.name, std::move(icon));
    }
    // The index refers to the list as just filled, so the selection comes after the items.
    m_destinations.list().setSelected(m_form.chosenIndex());
    showDestination();
    showTimes();
    layOut();
}

// Without a chosen site both the icon and the text become empty, so nothing of an earlier choice
// stays on the button.
void CWndReservation::showDestination()
{
    const SiteInfo* site = m_form.chosenSite();
    SkinImage icon;
    if (site && !site->listIconPath.empty())
        icon.loadFile(site->listIconPath);
    m_destinationButton.setIcon(std::move(icon));
    m_destinationButton.text = site ? site->name : WString();
    invalidate(Erase::No);
}

void CWndReservation::showTimes()
{
    m_timeButton.text = m_form.time().timeText(m_clock);
    m_dateButton.text = m_form.time().dateText();
    invalidate(Erase::No);
}

std::optional<bool> CWndReservation::isCommandEnabled(uint32_t command) const
{
    // The same two conditions open save(), so the command is enabled exactly when save() would get
    // past its first check.
    if (command == ID_RESERVATION_SAVE)
        return !isPickerVisible() && m_form.canSave();
    // No value means that this screen has no opinion on the command, which differs from disabling
    // it.
    return std::nullopt;
}

bool CWndReservation::save(EditorScreen& editor)
{
    if (isPickerVisible() || !m_form.canSave())
        return false;
    switch (m_form.checkTime(wallclock::now())) {
    case ReservationForm::TimeCheck::NotStorable:
        tell(kTooLate, kMsgboxNotice);
        return false;
    case ReservationForm::TimeCheck::NotAfterNow:
        if (tell(kAlreadyPassed, kMsgboxQuestion) != IDYES)
            return false;
        break;
    case ReservationForm::TimeCheck::Ok:
        break;
    }
    std::optional<int64_t> time = m_form.time().epoch();
    std::optional<std::vector<UploadRecord>> records = editor.reservationGroup();
    if (!time || !records)
        return false; // the editor said what is missing
    ReservationWriter writer(m_frame.reservations(), preparedCopies::uploadFolder(), paths::dataFolder() / "upload.xml");
    ReservationWriter::Result result = writer.save(std::move(*records), *time, m_form.editedPath());
    m_frame.reservationsChanged();
    switch (result.outcome) {
    case ReservationWriter::Outcome::Saved:
        return true;
    case ReservationWriter::Outcome::OldKept:
        tell(kOldNotDeleted, kMsgboxNotice);
        return true;
    case ReservationWriter::Outcome::KeepFailed:
    case ReservationWriter::Outcome::FolderBusy:
        CDlgMsgbox::Show(m_frame.window(), result.message, resourceString(kAppTitle), kMsgboxNotice);
        return false;
    case ReservationWriter::Outcome::NotStorable:
    case ReservationWriter::Outcome::WriteFailed:
        break;
    }
    tell(kNotSaved, kMsgboxNotice);
    return false;
}

// Applies everything that depends on the orientation. It runs for each new size and also from
// start(), so it has to be repeatable and must keep the texts already on the buttons.
void CWndReservation::layOut()
{
    const FormLayout& l = formLayout();
    Rect client = clientRect();
    m_destinationButton.setup(SkinButton::Pictures, l.destinationButton.left, l.destinationButton.top, l.destinationButton.right,
        l.destinationButton.bottom, l.destinationPictures[0], l.destinationPictures[1], 0, true);
    // The button's own text is handed back to it, so the font and colour are set without losing
    // the chosen name.
    m_destinationButton.setText(m_destinationButton.text, 0x000000, u"Tahoma", 17, false, 10, false, false, false);
    for (auto [button, rect] : { std::pair { &m_timeButton, l.timeButton }, std::pair { &m_dateButton, l.dateButton } }) {
        button->setup(SkinButton::Pictures, rect.left, rect.top, rect.right, rect.bottom, 1200, 198, 199, true);
        button->setText(button->text, 0x000000, u"Tahoma", 17, false, 0, true, false, false);
    }
    // In landscape this is 4 * 47 = 188 pixels.
    setContentSize(client.width(), 4 * l.rowHeight);
    setLineStep(l.rowHeight);
    // A layout may come before WM_CREATE has made the bar.
    if (m_bar.isCreated()) {
        placeScreenScrollbar(*this, m_bar);
        m_bar.setRange(4 * l.rowHeight);
        m_bar.setPosition(scrollY());
    }
    DisplayMode mode = isPortraitScreen() ? DisplayMode::Portrait : DisplayMode::Landscape;
    for (TouchItem* picker : std::initializer_list<TouchItem*> { &m_timePicker, &m_datePicker }) {
        picker->layout.mode = mode;
        picker->ApplyLayout();
    }
    m_destinations.setUpChoiceLook(isPortraitScreen());
    m_destinations.setMaxVisibleRows(kVisibleDestinations);
    // Whatever was open belongs to the previous layout; the user opens it again at its new place.
    closePickers();
    invalidate(Erase::No);
}

void CWndReservation::paint()
{
    const FormLayout& l = formLayout();
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    Rect client = clientRect();
    dc.fillRect(client, 0xFFFFFF);
    int dy = -scrollY();
    // Portrait starts at row 1, which leaves no line between the destination label and its button.
    for (int row = l.firstLinedRow; row < l.firstLinedRow + 4; ++row) {
        // The line takes the row's last pixel row: in portrait, row 1 has it at 2 * 51 - 1 = 101
        // when nothing is scrolled.
        int y = (row + 1) * l.rowHeight - 1 + dy;
        dc.fillRect({ 0, y, client.right, y + 1 }, kRowLine);
    }
    dc.setFont(m_font);
    dc.setTextColour(0x000000);
    // The labels sit at the top of their rows.
    auto label = [&](int row, int text) {
        Rect rect { kLabelLeft, row * l.rowHeight + dy, client.right, (row + 1) * l.rowHeight + dy };
        // DT_VCENTER works only together with DT_SINGLELINE, so here the text stays at the top of
        // its rectangle.
        dc.drawText(resourceString(text), rect, DT_VCENTER);
    };
    label(0, kDestinationLabel);
    label(l.contentRow, kEditorLabel);
    label(l.timeRow, kTimeLabel);
    label(l.dateRow, kDateLabel);
    // The buttons keep their content coordinates and are shifted by dy here, just as presses are
    // tested with scrollY().
    m_destinationButton.draw(dc, 0, dy);
    m_timeButton.draw(dc, 0, dy);
    m_dateButton.draw(dc, 0, dy);
}

void CWndReservation::closePickers()
{
    // The task bar is given back only when a picker had taken it: otherwise its state is the
    // frame's input lock.
    bool wasOpen = isPickerVisible();
    // The visibility had to be read before this point; after the hiding, it would always say that
    // nothing was open.
    m_timePicker.hide();
    m_datePicker.hide();
    m_destinations.Hide();
    if (wasOpen)
        enableTaskBar(true);
}

// Hides the other picker and the destination list first, so that one of the three shows at a time,
// and starts from the date the form holds.
void CWndReservation::showDatePicker()
{
    m_destinations.Hide();
    m_timePicker.hide();
    const LocalTime& t = m_form.time().local;
    m_datePicker.setDate(t.year, t.month, t.day);
    m_datePicker.takeSnapshot();
    m_datePicker.show();
    m_datePicker.raise();
    m_datePicker.invalidate();
    enableTaskBar(false);
}

// Works like showDatePicker(): the form's time is put into the picker and its labels before it is
// shown.
void CWndReservation::showTimePicker()
{
    m_destinations.Hide();
    m_datePicker.hide();
    m_timePicker.setTime({ m_form.time().local.hour, m_form.time().local.minute });
    m_timePicker.updateLabels(TouchTimePicker::kAllLabels);
    m_timePicker.show();
    m_timePicker.raise();
    m_timePicker.invalidate();
    enableTaskBar(false);
}

void CWndReservation::onDateChosen()
{
    // A choice that arrives after the picker has been closed is ignored, so it cannot change the
    // form or touch the task bar.
    if (!m_datePicker.isVisible())
        return;
    m_form.confirmDate(m_datePicker.year(), m_datePicker.month(), m_datePicker.day());
    m_datePicker.hide();
    enableTaskBar(true);
    showTimes();
}

void CWndReservation::onTimeDone()
{
    if (!m_timePicker.isVisible())
        return;
    // The picker's values reach the form here and nowhere earlier, so closing the picker another
    // way leaves the time as it was.
    m_form.confirmTime(m_timePicker.time().hour, m_timePicker.time().minute);
    m_timePicker.hide();
    enableTaskBar(true);
    showTimes();
}

// The message does not say which row was picked, so the selection is read from the list, which
// keeps it while hidden.
void CWndReservation::onDestinationPicked()
{
    m_form.choose(m_destinations.list().selected());
    showDestination();
}

void CWndReservation::tapContentRow(Point p)
{
    const FormLayout& l = formLayout();
    int y = p.y + scrollY();
    const SiteInfo* site = m_form.chosenSite();
    // Needs a chosen site, and a y inside the content row: in portrait that is row 2, from 102 up
    // to and including 152.
    if (!site || y < l.contentRow * l.rowHeight || y >= (l.contentRow + 1) * l.rowHeight)
        return;
    ReservationForm::EditorStart start = m_form.openEditor();
    // Posted, so the frame can change screens after this pen message has been handled.
    postMessage(m_frame.window(), WM_RESERVATION_EDITOR, WPARAM(site->key), LPARAM(start));
}

// In landscape the form is taller than the screen: a press that moves more than a few
// pixels up or down drags it and then settles on a row.
void CWndReservation::dragInLandscape(Point press)
{
    // Kept in a local variable because the window may be destroyed while the loop below handles
    // messages.
    HWND self = handle();
    setCapture(self);
    LocalLoop loop(self);
    MSG msg;
    bool dragging = false;
    Point last = press;
    // Ends at the release, or earlier when next() returns something other than a stylus message;
    // in that case msg need not be a release.
    while (loop.next(msg) == LocalLoop::Stylus) {
        last = pointFromLParam(msg.lParam);
        if (msg.message == WM_LBUTTONUP)
            break;
        if (msg.message != WM_MOUSEMOVE)
            continue;
        if (!dragging && std::abs(last.y - press.y) > kDragThreshold) {
            dragging = true;
            // The scroll starts at the press point and not at the current one, so the first pixels
            // are not lost: pressed at 100 and moved to 93, the content is first held at 100 and
            // then moved by 7.
            onStylusDown(press);
            onStylusMove(press);
        }
        if (dragging) {
            onStylusMove(last);
            // Paints at once, so that the form follows the pen while this loop is running.
            update();
        }
    }
    if (!isWindow(self))
        return;
    // Another window may have taken the capture in the meantime, and that one must keep it.
    if (getCapture() == self)
        releaseCapture();
    // Without a drag, a release counts as a tap at its own position. A loop that ended in another
    // way does neither.
    if (dragging)
        snapToRows(rowHeight(), last.y, press.y);
    else if (msg.message == WM_LBUTTONUP)
        tapContentRow(last);
}

// Offers the press to the destination, date and time buttons in turn. A negative result from
// trackPress() passes it on to the next, and what no button takes goes to the content row or to a
// drag.
void CWndReservation::onPress(Point p)
{
    // The frame's input poll enables the screen again while a picker is open: the form
    // itself ignores its input then.
    if (isPickerVisible() || isBusy())
        return;
    HWND self = handle();
    if (m_destinationButton.trackPress(this, p.x, p.y, 0, scrollY()) >= 0) {
        if (!isWindow(self))
            return;
        // A press on the button while the list is open closes it again.
        if (m_destinations.isVisible()) {
            m_destinations.Hide();
        } else {
            const Rect& r = m_destinationButton.rect;
            // The popup takes screen coordinates. Starting 3 pixels to the left makes it stand out
            // equally on both sides: in portrait it runs from 7 to 7 + 226 = 233, around a button
            // from 10 to 230.
            Point below = clientToScreen({ r.left - 3, r.bottom - scrollY() });
            m_destinations.ShowAt(below.x, below.y);
        }
        return;
    }
    if (int click = m_dateButton.trackPress(this, p.x, p.y, 0, scrollY()); click >= 0) {
        // Anything but 1 is a press that did not end as a click; it opens nothing, but it is still
        // used up.
        if (click == 1 && isWindow(self))
            showDatePicker();
        return;
    }
    if (int click = m_timeButton.trackPress(this, p.x, p.y, 0, scrollY()); click >= 0) {
        if (click == 1 && isWindow(self))
            showTimePicker();
        return;
    }
    // A press anywhere else on the form closes the destination list.
    m_destinations.Hide();
    if (isPortraitScreen())
        tapContentRow(p);
    else
        dragInLandscape(p);
}

LRESULT CWndReservation::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        HWND frame = m_frame.window();
        uint32_t hidden = kTouchChildStyle & ~WS_VISIBLE;
        // The pickers are made as children of the frame but report to this window. That is why
        // this screen has to hide and destroy them itself.
        m_timePicker.create(frame, std::nullopt, hidden);
        m_timePicker.setNotifyWindow(handle());
        m_datePicker.create(frame, std::nullopt, hidden);
        m_datePicker.setNotifyWindow(handle());
        // Returning -1 from WM_CREATE makes the creation of the window fail.
        if (!m_destinations.Create(handle(), kDestinationPopupId) || !createScreenScrollbar(*this, m_bar))
            return -1;
        return 0;
    }
    case WM_DESTROY:
        // Comes before the pickers are destroyed, because it has to see whether one was open to
        // give the task bar back.
        closePickers();
        m_timePicker.destroy();
        m_datePicker.destroy();
        m_destinations.destroy();
        break;
    case WM_SIZE:
        layOut();
        return 0;
    case WM_SHOWWINDOW:
        // A zero wParam means that the window is being hidden. The pickers are not its children
        // and would stay on the screen.
        if (!wParam)
            closePickers();
        break;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        onPress(pointFromLParam(lParam));
        return 0;
    // dragInLandscape() reads the moves and the release in its own loop; those that arrive here
    // have no effect.
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        return 0;
    case WM_COMMAND:
        if (wParam == TouchDatePicker::kDayChosen)
            onDateChosen();
        else if (wParam == TouchTimePicker::kDoneCommand)
            onTimeDone();
        return 0;
    case WM_POPUPLIST_PICKED:
        // lParam carries the identifier that was given to Create(), so picks from another popup
        // are ignored.
        if (lParam == LPARAM(kDestinationPopupId))
            onDestinationPicked();
        return 0;
    }
    return CWndScroll::windowProc(message, wParam, lParam);
}
