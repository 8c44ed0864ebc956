#pragma once

// The form of one reservation: the destination (a popup of the preferred sites), the row
// that opens the upload editor for it, and the time and date buttons that open the pickers
// over the whole frame. The form keeps the date and time the pickers confirmed; a picker
// closed without a pick changes nothing. While a picker is open the form takes no input of
// its own and the task bar is off; leaving the form or turning the handset closes the
// pickers and the popup. Save (through the frame) writes the reservation through
// ReservationWriter once the editor was opened for the chosen site during this visit.

#include "screens/CWndPopupMenu.h"
#include "screens/FrameScreens.h"
#include "screens/ReservationForm.h"
#include "toolkit/CCtrlScrollbar.h"
#include "toolkit/CWndScroll.h"
#include "toolkit/SkinButton.h"
#include "toolkit/TouchDatePicker.h"
#include "toolkit/TouchTimePicker.h"

class ScreenFrame;

class CWndReservation final : public CWndScroll, public ReservationScreen {
public:
    explicit CWndReservation(ScreenFrame& frame);
    ~CWndReservation() override;

    Window& screenWindow() override { return *this; }
    void openNew(const SiteCatalogue& catalogue) override;
    void openExisting(const SiteCatalogue& catalogue, const std::filesystem::path& reservationFile) override;
    bool save(EditorScreen& editor) override;
    std::optional<bool> isCommandEnabled(uint32_t command) const override;

    const ReservationForm& form() const { return m_form; }
    TouchTimePicker& timePicker() { return m_timePicker; }
    TouchDatePicker& datePicker() { return m_datePicker; }
    CWndPopupMenu& destinations() { return m_destinations; }
    bool isPickerVisible() const { return m_timePicker.isVisible() || m_datePicker.isVisible(); }
    const SkinButton& destinationButton() const { return m_destinationButton; }
    const SkinButton& timeButton() const { return m_timeButton; }
    const SkinButton& dateButton() const { return m_dateButton; }
    int rowHeight() const;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void start();
    void layOut();
    void paint();
    void onPress(Point p);
    void dragInLandscape(Point p);
    void tapContentRow(Point p);
    void showDatePicker();
    void showTimePicker();
    void closePickers();
    void onDateChosen();
    void onTimeDone();
    void onDestinationPicked();
    void showDestination();
    void showTimes();
    // The program's message box over the frame; its answer.
    int tell(int text, uint32_t flags) const;

    ScreenFrame& m_frame;
    ReservationForm m_form;
    CWndPopupMenu m_destinations;
    SkinButton m_destinationButton;
    SkinButton m_timeButton;
    SkinButton m_dateButton;
    TouchTimePicker m_timePicker;
    TouchDatePicker m_datePicker;
    CCtrlScrollbar m_bar;
    Font m_font;
    ClockHours m_clock;
};
