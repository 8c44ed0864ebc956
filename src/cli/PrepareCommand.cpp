/*
 * Turns picked files into copies in a folder, for the prepare command as well as for a send.
 * runPrepare first sifts out files with unusable names and clips that give no picture, then hands
 * the rest to prepareFiles. That fills two lists side by side: rows, which answer for the copies,
 * and prepared, which names each copy with its kind. It stops at the first failure and leaves what
 * it has made so far in both lists for the caller to deal with.
 */
#include "cli/PrepareCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "engine/PictureCopy.h"
#include "platform/base/Files.h"
#include "platform/imaging/Image.h"

namespace fs = std::filesystem;

std::optional<uint32_t> sizePreset(const CommandLine& line)
{
    const std::optional<std::string> size = line.value("--size");
    // The length is tested before the character is read, so an empty value and "10" are both
    // refused; "3" passes and becomes '3' - '0' = 3.
    if (!size || size->size() != 1 || (*size)[0] < '0' || (*size)[0] > '5') {
        fail(u"--size is a preset from 0 to 5");
        return std::nullopt;
    }
    return uint32_t((*size)[0] - '0');
}

namespace {

// Every path the system keeps (upload.xml, reservations, the relay's fields) is text: a name
// that is not UTF-8 could not be found again under the name it would be kept as.
bool nameIsText(const std::string& file)
{
    // Bytes that are not valid UTF-8 do not survive the way to WString and back, so a difference
    // gives such a name away.
    if (WString::fromUtf8(file).toUtf8() == file)
        return true;
    fail(text(file) + u": the file name is not valid UTF-8 text; rename the file to send it");
    return false;
}

} // namespace

bool prepareFiles(const std::vector<std::string>& files, const std::function<std::optional<FileKind>(const WString&)>& kindOf,
    int longerSide, const fs::path& folder, std::vector<PreparedFile>& rows, std::vector<GroupFile>& prepared)
{
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    FilePreparer preparer(folder, [](const WString& message, const WString&) { fail(message); }, RowThumbnails::None);
    for (const auto& file : files) {
        if (!nameIsText(file))
            return false;
        WString picked = text(fs::absolute(file).lexically_normal().string());
        std::optional<FileKind> kind = kindOf(picked);
        if (!kind) {
            // Asking kindOf about two made-up names shows which kinds this caller takes at all, so
            // the message lists only extensions that would be accepted: where only pictures are
            // taken, a text file is told it "is not a picture", with the picture extensions.
            bool pictures = kindOf(u"a.jpg").has_value(), clips = kindOf(u"a.mp4").has_value();
            const WString pictureList = UploadGroupBuilder::extensionList(FileKind::Picture);
            const WString clipList = UploadGroupBuilder::extensionList(FileKind::Clip);
            fail(text(file) + (pictures && clips ? u" is not a picture or clip (" + pictureList + u", " + clipList + u")"
                                      : pictures ? u" is not a picture (" + pictureList + u")"
                                                 : u" is not a clip (" + clipList + u")"));
            return false;
        }
        // Collected anew for each file, since the check must see the rows added by the rounds
        // before.
        std::vector<WString> paths;
        for (const auto& row : rows)
            paths.push_back(row.path);
        if (!preparer.nameClashCheck(paths, picked))
            return false;
        PreparedFile row;
        Status done = *kind == FileKind::Picture ? preparer.preparePicture(row, picked, longerSide) : preparer.prepareVideo(row, picked);
        if (!done) {
            fail(text("cannot prepare " + file + ": " + done.error()));
            return false;
        }
        // The path is copied out before the row is moved; the other way round it would be read
        // from a moved-from row.
        prepared.push_back({ row.path, *kind });
        rows.push_back(std::move(row));
    }
    return true;
}

int runPrepare(const CommandLine& line, uint32_t preset)
{
    auto out = line.value("--out");
    if (!out || line.positional().empty()) {
        fail(u"usage: pictapost-send prepare [--size 0-5] FILE... --out DIR");
        return kExitUsage;
    }
    // A send needs no picture of a clip; a prepare shows that the clip gives one, and a clip
    // that gives none is refused before it is copied.
    bool ok = true;
    // A refused file is reported and left out while the loop goes on, so one run names each bad
    // file and still prepares the others; ok remembers the refusal for the exit status.
    std::vector<std::string> files;
    for (const std::string& file : line.positional()) {
        if (!nameIsText(file)) {
            ok = false;
            continue;
        }
        if (UploadGroupBuilder::kindByName(text(file)) == FileKind::Clip) {
            if (Result<ClipPicture> picture = readClipPicture(text(fs::absolute(file).string())); !picture) {
                fail(text("cannot prepare " + file + ": " + picture.error()));
                ok = false;
                continue;
            }
        }
        files.push_back(file);
    }
    std::vector<PreparedFile> rows;
    std::vector<GroupFile> prepared;
    // The call stands left of && on purpose: with ok first, an earlier refusal would skip the
    // preparing of the remaining files.
    ok = prepareFiles(files, &UploadGroupBuilder::kindByName, presetLongerSide(preset), *out, rows, prepared) && ok;
    for (auto& row : rows) {
        std::error_code error;
        auto bytes = (unsigned long long)fs::file_size(toPath(row.path), error);
        if (UploadGroupBuilder::kindByName(row.path) == FileKind::Clip)
            std::printf("%s clip %llu bytes\n", row.path.toUtf8().c_str(), bytes);
        else if (auto image = Image::fromFile(toPath(row.path)))
            std::printf("%s %dx%d %llu bytes\n", row.path.toUtf8().c_str(), image->width(), image->height(), bytes);
        row.ownsCopy = false; // the copies are the command's output
    }
    return ok ? kExitDone : kExitUsage;
}
