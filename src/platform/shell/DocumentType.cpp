/*
 * Writes two files that tie a file pattern to a program, then runs the desktop's two cache tools
 * on the folders that hold them. registerDocumentType stops at the first file that cannot be
 * written, so the tools run only when both files are in place. The text helpers escape in layers:
 * desktopExecValue quotes the path as a command argument, and desktopValue then escapes the result
 * as a one-line entry value.
 */
#include "platform/shell/DocumentType.h"

#include "platform/base/Files.h"
#include "platform/base/Markup.h"
#include "platform/shell/Spawn.h"

#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kRefreshTimeout { 20 };

// Keys of desktop entries are single lines.
std::string desktopValue(std::string_view text)
{
    std::string out;
    for (char c : text) {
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

// Turns a start failure, a timeout and a nonzero exit status alike into an error, so success means
// that the tool ran and exited with 0.
Status refresh(const std::string& tool, const fs::path& folder)
{
    auto status = runProgram({ tool, folder.string() }, kRefreshTimeout);
    if (!status)
        return Error { status.error() };
    if (status.value() != 0)
        return Error { tool + " failed with status " + std::to_string(status.value()) };
    return {};
}

} // namespace

std::string desktopExecValue(const fs::path& executable)
{
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string path;
    // A single "%" starts a field code in Exec=, so a literal one is doubled: "/opt/50%/app"
    // becomes "/opt/50%%/app".
    for (char c : executable.string())
        path += c == '%' ? std::string("%%") : std::string(1, c);
    std::string argument = path;
    if (path.find_first_of(kReserved) != std::string::npos) {
        argument = "\"";
        // Inside the double quotes these four characters still have a meaning and need a
        // backslash; the other reserved ones are covered by the quotes.
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    // The second layer doubles the backslashes just added: "/opt/a$b" is quoted as "/opt/a\$b" and
    // stored as "/opt/a\\$b". The field code %f stays outside the quotes, where it is replaced by
    // the file to open.
    return desktopValue(argument + " %f");
}

Status registerDocumentType(const DocumentType& type, const fs::path& executable, const fs::path& dataHome)
{
    fs::path mimeFolder = dataHome / "mime";
    fs::path applications = dataHome / "applications";
    std::error_code error;
    // Errors are not looked at here; the results of the two writes below decide.
    fs::create_directories(mimeFolder / "packages", error);
    fs::create_directories(applications, error);

    // The type's slash would name a subfolder: "application/x-example" gives
    // "application-x-example.xml".
    std::string packageName = type.mimeType;
    for (char& c : packageName)
        c = c == '/' ? '-' : c;
    std::string package = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + escapeMarkup(type.mimeType) + "\">\n"
        "    <comment>" + escapeMarkup(type.description) + "</comment>\n"
        "    <glob pattern=\"" + escapeMarkup(type.pattern) + "\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    if (auto written = writeFileAtomically(mimeFolder / "packages" / (packageName + ".xml"), package); !written)
        return written;

    std::string entry = "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + desktopValue(type.applicationName) + "\n"
        "Exec=" + desktopExecValue(executable) + "\n"
        "MimeType=" + desktopValue(type.mimeType) + ";\n"
        "Terminal=false\n";
    if (auto written = writeFileAtomically(applications / type.desktopFileName, entry); !written)
        return written;

    // Both caches are tried even when the first refresh fails.
    Status mime = refresh("update-mime-database", mimeFolder);
    Status desktop = refresh("update-desktop-database", applications);
    // The first failure is the one reported; the second tool's result counts only when the first
    // succeeded.
    return mime ? std::move(desktop) : std::move(mime);
}
