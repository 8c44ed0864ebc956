/*
 * Checks that registering a document type under a data home writes a desktop entry and a MIME
 * package and brings the caches built from them up to date. The tests call registerDocumentType on
 * folders inside the fixture's temporary directory and read the files left there. Wrappers placed
 * first on PATH count the runs of the two refresh tools, which shows whether a registration was
 * redone or found in place. The wrappers go on to start the system's own tools, so these have to
 * be installed.
 */
#include "platform/shell/DocumentType.h"

#include "ShellTestSupport.h"
#include "platform/base/Files.h"
#include "platform/shell/Spawn.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using DocumentTypeTest = ShellTest;

namespace {

// The type, the pattern and the entry's file name appear again as literals in the expected
// contents below, so a change here has to be carried over to them.
const DocumentType kType { "application/pictapost", "*.ppst", "Pictapost login result", "Pictapost", "pictapost.desktop" };

// A file's text, empty when it cannot be read.
std::string textOf(const fs::path& path)
{
    // A log that no tool has written yet therefore counts as zero runs in runs().
    auto text = readFile(path);
    return text ? text.value() : std::string();
}

// The two refresh tools found first on PATH, each noting its run in `log` before it runs
// the real one. PATH is as before when it goes.
class RecordedRefreshes {
public:
    // The old PATH is copied before it is changed, as it is needed twice: behind the new folder,
    // so that other programs are still found, and in the destructor. PATH has to be set, since a
    // std::string cannot be made from a null pointer.
    explicit RecordedRefreshes(const fs::path& folder) : m_log(folder / "runs.log"), m_path(std::getenv("PATH"))
    {
        fs::create_directories(folder);
        for (const char* tool : { "update-mime-database", "update-desktop-database" }) {
            std::string real = "/usr/bin/" + std::string(tool);
            // The real tool is started by its full path, because a search of PATH would find this
            // wrapper again. exec replaces the shell, so the caller gets the tool's own exit
            // status.
            EXPECT_TRUE(writeFileAtomically(folder / tool, "#!/bin/sh\necho " + std::string(tool) + " >>'" + m_log.string() + "'\nexec " + real + " \"$@\"\n").ok());
            fs::permissions(folder / tool, fs::perms::owner_all);
        }
        ::setenv("PATH", (folder.string() + ":" + m_path).c_str(), 1);
    }
    ~RecordedRefreshes() { ::setenv("PATH", m_path.c_str(), 1); }
    // The runs since the last call.
    int runs()
    {
        // A run adds one line to the log, so a full refresh counts as 2. Removing the log lets the
        // next call start from zero.
        std::string text = textOf(m_log);
        fs::remove(m_log);
        return int(std::count(text.begin(), text.end(), '\n'));
    }

private:
    fs::path m_log;
    std::string m_path;
};

} // namespace

TEST_F(DocumentTypeTest, RegistrationMapsThePatternToTheTypeAndTheTypeToTheExecutable)
{
    fs::path dataHome = m_dir / "data";
    // This first call leaves an entry with the old path, so the checks below hold only if the
    // second call replaces it.
    ASSERT_TRUE(registerDocumentType(kType, "/old/place/pictapost", dataHome).ok());
    auto registered = registerDocumentType(kType, "/opt/pictapost/bin/pictapost", dataHome);
    ASSERT_TRUE(registered.ok()) << registered.error();

    std::string entry = readFile(dataHome / "applications" / "pictapost.desktop").value();
    // The line breaks on both sides make the search match a whole line, so a longer path or extra
    // arguments would not pass.
    EXPECT_NE(entry.find("\nExec=/opt/pictapost/bin/pictapost %f\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("/old/place"), std::string::npos) << "every start overwrites the entry";
    EXPECT_NE(entry.find("\nMimeType=application/pictapost;\n"), std::string::npos);
    EXPECT_EQ(runProgram({ "desktop-file-validate", (dataHome / "applications" / "pictapost.desktop").string() }, 20s).value(), 0);

    // globs2 and mimeinfo.cache are built by the refresh tools, so finding the type in both shows
    // that each tool ran on the right folder.
    std::string globs = readFile(dataHome / "mime" / "globs2").value();
    EXPECT_NE(globs.find("application/pictapost:*.ppst"), std::string::npos) << globs;
    std::string cache = readFile(dataHome / "applications" / "mimeinfo.cache").value();
    EXPECT_NE(cache.find("application/pictapost=pictapost.desktop;"), std::string::npos) << cache;
}

TEST_F(DocumentTypeTest, ExecValueQuotesWhatDesktopEntriesReserve)
{
    // Two layers of escaping meet here, besides that of the C++ literals. Inside quotes a reserved
    // character gets a backslash, and then each backslash is doubled, as in any string of a
    // desktop entry: $ becomes \$ and then \\$, and a single backslash ends up as four. A space
    // needs only the quotes. A percent sign is doubled because a single one starts a field code
    // such as %f.
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        { "/usr/bin/pictapost", "/usr/bin/pictapost %f" },
        { "/home/a b/pictapost", "\"/home/a b/pictapost\" %f" },
        { "/opt/100%/pictapost", "/opt/100%%/pictapost %f" },
        { "/opt/$x/pict\"a", "\"/opt/\\\\$x/pict\\\\\"a\" %f" },
        { "/opt/back\\slash", "\"/opt/back\\\\\\\\slash\" %f" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopExecValue(c.path), c.exec) << c.path;
}

TEST_F(DocumentTypeTest, UnwritableDataHomeIsAnError)
{
    // With a plain file as the data home no folder can be made below it. This fails for root too,
    // which a folder without write permission would not.
    ASSERT_TRUE(writeFileAtomically(m_dir / "file", "x").ok());
    EXPECT_FALSE(registerDocumentType(kType, "/usr/bin/pictapost", m_dir / "file").ok());
}

// A start that finds its registration in place runs no refresh; a file that is missing or
// differs, or a cache without the type, is put right and refreshed.
TEST_F(DocumentTypeTest, OnlyARegistrationNotInPlaceIsWrittenAndRefreshed)
{
    fs::path dataHome = m_dir / "data";
    fs::path entry = dataHome / "applications" / "pictapost.desktop";
    fs::path package = dataHome / "mime" / "packages" / "application-pictapost.xml";
    RecordedRefreshes refreshes(m_dir / "tools");
    auto first = registerDocumentType(kType, "/usr/bin/pictapost", dataHome);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), Registration::Refreshed) << "nothing was there";
    EXPECT_EQ(refreshes.runs(), 2);
    const std::string entryText = readFile(entry).value();
    const std::string packageText = readFile(package).value();

    struct Case {
        const char* what;
        std::function<void()> change;
        const char* executable;
        Registration expected;
    };
    // A case starts from a registration that is in place and disturbs one thing. When the program
    // moves nothing changes on disk; only the path passed in differs from the one in the entry.
    const Case cases[] = {
        { "nothing changed", [] {}, "/usr/bin/pictapost", Registration::AlreadyInPlace },
        { "the program moved", [] {}, "/opt/pictapost", Registration::Refreshed },
        { "the entry edited", [&] { ASSERT_TRUE(writeFileAtomically(entry, entryText + "NoDisplay=true\n").ok()); }, "/usr/bin/pictapost",
            Registration::Refreshed },
        { "the package removed", [&] { fs::remove(package); }, "/usr/bin/pictapost", Registration::Refreshed },
        { "the type's cache removed", [&] { fs::remove(dataHome / "mime" / "globs2"); }, "/usr/bin/pictapost", Registration::Refreshed },
        { "the entries' cache removed", [&] { fs::remove(dataHome / "applications" / "mimeinfo.cache"); }, "/usr/bin/pictapost",
            Registration::Refreshed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        auto registered = registerDocumentType(kType, c.executable, dataHome);
        ASSERT_TRUE(registered.ok()) << registered.error();
        EXPECT_EQ(registered.value(), c.expected);
        // A refresh runs both tools even when a single file or cache was wrong, so the count is 2
        // or 0 and not 1.
        EXPECT_EQ(refreshes.runs(), c.expected == Registration::Refreshed ? 2 : 0) << "runs of the refresh tools";
        EXPECT_EQ(readFile(package).value(), packageText);
        EXPECT_NE(readFile(entry).value().find(std::string("\nExec=") + c.executable + " %f\n"), std::string::npos) << readFile(entry).value();
        EXPECT_NE(textOf(dataHome / "mime" / "globs2").find("application/pictapost:*.ppst"), std::string::npos);
        EXPECT_NE(textOf(dataHome / "applications" / "mimeinfo.cache").find("application/pictapost=pictapost.desktop;"),
            std::string::npos);
        // Put back as the next case expects it.
        ASSERT_TRUE(registerDocumentType(kType, "/usr/bin/pictapost", dataHome).ok());
        // Throws away the runs caused by putting things back, so that the check after the next
        // call counts that call alone.
        refreshes.runs();
        EXPECT_EQ(registerDocumentType(kType, "/usr/bin/pictapost", dataHome).value(), Registration::AlreadyInPlace) << "once put right";
        EXPECT_EQ(refreshes.runs(), 0);
    }
}
