// Event bridges: posted calls performed later on the owning thread, the name and number check that drops
// calls for objects that are gone, deferred release, the per-thread queue and its pump, and posts from
// other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CEventTestSupport.h"

namespace qel {
namespace {

using testing::add;
using testing::addListener;
using testing::CCollectingConsole;
using testing::CHubTree;
using testing::CTestListener;
using testing::drainHere;
using testing::journal;
using testing::str;
using testing::takeMessage;
using Entries = std::vector<std::string>;

void postPing(CObject* target) {
    CEventParams params;
    target->runEventBridged(CString("tester"), CString("on-ping"), params);
}

TEST(CEventBridge, ACallForAnObjectUnderNoBridgeIsDropped) {
    CHubTree tree;
    CTestListener* loose = addListener(add(tree.root, "loose"), "knob");
    postPing(loose);
    EXPECT_EQ(CPostedCallQueue::ofCurrentThread()->pendingCount(), 0);
    EXPECT_EQ(drainHere(), 0);
    EXPECT_TRUE(journal().take().empty());
}

TEST(CEventBridge, APostOnTheBridgesOwnThreadIsPerformedLater) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CTestListener* knob = addListener(add(main, "panel"), "knob");
    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    EXPECT_EQ(knob->findEventBridge(&thread, &bridge), main);
    EXPECT_EQ(bridge, main->eventBridge);
    EXPECT_EQ(thread, std::this_thread::get_id());

    postPing(knob);
    EXPECT_TRUE(journal().take().empty());
    EXPECT_EQ(CPostedCallQueue::ofCurrentThread()->pendingCount(), 1);
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Entries{"main.panel.knob:on-ping"});
    EXPECT_EQ(drainHere(), 0);
}

TEST(CEventBridge, ACallForADestroyedOrRecreatedObjectDoesNothing) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* panel = add(main, "panel");

    CTestListener* knob = addListener(panel, "knob");
    postPing(knob);
    const int32_t oldNumber = knob->hubObjectId;
    knob->destroy();
    EXPECT_EQ(journal().take(), Entries{"~main.panel.knob"});
    CTestListener* again = addListener(panel, "knob");  // same full name, new object number
    EXPECT_EQ(testing::fullName(again), "main.panel.knob");
    EXPECT_NE(again->hubObjectId, oldNumber);
    EXPECT_EQ(drainHere(), 1);
    EXPECT_TRUE(journal().take().empty());

    again->destroy();
    journal().take();
    CTestListener* third = addListener(panel, "knob");
    postPing(third);
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Entries{"main.panel.knob:on-ping"});

    // A handler that is not registered: the error goes to the log.
    CCollectingConsole console;
    CEventParams params;
    third->runEventBridged(CString("tester"), CString("on-unknown"), params);
    EXPECT_EQ(drainHere(), 1);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "Unknown event 'on-unknown'.");
}

TEST(CEventBridge, RequestReleaseDestroysTheObjectOnlyAfterItsHandlerReturned) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CTestListener* knob = addListener(add(main, "panel"), "knob");
    knob->action = [](CTestListener* self, CEventParams*) -> CErrorTrace* {
        self->requestRelease();
        journal().add("still here: " + testing::fullName(self));
        return nullptr;
    };
    EXPECT_EQ(knob->runEvent(CString("on-ping")), nullptr);
    EXPECT_EQ(journal().take(), (Entries{"main.panel.knob:on-ping", "still here: main.panel.knob"}));
    EXPECT_EQ(tree.root->findObject(CString("main.panel.knob")), knob);
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Entries{"~main.panel.knob"});
    EXPECT_EQ(tree.root->findObject(CString("main.panel.knob")), nullptr);
}

TEST(CEventBridge, AChildOfABridgeOwningRootCanBeReleased) {
    testing::registerTestEventClasses();
    CObject* root = createObject<testing::CTestBridgeOwner>();
    root->setupRoot(new CEventHub());
    CTestListener* knob = addListener(root, "knob");
    knob->requestRelease();  // posted to the root, whose own full name is empty
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Entries{"~knob"});
    EXPECT_EQ(root->childCount, 0);
    root->destroy();
}

TEST(CEventBridge, DestroyingTheOwnerDropsTheCallsStillWaiting) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* other = add(tree.root, "other", "test:bridge");
    CTestListener* knob = addListener(main, "knob");
    CTestListener* keep = addListener(other, "knob");
    postPing(knob);
    postPing(keep);
    postPing(knob);
    EXPECT_EQ(CPostedCallQueue::ofCurrentThread()->pendingCount(), 3);
    main->destroy();
    journal().take();
    EXPECT_EQ(CPostedCallQueue::ofCurrentThread()->pendingCount(), 1);
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Entries{"other.knob:on-ping"});
}

TEST(CEventBridge, CallsPostedWhileDrainingWaitForTheNextDrain) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CTestListener* knob = addListener(main, "knob");
    int rounds = 0;
    knob->action = [&rounds](CTestListener* self, CEventParams*) -> CErrorTrace* {
        if (++rounds < 3) postPing(self);
        return nullptr;
    };
    postPing(knob);
    for (int expected : {1, 1, 1, 0}) EXPECT_EQ(drainHere(), expected);
    EXPECT_EQ(rounds, 3);
}

// --- Other threads ---

TEST(CEventBridgeThreads, AnEventRaisedOnAWorkerIsPerformedByTheOwningThreadsPump) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* knob = add(main, "knob");
    CTestListener* listener = addListener(main, "listener");
    listener->listenObject(CString("main.knob"), CString("changed"), CString("on-note"));
    std::atomic<int> wakes{0};
    CPostedCallQueue* queue = CPostedCallQueue::ofCurrentThread();
    queue->setWakeHandler([](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }, &wakes);

    const CString senderName = knob->getFullName();  // read here: the tree belongs to this thread
    CEventHub* hub = tree.hub;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            CEventParams params;
            params.getOrAdd("value")->value.setInt(i);
            CErrorTrace* error = hub->dispatch(senderName, CString("changed"), params, false);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        EXPECT_EQ(CPostedCallQueue::ofCurrentThread()->drain(), 0);  // the worker's own queue is empty
        EXPECT_EQ(queue->drain(), 0);                                 // and another thread's is not its to run
    });
    worker.join();
    queue->setWakeHandler(nullptr, nullptr);

    EXPECT_EQ(wakes.load(), 3);
    EXPECT_TRUE(journal().take().empty());
    EXPECT_EQ(drainHere(), 3);
    EXPECT_EQ(journal().take(), Entries(3, "main.listener:on-note"));
    EXPECT_EQ(listener->lastThread, std::this_thread::get_id());
    EXPECT_EQ(listener->lastParams.getInt("value"), 2);
    EXPECT_EQ(str(listener->lastParams.getString("sender")), "main.knob");
}

TEST(CEventBridgeThreads, TwoThreadsRaisingOneSenderEachRunOnlyTheirOwnListenersDirectly) {
    CHubTree tree;
    CObject* knob = add(tree.root, "knob");
    const CString senderName = knob->getFullName();
    CEventHub* hub = tree.hub;
    constexpr int kRaises = 200;
    CTestListener* listeners[2] = {};
    int heard[2] = {};
    std::atomic<int> built{0};
    std::atomic<int> raised{0};
    auto work = [&](int me) {
        // Built one after the other: the tree is not locked. Each bridge belongs to its builder.
        while (built.load() != me) std::this_thread::yield();
        CObject* owner = add(tree.root, me == 0 ? "first" : "second", "test:bridge");
        listeners[me] = addListener(owner, "listener");
        listeners[me]->action = [&heard, me](CTestListener* self, CEventParams*) -> CErrorTrace* {
            EXPECT_EQ(self->lastThread, std::this_thread::get_id());
            ++heard[me];
            return nullptr;
        };
        listeners[me]->listenObject(senderName, CString("changed"), CString("on-note"));
        built.fetch_add(1);
        while (built.load() < 2) std::this_thread::yield();

        for (int i = 0; i < kRaises; ++i) {
            CEventParams params;
            CErrorTrace* error = hub->dispatch(senderName, CString("changed"), params, false);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        raised.fetch_add(1);
        while (raised.load() < 2) std::this_thread::yield();
        EXPECT_EQ(drainHere(), kRaises);  // what the other thread raised
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(heard[0], 2 * kRaises);
    EXPECT_EQ(heard[1], 2 * kRaises);
    EXPECT_EQ(hub->queuedCallCount(senderName), 0);
    journal().take();
}

TEST(CEventBridgeThreads, AWorkerThatOwnsABridgePerformsCallsPostedFromHere) {
    CHubTree tree;
    CObject* panel = add(tree.root, "panel");
    std::atomic<int> stage{0};
    CObject* owner = nullptr;
    CTestListener* listener = nullptr;
    std::thread worker([&] {
        owner = add(panel, "worker", "test:bridge");  // the bridge belongs to this thread
        listener = addListener(owner, "listener");
        stage = 1;
        while (stage.load() < 2) std::this_thread::yield();
        EXPECT_EQ(drainHere(), 1);
        stage = 3;
        while (stage.load() < 4) std::this_thread::yield();
    });
    while (stage.load() < 1) std::this_thread::yield();
    postPing(listener);
    EXPECT_EQ(drainHere(), 0);  // not this thread's call
    stage = 2;
    while (stage.load() < 3) std::this_thread::yield();
    EXPECT_EQ(listener->lastThread, worker.get_id());
    EXPECT_EQ(journal().take(), Entries{"panel.worker.listener:on-ping"});
    stage = 4;
    worker.join();

    // The owning thread has ended: posting fails, and the failure is logged by runEventBridged.
    CCollectingConsole console;
    postPing(listener);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "The thread of the event bridge has ended.");
    CEventParams params;
    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    ASSERT_EQ(listener->findEventBridge(&thread, &bridge), owner);
    EXPECT_EQ(takeMessage(bridge->post(params)), "The thread of the event bridge has ended.");
}

}  // namespace
}  // namespace qel
