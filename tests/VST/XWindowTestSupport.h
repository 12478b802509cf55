// What the X server shows of a host window, for the editor tests that embed into one. Include it after the
// other headers: Xlib defines macros (None, Bool, Status) that other headers use as names.
#pragma once
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace qel::testing {

// The window's children as the server sees them now; -1 when it cannot say.
inline int childWindowCount(Display* display, Window parent) {
    XSync(display, 0);
    Window rootWindow = 0, parentWindow = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &rootWindow, &parentWindow, &children, &count) == 0) return -1;
    if (children != nullptr) XFree(children);
    return int(count);
}

}  // namespace qel::testing
