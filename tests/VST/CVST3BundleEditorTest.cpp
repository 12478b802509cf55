// The editor as a host meets it: the built bundle loaded through its entry points, the view asked for by
// name, attached into a host window on a private Xvfb server with our host's frame and run loop, served
// until it has drawn, closed, and nothing of it left registered or on screen; and several instances'
// editors open at once on the host's one loop, in every order, each drawing and taking the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "../Platform/XvfbSupport.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "ComponentHandlerTestSupport.h"
#include "VST3TestSupport.h"
#include "pluginterfaces/gui/iplugview.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status
#include "XWindowTestSupport.h"

namespace qel::testing {
namespace {

using namespace Steinberg;

CXvfb& bundleEditorServer() {
    // Wide enough for three editors side by side.
    static CXvfb server("2000x600x24");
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
            for (int i = 0; i < 150 && colours < 2; ++i) {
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

// One instance of a session: its plug frame (offering the host's one loop), its host window and its view.
struct CSessionTrack {
    std::unique_ptr<host::CVST3Instance> instance;
    host::CVST3HostFrame frame;
    CRecordingHandler handler{false};
    Window parent = 0;
    IPlugView* view = nullptr;
};

class CVST3BundleEditors : public ::testing::Test {
protected:
    static constexpr int kSpacing = 650;  // host windows side by side, the editors never overlap
    static constexpr Vst::ParamID kOutGain = 3;

    void SetUp() override {
        if (bundleEditorServer().name.empty()) GTEST_SKIP() << "no Xvfb";
        setenv("DISPLAY", bundleEditorServer().name.c_str(), 1);
        display = XOpenDisplay(bundleEditorServer().name.c_str());
        ASSERT_NE(display, nullptr);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTest";
        for (int i = 0; i < 3; ++i) {
            CSessionTrack& track = tracks[i];
            track.instance = newInstance();
            ASSERT_NE(track.instance, nullptr);
            ASSERT_EQ(track.instance->controller->setComponentHandler(&track.handler), kResultTrue);
            track.frame.sharedLoop = &hostLoop;
            track.parent =
                XCreateSimpleWindow(display, DefaultRootWindow(display), i * kSpacing, 0, 640, 560, 0, 0, 0);
            XMapWindow(display, track.parent);
        }
        XSync(display, 0);
    }
    void TearDown() override {
        for (CSessionTrack& track : tracks) {
            if (track.view != nullptr) close(track);
            track.instance.reset();
            if (track.parent != 0) XDestroyWindow(display, track.parent);
        }
        if (display != nullptr) XCloseDisplay(display);
    }
    void open(CSessionTrack& track) {
        track.view = track.instance->controller->createView("editor");
        ASSERT_NE(track.view, nullptr);
        ASSERT_EQ(track.view->setFrame(&track.frame), kResultOk);
        ASSERT_EQ(track.view->attached(reinterpret_cast<void*>(uintptr_t(track.parent)),
                                       kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        EXPECT_EQ(childWindowCount(display, track.parent), 1);
    }
    void close(CSessionTrack& track) {
        EXPECT_EQ(track.view->removed(), kResultOk);
        track.view->setFrame(nullptr);
        track.view->release();
        track.view = nullptr;
        EXPECT_EQ(childWindowCount(display, track.parent), 0);
    }
    // Serves the host's loop until the track's editor shows more than one colour (about three seconds at most).
    bool draws(CSessionTrack& track) {
        int colours = 0;
        for (int i = 0; i < 150 && colours < 2; ++i) {
            hostLoop.runFor(20);
            colours = bundleEditorColours(display, track.parent);
        }
        return colours >= 2;
    }
    // Drags the track's output gain knob with the server's own input, towards the middle of its range;
    // true when the track's instance alone heard edits of it.
    bool takesTheDrag(int index) {
        std::array<size_t, 3> before{};
        for (int i = 0; i < 3; ++i) before[i] = tracks[i].handler.values.size();
        const int x = index * kSpacing + 484, y = 287;
        const int step = tracks[index].instance->controller->getParamNormalized(kOutGain) < 0.5 ? -8 : 8;
        auto serve = [&] {
            XSync(display, 0);
            hostLoop.runFor(30);
        };
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve();
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        for (int i = 1; i <= 4; ++i) {
            XTestFakeMotionEvent(display, -1, x, y + step * i, 0);
            serve();
        }
        XTestFakeButtonEvent(display, 1, 0, 0);
        // A loaded machine may take a while to deliver: wait for the gesture's end (about two seconds at most).
        const auto ended = [&] {
            const auto& handler = tracks[index].handler;
            return handler.values.size() > before[index] && handler.calls.back() == "end " + std::to_string(kOutGain);
        };
        for (int i = 0; i < 60 && !ended(); ++i) serve();
        serve();
        for (int i = 0; i < 3; ++i)
            if ((tracks[i].handler.values.size() > before[i]) != (i == index)) return false;
        return true;
    }
    void expectNothingLeft() {
        EXPECT_EQ(hostLoop.eventHandlerCount(), 0);
        EXPECT_EQ(hostLoop.timerCount(), 0);
        EXPECT_EQ(hostLoop.registeredTotal, hostLoop.unregisteredTotal);
        for (CSessionTrack& track : tracks) EXPECT_EQ(track.frame.registeredTotal, 0);
    }

    Display* display = nullptr;
    host::CVST3HostFrame hostLoop;  // the DAW's main loop, offered by every track's frame
    std::array<CSessionTrack, 3> tracks;
};

// Every order of opening and every order of closing, for two editors and for three; the editor closed
// first comes back while the others stay open. Every open editor draws, and the pointer reaches the one
// under it.
TEST_F(CVST3BundleEditors, SeveralInstancesOpenAtOnceEachDrawAndTakeInputInEveryOrder) {
    for (int count : {2, 3}) {
        std::vector<int> openOrder(count);
        for (int i = 0; i < count; ++i) openOrder[i] = i;
        std::vector<std::vector<int>> orders;
        do orders.push_back(openOrder);
        while (std::next_permutation(openOrder.begin(), openOrder.end()));
        // Two editors: every pair of orders; three: every open order once and every close order once.
        std::vector<std::pair<std::vector<int>, std::vector<int>>> rounds;
        for (size_t a = 0; a < orders.size(); ++a) {
            if (count == 2) {
                for (const auto& closing : orders) rounds.emplace_back(orders[a], closing);
            } else {
                rounds.emplace_back(orders[a], orders[orders.size() - 1 - a]);
            }
        }
        for (size_t r = 0; r < rounds.size(); ++r) {
            const auto& [opening, closing] = rounds[r];
            const std::string round = ::testing::PrintToString(opening) + " then " + ::testing::PrintToString(closing);
            for (int i : opening) ASSERT_NO_FATAL_FAILURE(open(tracks[i])) << round;
            for (int i : opening) EXPECT_TRUE(draws(tracks[i])) << round << " editor " << i;
            // The loop watches our descriptors once, however many editors are open.
            EXPECT_EQ(hostLoop.eventHandlerCount(), 2) << round;
            if (r == 0)
                for (int i : opening) EXPECT_TRUE(takesTheDrag(i)) << round << " editor " << i;
            close(tracks[closing[0]]);
            for (int i : closing)
                if (i != closing[0]) EXPECT_TRUE(draws(tracks[i])) << round << " editor " << i;
            ASSERT_NO_FATAL_FAILURE(open(tracks[closing[0]])) << round;
            EXPECT_TRUE(draws(tracks[closing[0]])) << round;
            if (r == 0) EXPECT_TRUE(takesTheDrag(closing[0])) << round;
            for (int i : closing) {
                close(tracks[i]);
                for (int j : closing)
                    if (tracks[j].view != nullptr) EXPECT_TRUE(draws(tracks[j])) << round << " editor " << j;
            }
            expectNothingLeft();
        }
    }
}

}  // namespace
}  // namespace qel::testing
