// The editor as a host meets it: the built bundle loaded through its entry points, the view asked for by
// name, attached into a host window on a private Xvfb server with our host's frame and run loop, served
// until it has drawn, closed, and nothing of it left registered or on screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../Platform/XvfbSupport.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "VST3TestSupport.h"
#include "pluginterfaces/gui/iplugview.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status
#include "XWindowTestSupport.h"

namespace qel::testing {
namespace {

using namespace Steinberg;

CXvfb& bundleEditorServer() {
    static CXvfb server;
    return server;
}

// Distinct colours in the editor's window: an editor that drew shows more than one.
int bundleEditorColours(Display* display, Window parent) {
    Window rootWindow = 0, parentWindow = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &rootWindow, &parentWindow, &children, &count) == 0 || count == 0) return 0;
    const Window child = children[0];
    XFree(children);
    XImage* image = XGetImage(display, child, 0, 0, 622, 540, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    std::vector<unsigned long> seen;
    for (int y = 0; y < 540; y += 9)
        for (int x = 0; x < 622; x += 7) {
            const unsigned long p = XGetPixel(image, x, y);
            if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
        }
    XDestroyImage(image);
    return int(seen.size());
}

TEST(CVST3BundleEditor, OpensDrawsAndClosesInAHostWindow) {
    if (bundleEditorServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", bundleEditorServer().name.c_str(), 1);
    Display* display = XOpenDisplay(bundleEditorServer().name.c_str());
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 600, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, 0);
    {
        auto instance = newInstance();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->controller->createView("other"), nullptr);
        host::CVST3HostFrame frame;
        for (int round = 0; round < 2; ++round) {
            IPlugView* view = instance->controller->createView("editor");
            ASSERT_NE(view, nullptr);
            ViewRect rect;
            ASSERT_EQ(view->getSize(&rect), kResultTrue);
            EXPECT_EQ(rect.getWidth(), 622);
            EXPECT_EQ(rect.getHeight(), 540);
            EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
            ASSERT_EQ(view->setFrame(&frame), kResultOk);
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID),
                      kResultOk);
            EXPECT_EQ(childWindowCount(display, parent), 1);
            EXPECT_TRUE(frame.resizeRequests.empty());
            int colours = 0;
            for (int i = 0; i < 50 && colours < 2; ++i) {
                frame.runFor(20);
                colours = bundleEditorColours(display, parent);
            }
            EXPECT_GE(colours, 2) << "the editor's window shows one flat colour";
            // Round 0 closes with removed, round 1 by releasing the view alone.
            if (round == 0) EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
            view->release();
            EXPECT_EQ(childWindowCount(display, parent), 0);
            EXPECT_EQ(frame.eventHandlerCount(), 0);
            EXPECT_EQ(frame.timerCount(), 0);
            EXPECT_EQ(frame.registeredTotal, frame.unregisteredTotal);
        }
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace qel::testing
