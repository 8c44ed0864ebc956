#pragma once

// The work of turning a picked file into the file that is sent, at a size the caller gives:
// a private copy in the upload folder (pictures shrunk to the longer side and re-encoded as
// JPEG, clips copied unchanged) and the thumbnail of the editor's row. It reads no settings,
// so a command line can prepare files without the settings store behind it.

#include "engine/ClipThumbnail.h"
#include "platform/base/Result.h"
#include "platform/base/WString.h"
#include "platform/imaging/PixelBuffer.h"

#include <filesystem>
#include <functional>
#include <variant>
#include <vector>

// What a prepared picture or clip row of the editor keeps.
struct PreparedFile {
    WString path;        // the copy in the upload folder
    WString sourceName;  // the picked file's name, shown on the row
    // A picture's thumbnail fits 37 x 37; a clip's is the 16-bit bitmap fitted into 40 x 40.
    std::variant<std::monostate, PixelBuffer, Rgb565Bitmap> thumbnail;
    bool ownsCopy = false;  // the copy is deleted with the row
};

// Whether rows get their thumbnails: the editor shows them, a command line does not.
enum class RowThumbnails { Made, None };

class FilePreparer {
public:
    // Shows a text with an OK button.
    using MessageShower = std::function<void(const WString& text, const WString& caption)>;

    FilePreparer(std::filesystem::path uploadFolder, MessageShower showMessage, RowThumbnails thumbnails = RowThumbnails::Made);

    // False when a row already names the copy this file would get (ignoring case); the
    // message is then shown. Two files of one name never share an upload.
    bool nameClashCheck(const std::vector<WString>& rowPaths, const WString& pickedPath) const;

    // On failure nothing is written, the row owns no copy, and the error says why (a file that
    // is no picture, no regular file, too large, a folder that cannot be written...).
    // `longerSide` 0 keeps the size.
    Status preparePicture(PreparedFile& row, const WString& pickedPath, int longerSide) const;
    Status prepareVideo(PreparedFile& row, const WString& pickedPath) const;

    // When the row is destroyed.
    static void discard(PreparedFile& row);

private:
    WString copyPathFor(const WString& name) const;
    Status makeUploadFolder() const;

    std::filesystem::path m_uploadFolder;
    MessageShower m_showMessage;
    RowThumbnails m_thumbnails;
};
