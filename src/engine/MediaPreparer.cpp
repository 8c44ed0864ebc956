/*
 * Reads the size preset from the settings at each call, so a changed setting applies to the next
 * picture, and passes its longer side on to m_files.
 */
#include "engine/MediaPreparer.h"

#include "data/SettingsStore.h"
#include "engine/PictureCopy.h"

MediaPreparer::MediaPreparer(const SettingsStore& settings, std::filesystem::path uploadFolder, MessageShower showMessage)
    : m_settings(settings), m_files(std::move(uploadFolder), std::move(showMessage))
{
}

Status MediaPreparer::preparePicture(PreparedFile& row, const WString& pickedPath) const
{
    const uint32_t preset = m_settings.readNumber(kOptionsKey, kImageSize, kDefaultImageSizePreset);
    return m_files.preparePicture(row, pickedPath, presetLongerSide(preset));
}
