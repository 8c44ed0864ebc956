/*
 * Carries a relay's stored state over in steps, with the database rows last. Both stores and both
 * file folders are opened first, so that one that cannot be opened ends the run before a file is
 * copied. Then each listed file is copied and compared, the key file is settled, and the rows
 * follow. The first failure ends the run with its error; files copied by then stay in the target
 * folder.
 */
#include "relay/Migration.h"

#include "relay/DataFolder.h"
#include "relay/PostgresRelayStore.h"
#include "relay/ReceivedFiles.h"
#include "relay/SqliteRelayStore.h"

#include "platform/base/Files.h"

namespace fs = std::filesystem;

Result<std::string> migrateDataFolder(const RelayOptions& options)
{
    const fs::path from = options.migrateFrom;
    const fs::path database = from / "relay.sqlite";
    // Comes before the target folders are prepared, so that a wrong source path leaves them
    // untouched.
    if (!fs::is_regular_file(database))
        return Error { database.string() + " is not there: migrate-from needs the data folder of a relay" };
    if (Status prepared = prepareDataFolder(options.dataFolder); !prepared)
        return Error { prepared.error() };
    if (Status prepared = prepareDataFolder(options.filesFolder); !prepared)
        return Error { prepared.error() };
    auto source = SqliteRelayStore::open(database);
    if (!source)
        return Error { source.error() };
    auto sourceFiles = ReceivedFiles::open(from / "files");
    if (!sourceFiles)
        return Error { sourceFiles.error() };
    auto target = PostgresRelayStore::open(options.databaseUrl);
    if (!target)
        return Error { target.error() };
    auto targetFiles = ReceivedFiles::open(options.filesFolder / "files", Sharing::Shared);
    if (!targetFiles)
        return Error { targetFiles.error() };
    auto names = (*source)->storedNames();
    if (!names)
        return Error { "cannot read the list of stored files: " + names.error() };

    // The files first: rows that name a file not yet there would show a broken gallery.
    for (const std::string& name : *names) {
        auto digest = sourceFiles->digestOf(name);
        if (!digest)
            return Error { "cannot read a stored file: " + digest.error() };
        if (Status copied = copyFileAtomically(sourceFiles->pathOf(name), targetFiles->pathOf(name)); !copied)
            return Error { copied.error() };
        // The copy is read back from the target folder, so the comparison covers what can be read
        // there and not just what was sent.
        auto copiedDigest = targetFiles->digestOf(name);
        if (!copiedDigest || *copiedDigest != *digest)
            return Error { "the copy of " + sourceFiles->pathOf(name).string() + " differs from it" };
    }
    // The kept destination logins open only with the key they were sealed under.
    const fs::path key = from / "credentials.key";
    // Paths are made absolute so that a relative and a full spelling of one file match, and
    // nothing needs copying. A link to the same file still passes for another, but its content
    // then compares equal below.
    if (fs::exists(key) && fs::absolute(key) != fs::absolute(options.keyFile)) {
        auto ours = readFile(key);
        // A key file that does not exist counts as an empty one, and either is filled with the old
        // key. One that holds other bytes is left as it is and ends the run.
        auto theirs = fs::exists(options.keyFile) ? readFile(options.keyFile) : Result<std::string>(std::string());
        if (!ours || !theirs)
            return Error { "cannot read " + key.string() + " or " + options.keyFile.string() };
        if (theirs->empty()) {
            if (Status copied = copyFileAtomically(key, options.keyFile); !copied)
                return Error { copied.error() };
        } else if (*theirs != *ours) {
            return Error { options.keyFile.string() + " is another key than " + key.string()
                + "; the kept logins open only with the old one: name it with --key-file" };
        }
    }
    // Follows the key check, so that a mismatch of keys ends the run before any row is copied.
    if (Status copied = (*target)->copyFrom(**source); !copied)
        return Error { "nothing was copied into the database: " + copied.error() };
    return "copied " + std::to_string(names->size()) + " received files and every row of " + database.string() + " into "
        + PostgresDatabase::redacted(options.databaseUrl);
}
