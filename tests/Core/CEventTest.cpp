// Named events: running a handler by name, subscriptions by sender name, delivery order, the queue of
// direct calls (cancellation, nesting, errors), sender records and the hub registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

[[nodiscard]] CErrorTrace* failWith(const char* message) {
    return addErrorContext(nullptr, CString("Test.cpp"), 1, gEmptyString, CString(message));
}

// --- runEvent ---

TEST(CEventRun, HandlersRunWithOrWithoutParametersAsTheyWereRegistered) {
    CHubTree tree;
    CTestListener* a = addListener(tree.root, "a");
    struct Case {
        const char* event;
        bool passParams;
        const char* expected;
        int32_t paramsSeen;  // parameters the handler found; -1: it got none
    };
    const Case cases[] = {
        {"on-note", true, "a:on-note", 1},   // the caller's parameters
        {"on-note", false, "a:on-note", 0},  // an empty parameter object
        {"on-ping", true, "a:on-ping", -1},  // the parameters are not passed
        {"on-ping", false, "a:on-ping", -1},
    };
    for (const Case& c : cases) {
        int32_t seen = -2;
        a->action = [&seen](CTestListener*, CEventParams* params) -> CErrorTrace* {
            seen = params != nullptr ? params->count() : -1;
            return nullptr;
        };
        CErrorTrace* error = nullptr;
        if (c.passParams) {
            CEventParams params;
            params.getOrAdd("x")->value.setInt(3);
            error = a->runEvent(CString(c.event), params);
        } else {
            error = a->runEvent(CString(c.event));
        }
        EXPECT_EQ(takeMessage(error), "") << c.event;
        EXPECT_EQ(journal().take(), Entries{c.expected}) << c.event << " " << c.passParams;
        EXPECT_EQ(seen, c.paramsSeen) << c.event << " " << c.passParams;
    }
}

TEST(CEventRun, AnUnregisteredNameIsAnErrorNamingTheEvent) {
    CHubTree tree;
    CTestListener* a = addListener(add(tree.root, "panel"), "a");
    CEventParams params;
    for (CErrorTrace* error :
         {a->runEvent(CString("on-nothing")), a->runEvent(CString("on-nothing"), params)}) {
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(str(error->lines[0]), "Unknown event 'on-nothing'.");
        EXPECT_NE(str(error->lines[1]).find("Core/CObjectEvents.cpp( "), std::string::npos);
        EXPECT_NE(str(error->lines[1]).find(" // panel.a"), std::string::npos);
        freeErrorTrace(error);
    }
    EXPECT_TRUE(journal().take().empty());
}

// --- Subscriptions ---

TEST(CEventListen, RaisingAnEventNobodyListensToCreatesNoSenderRecord) {
    CHubTree tree;
    CObject* bridge = add(tree.root, "main", "test:bridge");
    CObject* sender = add(bridge, "knob");
    EXPECT_EQ(sender->fireEvent(CString("changed"), false), nullptr);
    CEventParams params;
    EXPECT_EQ(sender->fireEventArgs(CString("changed"), params, false), nullptr);
    EXPECT_EQ(tree.hub->senderCount(), 0);
    EXPECT_EQ(params.count(), 0);  // nothing was filled in
}

TEST(CEventListen, ASubscriptionMadeBeforeTheSenderExistsIsDelivered) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CTestListener* listener = addListener(main, "listener");
    listener->listenObject(CString("main.knob"), CString("changed"), CString("on-note"));
    CObject* knob = add(main, "knob");

    CEventParams params;
    params.getOrAdd("value")->value.setInt(5);
    EXPECT_EQ(knob->fireEventArgs(CString("changed"), params, false), nullptr);
    EXPECT_EQ(journal().take(), Entries{"main.listener:on-note"});
    EXPECT_EQ(str(listener->lastParams.getString("sender")), "main.knob");
    EXPECT_EQ(str(listener->lastParams.getString("event-name")), "changed");
    EXPECT_EQ(listener->lastParams.getInt("value"), 5);
    EXPECT_EQ(listener->lastThread, std::this_thread::get_id());

    // Another event of the same sender, or the same event of another sender, reaches nobody.
    EXPECT_EQ(knob->fireEvent(CString("other"), false), nullptr);
    EXPECT_EQ(add(main, "knob")->fireEvent(CString("changed"), false), nullptr);  // main.knob#1
    EXPECT_TRUE(journal().take().empty());
}

TEST(CEventListen, ASecondSubscriptionToTheSameEventKeepsTheFirstHandler) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CTestListener* listener = addListener(main, "listener");
    CObject* knob = add(main, "knob");
    listener->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    listener->listenObject(CString("main.knob"), CString("changed"), CString("on-note"));
    EXPECT_EQ(knob->fireEvent(CString("changed"), false), nullptr);
    EXPECT_EQ(journal().take(), Entries{"main.listener:on-ping"});
}

TEST(CEventListen, AnUnknownHandlerNameIsLoggedAndSubscribesNothing) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CTestListener* listener = addListener(main, "listener");
    CObject* knob = add(main, "knob");
    CCollectingConsole console;
    listener->listenObject(CString("main.knob"), CString("changed"), CString("on-missing"));
    tree.root->listenObject(CString("main.knob"), CString("changed"), CString("on-missing"));
    EXPECT_EQ(console.lines, (Entries{"Event handler 'on-missing' not found in listenObject(). // main.listener",
                                      "Event handler 'on-missing' not found in listenObject()."}));
    EXPECT_TRUE(listener->listenRegs.isEmpty());
    EXPECT_EQ(tree.hub->senderCount(), 0);
    EXPECT_EQ(knob->fireEvent(CString("changed"), false), nullptr);
    EXPECT_TRUE(journal().take().empty());
}

TEST(CEventListen, ListenersHearAnEventInTheOrderOfTheirAddresses) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* knob = add(main, "knob");
    std::vector<CTestListener*> listeners;
    for (int i = 0; i < 6; ++i)
        listeners.push_back(addListener(main, std::string("l").append(std::to_string(i)).c_str()));
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)  // subscribed last to first
        (*it)->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));

    std::sort(listeners.begin(), listeners.end());
    Entries expected;
    for (CTestListener* listener : listeners) expected.push_back(testing::fullName(listener) + ":on-ping");
    EXPECT_EQ(knob->fireEvent(CString("changed"), false), nullptr);
    EXPECT_EQ(journal().take(), expected);
}

TEST(CEventListen, AListenerUnderNoBridgeNeverHearsRaisedEvents) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* knob = add(main, "knob");
    CTestListener* outside = addListener(add(tree.root, "loose"), "listener");
    CTestListener* inside = addListener(main, "listener");
    for (CTestListener* l : {outside, inside})
        l->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    for (bool forceAsync : {false, true}) EXPECT_EQ(knob->fireEvent(CString("changed"), forceAsync), nullptr);
    drainHere();
    EXPECT_EQ(journal().take(), (Entries{"main.listener:on-ping", "main.listener:on-ping"}));
}

TEST(CEventListen, ATreeWithoutAHubDeliversNothingAndRecordsOnlyInTheListener) {
    testing::CTestRoot tree;
    testing::registerTestEventClasses();
    CObject* main = add(tree.root, "main", "test:bridge");
    CTestListener* listener = addListener(main, "listener");
    CObject* knob = add(main, "knob");
    listener->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    EXPECT_NE(listener->listenRegs.find(CString("main.knob")), nullptr);
    EXPECT_EQ(knob->fireEvent(CString("changed"), true), nullptr);
    EXPECT_EQ(drainHere(), 0);
    EXPECT_TRUE(journal().take().empty());
    listener->unlistenObject(CString("main.knob"), CString("changed"));
    EXPECT_TRUE(listener->listenRegs.isEmpty());
}

TEST(CEventListen, ForcedAsynchronousDeliveryArrivesThroughTheBridgeLater) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* knob = add(main, "knob");
    CTestListener* listener = addListener(main, "listener");
    listener->listenObject(CString("main.knob"), CString("changed"), CString("on-note"));
    CEventParams params;
    params.getOrAdd("value")->value.setInt(9);
    EXPECT_EQ(knob->fireEventArgs(CString("changed"), params, true), nullptr);
    EXPECT_TRUE(journal().take().empty());
    params.getOrAdd("value")->value.setInt(10);  // the bridge took its own copy
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Entries{"main.listener:on-note"});
    EXPECT_EQ(listener->lastParams.getInt("value"), 9);
    EXPECT_EQ(str(listener->lastParams.getString("listener")), "main.listener");
    EXPECT_EQ(listener->lastParams.getInt("listener-id"), listener->hubObjectId);
    EXPECT_EQ(str(listener->lastParams.getString("listener-proc")), "on-note");
}

// --- The queue of direct calls ---

// Two listeners of "changed" from main.knob, under a bridge. `first` is the one a delivery calls first
// (listeners are called in the order of their addresses).
class CEventQueue : public ::testing::Test {
protected:
    CEventQueue() {
        for (CTestListener* l : {a, b})
            l->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    }

    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* knob = add(main, "knob");
    CTestListener* a = addListener(main, "a");
    CTestListener* b = addListener(main, "b");
    CTestListener* first = std::min(a, b);
    CTestListener* second = std::max(a, b);
    const std::string firstName = testing::fullName(first);
    const std::string secondName = testing::fullName(second);
};

TEST_F(CEventQueue, AHandlerThatUnsubscribesALaterListenerPreventsItsQueuedCall) {
    first->action = [this](CTestListener*, CEventParams*) -> CErrorTrace* {
        second->unlistenObject(CString("main.knob"), CString("changed"));
        return nullptr;
    };
    EXPECT_EQ(knob->fireEvent(CString("changed"), false), nullptr);
    EXPECT_EQ(journal().take(), Entries{firstName + ":on-ping"});
    EXPECT_EQ(tree.hub->queuedCallCount(CString("main.knob")), 0);

    // Destroying the later listener from the first handler cancels its call the same way.
    second->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    first->action = [this](CTestListener*, CEventParams*) -> CErrorTrace* {
        second->destroy();
        return nullptr;
    };
    EXPECT_EQ(knob->fireEvent(CString("changed"), false), nullptr);
    EXPECT_EQ(journal().take(), (Entries{firstName + ":on-ping", "~" + secondName}));
}

TEST_F(CEventQueue, ANestedRaiseRunsTheOuterDeliverysCallsFirst) {
    int depth = 0;
    first->action = [this, &depth](CTestListener*, CEventParams*) -> CErrorTrace* {
        if (depth++ > 0) return nullptr;
        return knob->fireEvent(CString("changed"), false);
    };
    EXPECT_EQ(knob->fireEvent(CString("changed"), false), nullptr);
    // Outer first listener; inside its raise, the outer call still queued, then the nested ones.
    EXPECT_EQ(journal().take(), (Entries{firstName + ":on-ping", secondName + ":on-ping", firstName + ":on-ping",
                                         secondName + ":on-ping"}));
    EXPECT_EQ(tree.hub->queuedCallCount(CString("main.knob")), 0);
}

TEST_F(CEventQueue, AHandlerErrorStopsTheRunAndTheRestRunsAtTheNextDelivery) {
    first->action = [](CTestListener*, CEventParams*) { return failWith("Broken."); };

    CErrorTrace* error = knob->fireEvent(CString("changed"), false);
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(error->lines.count(), 4);
    EXPECT_EQ(str(error->lines[0]), "Broken.");
    EXPECT_EQ(str(error->lines[1]), "Test.cpp( 1 )");
    EXPECT_NE(str(error->lines[2]).find("CEventTestSupport.h( "), std::string::npos);  // the thunk's line
    EXPECT_NE(str(error->lines[3]).find("Core/CObjectEvents.cpp( "), std::string::npos);
    EXPECT_NE(str(error->lines[3]).find(" // main.knob"), std::string::npos);
    freeErrorTrace(error);
    EXPECT_EQ(journal().take(), Entries{firstName + ":on-ping"});
    EXPECT_EQ(tree.hub->queuedCallCount(CString("main.knob")), 2);

    // Any later delivery of that sender on this thread runs what was left, before its own calls.
    EXPECT_EQ(knob->fireEvent(CString("unheard"), false), nullptr);
    EXPECT_EQ(journal().take(), Entries{secondName + ":on-ping"});
    EXPECT_EQ(tree.hub->queuedCallCount(CString("main.knob")), 0);
}

// --- Sender records and the hub ---

TEST(CEventHub, TheSenderRecordGoesWithItsLastListenerOnceNoDeliveryHoldsIt) {
    CHubTree tree;
    CObject* main = add(tree.root, "main", "test:bridge");
    CObject* knob = add(main, "knob");
    CTestListener* a = addListener(main, "a");
    CTestListener* b = addListener(main, "b");
    a->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    a->listenObject(CString("main.knob"), CString("moved"), CString("on-ping"));
    b->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    b->listenObject(CString("main.other"), CString("changed"), CString("on-ping"));
    EXPECT_EQ(tree.hub->senderCount(), 2);

    a->unlistenObject(CString("main.knob"), CString("changed"));
    a->unlistenObject(CString("main.knob"), CString("never"));  // not subscribed: nothing
    EXPECT_EQ(tree.hub->senderCount(), 2);
    a->unlistenAll();
    EXPECT_EQ(tree.hub->senderCount(), 2);  // b still listens to both
    b->destroy();
    EXPECT_EQ(tree.hub->senderCount(), 0);
    EXPECT_EQ(journal().take(), Entries{"~main.b"});

    // A handler that ends the last subscription: the record outlives the delivery, then goes.
    a->listenObject(CString("main.knob"), CString("changed"), CString("on-ping"));
    a->action = [](CTestListener* self, CEventParams*) -> CErrorTrace* {
        self->unlistenObject(CString("main.knob"), CString("changed"));
        EXPECT_EQ(self->eventHub->senderCount(), 1);
        return nullptr;
    };
    EXPECT_EQ(knob->fireEvent(CString("changed"), false), nullptr);
    EXPECT_EQ(journal().take(), Entries{"main.a:on-ping"});
    EXPECT_EQ(tree.hub->senderCount(), 0);
}

TEST(CEventHub, HubsAreNumberedInTheRegistryAndFoundByNumber) {
    CHubTree one;
    CHubTree two;
    EXPECT_GT(one.hub->id, 0);
    EXPECT_GT(two.hub->id, one.hub->id);
    EXPECT_EQ(one.root->getEventHubId(), one.hub->id);

    CObject* main = add(two.root, "main", "test:bridge");
    CTestListener* listener = addListener(main, "listener");
    listener->listenObject(CString("dialog"), CString("done"), CString("on-note"));
    CEventParams params;
    EXPECT_EQ(CEventHub::dispatchToHub(two.hub->id, CString("dialog"), CString("done"), params), nullptr);
    EXPECT_EQ(CEventHub::dispatchToHub(one.hub->id, CString("dialog"), CString("done"), params), nullptr);
    const int32_t gone = two.hub->id + 1000;
    EXPECT_EQ(CEventHub::dispatchToHub(gone, CString("dialog"), CString("done"), params), nullptr);
    EXPECT_TRUE(journal().take().empty());  // always through the bridge
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Entries{"main.listener:on-note"});

    const int32_t id = two.hub->id;
    two.root->destroy();
    two.root = nullptr;
    EXPECT_EQ(CEventHub::dispatchToHub(id, CString("dialog"), CString("done"), params), nullptr);
    EXPECT_EQ(drainHere(), 0);
}

}  // namespace
}  // namespace qel
