// Opening system libraries at run time.
#include "Platform/CRuntimeLibrary.h"

#include <dlfcn.h>

namespace qel::platform {

void* openRuntimeLibrary(const char* fileName, std::string& error)
{
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call.
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror's text is read at once, since a later dl call may replace it.
        const char* why = dlerror();
        error = std::string(fileName) + " could not be loaded: " + (why != nullptr ? why : "unknown reason");
    }
    return library;
}

void* findRuntimeSymbol(void* library, const char* name) { return dlsym(library, name); }

}  // namespace qel::platform
