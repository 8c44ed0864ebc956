#pragma once

// Turns a file picked in the upload editor into the file that is sent (see FilePreparer),
// pictures at the size preset of the setting "image_size". The copy is deleted with its row.
// User-interface thread only.

#include "engine/FilePreparer.h"

class SettingsStore;

inline constexpr uint32_t kDefaultImageSizePreset = 1;

class MediaPreparer {
public:
    using MessageShower = FilePreparer::MessageShower;

    MediaPreparer(const SettingsStore& settings, std::filesystem::path uploadFolder, MessageShower showMessage);

    // False when a row already names the copy this file would get (ignoring case); the
    // message is then shown. Two files of one name never share an upload.
    bool nameClashCheck(const std::vector<WString>& rowPaths, const WString& pickedPath) const
    {
        return m_files.nameClashCheck(rowPaths, pickedPath);
    }

    // On failure nothing is written, the row owns no copy, and the error says why.
    Status preparePicture(PreparedFile& row, const WString& pickedPath) const;
    Status prepareVideo(PreparedFile& row, const WString& pickedPath) const { return m_files.prepareVideo(row, pickedPath); }

    // When the row is destroyed.
    static void discard(PreparedFile& row) { FilePreparer::discard(row); }

private:
    const SettingsStore& m_settings;
    FilePreparer m_files;
};
