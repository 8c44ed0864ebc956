/*
 * Keeps the choices of one reservation form consistent from its opening to Save, without a window.
 * Both open methods go through start(), which resets every field, so nothing of an earlier form
 * remains. openEditor() notes the site it ran for, and editorOpenedForChosenSite() compares that
 * with the current choice.
 */
#include "screens/ReservationForm.h"

#include "data/ReservationStore.h"
#include "data/SiteCatalogue.h"
#include "toolkit/MonthCalendar.h"

#include <algorithm>

void ReservationForm::start(const SiteCatalogue& catalogue, ScheduledTime time)
{
    m_sites.clear();
    for (int32_t i = 0; i < catalogue.filteredCount(SiteFilter::Preferred); ++i)
        if (const SiteInfo* site = catalogue.filteredSite(SiteFilter::Preferred, i))
            m_sites.push_back(*site);
    m_chosen = m_sites.empty() ? -1 : 0;
    m_time = time;
    m_editedPath = {};
    m_editorSite = {};
    m_editorVisited = false;
}

void ReservationForm::openNew(const SiteCatalogue& catalogue, int64_t now) { start(catalogue, ScheduledTime::fromEpoch(now)); }

void ReservationForm::openExisting(const SiteCatalogue& catalogue, const WString& reservationPath, const WString& siteId, int64_t time)
{
    start(catalogue, ScheduledTime::fromEpoch(time));
    m_editedPath = reservationPath;
    auto own = std::find_if(m_sites.begin(), m_sites.end(), [&](const SiteInfo& site) { return site.id == siteId; });
    // An unlisted site goes to the end, named by its id when the catalogue does not know it
    // either. An empty id adds nothing and leaves the first site chosen.
    if (own == m_sites.end() && !siteId.empty()) {
        const SiteInfo* listed = catalogue.findSite(siteId);
        SiteInfo site;
        if (listed) {
            site = *listed;
        } else {
            site.id = siteId;
            site.name = siteId;
        }
        // The insertion can move the elements, so the search result is replaced by the returned
        // iterator.
        own = m_sites.insert(m_sites.end(), std::move(site));
    }
    m_chosen = own == m_sites.end() ? m_chosen : int(own - m_sites.begin());
}

const SiteInfo* ReservationForm::chosenSite() const { return m_chosen >= 0 && m_chosen < int(m_sites.size()) ? &m_sites[size_t(m_chosen)] : nullptr; }

void ReservationForm::choose(int index)
{
    if (index < 0 || index >= int(m_sites.size()))
        return;
    m_chosen = index;
}

void ReservationForm::confirmDate(int year, int month, int day)
{
    m_time.local.year = std::clamp(year, MonthCalendar::kFirstYear, MonthCalendar::kLastYear);
    m_time.local.month = std::clamp(month, 1, 12);
    // Must come last, as the limit depends on the year and month just stored: day 31 with February
    // 2009 becomes 28.
    m_time.local.day = std::clamp(day, 1, MonthCalendar::daysInMonth(m_time.local.year, m_time.local.month));
}

void ReservationForm::confirmTime(int hour, int minute)
{
    m_time.local.hour = std::clamp(hour, 0, 23);
    m_time.local.minute = std::clamp(minute, 0, 59);
}

ReservationForm::EditorStart ReservationForm::openEditor()
{
    const SiteInfo* site = chosenSite();
    if (!site)
        return EditorStart::KeepRows;
    bool first = !m_editorVisited;
    m_editorVisited = true;
    m_editorSite = site->id;
    if (!first)
        return EditorStart::KeepRows;
    return isNew() ? EditorStart::Empty : EditorStart::FromReservation;
}

bool ReservationForm::editorOpenedForChosenSite() const
{
    const SiteInfo* site = chosenSite();
    return site && m_editorVisited && m_editorSite == site->id;
}

ReservationForm::TimeCheck ReservationForm::checkTime(int64_t now) const
{
    std::optional<int64_t> when = m_time.epoch();
    if (!when || !ReservationStore::isStorableTime(*when))
        return TimeCheck::NotStorable;
    // The form's time has no seconds, so at 13:05:20 a pick of 13:05 is already too late.
    return *when <= now ? TimeCheck::NotAfterNow : TimeCheck::Ok;
}
