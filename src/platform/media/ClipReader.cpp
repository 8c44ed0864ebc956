/*
 * Forwards clip reading to a shared library loaded on demand. open() fetches the library's entry
 * table and asks it for a ClipSource, which the reader's State then owns; firstPicture() passes
 * straight through to it. The outcome of loading, good or bad, is kept in a function-level static,
 * so a failed load is not retried and later open() calls report the same error.
 */
#include "platform/media/ClipReader.h"

#include "platform/media/ClipSource.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

// Opened once, at the first clip, and kept for the life of the process. The path in
// PICTAPOST_MEDIA_LIBRARY wins; otherwise the loader finds the library on the program's
// run path.
Result<const ClipLibraryEntry*> loadClipLibrary()
{
    const char* chosen = std::getenv("PICTAPOST_MEDIA_LIBRARY");
    const std::string file = chosen && *chosen ? chosen : kClipLibraryFile;
    auto unavailable = [](const std::string& why) { return Error { "clips cannot be read: the media library " + why }; };
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols out of the lookup for libraries loaded afterwards.
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return unavailable(std::string("could not be loaded (") + ::dlerror() + ")");
    using EntryFunction = const ClipLibraryEntry* (*)();
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(library, kClipLibrarySymbol));
    // The version must match before the table's open pointer is used.
    if (!entry || !entry() || entry()->version != kClipLibraryVersion) {
        ::dlclose(library);
        return unavailable(file + " is not the one this program was built with");
    }
    return entry();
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
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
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
