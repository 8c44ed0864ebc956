#include "platform/media/ClipReader.h"

#include "platform/base/SharedLibrary.h"
#include "platform/media/ClipSource.h"
#include "platform/shell/ProcessPaths.h"

#include <cstdlib>

namespace {

// Opened once, at the first clip, and kept for the life of the process: the one in
// PICTAPOST_MEDIA_LIBRARY when set, else the program's own (the build's or the installed one).
Result<const ClipLibraryEntry*> loadClipLibrary()
{
    const char* chosen = std::getenv("PICTAPOST_MEDIA_LIBRARY");
    Result<void*> entry = openLibraryEntry(
        chosen && *chosen ? std::string(chosen) : ownFilePath(PICTAPOST_MEDIA_LIBRARY_PATH, InstalledFolder::PrivateLibraries).string(), kClipLibrarySymbol);
    if (!entry)
        return Error { "clips cannot be read: the media library " + entry.error() };
    using EntryFunction = const ClipLibraryEntry* (*)();
    const ClipLibraryEntry* library = reinterpret_cast<EntryFunction>(entry.value())();
    if (!library || library->version != kClipLibraryVersion)
        return Error { "clips cannot be read: the media library is of another build" };
    return library;
}

const Result<const ClipLibraryEntry*>& clipLibrary()
{
    static const Result<const ClipLibraryEntry*> loaded = loadClipLibrary();
    return loaded;
}

} // namespace

struct ClipReader::State {
    std::unique_ptr<ClipSource> source;
};

ClipReader::ClipReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ClipReader::ClipReader(ClipReader&&) noexcept = default;
ClipReader& ClipReader::operator=(ClipReader&&) noexcept = default;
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
    return m_state->source->firstPicture(sampleLimit);
}
