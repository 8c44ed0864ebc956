/*
 * Keeps two small files under the data home, a MIME package and a desktop entry, in step with a
 * document type, and has the desktop's tools rebuild the caches derived from them. Both files are
 * settled first, because the tools read those folders. Whether the tools run then depends on what
 * was written and on what the caches already hold. A file error ends the registration before any
 * tool starts.
 */
#include "platform/shell/DocumentType.h"

#include "platform/base/Files.h"
#include "platform/base/Markup.h"
#include "platform/shell/Spawn.h"

#include <algorithm>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Applies to each tool separately; the two run one after the other.
constexpr std::chrono::seconds kRefreshTimeout { 20 };

// Keys of desktop entries are single lines.
std::string desktopValue(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // Without doubling the backslash, a text that really holds "\n" as two characters would
        // read back as a line break.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

Status refresh(const std::string& tool, const fs::path& folder)
{
    auto status = runProgram({ tool, folder.string() }, kRefreshTimeout);
    if (!status)
        return Error { status.error() };
    if (status.value() != 0)
        return Error { tool + " failed with status " + std::to_string(status.value()) };
    return {};
}

// Writes `contents` unless the file already holds exactly that; true when it wrote.
Result<bool> writeWhenDifferent(const fs::path& path, const std::string& contents)
{
    // A failed read, such as of a missing file, counts as different and leads to the write.
    if (auto present = readFile(path, contents.size() + 1); present && present.value() == contents)
        return false;
    if (auto written = writeFileAtomically(path, contents); !written)
        return Error { written.error() };
    return true;
}

// Whether the cache file holds `needle` on a line of its own that starts with `lineStart`.
bool cacheHolds(const fs::path& cache, const std::string& lineStart, const std::string& needle)
{
    auto text = readFile(cache);
    // An unreadable or missing cache counts as lacking the type, which makes the caller refresh
    // it.
    if (!text)
        return false;
    for (size_t at = 0; at < text->size();) {
        // The last line may lack its line break: find then gives npos, the minimum clamps it to
        // the text's size, and the loop ends after that line.
        size_t end = std::min(text->find('\n', at), text->size());
        std::string_view line(text->data() + at, end - at);
        // An empty `lineStart` matches every line. The globs2 search needs that because its lines
        // begin with a weight, as in "50:application/x-example:*.example".
        if (line.starts_with(lineStart) && line.find(needle) != std::string_view::npos)
            return true;
        at = end + 1;
    }
    return false;
}

} // namespace

// Three layers are applied in a fixed order: percent signs are doubled, the path is quoted, and
// the whole value is escaped as a desktop entry string. "/opt/a$b" becomes "/opt/a\$b" inside its
// quotes, and the last step makes that "/opt/a\\$b".
std::string desktopExecValue(const fs::path& executable)
{
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string path;
    // A single percent sign would start a field code, so "/opt/50%/app" is written
    // "/opt/50%%/app". The "%f" is appended after this step and stays a real field code.
    for (char c : executable.string())
        path += c == '%' ? std::string("%%") : std::string(1, c);
    std::string argument = path;
    if (path.find_first_of(kReserved) != std::string::npos) {
        argument = "\"";
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    return desktopValue(argument + " %f");
}

Result<Registration> registerDocumentType(const DocumentType& type, const fs::path& executable, const fs::path& dataHome)
{
    fs::path mimeFolder = dataHome / "mime";
    fs::path applications = dataHome / "applications";
    std::error_code error;
    fs::create_directories(mimeFolder / "packages", error);
    fs::create_directories(applications, error);

    std::string packageName = type.mimeType;
    // A slash would name a subfolder: "application/x-example" gives "application-x-example.xml".
    for (char& c : packageName)
        c = c == '/' ? '-' : c;
    std::string package = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + escapeMarkup(type.mimeType) + "\">\n"
        "    <comment>" + escapeMarkup(type.description) + "</comment>\n"
        "    <glob pattern=\"" + escapeMarkup(type.pattern) + "\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    auto packageWritten = writeWhenDifferent(mimeFolder / "packages" / (packageName + ".xml"), package);
    if (!packageWritten)
        return Error { packageWritten.error() };

    std::string entry = "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + desktopValue(type.applicationName) + "\n"
        "Exec=" + desktopExecValue(executable) + "\n"
        "MimeType=" + desktopValue(type.mimeType) + ";\n"
        "Terminal=false\n";
    auto entryWritten = writeWhenDifferent(applications / type.desktopFileName, entry);
    if (!entryWritten)
        return Error { entryWritten.error() };

    // A cache that lacks the type (a refresh that failed before, a cache deleted) is
    // refreshed even when the files were in place.
    bool inPlace = !*packageWritten && !*entryWritten
        && cacheHolds(mimeFolder / "globs2", "", ":" + type.mimeType + ":" + type.pattern)
        && cacheHolds(applications / "mimeinfo.cache", type.mimeType + "=", type.desktopFileName + ";");
    if (inPlace)
        return Registration::AlreadyInPlace;
    // Both caches are tried even when the first refresh fails.
    Status mime = refresh("update-mime-database", mimeFolder);
    Status desktop = refresh("update-desktop-database", applications);
    // When both refreshes fail, only the first error is reported. The written files stay, so the
    // next start finds them unchanged and relies on the cache check to try again.
    if (!mime)
        return Error { mime.error() };
    if (!desktop)
        return Error { desktop.error() };
    return Registration::Refreshed;
}
