/*
 * Asks the relay for a site list newer than the one held, lets the user accept it, and loads the
 * sites file into the catalogue. The request runs under the wait cursor with the frame busy; the
 * question comes after both have ended, and the file is touched only under the data folder's lock.
 * A failed request returns before any of that, leaving the catalogue as it was.
 */
#include "engine/SiteListCheck.h"

#include "data/DataFolderLock.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "engine/FrameHost.h"
#include "engine/UpdateQuestion.h"
#include "engine/UploadRunner.h"
#include "engine/WaitCursor.h"
#include "protocol/ServiceClient.h"

namespace fs = std::filesystem;

SiteListResult runSiteListCheck(const SiteListCheckParts& parts, const fs::path& sitesFile, SiteListReport* report)
{
    parts.frame.setBusy(true);
    parts.waitCursor.show();
    // Has to be called on each way out of the waiting part, as nothing ends the wait by itself.
    auto endWait = [&] {
        parts.waitCursor.hide();
        parts.frame.setBusy(false);
    };

    WString server = parts.settings.relayHost();
    if (server.empty()) {
        endWait();
        return SiteListResult::NoServer;
    }
    SiteListReport unused;
    SiteListReport& said = report ? *report : unused;
    said = {};
    const WString& subscriber = parts.identity.subscriberNumber();
    bool newSubscriber = false;
    {
        // The answer goes with the client before the file is loaded.
        ServiceClient client(parts.identity);
        client.connect(parts.frame.window(), kNoWindow, server, UploadRunner::kServerPort);
        std::error_code ignored;
        // Without a sites file version 0 is sent, whatever version the settings hold.
        WString version = fs::exists(sitesFile, ignored) ? parts.settings.readText(u"", kSiteVersion, u"1") : WString(u"0");
        HttpError result = client.siteList(version);
        endWait();
        if (result != HTTPERROR_NONE) {
            said.transport = client.lastFailure();
            return SiteListResult::RequestFailed;
        }
        newSubscriber = parts.settings.subscriberChanged(subscriber);
        if (newSubscriber)
            parts.catalogue.setClearLogins();
        said.offer = parts.catalogue.holdAnswer(client.answer(), version);
    }
    // The user is asked only about a newer list, and before the lock is taken, so an open question
    // does not keep other processes out of the folder.
    const bool accepted = said.offer == SiteListOffer::Newer && parts.question.askToUpdate(kUpdateQuestionText, kUpdateQuestionCaption, kUpdateQuestionStyle);
    auto folderLock = lockDataFolder(sitesFile.parent_path());
    if (!folderLock)
        return SiteListResult::FolderBusy;
    if (accepted && !parts.catalogue.acceptUpdate(sitesFile))
        return SiteListResult::NotLoaded;
    // Runs after a refusal too, or when nothing newer was offered: the file already there is then
    // loaded.
    if (!parts.catalogue.load(sitesFile))
        return SiteListResult::NotLoaded;
    // Only once the old subscriber's logins went with the load: else the next check finds the
    // change again and clears what is left.
    if (newSubscriber && !parts.catalogue.clearsLogins())
        (void)parts.settings.storeSubscriber(subscriber); // a failed write finds the change again
    parts.frame.sitesChanged();
    return SiteListResult::Loaded;
}
