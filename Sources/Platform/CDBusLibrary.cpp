// Opening libdbus-1 at run time and resolving the functions the framework calls.
#include "Platform/CDBusLibrary.h"

#include "Platform/CRuntimeLibrary.h"

namespace qel::platform {

std::unique_ptr<CDBusLibrary> CDBusLibrary::load(const char* fileName, std::string& error)
{
    void* handle = openRuntimeLibrary(fileName, error);
    if (handle == nullptr) return nullptr;
    auto library = std::make_unique<CDBusLibrary>();
    CRuntimeSymbols resolve(handle, fileName, error);
// Each entry of QEL_DBUS_FUNCTIONS expands to resolve(library->name, "name"), so every listed
// function is looked up by its own symbol name and stored in the pointer field of the same name.
#define QEL_DBUS_RESOLVE(name) resolve(library->name, #name);
    QEL_DBUS_FUNCTIONS(QEL_DBUS_RESOLVE)
#undef QEL_DBUS_RESOLVE
    if (!resolve.complete()) return nullptr;
    return library;
}

const CDBusLibrary* CDBusLibrary::get()
{
    // The loader handed to CProcessRuntimeLibrary always opens kFileName, the versioned soname,
    // never a name chosen by a caller.
    return CProcessRuntimeLibrary<CDBusLibrary>::get([](std::string& error) { return load(kFileName, error); });
}

const std::string& CDBusLibrary::loadError()
{
    return CProcessRuntimeLibrary<CDBusLibrary>::error();
}

}  // namespace qel::platform
