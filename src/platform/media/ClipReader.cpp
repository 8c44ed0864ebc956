/*
 * Reads a clip's picture by forwarding to a source made by the separately loaded media library.
 * Opening loads that library, then asks its entry for the source, and an error from either step
 * goes back to the caller.
 */
#include "platform/media/ClipReader.h"

#include "platform/media/ClipSource.h"
#include "platform/shell/OwnLibrary.h"

namespace {

// Opened at the first clip.
const Result<const ClipLibraryEntry*>& clipLibrary()
{
    // The result is kept for the whole process, a failure included, so a failed load is not tried
    // again.
    static const Result<const ClipLibraryEntry*> loaded = openOwnLibrary<ClipLibraryEntry>(
        "PICTAPOST_MEDIA_LIBRARY", PICTAPOST_MEDIA_LIBRARY_PATH, kClipLibrarySymbol, kClipLibraryVersion, "clips cannot be read: the media library");
    return loaded;
}

} // namespace

struct ClipReader::State {
    std::unique_ptr<ClipSource> source;
};

ClipReader::ClipReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ClipReader::ClipReader(ClipReader&&) noexcept = default;
ClipReader& ClipReader::operator=(ClipReader&&) noexcept = default;
// Defaulted here, where State is complete, as its unique_ptr needs for deletion.
ClipReader::~ClipReader() = default;

Result<ClipReader> ClipReader::open(const std::filesystem::path& path, ClipContainer container)
{
    const Result<const ClipLibraryEntry*>& library = clipLibrary();
    if (!library)
        return Error { library.error() };
    Result<std::unique_ptr<ClipSource>> source = library.value()->open(path, container);
    if (!source)
        return Error { source.error() };
    return ClipReader(std::make_unique<State>(State { std::move(source.value()) }));
}

Result<ClipPicture> ClipReader::firstPicture(int sampleLimit)
{
    // A moved-from reader has no state and must not be asked.
    return m_state->source->firstPicture(sampleLimit);
}
