/*
 * Checks the site and the album type, asks the relay for that site's list through the shared
 * context, and prints id, title and photo count with tabs between them.
 */
#include "cli/AlbumsCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "engine/UploadGroupBuilder.h"

#include <cstdio>

int AlbumsCommand::run(const CommandLine& line)
{
    if (line.positional().size() != 1) {
        fail(u"usage: pictapost-send albums SITE [--type P|V|B]");
        return kExitUsage;
    }
    SiteInfo* site = m_context.loadSite(line.positional()[0]);
    if (!site)
        return kExitUsage;
    // Without --type the builder's own choice for this site is taken, and it has to pass the same
    // P, V or B check below.
    WString type = line.value("--type") ? text(*line.value("--type")) : UploadGroupBuilder(*site).albumListType();
    if (type != u"P" && type != u"V" && type != u"B") {
        fail(u"--type is P, V or B");
        return kExitUsage;
    }
    AlbumListAnswer answer;
    if (int fetched = m_context.fetchAlbums(*site, type, answer); fetched != kExitDone)
        return fetched;
    for (const auto& album : answer.albums)
        std::printf("%s\t%s\t%d\n", album.id.toUtf8().c_str(), album.title.toUtf8().c_str(), album.photoCount);
    return kExitDone;
}
