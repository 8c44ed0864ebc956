#pragma once

// Turns a file picked in the upload editor into the file that is sent: a private copy in
// the upload folder (pictures shrunk to the size preset and re-encoded as JPEG, clips copied
// unchanged) and the thumbnail of the editor's row. The copy is deleted with its row.
// User-interface thread only.

#include "engine/ClipThumbnail.h"
#include "platform/base/Result.h"
#include "platform/base/WString.h"
#include "platform/imaging/PixelBuffer.h"

#include <filesystem>
#include <functional>
#include <variant>
#include <vector>

class SettingsStore;

// What a prepared picture or clip row of the editor keeps.
struct PreparedFile {
    WString path;        // the copy in the upload folder
    WString sourceName;  // the picked file's name, shown on the row
    // A picture's thumbnail fits 37 x 37; a clip's is the 16-bit bitmap fitted into 40 x 40.
    std::variant<std::monostate, PixelBuffer, Rgb565Bitmap> thumbnail;
    bool ownsCopy = false;  // the copy is deleted with the row
};

inline constexpr uint32_t kDefaultImageSizePreset = 1;

class MediaPreparer {
public:
    // Shows a text with an OK button.
    using MessageShower = std::function<void(const WString& text, const WString& caption)>;

    MediaPreparer(const SettingsStore& settings, std::filesystem::path uploadFolder, MessageShower showMessage);

    // False when a row already names the copy this file would get (ignoring case); the
    // message is then shown. Two files of one name never share an upload.
    bool nameClashCheck(const std::vector<WString>& rowPaths, const WString& pickedPath) const;

    // On failure nothing is written, the row owns no copy, and the error says why (a file that
    // is no picture, no regular file, too large, a folder that cannot be written...).
    Status preparePicture(PreparedFile& row, const WString& pickedPath) const;
    Status prepareVideo(PreparedFile& row, const WString& pickedPath) const;

    // When the row is destroyed.
    static void discard(PreparedFile& row);

private:
    WString copyPathFor(const WString& name) const;
    Status makeUploadFolder() const;

    const SettingsStore& m_settings;
    std::filesystem::path m_uploadFolder;
    MessageShower m_showMessage;
};
