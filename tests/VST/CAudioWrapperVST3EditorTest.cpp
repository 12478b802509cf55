// The editor view in the test process: its size from the stored UI scale, its answers to the host, and,
// under a private Xvfb server, attaching into a host window on our host's frame and run loop, repeated open
// and close cycles that leave nothing registered and no X window behind, two editors of one instance, and
// an instance terminated while its editor is open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../Core/CEventTestSupport.h"
#include "../Platform/PortalTestSupport.h"
#include "../Platform/XvfbSupport.h"
#include "ComponentHandlerTestSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "Core/CAppData.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"
#include "Platform/CHostLoopBinding.h"
#include "UI/CFileChooserList.h"
#include "UI/CFileDialog.h"
#include "UI/CTextView.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CWinFileChooser.h"
#include "Project/CProductInit.h"
#include "Audio/CAudioParamUndo.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status

#include "EditorXvfbSupport.h"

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
    static testing::CXvfb& xvfb() { return testing::editorXvfb(); }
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

// A drag on the output gain knob made with the X server's own input (XTest), as a user's: the host sees one
// gesture whose values follow the pointer, the audio parameter holds the last one, and the instance's undo
// history gains one entry for the whole drag, which the Undo button takes back; Bypass, the A/B switch and a
// preset chosen in the quick preset selector reach the host too.
TEST_F(CEditorXTest, DragOnTheOutputKnobIsOneGestureAtTheHostUndoneInOneStep) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTest";
    constexpr ParamID kOutGain = 3;
    // The component handler's side of the editor's gestures, in order.
    testing::CRecordingHandler handler{false};
    ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    auto* undo = dynamic_cast<CAudioParamUndo*>(wrapper->root->findObject(CString("plugin.interface-base")));
    ASSERT_NE(undo, nullptr);
    auto undoEntries = [undo] {
        std::lock_guard<std::recursive_mutex> lock(undo->undoMutex);
        return undo->history != nullptr ? undo->history->count : 0;
    };
    const double before = wrapper->getParamNormalized(kOutGain);
    const int32_t entriesBefore = undoEntries();
    CAudioPreset startSettings;
    wrapper->registry->capturePreset(startSettings, -1);

    CAudioWrapperVST3Editor* view = newView();
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_TRUE(painted(view));
    auto* knob = dynamic_cast<CView*>(view->getUIRoot()->findObject(
        CString("ui.main-window.right.knobs.outgain.knob-base")));
    ASSERT_NE(knob, nullptr);
    // The editor's window sits at the host window's origin, and the host window at the screen's.
    const CRect& r = knob->area->totalRect;
    const int x = int(r.x + r.width / 2), y = int(r.y + r.height / 2);
    auto serve = [&] {
        XSync(display, 0);
        frame.runFor(30);
    };
    // Upward by 48 pixels in six steps, then released.
    auto drag = [&] {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve();
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        for (int step = 1; step <= 6; ++step) {
            XTestFakeMotionEvent(display, -1, x, y - 8 * step, 0);
            serve();
        }
        XTestFakeButtonEvent(display, 1, 0, 0);
        for (int i = 0; i < 5; ++i) serve();
    };
    drag();

    ASSERT_GE(handler.calls.size(), 3u) << ::testing::PrintToString(handler.calls);
    EXPECT_EQ(handler.calls.front(), "begin 3");
    EXPECT_EQ(handler.calls.back(), "end 3");
    const auto count = [&](const std::string& call) { return std::count(handler.calls.begin(), handler.calls.end(), call); };
    EXPECT_EQ(count("begin 3"), 1);
    EXPECT_EQ(count("end 3"), 1);
    EXPECT_EQ(count("perform 3") + 2, std::ptrdiff_t(handler.calls.size())) << ::testing::PrintToString(handler.calls);
    // Upward drag: every value the host hears is above the one before it, and the parameter holds the last.
    ASSERT_GE(handler.values.size(), 2u);
    EXPECT_GT(handler.values.front(), before);
    for (size_t i = 1; i < handler.values.size(); ++i)
        EXPECT_GT(handler.values[i], handler.values[i - 1]) << ::testing::PrintToString(handler.values);
    EXPECT_DOUBLE_EQ(wrapper->getParamNormalized(kOutGain), handler.values.back());
    EXPECT_EQ(undoEntries(), entriesBefore + 1);

    // A click on a button of the top bar, as the user makes it.
    auto click = [&](const char* path) {
        auto* button = dynamic_cast<CView*>(view->getUIRoot()->findObject(CString(path)));
        ASSERT_NE(button, nullptr) << path;
        const CRect& b = button->area->totalRect;
        XTestFakeMotionEvent(display, -1, int(b.x + b.width / 2), int(b.y + b.height / 2), 0);
        serve();
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        XTestFakeButtonEvent(display, 1, 0, 0);
        for (int i = 0; i < 5; ++i) serve();
    };
    // Undo takes the whole drag back in one step, and the host hears it as one edit.
    handler.calls.clear();
    handler.values.clear();
    click("ui.main-window.top-bar.history.button-undo");
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 3", "perform 3", "end 3"}));
    EXPECT_NEAR(wrapper->getParamNormalized(kOutGain), before, 1e-9);
    // Bypass is the host's parameter 0.
    handler.calls.clear();
    handler.values.clear();
    click("ui.main-window.top-bar.bypass");
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 0", "perform 0", "end 0"}));
    EXPECT_EQ(handler.values, std::vector<double>{1.0});
    EXPECT_EQ(wrapper->getParamNormalized(0), 1.0);
    // A/B: the first switch makes B a copy of A; a drag in B, then switching back and forth, gives the host
    // each slot's gain (the exchanged settings reach it as edits, so it shows and saves them).
    const auto lastSent = [&](ParamID id) {
        for (size_t i = handler.calls.size(); i-- > 0;)
            if (handler.calls[i] == "perform " + std::to_string(id)) {
                size_t n = 0;
                for (size_t k = 0; k < i; ++k) n += handler.calls[k].rfind("perform ", 0) == 0;
                return handler.values[n];
            }
        return -1.0;
    };
    click("ui.main-window.top-bar.ab");
    drag();
    const double gainB = wrapper->getParamNormalized(kOutGain);
    ASSERT_GT(gainB, before + 0.05);
    handler.calls.clear();
    handler.values.clear();
    click("ui.main-window.top-bar.ab");
    EXPECT_NEAR(lastSent(kOutGain), before, 1e-9) << ::testing::PrintToString(handler.calls);
    EXPECT_NEAR(wrapper->getParamNormalized(kOutGain), before, 1e-9);
    handler.calls.clear();
    handler.values.clear();
    click("ui.main-window.top-bar.ab");
    EXPECT_NEAR(lastSent(kOutGain), gainB, 1e-9) << ::testing::PrintToString(handler.calls);
    EXPECT_NEAR(wrapper->getParamNormalized(kOutGain), gainB, 1e-9);
    // A preset chosen in the quick preset selector (here the start settings as its only factory preset).
    auto* selector = dynamic_cast<CQuickPresetSelector*>(
        view->getUIRoot()->findObject(CString("ui.main-window.top-bar.preset")));
    ASSERT_NE(selector, nullptr);
    selector->factoryBanks.addNew()->addPresetCopy(startSettings);
    selector->factoryNames.add(CString("Start"));
    handler.calls.clear();
    handler.values.clear();
    CErrorTrace* chosen = selector->selectItem(1, false);
    ASSERT_EQ(chosen, nullptr) << testing::takeMessage(chosen);
    EXPECT_NEAR(lastSent(kOutGain), before, 1e-9) << ::testing::PrintToString(handler.calls);
    EXPECT_NEAR(wrapper->getParamNormalized(kOutGain), before, 1e-9);

    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    wrapper->setComponentHandler(nullptr);
    expectNothingLeft();
}

// File dialogs of the open editor: the desktop portal's answer travels through the host's run loop; with
// no session bus the built-in chooser opens in its own window and answers through the same steps.
class CEditorChooserTest : public CEditorXTest {
protected:
    void SetUp() override {
        CEditorXTest::SetUp();
        if (IsSkipped()) return;
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        savedBus = bus != nullptr ? bus : "";
        char pattern[] = "/tmp/qel-chooser-XXXXXX";
        folder = mkdtemp(pattern);
        for (const char* file : {"a.cbf", "b.txt", ".hidden.cbf", "\xff.cbf"}) std::ofstream(folder + "/" + file) << "x";
        mkdir((folder + "/sub").c_str(), 0755);
        // Registered here, not once per program: the framework starts afresh for every suite.
        static const CClassTableEntry listenerClass[] = {
            {"test:listener", &createObject<testing::CTestListener>, &testing::CTestListener::registerEvents},
            {nullptr, nullptr, nullptr}};
        CErrorTrace* registered = testing::registerClassTableOnce(listenerClass);
        ASSERT_EQ(registered, nullptr) << testing::takeMessage(registered);
        view = newView();
    }
    void TearDown() override {
        if (view != nullptr) {
            view->removed();
            view->release();
        }
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
        if (savedBus.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
        CEditorXTest::TearDown();
    }
    // Attaches the editor and a listener that keeps the main window's "on-chosen" events.
    void attachWithListener() {
        ASSERT_EQ(attach(view), kResultOk);
        CObject* ui = view->getUIRoot()->findObject(CString("ui"));
        ASSERT_NE(ui, nullptr);
        CObject* made = nullptr;
        CErrorTrace* error = ui->createChild(made, CString("test:listener"), CString("chosen-watch"), false);
        ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
        listener = dynamic_cast<testing::CTestListener*>(made);
        ASSERT_NE(listener, nullptr);
        listener->action = [this](testing::CTestListener*, CEventParams* p) -> CErrorTrace* {
            results.push_back("filename=" + testing::str(p->getString("filename")) + " path=" +
                              testing::str(p->getString("path")));
            return nullptr;
        };
        listener->listenObject(CString("ui.main-window"), CString("on-chosen"), CString("on-note"));
    }
    CErrorTrace* openDialog(int32_t mode, const char* name = "") {
        CFileDialogRequest r;
        r.mode = mode;
        r.folder = CString(folder.c_str());
        r.fileName = CString(name);
        r.resultEvent = CString("on-chosen");
        r.fileTypes.getOrAdd(CString("cbf"))->value = CString("Compressed bank files");
        auto* owner = dynamic_cast<CView*>(view->getUIRoot()->findObject(CString("ui.main-window")));
        EXPECT_NE(owner, nullptr);
        return CFileDialog::instance().open(owner, r);
    }
    // Runs the host loop until `ready` holds (at most two seconds).
    template <typename Ready>
    bool runUntil(Ready ready) {
        for (int i = 0; i < 200 && !ready(); ++i) frame.runFor(10);
        return ready();
    }
    CWinFileChooser* chooser() {
        // The dialog's window opens as the owner's next pop-up.
        for (int32_t i = 1; i < 20; ++i) {
            CObject* o = view->getUIRoot()->findObject(CString(("ui.main-window.popup-" + std::to_string(i)).c_str()));
            if (auto* found = dynamic_cast<CWinFileChooser*>(o)) return found;
        }
        return nullptr;
    }
    std::string rows(CWinFileChooser* c) {
        std::string out;
        for (const CFileChooserItem& item : c->list->items()) out += (out.empty() ? "" : " ") + item.name;
        return out;
    }

    std::string savedBus, folder;
    CAudioWrapperVST3Editor* view = nullptr;
    testing::CTestListener* listener = nullptr;
    std::vector<std::string> results;
};

TEST_F(CEditorChooserTest, PortalAnswerArrivesThroughTheHostLoop) {
    testing::CPortalTestBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    testing::CFakePortal portal(bus.address);
    attachWithListener();
    const int32_t watchesBefore = frame.eventHandlerCount();
    CErrorTrace* error = openDialog(0);
    ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
    ASSERT_TRUE(runUntil([&] {
        portal.serve();
        return !portal.calls.empty();
    }));
    // The portal's connection is watched on the host's loop while the editor is open.
    EXPECT_EQ(frame.eventHandlerCount(), watchesBefore + 1);
    EXPECT_EQ(portal.calls[0].method, "OpenFile");
    EXPECT_EQ(portal.calls[0].parent.rfind("x11:", 0), 0u) << portal.calls[0].parent;
    EXPECT_EQ(chooser(), nullptr);
    portal.respond(portal.calls[0].handle, 0, {"file://" + folder + "/a.cbf"});
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<std::string>{"filename=a.cbf path=" + folder + "/"});
    EXPECT_TRUE(runUntil([&] { return CFileDialog::instance().pendingCount() == 0; }));

    // A request still open when the editor closes ends as cancelled, and nothing stays registered.
    ASSERT_EQ(openDialog(1, "x"), nullptr);
    ASSERT_TRUE(runUntil([&] {
        portal.serve();
        return portal.calls.size() == 2;
    }));
    EXPECT_EQ(view->removed(), kResultOk);
    expectNothingLeft();
    frame.runFor(20);
    EXPECT_EQ(CFileDialog::instance().pendingCount(), 0);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(CEditorChooserTest, WithoutABusTheBuiltInChooserAnswers) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bus", 1);
    attachWithListener();
    const int32_t watchesBefore = frame.eventHandlerCount();
    struct Case {
        const char* name;
        int32_t mode;
        const char* proposed;
        const char* pick;   // the row clicked, "" for none
        bool cancel;
        std::string rows, nameField, result;  // the rows listed, the name field as opened, the result event
    };
    const std::string f = folder;
    const Case cases[] = {
        // Hidden files and the name that is not UTF-8 are not listed; ".." and folders come first.
        {"open a listed file", 0, "", "a.cbf", false, ".. sub a.cbf", "", "filename=a.cbf path=" + f + "/"},
        {"cancel", 0, "", "", true, ".. sub a.cbf", "", ""},
        // The proposed name is blanked where a file name cannot hold a character.
        {"save a proposed name", 1, "a/b:c?", "", false, ".. sub a.cbf", "a b:c ", "filename=a b:c .cbf path=" + f + "/"},
        {"choose a folder", 2, "", "sub", false, ".. sub", "", "filename= path=" + f + "/sub"},
    };
    for (const Case& c : cases) {
        results.clear();
        CErrorTrace* error = openDialog(c.mode, c.proposed);
        ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
        ASSERT_TRUE(runUntil([&] { return chooser() != nullptr; })) << c.name;
        CWinFileChooser* window = chooser();
        EXPECT_EQ(window->list->folder(), folder) << c.name;
        EXPECT_EQ(rows(window), c.rows) << c.name;
        EXPECT_EQ(window->typedName(), c.nameField) << c.name;
        if (*c.pick != 0) {
            const auto& items = window->list->items();
            int32_t row = -1;
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i].name == c.pick) row = int32_t(i);
            ASSERT_GE(row, 0) << c.name;
            window->listView->wrapper->setSelectedParagraph(row);
            ASSERT_EQ(window->runEvent(CString("file-chooser-select")), nullptr);
            EXPECT_EQ(window->typedName(), c.mode == 0 ? std::string(c.pick) : c.nameField) << c.name;
        }
        ASSERT_EQ(window->runEvent(CString(c.cancel ? "close-window" : "file-chooser-ok")), nullptr) << c.name;
        ASSERT_TRUE(runUntil([&] { return chooser() == nullptr && CFileDialog::instance().pendingCount() == 0; }))
            << c.name;
        frame.runFor(20);
        EXPECT_EQ(results, c.result.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.result}) << c.name;
    }
    // No portal connection was kept on the host's loop.
    EXPECT_EQ(frame.eventHandlerCount(), watchesBefore);

    // A chooser still open when the editor closes ends the dialog as cancelled.
    results.clear();
    ASSERT_EQ(openDialog(0), nullptr);
    ASSERT_TRUE(runUntil([&] { return chooser() != nullptr; }));
    EXPECT_EQ(view->removed(), kResultOk);
    expectNothingLeft();
    EXPECT_EQ(CFileDialog::instance().pendingCount(), 0);
    EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace qel
