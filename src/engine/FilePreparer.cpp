#include "engine/FilePreparer.h"

#include "engine/PictureCopy.h"
#include "platform/base/Debug.h"
#include "platform/base/Files.h"
#include "platform/imaging/Image.h"
#include "resources/Resources.h"

#include <optional>
#include <system_error>

namespace {

constexpr int kPictureThumbnailSide = 37;
constexpr int kClipThumbnailBox = 40;
constexpr int kCaptionString = 6000;
constexpr int kNameClashString = 6007;

// The picked file's name: the text after its last separator; none when there is no separator
// or the name could reach outside the upload folder ("", ".", "..").
std::optional<WString> pickedName(const WString& pickedPath)
{
    const size_t separator = pickedPath.rfind(u'/');
    if (separator == WString::npos || !isPlainFileName(pickedPath.substr(separator + 1).view()))
        return std::nullopt;
    return pickedPath.substr(separator + 1);
}

// The name of a picture's copy: it holds JPEG data, and a name ending in another picture
// type would send it as that type. The handset's own JPEG and BMP names stay as they are.
WString copyName(const WString& name)
{
    const size_t dot = name.rfind(u'.');
    if (dot == WString::npos || dot == 0)
        return name;
    const WString extension = name.substr(dot);
    for (const char16_t* converted : { u".heic", u".heif", u".avif", u".png", u".webp", u".gif" })
        if (extension.equalsNoCase(converted))
            return name.substr(0, dot) + u".jpg";
    return name;
}

} // namespace

FilePreparer::FilePreparer(std::filesystem::path uploadFolder, MessageShower showMessage, RowThumbnails thumbnails)
    : m_uploadFolder(std::move(uploadFolder)), m_showMessage(std::move(showMessage)), m_thumbnails(thumbnails)
{
}

Status FilePreparer::makeUploadFolder() const
{
    std::error_code error;
    std::filesystem::create_directories(m_uploadFolder, error);
    if (error)
        return Error { "cannot create " + m_uploadFolder.string() + ": " + error.message() };
    return {};
}

WString FilePreparer::copyPathFor(const WString& name) const
{
    return WString::fromUtf8((m_uploadFolder / copyName(name).toUtf8()).string());
}

bool FilePreparer::nameClashCheck(const std::vector<WString>& rowPaths, const WString& pickedPath) const
{
    const std::optional<WString> name = pickedName(pickedPath);
    if (!name)
        return true; // the preparation refuses it
    const WString candidate = copyPathFor(*name);
    for (const WString& path : rowPaths) {
        if (path.equalsNoCase(candidate)) {
            m_showMessage(WString::format(resourceString(kNameClashString).view(), *name), resourceString(kCaptionString));
            return false;
        }
    }
    return true;
}

Status FilePreparer::preparePicture(PreparedFile& row, const WString& pickedPath, int longerSide) const
{
    const std::optional<WString> name = pickedName(pickedPath);
    if (!name)
        return Error { pickedPath.toUtf8() + " has no plain file name" };
    const WString copyPath = copyPathFor(*name);
    row.sourceName = *name;
    row.path = copyPath;

    // The picture is read whole before the copy is written, so a file picked from the upload
    // folder itself can be its own copy.
    Result<Image> image = Image::fromFile(toPath(pickedPath));
    if (!image)
        return Error { image.error() };
    if (Status folder = makeUploadFolder(); !folder)
        return folder;
    if (Status written = writePictureCopy(*image, longerSide, toPath(copyPath)); !written)
        return written;
    // Only a copy actually written is the row's to delete: a failed picture leaves whatever
    // had that name alone.
    row.ownsCopy = true;
    debugPrint(u"<Pictapost> >> Add file : %s\r\n", copyPath);

    if (m_thumbnails == RowThumbnails::None)
        return {};
    // A missing thumbnail is no failure.
    if (Result<Image> copy = Image::fromFile(toPath(copyPath))) {
        if (Result<PixelBuffer> thumbnail = copy->thumbnail(kPictureThumbnailSide, kPictureThumbnailSide))
            row.thumbnail = std::move(thumbnail.value());
    }
    return {};
}

Status FilePreparer::prepareVideo(PreparedFile& row, const WString& pickedPath) const
{
    const std::optional<WString> name = pickedName(pickedPath);
    if (!name)
        return Error { pickedPath.toUtf8() + " has no plain file name" };
    if (Result<OpenedFile> clip = openRegularFile(toPath(pickedPath)); !clip)
        return Error { clip.error() };
    if (row.sourceName.empty())
        row.sourceName = *name;
    const WString copyPath = copyPathFor(*name);
    // A clip picked from the upload folder itself is used in place, and stays the user's.
    if (!copyPath.equalsNoCase(pickedPath)) {
        if (Status folder = makeUploadFolder(); !folder)
            return folder;
        if (Status copied = copyFileAtomically(toPath(pickedPath), toPath(copyPath)); !copied)
            return copied;
        row.ownsCopy = true;
        debugPrint(u"<Pictapost> >> Add file : %s\r\n", copyPath);
    }
    row.path = copyPath;
    if (m_thumbnails == RowThumbnails::None)
        return {};
    if (std::optional<Rgb565Bitmap> thumbnail = makeClipThumbnail(copyPath, kClipThumbnailBox, kClipThumbnailBox))
        row.thumbnail = std::move(*thumbnail);
    return {};
}

void FilePreparer::discard(PreparedFile& row)
{
    row.thumbnail = std::monostate {};
    if (!row.ownsCopy || row.path.empty())
        return;
    debugPrint(u"<Pictapost> >> Delete file : %s\r\n", row.path);
    std::error_code ignored; // a copy already gone is what was wanted
    std::filesystem::remove(toPath(row.path), ignored);
}
