#include "platform/base/SharedLibrary.h"

#include <dlfcn.h>

Result<void*> openLibraryEntry(const std::string& path, const char* symbol)
{
    // Local: the library's own copies of what the program also holds stay its own.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return Error { std::string("could not be loaded (") + ::dlerror() + ")" };
    void* entry = ::dlsym(library, symbol);
    if (!entry) {
        ::dlclose(library);
        return Error { path + " is not the one this program was built with" };
    }
    return entry;
}
