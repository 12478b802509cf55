// The fixtures of the editor's tests in the test process: the product's wrapper with fresh preferences, and
// under a private Xvfb server a host window to embed the editor into, our host's frame and run loop, and the
// user's hands (XTest clicks and keys) with the screen's pixels.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "../Platform/XvfbSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "Core/CAppData.h"
#include "Core/CErrorTrace.h"
#include "Platform/CHostLoopBinding.h"
#include "Project/CProductInit.h"
#include "UI/CTextView.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "../Platform/X11SelectionSupport.h"
#undef None
#undef Bool
#undef Status
#include "EditorXvfbSupport.h"
#include "XWindowTestSupport.h"

namespace qel::testing {

using namespace Steinberg;
using namespace Steinberg::Vst;

class CAudioWrapperVST3EditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char folder[] = "/tmp/qel-editor-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
        frameworkStaticInit();
        if (const char* log = std::getenv("QEL_TEST_LOG")) setLogFilePath(log);
    }
    static void TearDownTestSuite() { frameworkShutdown(); }

    void SetUp() override {
        wrapper = new CAudioWrapperVST3();
        ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
        setScale("1.0");
    }
    void TearDown() override {
        if (wrapper == nullptr) return;
        wrapper->terminate();
        wrapper->release();
    }
    static void setScale(const char* text) { CAppData::writeString(getAppDataLocal(), CString("ui-scale"), CString(text), nullptr); }
    CAudioWrapperVST3Editor* newView() {
        IPlugView* view = wrapper->createView("editor");
        EXPECT_NE(view, nullptr);
        return static_cast<CAudioWrapperVST3Editor*>(view);
    }

    HostApplication hostApp;
    CAudioWrapperVST3* wrapper = nullptr;
};

// A private X server with a host window to embed into; DISPLAY points at it, as in a host.
class CEditorXTest : public CAudioWrapperVST3EditorTest {
protected:
    void SetUp() override {
        if (xvfb().name.empty()) GTEST_SKIP() << "no Xvfb";
        setenv("DISPLAY", xvfb().name.c_str(), 1);
        display = XOpenDisplay(xvfb().name.c_str());
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 900, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, 0);
        // Under a window manager the window shows once the manager has framed it.
        for (int i = 0; i < 200; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, parent, &a) && a.map_state == IsViewable) break;
            usleep(10000);
        }
        CAudioWrapperVST3EditorTest::SetUp();
    }
    void TearDown() override {
        CAudioWrapperVST3EditorTest::TearDown();
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    static testing::CXvfb& xvfb() { return testing::editorXvfb(); }
    // The host window's children as the server sees them now.
    int childWindows() { return childWindowCount(display, parent); }
    tresult attach(CAudioWrapperVST3Editor* view) {
        view->setFrame(&frame);
        return view->attached(reinterpret_cast<void*>(uintptr_t(parent)), "X11EmbedWindowID");
    }
    // Runs the host loop until the view's renderer has painted (at most two seconds).
    bool painted(CAudioWrapperVST3Editor* view) {
        for (int i = 0; i < 100; ++i) {
            if (view->getRenderer() != nullptr && view->getRenderer()->paintCount > 0) return true;
            frame.runFor(20);
        }
        return false;
    }
    void expectNothingLeft() {
        EXPECT_EQ(frame.eventHandlerCount(), 0);
        EXPECT_EQ(frame.timerCount(), 0);
        EXPECT_EQ(frame.registeredTotal, frame.unregisteredTotal);
        EXPECT_EQ(platform::CHostLoopBinding::instance().userCount(), 0);
        EXPECT_EQ(platform::CHostLoopBinding::instance().x11(), nullptr);
        EXPECT_EQ(childWindows(), 0);
    }

    // Whether the server takes made-up input (XTest), which the user's-input tests need.
    bool hasXTest() {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }
    // The output gain's read-out in an open editor, whose edit box the key tests type into.
    static CTextView* outGainReadout(CAudioWrapperVST3Editor* view) {
        return dynamic_cast<CTextView*>(
            view->getUIRoot()->findObject(CString("ui.main-window.right.knobs.outgain.knob-base.readout")));
    }

    // Lets the X server deliver what was sent and runs the host's loop a little.
    void serve(int rounds = 1) {
        for (int i = 0; i < rounds; ++i) {
            XSync(display, 0);
            frame.runFor(30);
        }
    }
    // One turn of the host's loop after the server has taken everything sent.
    void serveHost() { serve(); }
    // A key pressed and released through the server (XTest), with `modifier` held when given.
    void typeKey(KeySym sym, KeySym modifier = 0) {
        const KeyCode held = modifier != 0 ? XKeysymToKeycode(display, modifier) : 0;
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (held != 0) XTestFakeKeyEvent(display, held, 1, 0);
        XTestFakeKeyEvent(display, code, 1, 0);
        XTestFakeKeyEvent(display, code, 0, 0);
        if (held != 0) XTestFakeKeyEvent(display, held, 0, 0);
        serveHost();
    }
    // Opens a read-out's edit box as a click on it does: the box opens at the read-out's next layout. (On the
    // knobs, the knob above the read-out takes the pointer.)
    void openEditBox(CTextView* readout) {
        CErrorTrace* error = readout->setEditedParagraph(0, true);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        error = readout->updateLayout();
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        for (int i = 0; i < 3; ++i) serveHost();
    }
    // A view's rectangle on the screen: its window's place plus its place in the window.
    static CRect onScreen(CView* view) {
        CRect r = view->area->totalRect;
        if (CWindowRenderer* renderer = view->getWindowRenderer()) {
            r.x += renderer->getAttrDouble("actual-x");
            r.y += renderer->getAttrDouble("actual-y");
        }
        return r;
    }
    CView* viewAt(CAudioWrapperVST3Editor* view, const char* path) {
        auto* found = dynamic_cast<CView*>(view->getUIRoot()->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // A view below `from` by its path relative to `from`'s full name, or null.
    static CView* below(CObject* from, const char* path) {
        if (from == nullptr) return nullptr;
        return dynamic_cast<CView*>(from->findObject(CString((str(from->getFullName()) + "." + path).c_str())));
    }
    // The newest window of a template open anywhere below `from`, once it has drawn; waits a little for it.
    CView* windowOf(CObject* from, const char* tag) {
        for (int round = 0; round < 50; ++round) {
            CView* newest = nullptr;
            int newestNumber = -1;
            std::vector<CObject*> stack{from};
            while (!stack.empty()) {
                CObject* o = stack.back();
                stack.pop_back();
                for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
                const std::string name = str(o->getShortName());
                auto* window = dynamic_cast<CView*>(o);
                if (window == nullptr || name.rfind("popup-", 0) != 0 || str(o->getAttrString("window-tag")) != tag)
                    continue;
                if (window->getWindowRenderer() == nullptr || window->getWindowRenderer()->paintCount == 0) continue;
                const int number = std::atoi(name.c_str() + 6);
                if (number > newestNumber) newest = window, newestNumber = number;
            }
            if (newest != nullptr) return newest;
            serve();
        }
        return nullptr;
    }
    // A press and release of `button` at a point of the screen, as the user makes it.
    void clickAt(int x, int y, unsigned int button = 1) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve();
        XTestFakeButtonEvent(display, button, 1, 0);
        serve();
        XTestFakeButtonEvent(display, button, 0, 0);
        serve(5);
    }
    void clickView(CView* target, unsigned int button = 1) {
        ASSERT_NE(target, nullptr);
        const CRect r = onScreen(target);
        clickAt(int(r.x + r.width / 2), int(r.y + r.height / 2), button);
    }
    // Types `text` on the keyboard, capitals with Shift; "\n" is Return.
    void typeText(const std::string& text) {
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        for (char c : text) {
            const bool capital = c >= 'A' && c <= 'Z';
            const KeySym sym = c == '\n' ? XK_Return : c == '-' ? XK_minus : c == '.' ? XK_period
                             : capital ? KeySym(c - 'A' + 'a') : KeySym(c);
            const KeyCode code = XKeysymToKeycode(display, sym);
            if (capital) XTestFakeKeyEvent(display, shift, 1, 0);
            XTestFakeKeyEvent(display, code, 1, 0);
            serve();
            XTestFakeKeyEvent(display, code, 0, 0);
            if (capital) XTestFakeKeyEvent(display, shift, 0, 0);
            serve();
        }
        serve(5);
    }
    // Writes the screen as <folder>/<name>.ppm when QEL_WRITE_FRAMES names a folder, to look at it.
    void writeScreen(const char* name) {
        const char* folder = std::getenv("QEL_WRITE_FRAMES");
        if (folder == nullptr || *folder == 0) return;
        XSync(display, 0);
        XWindowAttributes a{};
        XGetWindowAttributes(display, DefaultRootWindow(display), &a);
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(a.width), unsigned(a.height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return;
        std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << a.width << " " << a.height << "\n255\n";
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const char rgb[3] = {char((p >> 16) & 255), char((p >> 8) & 255), char(p & 255)};
                out.write(rgb, 3);
            }
        XDestroyImage(image);
    }
    // The screen's pixels in a view's rectangle, row by row; only the part on the screen.
    std::vector<unsigned long> pixels(CView* target) {
        std::vector<unsigned long> out;
        const CRect r = onScreen(target);
        XWindowAttributes screen{};
        XGetWindowAttributes(display, DefaultRootWindow(display), &screen);
        const int x0 = std::max(0, int(r.x)), y0 = std::max(0, int(r.y));
        const int x1 = std::min(screen.width, int(r.x + r.width)), y1 = std::min(screen.height, int(r.y + r.height));
        if (x1 <= x0 || y1 <= y0) return out;
        XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y0, unsigned(x1 - x0), unsigned(y1 - y0),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int y = 0; y < y1 - y0; ++y)
            for (int x = 0; x < x1 - x0; ++x) out.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return out;
    }

    Display* display = nullptr;
    Window parent = 0;
    host::CVST3HostFrame frame;
};

}  // namespace qel::testing
