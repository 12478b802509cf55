// The product's editor in our host for a benchmark: one instance, a host window on a private Xvfb (large
// enough for the editor at UI scale 2) and the host's frame with its loop, as a DAW embeds the editor.
// Include after the other headers: Xlib defines macros (None, Bool, Status) that other headers use as names.
#pragma once
#include <stdlib.h>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "Platform/XvfbSupport.h"
#include "UI/CWindowRenderer.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace qelbench {

inline qel::testing::CXvfb& editorServer() {
    static qel::testing::CXvfb xvfb("1600x1200x24");
    return xvfb;
}

struct CEditorBenchHost {
    CEditorBenchHost() {
        if (editorServer().name.empty()) return;
        setenv("DISPLAY", editorServer().name.c_str(), 1);
        display = XOpenDisplay(editorServer().name.c_str());
        if (display == nullptr) return;
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1400, 1150, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, 0);
        wrapper = new qel::CAudioWrapperVST3();
        if (wrapper->initialize(&hostApp) != Steinberg::kResultOk) {
            wrapper->release();
            wrapper = nullptr;
        }
    }
    ~CEditorBenchHost() {
        if (wrapper != nullptr) {
            wrapper->terminate();
            wrapper->release();
        }
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    CEditorBenchHost(const CEditorBenchHost&) = delete;
    CEditorBenchHost& operator=(const CEditorBenchHost&) = delete;

    qel::CAudioWrapperVST3Editor* open() {
        auto* view = static_cast<qel::CAudioWrapperVST3Editor*>(wrapper->createView("editor"));
        view->setFrame(&frame);
        if (view->attached(reinterpret_cast<void*>(uintptr_t(parent)), "X11EmbedWindowID") != Steinberg::kResultOk) {
            view->release();
            return nullptr;
        }
        return view;
    }
    // Serves the loop until the view's first frame is on the server.
    bool waitFirstFrame(qel::CAudioWrapperVST3Editor* view) {
        for (int i = 0; i < 2000; ++i) {
            if (view->getRenderer() != nullptr && view->getRenderer()->paintCount > 0) {
                XSync(display, 0);
                return true;
            }
            frame.runOnce(1);
        }
        return false;
    }
    static void close(qel::CAudioWrapperVST3Editor* view) {
        view->removed();
        view->release();
    }

    Steinberg::Vst::HostApplication hostApp;
    Display* display = nullptr;
    Window parent = 0;
    qel::CAudioWrapperVST3* wrapper = nullptr;
    qel::host::CVST3HostFrame frame;
};

}  // namespace qelbench
