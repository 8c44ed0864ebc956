/*
 * Registers a document type in a data folder of the test's own and reads back the desktop entry
 * and the database files that desktops look things up in. A separate table checks the quoting of
 * the Exec value.
 */
#include "platform/shell/DocumentType.h"

#include "ShellTestSupport.h"
#include "platform/base/Files.h"
#include "platform/shell/Spawn.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using DocumentTypeTest = ShellTest;

namespace {

const DocumentType kType { "application/pictapost", "*.ppst", "Pictapost login result", "Pictapost", "pictapost.desktop" };

} // namespace

TEST_F(DocumentTypeTest, RegistrationMapsThePatternToTheTypeAndTheTypeToTheExecutable)
{
    fs::path dataHome = m_dir / "data";
    // Registered first with another path, so that the second call has something to overwrite.
    ASSERT_TRUE(registerDocumentType(kType, "/old/place/pictapost", dataHome).ok());
    auto registered = registerDocumentType(kType, "/opt/pictapost/bin/pictapost", dataHome);
    ASSERT_TRUE(registered.ok()) << registered.error();

    std::string entry = readFile(dataHome / "applications" / "pictapost.desktop").value();
    // The newlines on both sides make the match cover the whole line.
    EXPECT_NE(entry.find("\nExec=/opt/pictapost/bin/pictapost %f\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("/old/place"), std::string::npos) << "every start overwrites the entry";
    EXPECT_NE(entry.find("\nMimeType=application/pictapost;\n"), std::string::npos);
    EXPECT_EQ(runProgram({ "desktop-file-validate", (dataHome / "applications" / "pictapost.desktop").string() }, 20s).value(), 0);

    // globs2 and mimeinfo.cache are generated files, so finding the type here shows that
    // registration also refreshed the databases.
    std::string globs = readFile(dataHome / "mime" / "globs2").value();
    EXPECT_NE(globs.find("application/pictapost:*.ppst"), std::string::npos) << globs;
    std::string cache = readFile(dataHome / "applications" / "mimeinfo.cache").value();
    EXPECT_NE(cache.find("application/pictapost=pictapost.desktop;"), std::string::npos) << cache;
}

TEST_F(DocumentTypeTest, ExecValueQuotesWhatDesktopEntriesReserve)
{
    // Quoting happens in two layers: inside quotes a backslash goes before the reserved character,
    // then each backslash is doubled as in any entry string. So $ becomes \\$, and one backslash
    // becomes two and then four. A percent sign is doubled because it would start a field code.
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
    // A regular file where the folder should be stops even root, unlike permission bits.
    ASSERT_TRUE(writeFileAtomically(m_dir / "file", "x").ok());
    EXPECT_FALSE(registerDocumentType(kType, "/usr/bin/pictapost", m_dir / "file").ok());
}
