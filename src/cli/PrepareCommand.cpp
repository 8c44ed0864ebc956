#include "cli/PrepareCommand.h"

#include "cli/Failure.h"
#include "cli/SendCommand.h"
#include "engine/PictureCopy.h"
#include "platform/base/Files.h"
#include "platform/imaging/Image.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

// The editor's file picker lists only these.
const std::set<std::string> kPictures { ".jpg", ".bmp" }, kClips { ".avi", ".3gp", ".mp4" };

std::string lowerExtension(const fs::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace

std::optional<uint32_t> sizePreset(const CommandLine& line)
{
    const std::optional<std::string> size = line.value("--size");
    if (!size || size->size() != 1 || (*size)[0] < '0' || (*size)[0] > '5') {
        fail(u"--size is a preset from 0 to 5");
        return std::nullopt;
    }
    return uint32_t((*size)[0] - '0');
}

bool prepareFiles(const std::vector<std::string>& files, std::optional<FileKind> only, int longerSide, const fs::path& folder,
    std::vector<PreparedFile>& rows)
{
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    FilePreparer preparer(folder, [](const WString& message, const WString&) { fail(message); });
    for (const auto& file : files) {
        const std::string extension = lowerExtension(file);
        const FileKind kind = only.value_or(kClips.contains(extension) ? FileKind::Clip : FileKind::Picture);
        if (!(kind == FileKind::Picture ? kPictures : kClips).contains(extension)) {
            fail(text(file + (only == FileKind::Clip ? " is not a clip (*.avi, *.3gp, *.mp4)"
                                 : only == FileKind::Picture ? " is not a picture (*.jpg, *.bmp)"
                                                             : " is neither a picture (*.jpg, *.bmp) nor a clip (*.avi, *.3gp, *.mp4)")));
            return false;
        }
        WString picked = text(fs::absolute(file).lexically_normal().string());
        // A send needs no picture of a clip; a prepare shows that the clip gives one.
        if (!only && kind == FileKind::Clip) {
            if (Result<ClipPicture> picture = readClipPicture(picked); !picture) {
                fail(text("cannot prepare " + file + ": " + picture.error()));
                return false;
            }
        }
        std::vector<WString> paths;
        for (const auto& row : rows)
            paths.push_back(row.path);
        if (!preparer.nameClashCheck(paths, picked))
            return false;
        PreparedFile row;
        bool prepared = kind == FileKind::Picture ? preparer.preparePicture(row, picked, longerSide) : preparer.prepareVideo(row, picked);
        if (!prepared) {
            fail(text("cannot prepare " + file));
            return false;
        }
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
    std::vector<PreparedFile> rows;
    bool ok = prepareFiles(line.positional(), std::nullopt, presetLongerSide(preset), *out, rows);
    for (auto& row : rows) {
        std::error_code error;
        auto bytes = (unsigned long long)fs::file_size(toPath(row.path), error);
        if (kClips.contains(lowerExtension(toPath(row.path))))
            std::printf("%s clip %llu bytes\n", row.path.toUtf8().c_str(), bytes);
        else if (auto image = Image::fromFile(toPath(row.path)))
            std::printf("%s %dx%d %llu bytes\n", row.path.toUtf8().c_str(), image->width(), image->height(), bytes);
        row.ownsCopy = false; // the copies are the command's output
    }
    return ok ? kExitDone : kExitUsage;
}
