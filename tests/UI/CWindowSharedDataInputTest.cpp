// The shared data's input half: hover chains, the pointer hide balance (never below zero), key focus,
// close queues (modal first, newest first; confirm and deny, at once and later) and the opener's wait
// for a predecessor window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "UI/CWindowCloser.h"
#include "Core/CSchemeData.h"
#include "Platform/COffscreenWindowSystem.h"
#include "UI/CKeyWindowRecord.h"
#include "UI/CUpdateTimer.h"
#include "UI/CWindowOpener.h"
#include "WindowInputTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(CWindowSharedDataInput, HoverMovesToASiblingThroughTheSharedChain) {
    CInputFixture f;
    CWindowSharedData* sd = f.tree.shared;
    ASSERT_EQ(sd->setHoverView(f.tree.view("ui.main.p.c")), nullptr);
    journal().take();
    // c (chain c, p, main) to b (chain b, main): exit c and p, enter b, top-exit main.
    ASSERT_EQ(sd->setHoverView(f.tree.view("ui.main.b")), nullptr);
    EXPECT_EQ(journal().take(), (Lines{"c:mouse-exit", "p:mouse-exit", "b:mouse-enter", "main:mouse-top-exit",
                                       "c:mouse-exit-top", "b:mouse-enter-top"}));
    ASSERT_EQ(sd->setHoverView(f.tree.view("ui.main.a")), nullptr);
    EXPECT_EQ(journal().take(), (Lines{"b:mouse-exit", "a:mouse-enter", "main:mouse-top-exit", "b:mouse-exit-top",
                                       "a:mouse-enter-top"}));
    ASSERT_EQ(sd->setHoverView(nullptr), nullptr);
    EXPECT_EQ(journal().take(), (Lines{"a:mouse-exit", "main:mouse-exit", "a:mouse-exit-top"}));
    EXPECT_EQ(sd->hoverChain.count(), 0);
    ASSERT_EQ(sd->setHoverView(nullptr), nullptr);
    EXPECT_TRUE(journal().take().empty());
}

TEST(CWindowSharedDataInput, HideCountNeverGoesBelowZero) {
    CInputFixture f;
    CWindowSharedData* sd = f.tree.shared;
    platform::COffscreenPointer& pointer = platform::offscreenPointer();
    pointer.calls.clear();
    CCollectingConsole console;
    sd->showCursor(false);
    sd->showCursor(false);
    sd->showCursor(true);
    EXPECT_TRUE(sd->inputState.isPointerHidden);
    sd->showCursor(true);
    EXPECT_FALSE(sd->inputState.isPointerHidden);
    EXPECT_TRUE(console.lines.empty());
    sd->showCursor(true);  // unbalanced: logged, the count stays at 0
    EXPECT_GE(indexOf(console, "ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data"), 0);
    EXPECT_EQ(sd->inputState.hideCount, 0);
    sd->showCursor(false);  // so the next hide still hides
    EXPECT_TRUE(sd->inputState.isPointerHidden);
    sd->showCursorForced();
    EXPECT_EQ(sd->inputState.hideCount, 0);
    EXPECT_EQ(pointer.calls, (Lines{"hide", "show", "hide", "show"}));
}

TEST(CWindowSharedDataInput, KeyFocusRecordsTheWindowOfAnUnfocusableView) {
    CInputFixture f;
    CWindowSharedData* sd = f.tree.shared;
    ASSERT_EQ(sd->setKeyFocus(f.tree.view("ui.main.t"), true), nullptr);
    EXPECT_EQ(journal().take(), Lines{"t:focus is-tab=1"});
    ASSERT_EQ(sd->setKeyFocus(f.tree.view("ui.second.s"), false), nullptr);
    EXPECT_EQ(journal().take(), Lines{"t:blur"});
    EXPECT_TRUE(sd->keyFocusView.isEmpty());
    EXPECT_EQ(str(sd->keyFocusWindow), "ui.second-window.window-renderer");
}

TEST(CWindowSharedDataInput, KeyWindowMovesThePlatformKeyboard) {
    CInputFixture f;
    platform::COffscreenWindowSystem system;
    f.main->contentView = system.embedWindow(1, {0, 0, 300, 200}, f.main->platformClient());
    const struct {
        const char* name;
        bool shown;
        Lines calls;
    } cases[] = {{"shown", true, {"keyboard"}}, {"hidden", false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.main->contentView->setVisible(c.shown);
        ASSERT_EQ(f.tree.shared->setKeyFocus(nullptr, false), nullptr);
        system.calls.clear();
        ASSERT_EQ(f.tree.shared->setKeyFocus(f.tree.view("ui.main.t"), false), nullptr);
        EXPECT_EQ(currentKeyWindow(), f.main);
        EXPECT_EQ(system.calls, c.calls);
    }
    releaseKeyWindow(f.main);
    system.destroyWindow(f.main->contentView);
    f.main->contentView = nullptr;
}

TEST(CWindowSharedDataInput, HostLosingTheKeyboardDeactivatesTheOpenPopup) {
    CInputFixture f;
    f.main->sharedData = f.second->sharedData = f.tree.shared;  // what a full window init would find
    // No pop-up open: nothing to deactivate, nothing fails.
    f.main->platformClient()->onHostDeactivated();
    EXPECT_FALSE(f.second->getAttrBool("popup-deactivated"));
    f.tree.shared->setPopup(f.tree.view("ui.main.a"), f.second);
    f.main->platformClient()->onHostDeactivated();
    EXPECT_TRUE(f.second->getAttrBool("popup-deactivated"));
    f.tree.shared->setPopup(nullptr, nullptr);
    f.main->sharedData = f.second->sharedData = nullptr;
}

TEST(CWindowSharedDataInput, PopupClosesOnceItsOpenerWindowMoves) {
    const struct {
        const char* name;
        platform::CPointRect opener;  // where the opener window is when the watch starts
        double moveX, moveY;          // then it moves by this much
        bool closes;
    } cases[] = {
        {"at the origin, then moved", {0, 0, 300, 200}, 5, 0, true},
        {"elsewhere, then moved down", {100, 50, 300, 200}, 0, 1, true},
        {"never moved", {100, 50, 300, 200}, 0, 0, false},
        {"at the origin, never moved", {0, 0, 300, 200}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInputFixture f;
        platform::COffscreenWindowSystem system;
        f.main->contentView = system.createWindow(platform::EWindowKind::main, c.opener, f.main->platformClient());
        f.second->isPopupWindow = true;
        f.tree.shared->setPopup(f.tree.view("ui.main.a"), f.second);
        auto closes = [&] { return std::count(f.second->requests.begin(), f.second->requests.end(), "close-window"); };
        // The first tick (run when the pop-up is made) takes the opener's place; later ticks compare with it.
        for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(f.second->runEvent(CString("popup-position-timer")), nullptr);
        EXPECT_EQ(closes(), 0);
        f.main->contentView->setContentFrame({c.opener.x + c.moveX, c.opener.y + c.moveY, 300, 200});
        ASSERT_EQ(f.second->runEvent(CString("popup-position-timer")), nullptr);
        EXPECT_EQ(closes(), c.closes ? 1 : 0);
        f.tree.shared->setPopup(nullptr, nullptr);
        system.destroyWindow(f.main->contentView);
        f.main->contentView = nullptr;
    }
}

// A view answering "pre-close-window" the way the test says: at once, later or with a denial.
struct CloseFixture : CInputFixture {
    CloseFixture() {
        closer = dynamic_cast<CWindowCloser*>(add(tree.shared, "window-closer", "ui:window-closer"));
        add(tree.shared, "window-opener", "ui:window-opener");
        // Child windows of main: an ordinary one, then a modal one, each a root view under main.
        for (const char* name : {"child", "modal"}) {
            CObject* holder = add(tree.ui, (std::string(name) + "-window").c_str());
            CObject* renderer = add(holder, "window-renderer", "test:detached-window-renderer");
            CObject* child = nullptr;
            CErrorTrace* e = tree.view("ui.main")->addChild(child, CString("test:routed-view"), CString(name), false);
            EXPECT_EQ(e, nullptr);
            e = child->setAttrString(CString("is-root-view"), CString("true"), false);
            EXPECT_EQ(e, nullptr);
            if (std::string(name) == "modal") {
                EXPECT_EQ(child->setAttrInt(CString("is-modal-window"), 1, false), nullptr);
            }
            dynamic_cast<CWindowRenderer*>(renderer)->rootView = dynamic_cast<CView*>(child);
            tree.shared->windowRegistry.push_back(renderer->getFullName());
        }
    }
    CWindowCloser* closer = nullptr;
};

TEST(CWindowSharedDataInput, CloseQueuesModalWindowsFirstNewestFirst) {
    CloseFixture f;
    // The base view confirms at once: the whole queue performs inside the call, modal window first, then
    // the others newest first.
    journal().take();
    CErrorTrace* error = f.tree.shared->closeWindow(f.main);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_TRUE(f.closer->queues.empty());
    EXPECT_EQ(journal().take(), (Lines{"modal:pre-close-window", "child:pre-close-window", "main:pre-close-window"}));
    EXPECT_FALSE(f.main->isWindowCreated);
    // Later answers: a queue asked by hand, answered out of order.
    const int32_t id = f.closer->newQueue(f.main->getFullName());
    f.closer->addWindow(id, CString("ui.main.modal"));
    f.closer->addWindow(id, CString("ui.main.child"));
    auto answer = [&](const char* event, const char* window) {
        CEventParams p;
        p.getOrAdd(CString("queue-id"))->value.setInt(id);
        p.getOrAdd(CString("window"))->value.setString(CString(window));
        CErrorTrace* e = f.closer->runEvent(CString(event), p);
        EXPECT_EQ(e, nullptr) << takeText(e);
    };
    answer("confirm-close-window", "ui.main.child");
    EXPECT_NE(f.closer->findQueue(id), nullptr);
    answer("deny-close-window", "ui.main.modal");
    EXPECT_EQ(f.closer->findQueue(id), nullptr);  // a denial erases the queue at once
    answer("confirm-close-window", "ui.main.modal");  // a late answer changes nothing
    EXPECT_TRUE(f.closer->queues.empty());
}

TEST(CWindowSharedDataInput, OpenerWaitsForThePredecessorUpToItsTimeout) {
    CloseFixture f;
    static uint64_t now = 0;
    now = getModuleStartNanos() + 1000000000ull;
    uint64_t (*saved)() = CIntervalTimer::clockNanos;
    CIntervalTimer::clockNanos = [] { return now; };
    auto* opener = dynamic_cast<CWindowOpener*>(f.tree.root->findObject(CString("ui.window-shared-data.window-opener")));
    ASSERT_NE(opener, nullptr);
    ASSERT_EQ(opener->setAttrString(CString("wait-timeout"), CString("5"), true), nullptr);
    ASSERT_EQ(opener->setAttrString(CString("interval-timer-tag"), CString("core:object"), true), nullptr);
    CEventParams params;
    // The predecessor "ui.main.a" exists: the request waits, twice asked but one entry.
    CErrorTrace* error = opener->openWindow(CString("ui.main.b"), CString("test:routed-view"), CString("pop"), params,
                                            CString("ui.main.a"), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    error = opener->openWindow(CString("ui.main.b"), CString("test:routed-view"), CString("pop2"), params,
                               CString("ui.main.a"), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(opener->requests.size(), 1u);
    EXPECT_NE(opener->intervalTimer, nullptr);
    now += 4900000000ull;
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    EXPECT_EQ(opener->requests.size(), 1u);
    now += 200000000ull;  // past 5 s: dropped silently
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    EXPECT_TRUE(opener->requests.empty());
    EXPECT_EQ(opener->intervalTimer, nullptr);
    EXPECT_EQ(f.tree.root->findObject(CString("ui.main.b.pop2")), nullptr);
    // Without a predecessor the window is made at once.
    error = opener->openWindow(CString("ui.main.b"), CString("test:routed-view"), CString("pop3"), params, CString(),
                               false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_NE(f.tree.root->findObject(CString("ui.main.b.pop3")), nullptr);
    CIntervalTimer::clockNanos = saved;
}

}  // namespace
}  // namespace qel::testing
