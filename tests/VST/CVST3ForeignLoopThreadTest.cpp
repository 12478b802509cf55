// The editor in a host that calls its run loop's handlers from a second thread (an engine thread) while
// the host's main thread opens, shows, hides and closes editors: nothing crashes, and every frame shown
// after the editor comes back is the frame an editor draws in a well-behaved host, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

CXvfb& foreignLoopServer() {
    static CXvfb server("800x640x24");
    return server;
}

// The editor's window as the server shows it (its pixels, row by row); empty when it has no window.
std::vector<unsigned long> foreignLoopEditorPixels(Display* display, Window parent) {
    XSync(display, 0);
    Window rootWindow = 0, parentWindow = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> pixels;
    if (XQueryTree(display, parent, &rootWindow, &parentWindow, &children, &count) == 0 || count == 0) return pixels;
    const Window child = children[0];
    XFree(children);
    XImage* image = XGetImage(display, child, 0, 0, 622, 540, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 622; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFul);
    XDestroyImage(image);
    return pixels;
}

size_t foreignLoopDistinctColours(const std::vector<unsigned long>& pixels) {
    std::vector<unsigned long> seen;
    for (size_t i = 0; i < pixels.size() && seen.size() < 8; i += 97)
        if (std::find(seen.begin(), seen.end(), pixels[i]) == seen.end()) seen.push_back(pixels[i]);
    return seen.size();
}

class CVST3ForeignLoopThread : public ::testing::Test {
protected:
    void SetUp() override {
        if (foreignLoopServer().name.empty()) GTEST_SKIP() << "no Xvfb";
        setenv("DISPLAY", foreignLoopServer().name.c_str(), 1);
        display = XOpenDisplay(foreignLoopServer().name.c_str());
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 600, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, 0);
        instance = newInstance();
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override {
        frame.stopForeignCalls();
        if (view != nullptr) close();
        instance.reset();
        if (parent != 0) XDestroyWindow(display, parent);
        if (display != nullptr) XCloseDisplay(display);
    }
    void open() {
        view = instance->controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
    }
    void close() {
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
    }
    // Serves the host's main loop until the editor shows `expected` (about six seconds at most, for a loaded
    // machine); returns what it shows then.
    std::vector<unsigned long> serveUntilShown(const std::vector<unsigned long>& expected) {
        std::vector<unsigned long> shown;
        for (int i = 0; i < 300; ++i) {
            frame.runFor(20);
            shown = foreignLoopEditorPixels(display, parent);
            if (shown == expected) break;
        }
        return shown;
    }
    // Pixels that differ between two captures of the whole editor.
    static size_t differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
        if (a.size() != b.size()) return std::max(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }

    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<host::CVST3Instance> instance;
    host::CVST3HostFrame frame;
    IPlugView* view = nullptr;
};

TEST_F(CVST3ForeignLoopThread, EditorsOpenShowHideAndCloseIntactWhileAnotherThreadCallsTheLoop) {
    // The reference: the settled frame of an editor in a host that calls its loop on the main thread only.
    ASSERT_NO_FATAL_FAILURE(open());
    std::vector<unsigned long> reference;
    for (int i = 0; i < 150 && foreignLoopDistinctColours(reference) < 2; ++i) {
        frame.runFor(20);
        reference = foreignLoopEditorPixels(display, parent);
    }
    ASSERT_GE(foreignLoopDistinctColours(reference), 2u) << "the editor never drew";
    frame.runFor(500);
    reference = foreignLoopEditorPixels(display, parent);
    close();

    frame.startForeignCalls(200);
    for (int round = 0; round < 3; ++round) {
        ASSERT_NO_FATAL_FAILURE(open());
        EXPECT_EQ(differing(serveUntilShown(reference), reference), 0u) << "round " << round << ": first show";
        for (int hide = 0; hide < 2; ++hide) {
            XUnmapWindow(display, parent);
            XSync(display, 0);
            frame.runFor(100);
            XMapWindow(display, parent);
            XSync(display, 0);
            EXPECT_EQ(differing(serveUntilShown(reference), reference), 0u)
                << "round " << round << ": shown again " << hide;
        }
        close();
        EXPECT_EQ(childWindowCount(display, parent), 0);
    }
    const int64_t foreignCalls = frame.foreignCallCount();
    frame.stopForeignCalls();
    EXPECT_GT(foreignCalls, 100) << "the second thread hardly called the loop";
    EXPECT_EQ(frame.eventHandlerCount(), 0);
    EXPECT_EQ(frame.timerCount(), 0);
    EXPECT_EQ(frame.registeredTotal, frame.unregisteredTotal);
}

}  // namespace
}  // namespace qel::testing
