// The private Xvfb server of a test program that embeds editors: started once, and kept from resetting
// between tests (the server resets when its last client leaves, refusing connections meanwhile) by one
// connection that stays open for the whole program. Include after <X11/Xlib.h>.
#pragma once
#include "../Platform/XvfbSupport.h"

namespace qel::testing {

inline CXvfb& editorXvfb() {
    static CXvfb server;
    static Display* keeper = server.name.empty() ? nullptr : XOpenDisplay(server.name.c_str());
    (void)keeper;
    return server;
}

}  // namespace qel::testing
