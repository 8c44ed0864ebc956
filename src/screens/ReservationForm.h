#pragma once

// What the reservation form holds from its opening to its Save, apart from its window: the
// destinations (copies of the catalogue's preferred sites, and the reservation's own site
// when it is no longer preferred), the chosen one, the confirmed date and time (the pickers
// only change them when they report a pick), and whether the upload editor was opened for
// the chosen site during this visit, which Save requires.

#include "data/SiteInfo.h"
#include "screens/ScheduledTime.h"

#include <cstdint>
#include <vector>

class SiteCatalogue;

class ReservationForm {
public:
    // How the upload editor starts when the content row is tapped.
    enum class EditorStart {
        Empty,           // the first visit of a new reservation
        FromReservation, // the first visit of an opened reservation: its stored content
        KeepRows,        // a later visit: what was composed so far stays
    };
    enum class TimeCheck { Ok, NotStorable, NotAfterNow };

    void openNew(const SiteCatalogue& catalogue, int64_t now);
    // The reservation's own site is chosen, also when it is no longer preferred (or no
    // longer in the catalogue at all).
    void openExisting(const SiteCatalogue& catalogue, const WString& reservationPath, const WString& siteId, int64_t time);

    bool isNew() const { return m_editedPath.empty(); }
    // The file of the reservation being edited; empty for a new one.
    const WString& editedPath() const { return m_editedPath; }

    const std::vector<SiteInfo>& sites() const { return m_sites; }
    int chosenIndex() const { return m_chosen; }
    const SiteInfo* chosenSite() const;
    // A different destination needs the editor again before Save.
    void choose(int index);

    const ScheduledTime& time() const { return m_time; }
    void confirmDate(int year, int month, int day);
    void confirmTime(int hour, int minute);

    // The content row was tapped with a destination chosen.
    EditorStart openEditor();
    bool editorOpenedForChosenSite() const;
    // Save also needs both pickers closed, which the window knows.
    bool canSave() const { return chosenSite() && editorOpenedForChosenSite(); }
    TimeCheck checkTime(int64_t now) const;

private:
    void start(const SiteCatalogue& catalogue, ScheduledTime time);

    std::vector<SiteInfo> m_sites;
    int m_chosen = -1;
    ScheduledTime m_time;
    WString m_editedPath;
    WString m_editorSite; // the site the editor was opened for in this visit
    bool m_editorVisited = false;
};
