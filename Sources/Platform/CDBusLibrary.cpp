// Opening libdbus-1 at run time and resolving the functions the framework calls.
#include "Platform/CDBusLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace qel::platform {

namespace {

struct CProcessLibrary {
    std::once_flag once;
    std::unique_ptr<CDBusLibrary> library;
    std::string error;
};

// Never destroyed: connections closed by exit handlers or other modules' statics may still need the table.
CProcessLibrary& processLibrary()
{
    static CProcessLibrary* shared = new CProcessLibrary;
    return *shared;
}

}  // namespace

std::unique_ptr<CDBusLibrary> CDBusLibrary::load(const char* fileName, std::string& error)
{
    // Local: our copy's symbols must not resolve anyone else's, and a host's own libdbus-1 is simply shared.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = std::string("libdbus-1 could not be loaded: ") + (why != nullptr ? why : fileName);
        return nullptr;
    }
    auto library = std::make_unique<CDBusLibrary>();
    bool complete = true;
    auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (function == nullptr && complete) {
            complete = false;
            error = std::string(fileName) + " has no " + name;
        }
    };
#define QEL_DBUS_RESOLVE(name) resolve(library->name, #name);
    QEL_DBUS_FUNCTIONS(QEL_DBUS_RESOLVE)
#undef QEL_DBUS_RESOLVE
    if (!complete) return nullptr;
    return library;
}

const CDBusLibrary* CDBusLibrary::get()
{
    CProcessLibrary& shared = processLibrary();
    std::call_once(shared.once, [&] { shared.library = load(kFileName, shared.error); });
    return shared.library.get();
}

const std::string& CDBusLibrary::loadError()
{
    return processLibrary().error;
}

}  // namespace qel::platform
