// Opening Xlib and its extensions at run time and resolving the functions the window layer calls.
#include "Platform/CX11Library.h"

#include "Platform/CRuntimeLibrary.h"

namespace qel::platform {

std::unique_ptr<CX11Library> CX11Library::load(const CFileNames& files, std::string& error)
{
    auto library = std::make_unique<CX11Library>();
    CX11Library& table = *library;
    // One library after the other, Xlib first: the extensions' own need of it is then met by the copy loaded.
    auto from = [&error](const char* fileName, auto fill) {
        void* handle = openRuntimeLibrary(fileName, error);
        if (handle == nullptr) return false;
        CRuntimeSymbols resolve(handle, fileName, error);
        fill(resolve);
        return resolve.complete();
    };
#define QEL_X11_RESOLVE(name) resolve(table.name, #name);
    const bool complete = from(files.xlib, [&](CRuntimeSymbols& resolve) { QEL_XLIB_FUNCTIONS(QEL_X11_RESOLVE) }) &&
                          from(files.xext, [&](CRuntimeSymbols& resolve) { QEL_XEXT_FUNCTIONS(QEL_X11_RESOLVE) }) &&
                          from(files.xfixes, [&](CRuntimeSymbols& resolve) { QEL_XFIXES_FUNCTIONS(QEL_X11_RESOLVE) }) &&
                          from(files.xrandr, [&](CRuntimeSymbols& resolve) { QEL_XRANDR_FUNCTIONS(QEL_X11_RESOLVE) });
#undef QEL_X11_RESOLVE
    if (!complete) return nullptr;
    return library;
}

const CX11Library* CX11Library::get()
{
    return CProcessRuntimeLibrary<CX11Library>::get([](std::string& error) { return load(CFileNames{}, error); });
}

const std::string& CX11Library::loadError()
{
    return CProcessRuntimeLibrary<CX11Library>::error();
}

}  // namespace qel::platform
