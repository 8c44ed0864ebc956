/*
 * Sends files to a site as one new group, or reserves them for a later time. Whatever the command
 * line alone can show to be wrong is refused before a file is copied; the login and the album list
 * come only after the files are prepared and the input is validated. The optional time decides the
 * rest: without it the command logs in, starts a run and follows it to its end, with it the group
 * is stored and the command returns. Both ways give a NewGroup, whose outcome is checked in one
 * place.
 */
#include "cli/SendCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/PrepareCommand.h"
#include "cli/TerminalProgress.h"
#include "data/ReservationStore.h"
#include "engine/CommandRowFolder.h"
#include "engine/FilePreparer.h"
#include "engine/NewGroup.h"
#include "engine/PictureCopy.h"
#include "engine/UploadRunner.h"
#include "engine/UploadSize.h"
#include "platform/base/Paths.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// Gives kExitDone, or kExitUsage after a message, in which case input may be half filled. Without
// --at the time stays empty, which run takes as "send now". The caller must have made sure of at
// least one positional argument: the site is subtracted from the unsigned count below, and zero
// minus one would wrap to a huge number of files.
int SendCommand::readInput(const CommandLine& line, const UploadGroupBuilder& builder, GroupInput& input, std::optional<int64_t>& at)
{
    struct Offer {
        const char* option;
        CapabilityKind kind;
        const char* name;
    };
    // Each row ties an option to the capability the site must offer for it and to the word used in
    // the messages.
    const Offer offers[] = { { "--title", CapabilityKind::Title, "title" }, { "--note", CapabilityKind::Content, "note" },
        { "--tags", CapabilityKind::Tag, "tags" }, { "--album", CapabilityKind::Album, "album" } };
    const SiteInfo& site = builder.site();
    for (const auto& offer : offers) {
        auto value = line.value(offer.option);
        if (!value)
            continue;
        if (!builder.offers(offer.kind)) {
            fail(site.id + text(std::string(" takes no ") + offer.name));
            return kExitUsage;
        }
        // A limit of zero or less means that none is checked. The length is that of the converted
        // text, not of the argument's bytes, so a letter that takes two bytes in UTF-8 is not
        // counted twice.
        int32_t limit = builder.maxLength(offer.kind);
        if (limit > 0 && text(*value).length() > size_t(limit)) {
            fail(WString::format(u"the %s is longer than %d characters", text(offer.name), limit));
            return kExitUsage;
        }
    }
    input.title = text(line.value("--title").value_or(""));
    input.content = text(line.value("--note").value_or(""));
    input.tags = text(line.value("--tags").value_or(""));
    if (line.has("--private")) {
        if (!builder.offers(CapabilityKind::Privacy)) {
            fail(site.id + u" has no privacy choice");
            return kExitUsage;
        }
        input.privacy = u"Private";
    }
    if (line.has("--draft") && !builder.isDraft()) {
        fail(site.id + u" takes no drafts");
        return kExitUsage;
    }
    if (!builder.takesFiles()) {
        fail(site.id + u" takes no files");
        return kExitUsage;
    }
    // Refused before anything is prepared.
    if (size_t count = line.positional().size() - 1; count > UploadGroupBuilder::kMaxFiles) {
        fail(UploadGroupBuilder::tooManyFilesMessage(count));
        return kExitUsage;
    }
    if (auto when = line.value("--at")) {
        std::tm local {};
        char* end = ::strptime(when->c_str(), "%Y-%m-%d %H:%M", &local);
        // strptime gives null when the text does not fit and otherwise points behind what it read,
        // so "2030-01-02 10:00x" is refused for its trailing letter.
        if (!end || *end) {
            fail(u"--at takes \"YYYY-MM-DD HH:MM\"");
            return kExitUsage;
        }
        // Lets mktime find out whether daylight saving time applies on that day. The zero left by
        // the initialiser would mean standard time, and a summer 12:00 would typically come out as
        // 13:00.
        local.tm_isdst = -1;
        at = int64_t(std::mktime(&local));
        if (!ReservationStore::isStorableTime(*at)) {
            fail(u"--at must lie between 1970 and 2038-01-19");
            return kExitUsage;
        }
    }
    // Checked against the site's list once the group is complete, as the editor's pick is.
    input.albumId = text(line.value("--album").value_or(""));
    return kExitDone;
}

int SendCommand::run(const CommandLine& line)
{
    if (line.positional().size() < 2) {
        fail(u"usage: pictapost-send send SITE FILE... [options]");
        return kExitUsage;
    }
    SiteInfo* site = m_context.loadSite(line.positional()[0]);
    if (!site)
        return kExitUsage;
    UploadGroupBuilder builder(*site);
    GroupInput input;
    std::optional<int64_t> at;
    if (int read = readInput(line, builder, input, at); read != kExitDone)
        return read;

    auto preset = m_context.presetOption(line);
    if (!preset)
        return kExitUsage;
    std::vector<PreparedFile> rows;
    // The rows' copies go with the rows, as the editor's do; the group keeps its own links.
    struct Discard {
        std::vector<PreparedFile>& rows;
        // Runs on each return below, also when preparing stops halfway, since rows then holds the
        // copies made up to that point.
        ~Discard()
        {
            for (auto& row : rows)
                FilePreparer::discard(row);
        }
    } discard { rows };
    auto rowFolder = CommandRowFolder::create(paths::dataFolder());
    if (!rowFolder) {
        fail(text(rowFolder.error()));
        return m_context.unwritableOr(kExitFolderBusy);
    }
    std::vector<std::string> files(line.positional().begin() + 1, line.positional().end());
    // The kind comes from the site's builder, so a file can be refused here that prepare, which
    // goes by the name alone, would accept.
    if (!prepareFiles(files, [&](const WString& path) { return builder.kindOfFile(path); }, presetLongerSide(*preset), rowFolder->path(),
            rows, input.files))
        return m_context.unwritableOr(kExitUsage);
    // Only possible now, because the prepared files are part of the input.
    if (WString problem = builder.validate(input); !problem.empty()) {
        fail(problem);
        return kExitUsage;
    }
    // The size told is that of the prepared copies, not of the files picked, which may be larger.
    std::vector<WString> copies;
    for (const GroupFile& file : input.files)
        copies.push_back(file.path);
    std::printf("%s to send\n", uploadSizeText(copies.size(), filesBytes(copies)).toUtf8().c_str());
    // A reservation is stored without logging in; if it names an album, the album list is still
    // fetched below.
    if (!at) {
        if (int login = m_context.ensureLogin(site->id); login != kExitDone)
            return login;
    }
    // The command line gives only the ID. Looking it up proves that the site has the album and
    // supplies the title the group keeps beside it.
    if (!input.albumId.empty()) {
        AlbumListAnswer answer;
        if (int fetched = m_context.fetchAlbums(*site, builder.albumListType(), answer); fetched != kExitDone)
            return fetched;
        auto album = std::find_if(answer.albums.begin(), answer.albums.end(), [&](const auto& a) { return a.id == input.albumId; });
        if (album == answer.albums.end()) {
            fail(u"no album '" + input.albumId + u"' on " + site->id);
            return kExitUsage;
        }
        input.albumName = album->title;
    }
    UploadRunner runner;
    TerminalProgress progress(runner, stdout);
    ReservationStore store;
    const JobWindows windows { m_context.frame().handle(), progress.handle(), kNoWindow };
    NewGroup group = at ? reserveNewGroup(paths::dataFolder(), builder, input, store, *at)
                        : startNewGroup(paths::dataFolder(), builder, input, runner, windows, m_context.server());
    // Stored is the good outcome of both ways, for a started group as well as for a reserved one.
    if (group.outcome != NewGroup::Outcome::Stored) {
        fail(text(group.problem));
        return group.outcome == NewGroup::Outcome::FolderBusy ? kExitFolderBusy : m_context.unwritableOr(kExitFileFailed);
    }
    if (at) {
        std::printf("reserved %zu files for %s: %s\n", group.records.size(), line.value("--at")->c_str(), group.reservationPath.toUtf8().c_str());
        return kExitDone;
    }
    // Must end before the return, since the runner and its progress are locals of this function.
    const int result = m_context.waitForRun(runner);
    // front() relies on there being a record: at least one file was asked for at the top, and a
    // file that could not be prepared has already ended the command.
    m_context.tellUnsentGroups(group.records.front().groupKey);
    return result;
}
