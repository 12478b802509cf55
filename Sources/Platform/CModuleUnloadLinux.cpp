#include "Platform/CModuleUnload.h"

#include <cxxabi.h>

// The handle of the object this file is linked into (each executable and shared object has its own). The
// compiler declares it itself for static destructors, as a global variable, whose name is not mangled.
extern void* __dso_handle;

namespace qel::platform {

namespace {
void callHandler(void* handler) { reinterpret_cast<void (*)()>(handler)(); }
}  // namespace

bool registerModuleUnloadHandler(void (*handler)())
{
    // Registered against the object's handle, the C library runs the entry when the object is closed and
    // forgets it then; a runtime that wraps this call keeps the handle too.
    return abi::__cxa_atexit(callHandler, reinterpret_cast<void*>(handler), &__dso_handle) == 0;
}

}  // namespace qel::platform
