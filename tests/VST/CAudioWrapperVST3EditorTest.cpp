// The editor view in the test process: its size from the stored UI scale, its answers to the host, and,
// under a private Xvfb server, attaching into a host window on our host's frame and run loop, repeated open
// and close cycles that leave nothing registered and no X window behind, two editors of one instance, an
// instance terminated while its editor is open, and the editor's own windows opened whole inside the screen
// when the host window hangs past its edge.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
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
#include "Platform/CX11Clipboard.h"
#include "Platform/CX11WindowSystem.h"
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
#include "EditorXTestSupport.h"

#include <X11/Xatom.h>  // after Xlib, which the support header brings

namespace qel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using testing::CAudioWrapperVST3EditorTest;
using testing::CEditorXTest;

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
    if (!hasXTest()) GTEST_SKIP() << "no XTest";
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

// The keyboard with a host window of the test's own holding it: a key typed over the idle editor goes to
// the host; a click on the output gain's read-out gives its edit box the keyboard (keypad digits type
// there, with Num Lock on), and Return (commit), Escape (cancel) or closing the editor gives the keyboard
// back to the host's window, which then hears its keys again. Keys the host hands to the view are taken only
// while the edit box is open.
TEST_F(CEditorXTest, KeysReachTheHostUnlessAFieldHoldsTheFocusAndTheFocusComesBack) {
    if (!hasXTest()) GTEST_SKIP() << "no XTest";
    constexpr ParamID kOutGain = 3;
    testing::CRecordingHandler handler{false};
    ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    XSelectInput(display, parent, KeyPressMask | KeyReleaseMask);
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, 0);

    CAudioWrapperVST3Editor* view = newView();
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_TRUE(painted(view));
    // The key presses the host's window heard since the last call.
    auto hostPresses = [&] {
        serveHost();
        XSync(display, 0);
        int presses = 0;
        XEvent event;
        while (XCheckWindowEvent(display, parent, KeyPressMask | KeyReleaseMask, &event))
            presses += event.type == KeyPress ? 1 : 0;
        return presses;
    };
    auto focusHolder = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    };
    CTextView* readout = outGainReadout(view);
    ASSERT_NE(readout, nullptr);

    // Idle, with the pointer over the editor (where the host's window is on the screen, framed or not):
    // space is the host's.
    int originX = 0, originY = 0;
    Window child = 0;
    XTranslateCoordinates(display, parent, DefaultRootWindow(display), 0, 0, &originX, &originY, &child);
    XTestFakeMotionEvent(display, -1, originX + 300, originY + 200, 0);
    (void)hostPresses();
    typeKey(XK_space);
    EXPECT_EQ(hostPresses(), 1);
    EXPECT_EQ(focusHolder(), parent);
    EXPECT_EQ(view->onKeyDown(' ', 7, 0), kResultFalse);

    // A typed value, committed: keypad minus and digits with Num Lock on, then Return.
    const double before = wrapper->getParamNormalized(kOutGain);
    openEditBox(readout);
    EXPECT_NE(focusHolder(), parent);
    typeKey(XK_Num_Lock);
    for (KeySym sym : {XK_KP_Subtract, XK_KP_6}) typeKey(sym);
    typeKey(XK_Num_Lock);
    EXPECT_EQ(hostPresses(), 0) << "keys typed into the edit box reached the host";
    typeKey(XK_Return);
    EXPECT_EQ(focusHolder(), parent);
    const double committed = wrapper->getParamNormalized(kOutGain);
    EXPECT_NE(committed, before);
    String128 shown{};
    ASSERT_EQ(wrapper->getParamStringByValue(kOutGain, committed, shown), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(shown)).rfind(u"-6", 0), 0u);
    EXPECT_FALSE(handler.values.empty());
    EXPECT_EQ(hostPresses(), 0);
    typeKey(XK_space);
    EXPECT_EQ(hostPresses(), 1);

    // Cancelled with Escape: the value stays, the host has the keyboard again. Keys the host hands to the
    // view go into the box meanwhile.
    openEditBox(readout);
    EXPECT_NE(focusHolder(), parent);
    EXPECT_EQ(view->onKeyDown('3', 0, 0), kResultTrue);
    typeKey(XK_Escape);
    EXPECT_EQ(focusHolder(), parent);
    EXPECT_EQ(wrapper->getParamNormalized(kOutGain), committed);
    EXPECT_EQ(view->onKeyDown(' ', 7, 0), kResultFalse);
    (void)hostPresses();
    typeKey(XK_space);
    EXPECT_EQ(hostPresses(), 1);

    // Tab moves the edit box to the next read-out of the knobs' tab group; the keyboard stays ours until
    // Escape gives it back.
    openEditBox(readout);
    ASSERT_FALSE(readout->editBoxName.isEmpty());
    typeKey(XK_Tab);
    for (int i = 0; i < 3; ++i) serveHost();
    EXPECT_TRUE(readout->editBoxName.isEmpty());
    int boxes = 0;
    for (const char* knob : {"stereo", "mdrymix"}) {
        auto* other = dynamic_cast<CTextView*>(view->getUIRoot()->findObject(
            CString((std::string("ui.main-window.right.knobs.") + knob + ".knob-base.readout").c_str())));
        if (other == nullptr) continue;
        if (!other->editBoxName.isEmpty()) ++boxes;
        // The box opens at that read-out's next layout.
        if (other->isEditBoxRequested) {
            CErrorTrace* error = other->updateLayout();
            EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
            boxes += other->editBoxName.isEmpty() ? 0 : 1;
        }
    }
    EXPECT_EQ(boxes, 1);
    for (int i = 0; i < 3; ++i) serveHost();
    EXPECT_NE(focusHolder(), parent);
    typeKey(XK_Escape);
    EXPECT_EQ(focusHolder(), parent);
    EXPECT_EQ(wrapper->getParamNormalized(kOutGain), committed);
    (void)hostPresses();

    // The editor closed while its box holds the keyboard.
    openEditBox(readout);
    EXPECT_NE(focusHolder(), parent);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(focusHolder(), parent);
    typeKey(XK_space);
    EXPECT_EQ(hostPresses(), 1);
    view->release();
    wrapper->setComponentHandler(nullptr);
    expectNothingLeft();
}

// The keypad's keys as the host hands them to the view, with their character and without one (hosts send
// either): each types its character into the open edit box; Enter commits. The test's server does not repeat
// keys, so that a key held on a busy machine types once.
TEST_F(CEditorXTest, KeypadKeysFromTheHostTypeWithAndWithoutTheirCharacter) {
    XKeyboardState keyboard{};
    XGetKeyboardControl(display, &keyboard);
    EXPECT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOff);
    CAudioWrapperVST3Editor* view = newView();
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_TRUE(painted(view));
    CTextView* readout = outGainReadout(view);
    ASSERT_NE(readout, nullptr);
    // Every character through: the field's own filter is not what is tested here.
    ASSERT_EQ(readout->setAttrString(CString("accept-chars"), CString(""), true), nullptr);
    const struct {
        int16 keyCode;
        char character;
    } keys[] = {{24, '0'}, {25, '1'}, {26, '2'}, {27, '3'}, {28, '4'}, {29, '5'}, {30, '6'}, {31, '7'},
                {32, '8'}, {33, '9'}, {34, '*'}, {35, '+'}, {36, ','}, {37, '-'}, {38, '.'}, {39, '/'},
                {57, '='}};  // the equals key of some keyboards' keypads
    auto boxText = [&]() -> std::string {
        auto* box = dynamic_cast<CTextView*>(view->getUIRoot()->findObject(CString(readout->editBoxName, ".readout")));
        if (box == nullptr || box->wrapper->getParagraphCount() < 1) return "<no box>";
        return testing::str(box->wrapper->getParagraph(0)->text);
    };
    for (const auto& key : keys)
        for (const bool withCharacter : {true, false}) {
            SCOPED_TRACE(std::string("key code ") + std::to_string(key.keyCode) +
                         (withCharacter ? " with its character" : " alone"));
            openEditBox(readout);
            ASSERT_FALSE(readout->editBoxName.isEmpty());
            EXPECT_EQ(view->onKeyDown(withCharacter ? char16(key.character) : 0, key.keyCode, 0), kResultTrue);
            serveHost();
            EXPECT_EQ(boxText(), std::string(1, key.character));
            typeKey(XK_Escape);
            EXPECT_TRUE(readout->editBoxName.isEmpty());
        }
    // A key without a character of its own (F16, which follows the media keys) types nothing.
    openEditBox(readout);
    const std::string opened = boxText();
    view->onKeyDown(0, 68, 0);
    serveHost();
    EXPECT_EQ(boxText(), opened);
    typeKey(XK_Escape);
    // Enter commits what was typed, alone or with the carriage return some hosts give it.
    for (const char16 character : {char16(0), char16('\r')}) {
        openEditBox(readout);
        EXPECT_EQ(view->onKeyDown(0, 37, 0), kResultTrue);
        EXPECT_EQ(view->onKeyDown(0, 33, 0), kResultTrue);
        EXPECT_EQ(view->onKeyDown(character, 19, 0), kResultTrue);
        for (int i = 0; i < 3; ++i) serveHost();
        EXPECT_TRUE(readout->editBoxName.isEmpty());
        EXPECT_EQ(testing::str(readout->wrapper->getParagraph(0)->text), "-9.0");
        openEditBox(readout);
        EXPECT_EQ(view->onKeyDown(0, 24, 0), kResultTrue);
        EXPECT_EQ(view->onKeyDown(character, 19, 0), kResultTrue);
        for (int i = 0; i < 3; ++i) serveHost();
        EXPECT_EQ(testing::str(readout->wrapper->getParagraph(0)->text), "0.0");
    }
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    expectNothingLeft();
}

// Copy and paste with other programs: Ctrl+C in the output gain's edit box makes our window the X
// CLIPBOARD owner and another client reads the value; text another client put on the clipboard goes into
// the box with Ctrl+V and, committed, sets the gain. Closing the editor gives the selection up.
TEST_F(CEditorXTest, CopyAndPasteGoThroughTheXClipboard) {
    if (!hasXTest()) GTEST_SKIP() << "no XTest";
    constexpr ParamID kOutGain = 3;
    testing::CRecordingHandler handler{false};
    ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    CAudioWrapperVST3Editor* view = newView();
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_TRUE(painted(view));
    CTextView* readout = outGainReadout(view);
    ASSERT_NE(readout, nullptr);
    platform::CX11WindowSystem* x11 = platform::CHostLoopBinding::instance().x11();
    ASSERT_NE(x11, nullptr);
    const Atom selection = XInternAtom(display, "CLIPBOARD", False);

    // Copy: the box opens with its whole text selected.
    openEditBox(readout);
    typeKey(XK_c, XK_Control_L);
    EXPECT_EQ(XGetSelectionOwner(display, selection), Window(x11->clipboard()->ownerWindow()));
    testing::CSelectionReader reader(xvfb().name);
    std::string copied;
    EXPECT_EQ(reader.read("UTF8_STRING", [&] { frame.runFor(5); }, copied), "UTF8_STRING");
    String128 shown{};
    ASSERT_EQ(wrapper->getParamStringByValue(kOutGain, wrapper->getParamNormalized(kOutGain), shown), kResultOk);
    std::string expected;
    for (const char16* c = shown; *c != 0; ++c) expected.push_back(char(*c));
    EXPECT_FALSE(copied.empty());
    EXPECT_EQ(expected.rfind(copied, 0), 0u) << copied << " / " << expected;

    // Paste another program's text over the selection, then commit.
    {
        testing::CForeignOwner other(xvfb().name, "-3", true);
        typeKey(XK_a, XK_Control_L);
        typeKey(XK_v, XK_Control_L);
        typeKey(XK_Return);
        for (int i = 0; i < 2; ++i) serveHost();
    }
    ASSERT_EQ(wrapper->getParamStringByValue(kOutGain, wrapper->getParamNormalized(kOutGain), shown), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(shown)).rfind(u"-3", 0), 0u);

    // Copied again, then the editor closes: nobody owns the clipboard.
    openEditBox(readout);
    typeKey(XK_c, XK_Control_L);
    EXPECT_EQ(XGetSelectionOwner(display, selection), Window(x11->clipboard()->ownerWindow()));
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(XGetSelectionOwner(display, selection), Window(0));
    view->release();
    wrapper->setComponentHandler(nullptr);
    expectNothingLeft();
}

// Ctrl+Z and Ctrl+Y in the output gain's edit box, typed through the X server: "-6", Backspace and "3" show
// "-3"; Ctrl+Z takes the box back to "-6" and Ctrl+Y forward again, and Return commits what the box shows to
// the host. Over the idle editor Ctrl+Z is the host's and changes nothing.
TEST_F(CEditorXTest, CtrlZInAnEditBoxUndoesTheLastChangeBeforeItIsCommitted) {
    if (!hasXTest()) GTEST_SKIP() << "no XTest";
    constexpr ParamID kOutGain = 3;
    testing::CRecordingHandler handler{false};
    ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    XSelectInput(display, parent, KeyPressMask);
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, 0);
    CAudioWrapperVST3Editor* view = newView();
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_TRUE(painted(view));
    CTextView* readout = outGainReadout(view);
    ASSERT_NE(readout, nullptr);
    const auto shownGain = [&] {
        String128 shown{};
        EXPECT_EQ(wrapper->getParamStringByValue(kOutGain, wrapper->getParamNormalized(kOutGain), shown), kResultOk);
        return std::u16string(reinterpret_cast<const char16_t*>(shown));
    };

    const double start = wrapper->getParamNormalized(kOutGain);
    typeKey(XK_z, XK_Control_L);
    serve(2);
    int hostZ = 0;
    XEvent event;
    while (XCheckWindowEvent(display, parent, KeyPressMask, &event))
        hostZ += event.xkey.keycode == XKeysymToKeycode(display, XK_z) ? 1 : 0;
    EXPECT_EQ(hostZ, 1);
    EXPECT_TRUE(handler.calls.empty()) << ::testing::PrintToString(handler.calls);
    EXPECT_EQ(wrapper->getParamNormalized(kOutGain), start);

    struct Case {
        std::vector<std::pair<KeySym, KeySym>> commands;  // after "-6", Backspace, "3"
        const char16_t* committed;
    };
    const KeySym ctrl = XK_Control_L;
    // Each case commits a value other than the one before it, so an ignored commit shows.
    const Case cases[] = {
        {{}, u"-3"},
        {{{XK_z, ctrl}}, u"-6"},
        {{{XK_z, ctrl}, {XK_y, ctrl}}, u"-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.commands.size()) + " commands");
        openEditBox(readout);
        for (KeySym sym : {XK_minus, XK_6, XK_BackSpace, XK_3}) typeKey(sym);
        for (const auto& [sym, modifier] : c.commands) typeKey(sym, modifier);
        handler.calls.clear();
        handler.values.clear();
        typeKey(XK_Return);
        serve(2);
        EXPECT_EQ(shownGain().rfind(c.committed, 0), 0u);
        ASSERT_FALSE(handler.values.empty()) << ::testing::PrintToString(handler.calls);
        EXPECT_DOUBLE_EQ(handler.values.back(), wrapper->getParamNormalized(kOutGain));
    }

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

// Links in the folder of the built-in chooser: a link to a bank is listed and answered as a bank, a link to
// a folder is a folder that opens; links that lead nowhere (broken, a loop of two, one to itself) are not
// listed.
TEST_F(CEditorChooserTest, BuiltInChooserListsLinksAsWhatTheyLeadTo) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bus", 1);
    attachWithListener();
    const struct {
        const char* name;
        const char* target;
    } links[] = {{"linkvalid.cbf", "a.cbf"}, {"linkdir", "sub"},          {"broken.cbf", "gone.cbf"},
                 {"loopa.cbf", "loopb.cbf"}, {"loopb.cbf", "loopa.cbf"}, {"self.cbf", "self.cbf"}};
    for (const auto& l : links) ASSERT_EQ(symlink(l.target, (folder + "/" + l.name).c_str()), 0) << l.name;
    std::ofstream(folder + "/sub/inner.cbf") << "x";
    auto pick = [](CWinFileChooser* window, const char* name) {
        const auto& items = window->list->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].name == name) window->listView->wrapper->setSelectedParagraph(int32_t(i));
    };

    ASSERT_EQ(openDialog(0), nullptr);
    ASSERT_TRUE(runUntil([&] { return chooser() != nullptr; }));
    CWinFileChooser* window = chooser();
    EXPECT_EQ(rows(window), ".. linkdir sub a.cbf linkvalid.cbf");
    pick(window, "linkvalid.cbf");
    ASSERT_EQ(window->runEvent(CString("file-chooser-select")), nullptr);
    ASSERT_EQ(window->runEvent(CString("file-chooser-ok")), nullptr);
    ASSERT_TRUE(runUntil([&] { return chooser() == nullptr && CFileDialog::instance().pendingCount() == 0; }));
    frame.runFor(20);
    EXPECT_EQ(results, std::vector<std::string>{"filename=linkvalid.cbf path=" + folder + "/"});

    // The linked folder opens under the link's name, and its bank is answered there.
    results.clear();
    ASSERT_EQ(openDialog(0), nullptr);
    ASSERT_TRUE(runUntil([&] { return chooser() != nullptr; }));
    window = chooser();
    pick(window, "linkdir");
    ASSERT_EQ(window->runEvent(CString("file-chooser-enter")), nullptr);
    EXPECT_EQ(window->list->folder(), folder + "/linkdir");
    EXPECT_EQ(rows(window), ".. inner.cbf");
    pick(window, "inner.cbf");
    ASSERT_EQ(window->runEvent(CString("file-chooser-select")), nullptr);
    ASSERT_EQ(window->runEvent(CString("file-chooser-ok")), nullptr);
    ASSERT_TRUE(runUntil([&] { return chooser() == nullptr && CFileDialog::instance().pendingCount() == 0; }));
    frame.runFor(20);
    EXPECT_EQ(results, std::vector<std::string>{"filename=inner.cbf path=" + folder + "/linkdir/"});
}

// Saving over an existing file in the built-in chooser asks first: Cancel returns to the list and leaves the
// file as it was, Replace answers with it. A name that exists only once the default extension is added
// counts, as that is the file the dialog writes.
TEST_F(CEditorChooserTest, BuiltInChooserAsksBeforeReplacingAFile) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bus", 1);
    attachWithListener();
    auto confirmation = [this](CWinFileChooser* window) -> CView* {
        for (int32_t i = 1; i < 40; ++i) {
            const std::string name = testing::str(window->getFullName()) + ".popup-" + std::to_string(i);
            if (auto* found = dynamic_cast<CView*>(view->getUIRoot()->findObject(CString(name.c_str())))) return found;
        }
        return nullptr;
    };
    auto bytes = [this] {
        std::ifstream in(folder + "/a.cbf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* typed : {"a", "a.cbf"}) {
        results.clear();
        ASSERT_EQ(openDialog(1, typed), nullptr);
        ASSERT_TRUE(runUntil([&] { return chooser() != nullptr; })) << typed;
        CWinFileChooser* window = chooser();
        ASSERT_EQ(window->runEvent(CString("file-chooser-ok")), nullptr);
        ASSERT_TRUE(runUntil([&] { return confirmation(window) != nullptr; })) << typed;
        CView* ask = confirmation(window);
        EXPECT_EQ(testing::str(ask->getAttrString("title")), "Replace File?");
        EXPECT_EQ(testing::str(ask->getAttrString("title-message")),
                  "A file named \"a.cbf\" already exists. Do you want to replace it?");
        // Its confirm button runs the chooser's own event.
        EXPECT_EQ(testing::str(ask->getAttrString("confirm-event")), "file-chooser-replace");
        EXPECT_EQ(ask->getAttrString("owner-window").compare(window->getFullName()), 0);

        ASSERT_EQ(ask->runEvent(CString("close-window")), nullptr);
        ASSERT_TRUE(runUntil([&] { return confirmation(window) == nullptr; })) << typed;
        frame.runFor(20);
        EXPECT_EQ(chooser(), window) << "Cancel returns to the list";
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(bytes(), "x");

        ASSERT_EQ(window->runEvent(CString("file-chooser-ok")), nullptr);
        ASSERT_TRUE(runUntil([&] { return confirmation(window) != nullptr; })) << typed;
        ASSERT_EQ(window->runEvent(CString("file-chooser-replace")), nullptr);
        ASSERT_TRUE(runUntil([&] { return chooser() == nullptr && CFileDialog::instance().pendingCount() == 0; }));
        frame.runFor(20);
        EXPECT_EQ(results, std::vector<std::string>{"filename=a.cbf path=" + folder + "/"}) << typed;
    }
    // A new name is saved without a question.
    results.clear();
    ASSERT_EQ(openDialog(1, "new"), nullptr);
    ASSERT_TRUE(runUntil([&] { return chooser() != nullptr; }));
    ASSERT_EQ(chooser()->runEvent(CString("file-chooser-ok")), nullptr);
    ASSERT_TRUE(runUntil([&] { return chooser() == nullptr; }));
    frame.runFor(20);
    EXPECT_EQ(results, std::vector<std::string>{"filename=new.cbf path=" + folder + "/"});
}

// An editor whose host window the user has pushed against an edge of the screen, or partly past it: the
// preset manager opened from its top bar and the error message it brings up (a bank that cannot be saved, a
// file standing where the settings folder was) open whole inside the screen's work area, the desktop's when
// it declares one, and draw there. Each stays centred on the window that opened it, moved no further than
// needed to lie inside.
class CEditorEdgeTest : public CEditorXTest {
protected:
    static constexpr const char* kDesktopProperties[2] = {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"};
    void SetUp() override {
        CEditorXTest::SetUp();
        if (display == nullptr) return;
        // The server is the whole program's, and a window manager on it declares these itself: they are
        // put back as they were.
        for (size_t i = 0; i < 2; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, kDesktopProperties[i], 0),
                                   0, 4096, 0, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
                data != nullptr && format == 32)
                savedDesktop[i].assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
            if (data != nullptr) XFree(data);
        }
    }
    void TearDown() override {
        if (display != nullptr) {
            for (size_t i = 0; i < 2; ++i) {
                const Atom atom = XInternAtom(display, kDesktopProperties[i], 0);
                if (savedDesktop[i].empty())
                    XDeleteProperty(display, DefaultRootWindow(display), atom);
                else
                    XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(savedDesktop[i].data()),
                                    int(savedDesktop[i].size()));
            }
            XSync(display, 0);
        }
        CEditorXTest::TearDown();
    }
    std::vector<long> savedDesktop[2];
    struct CGeometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // A window's place on the screen and its size as the X server has them.
    CGeometry geometryOf(CView* window) {
        CGeometry g;
        CWindowRenderer* renderer = window != nullptr ? window->getWindowRenderer() : nullptr;
        if (renderer == nullptr || renderer->contentView == nullptr) return g;
        const Window xid = Window(renderer->contentView->nativeHandle());
        XSync(display, 0);
        Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, xid, &root, &x, &y, &width, &height, &border, &depth)) return g;
        XTranslateCoordinates(display, xid, root, 0, 0, &g.x, &g.y, &child);
        g.width = int(width);
        g.height = int(height);
        return g;
    }
    // The left and top edges a window manager's frame adds around a window (zero without a manager).
    CGeometry frameExtents(Window window) {
        CGeometry g;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", 0), 0, 4, 0, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success && data != nullptr && count == 4) {
            g.x = int(reinterpret_cast<const long*>(data)[0]);
            g.y = int(reinterpret_cast<const long*>(data)[2]);
        }
        if (data != nullptr) XFree(data);
        return g;
    }
    // Where a window of `own`'s size centred on `opener` lies once moved inside the work area `w`.
    static CGeometry centredInside(const CGeometry& opener, const CGeometry& own, const CGeometry& w) {
        CGeometry g = own;
        g.x = std::max(w.x, std::min(opener.x + (opener.width - own.width) / 2, w.x + w.width - own.width));
        g.y = std::max(w.y, std::min(opener.y + (opener.height - own.height) / 2, w.y + w.height - own.height));
        return g;
    }
    // The colours the screen shows in a rectangle (of the screen).
    std::set<unsigned long> colours(int x, int y, int width, int height) {
        std::set<unsigned long> out;
        if (width < 1 || height < 1) return out;
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) out.insert(XGetPixel(image, i, j));
        XDestroyImage(image);
        return out;
    }
};

TEST_F(CEditorEdgeTest, WindowsOpenedNearTheScreensEdgesOpenWholeInsideIt) {
    if (!hasXTest()) GTEST_SKIP() << "no XTest";
    struct Case {
        const char* name;
        int hostX, hostY;
        // The current virtual desktop, as the desktop declares it with a work area for each of two: the whole
        // screen on the first, room for panels along the screen's left and top on the second. -1: the desktop
        // declares neither.
        long desktop;
    };
    const Case cases[] = {
        {"room around", 100, 20, -1},
        {"partly past the left edge", -150, 20, -1},
        {"partly past the left edge, beside a panel", -100, 40, 1},
        {"partly past the left edge, on a desktop without a work area of its own", -150, 20, 5},
        {"partly past the right edge", 450, 100, -1},
        {"partly past the bottom edge", 200, 380, -1},
    };
    const std::string folder = testing::str(getAppDataLocal()->getFolder());
    const std::string place = folder.substr(0, folder.size() - 1), moved = place + "-moved";
    const Window root = DefaultRootWindow(display);
    const Atom workAreaAtom = XInternAtom(display, "_NET_WORKAREA", 0);
    const Atom desktopAtom = XInternAtom(display, "_NET_CURRENT_DESKTOP", 0);
    XWindowAttributes screen{};
    XGetWindowAttributes(display, root, &screen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CGeometry whole{0, 0, screen.width, screen.height}, panels{48, 24, screen.width - 48, screen.height - 24};
        const CGeometry work = c.desktop == 1 ? panels : whole;
        if (c.desktop >= 0) {
            const long areas[8] = {whole.x,  whole.y,  whole.width,  whole.height,
                                   panels.x, panels.y, panels.width, panels.height};
            XChangeProperty(display, root, workAreaAtom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(areas), 8);
            XChangeProperty(display, root, desktopAtom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&c.desktop), 1);
        } else {
            XDeleteProperty(display, root, workAreaAtom);
            XDeleteProperty(display, root, desktopAtom);
        }
        // At this UI scale both windows fit the test's screen.
        setScale("0.8");
        XMoveWindow(display, parent, c.hostX, c.hostY);
        serve(2);
        CAudioWrapperVST3Editor* view = newView();
        ASSERT_EQ(attach(view), kResultOk);
        ASSERT_TRUE(painted(view));
        serve(3);
        // Under a window manager the host's frame goes where the host was moved, its content inside the frame.
        const CGeometry editor = geometryOf(viewAt(view, "ui.main-window")), frame = frameExtents(parent);
        ASSERT_EQ(editor.x, c.hostX + frame.x);
        ASSERT_EQ(editor.y, c.hostY + frame.y);
        clickView(viewAt(view, "ui.main-window.top-bar.preset-manager"));
        CView* manager = windowOf(view->getUIRoot(), "ui:win-preset-manager");
        const CGeometry m = geometryOf(manager);
        ASSERT_EQ(std::rename(place.c_str(), moved.c_str()), 0);
        std::ofstream(place) << "in the way";
        if (manager != nullptr) clickView(below(manager, "c.banks.buttons.add"));
        CView* error = windowOf(view->getUIRoot(), "ui:win-error-message");
        EXPECT_EQ(std::remove(place.c_str()), 0);
        ASSERT_EQ(std::rename(moved.c_str(), place.c_str()), 0);
        writeScreen((std::string("edge-") + std::to_string(&c - cases)).c_str());
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(error, nullptr);
        const CGeometry e = geometryOf(error);
        const struct {
            const char* window;
            CGeometry shown, opener;
        } windows[] = {{"preset manager", m, editor}, {"error message", e, m}};
        for (const auto& w : windows) {
            SCOPED_TRACE(w.window);
            ASSERT_GT(w.shown.width, 100);
            ASSERT_GT(w.shown.height, 50);
            EXPECT_GE(w.shown.x, work.x);
            EXPECT_GE(w.shown.y, work.y);
            EXPECT_LE(w.shown.x + w.shown.width, work.x + work.width);
            EXPECT_LE(w.shown.y + w.shown.height, work.y + work.height);
            const CGeometry want = centredInside(w.opener, w.shown, work);
            EXPECT_NEAR(w.shown.x, want.x, 1);
            EXPECT_NEAR(w.shown.y, want.y, 1);
        }
        // And they stay there: neither the window manager nor the editor moves them again.
        serve(5);
        EXPECT_EQ(geometryOf(manager).x, m.x);
        EXPECT_EQ(geometryOf(manager).y, m.y);
        EXPECT_EQ(geometryOf(error).x, e.x);
        EXPECT_EQ(geometryOf(error).y, e.y);
        // The message is on the screen: its text in pixels of more than one colour.
        CView* message = below(error, "c.frame.message");
        ASSERT_NE(message, nullptr);
        const CRect r = message->area->totalRect;
        EXPECT_GT(colours(e.x + int(r.x), e.y + int(r.y), int(r.width), int(r.height)).size(), 1u);
        EXPECT_EQ(view->removed(), kResultOk);
        view->release();
    }
}

}  // namespace
}  // namespace qel
