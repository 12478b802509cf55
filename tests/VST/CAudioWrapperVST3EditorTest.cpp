// The editor view in the test process: its size from the stored UI scale, its answers to the host, and,
// under a private Xvfb server, attaching into a host window on our host's frame and run loop, repeated open
// and close cycles that leave nothing registered and no X window behind, two editors of one instance, and
// an instance terminated while its editor is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../Platform/XvfbSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "Core/CAppData.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"
#include "Platform/CHostLoopBinding.h"
#include "Project/CProductInit.h"
#include "UI/CWindowRenderer.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace qel {
namespace {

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

TEST_F(CAudioWrapperVST3EditorTest, SizeFollowsTheStoredScaleKeptInRange) {
    const struct {
        const char* scale;
        int32 width, height;
    } rows[] = {
        {"1.0", 622, 540},  {"1.5", 933, 810},  {"0.8", 498, 432},  {"0.25", 311, 270}, {"1e9", 2488, 2160},
        {"0", 622, 540},    {"-2", 622, 540},   {"nan", 622, 540},  {"inf", 622, 540},  {"wide", 622, 540},
    };
    for (const auto& row : rows) {
        setScale(row.scale);
        CAudioWrapperVST3Editor* view = newView();
        ViewRect rect;
        ASSERT_EQ(view->getSize(&rect), kResultTrue);
        EXPECT_EQ(rect.left, 0) << row.scale;
        EXPECT_EQ(rect.top, 0) << row.scale;
        EXPECT_EQ(rect.getWidth(), row.width) << row.scale;
        EXPECT_EQ(rect.getHeight(), row.height) << row.scale;
        view->release();
    }
    EXPECT_EQ(wrapper->createView("Editor"), nullptr);
    EXPECT_EQ(wrapper->createView(""), nullptr);
    EXPECT_EQ(wrapper->createView(nullptr), nullptr);
}

TEST_F(CAudioWrapperVST3EditorTest, AnswersWithoutAWindow) {
    CAudioWrapperVST3Editor* view = newView();
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    for (const char* other : {"NSView", "HWND", "X11EmbedWindowId", ""})
        EXPECT_EQ(view->isPlatformTypeSupported(other), kResultFalse) << other;
    // Another platform's view is refused before anything is built.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(0x1234)), "NSView"), kResultFalse);
    EXPECT_EQ(view->getUIRoot(), nullptr);
    // No minimum size: the rect stays as it was.
    ViewRect rect(3, 4, 100, 50);
    EXPECT_EQ(view->checkSizeConstraint(&rect), kResultFalse);
    EXPECT_EQ(rect.left, 3);
    EXPECT_EQ(rect.top, 4);
    EXPECT_EQ(rect.right, 100);
    EXPECT_EQ(rect.bottom, 50);
    EXPECT_EQ(view->canResize(), kResultFalse);
    // The wheel without a renderer does nothing, successfully.
    for (float distance : {-1.0f, 0.0f, 2.5f}) EXPECT_EQ(view->onWheel(distance), kResultOk);
    EXPECT_EQ(view->onKeyDown('a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp('a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onFocus(true), kResultFalse);
    EXPECT_EQ(view->setContentScaleFactor(2.0f), kResultFalse);
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    scale->release();
    EXPECT_TRUE(view->isA("CPluginView"));
    EXPECT_TRUE(view->isTypeOf("FObject"));
    view->release();
}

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
        CAudioWrapperVST3EditorTest::SetUp();
    }
    void TearDown() override {
        CAudioWrapperVST3EditorTest::TearDown();
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    // The server resets when its last client leaves, refusing connections meanwhile: one connection stays
    // open for the whole program.
    static testing::CXvfb& xvfb() {
        static testing::CXvfb server;
        static Display* keeper = server.name.empty() ? nullptr : XOpenDisplay(server.name.c_str());
        (void)keeper;
        return server;
    }
    // The host window's children as the server sees them now.
    int childWindows() {
        XSync(display, 0);
        Window rootWindow = 0, parentWindow = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, parent, &rootWindow, &parentWindow, &children, &count) == 0) return -1;
        if (children != nullptr) XFree(children);
        return int(count);
    }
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

    Display* display = nullptr;
    Window parent = 0;
    host::CVST3HostFrame frame;
};

TEST_F(CEditorXTest, AttachesDrawsAndClosesWithoutATrace) {
    CAudioWrapperVST3Editor* view = newView();
    // Without a run loop nothing is built or registered.
    frame.offersRunLoop = false;
    EXPECT_EQ(attach(view), kResultFalse);
    EXPECT_EQ(view->getUIRoot(), nullptr);
    expectNothingLeft();
    frame.offersRunLoop = true;

    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(attach(view), kResultOk) << cycle;
        CObject* root = view->getUIRoot();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(view->getRenderer(), nullptr);
        EXPECT_EQ(childWindows(), 1);
        EXPECT_GT(frame.eventHandlerCount(), 0);
        EXPECT_GT(frame.timerCount(), 0);
        // A second attach without removed keeps the tree it has.
        EXPECT_EQ(attach(view), kResultFalse);
        EXPECT_EQ(view->getUIRoot(), root);
        if (cycle == 0) {
            EXPECT_TRUE(painted(view));
            EXPECT_EQ(view->onWheel(-1.0f), kResultOk);
        }
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(view->getUIRoot(), nullptr);
        expectNothingLeft();
    }
    view->release();
}

TEST_F(CEditorXTest, TwoEditorsOfOneInstanceLiveApart) {
    CAudioWrapperVST3Editor* first = newView();
    CAudioWrapperVST3Editor* second = newView();
    ASSERT_EQ(attach(first), kResultOk);
    ASSERT_EQ(attach(second), kResultOk);
    EXPECT_NE(first->getUIRoot(), second->getUIRoot());
    EXPECT_EQ(childWindows(), 2);
    EXPECT_EQ(platform::CHostLoopBinding::instance().userCount(), 2);
    EXPECT_TRUE(painted(first));
    EXPECT_TRUE(painted(second));
    // The first goes by release alone (no removed): the second keeps running.
    first->release();
    EXPECT_EQ(childWindows(), 1);
    const int32_t before = second->getRenderer()->paintCount;
    second->getRenderer()->contentView->invalidate({0, 0, 10, 10});
    for (int i = 0; i < 50 && second->getRenderer()->paintCount == before; ++i) frame.runFor(20);
    EXPECT_GT(second->getRenderer()->paintCount, before);
    EXPECT_EQ(second->removed(), kResultOk);
    second->release();
    expectNothingLeft();
}

TEST_F(CEditorXTest, TerminateWithTheEditorOpenTearsItDownFirst) {
    CAudioWrapperVST3Editor* view = newView();
    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_TRUE(painted(view));
    EXPECT_EQ(wrapper->terminate(), kResultOk);
    EXPECT_EQ(view->getUIRoot(), nullptr);
    expectNothingLeft();
    // The host still holds the view: it answers, but never attaches again.
    EXPECT_EQ(attach(view), kResultFalse);
    EXPECT_EQ(view->onWheel(1.0f), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(wrapper->createView("editor"), nullptr);
    view->release();
    wrapper->release();
    wrapper = nullptr;
    expectNothingLeft();
}

}  // namespace
}  // namespace qel
