// Xlib and the three extensions the window layer uses (shared-memory images, pointer hiding, monitors),
// opened the first time an editor needs the X server instead of being linked: a host that only scans or
// loads the plug-in then never pays for loading and relocating them and the libraries they bring along
// (libxcb, libXau, libXdmcp, libXrender, ...). Types, constants and Xlib's macros still come from the
// headers; the functions are called through the pointers of this table, one per function used.
//
// get() is safe from any thread: the first call opens the libraries (RTLD_NOW | RTLD_LOCAL) and resolves
// every function, later calls return the same table. Once opened they stay for the process's life (Xlib
// keeps per-process state that a later connection, ours or the host's, shares). Without one of them, or
// with one that lacks a function we call, get() is null and no display can be opened, as without a server.
// The framework never calls XInitThreads: each connection of ours is used by one thread only.
#pragma once
#include <memory>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

// Xlib's hook for errors as they arrive (declared in its internal header, which also defines macros that
// clash with ours).
extern "C" Bool (*XESetWireToError(Display*, int, Bool (*)(Display*, XErrorEvent*, xError*)))(Display*, XErrorEvent*,
                                                                                                xError*);

namespace qel::platform {

// Every libX11 function the framework calls.
#define QEL_XLIB_FUNCTIONS(X)                                                                                     \
    X(XAllocSizeHints) X(XChangeProperty) X(XCheckTypedWindowEvent) X(XCloseDisplay) X(XCloseIM)                 \
    X(XConvertSelection) X(XCreateColormap) X(XCreateGC) X(XCreateIC) X(XCreateImage) X(XCreateWindow)           \
    X(XDeleteProperty) X(XDestroyIC) X(XDestroyWindow) X(XESetWireToError) X(XFilterEvent) X(XFlush) X(XFree)    \
    X(XFreeColormap) X(XFreeGC) X(XGetICValues) X(XGetInputFocus) X(XGetSelectionOwner) X(XGetWindowAttributes)  \
    X(XGetWindowProperty) X(XIconifyWindow) X(XInternAtom) X(XLookupString) X(XMapWindow) X(XMaxRequestSize)     \
    X(XMoveResizeWindow) X(XNextEvent) X(XOpenDisplay) X(XOpenIM) X(XPending) X(XPutImage) X(XQueryPointer)      \
    X(XQueryTree) X(XRefreshKeyboardMapping) X(XSelectInput) X(XSendEvent) X(XSetClassHint) X(XSetICFocus)       \
    X(XSetInputFocus) X(XSetSelectionOwner) X(XSetTransientForHint) X(XSetWMHints) X(XSetWMNormalHints)          \
    X(XSetWMProtocols) X(XSupportsLocale) X(XSync) X(XTranslateCoordinates) X(XUnmapWindow) X(XUnsetICFocus)     \
    X(XWarpPointer) X(Xutf8LookupString)
// ... of libXext (shared-memory images), libXfixes (pointer hiding) and libXrandr (monitors).
#define QEL_XEXT_FUNCTIONS(X) X(XShmAttach) X(XShmCreateImage) X(XShmDetach) X(XShmPutImage) X(XShmQueryVersion)
#define QEL_XFIXES_FUNCTIONS(X) X(XFixesHideCursor) X(XFixesShowCursor)
#define QEL_XRANDR_FUNCTIONS(X) X(XRRFreeMonitors) X(XRRGetMonitors) X(XRRQueryExtension)

class CX11Library {
public:
    // The versioned names of the libraries, opened in this order.
    struct CFileNames {
        const char* xlib = "libX11.so.6";
        const char* xext = "libXext.so.6";
        const char* xfixes = "libXfixes.so.3";
        const char* xrandr = "libXrandr.so.2";
    };

    // The process's table, opened on the first call; null when it could not be (loadError() says why).
    static const CX11Library* get();
    // For code that holds a connection, an event or an image, which only an opened library can have given it.
    static const CX11Library& loaded() { return *get(); }
    // Why get() returned null; read it only after get() has returned.
    static const std::string& loadError();

    // Opens the libraries and resolves every function; null with the reason in `error` when it cannot.
    // Whatever was opened stays open.
    static std::unique_ptr<CX11Library> load(const CFileNames& files, std::string& error);

#define QEL_X11_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    QEL_XLIB_FUNCTIONS(QEL_X11_FUNCTION_POINTER)
    QEL_XEXT_FUNCTIONS(QEL_X11_FUNCTION_POINTER)
    QEL_XFIXES_FUNCTIONS(QEL_X11_FUNCTION_POINTER)
    QEL_XRANDR_FUNCTIONS(QEL_X11_FUNCTION_POINTER)
#undef QEL_X11_FUNCTION_POINTER
};

// The process's opened table, for the X11 backend's files.
inline const CX11Library& x11() { return CX11Library::loaded(); }

}  // namespace qel::platform
