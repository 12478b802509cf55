#include <gtest/gtest.h>

#include <thread>

#include "Core/ClassTableTestSupport.h"
#include "../Core/CEventTestSupport.h"
#include "Core/CEventHub.h"
#include "UI/CUIBindingClasses.h"
#include "UI/CUIEventBridge.h"

namespace qel {
namespace {

using testing::addListener;
using testing::CHubTree;
using testing::drainHere;
using testing::journal;
using Entries = std::vector<std::string>;

// "ui" is the event bridge; "ui.sender" raises "ping" and "ui.listener" hears it as "on-note".
struct CBridgeFixture {
    CBridgeFixture() {
        static const bool registered = [] {
            CErrorTrace* error = qel::testing::registerClassTableOnce(gUIBindingClassTable);
            EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
            return true;
        }();
        (void)registered;
        ui = testing::add(tree.root, "ui", "ui:ui-event-bridge");
        sender = testing::add(ui, "sender");
        listener = addListener(ui, "listener");
        listener->listenObject(CString("ui.sender"), CString("ping"), CString("on-note"));
        listener->action = [this](testing::CTestListener* self, CEventParams* params) -> CErrorTrace* {
            seen.push_back(params->getInt("n"));
            threads.push_back(self->lastThread);
            return nullptr;
        };
    }
    // Raises "ping" n = first .. first + count - 1 from a worker thread, changing the poster's parameters
    // after each raise.
    void raiseFromWorker(int first, int count) {
        std::thread worker([&] {
            CEventParams params;
            for (int n = first; n < first + count; ++n) {
                params.getOrAdd(CString("n"))->value.setInt(n);
                CErrorTrace* error = sender->fireEventArgs(CString("ping"), params, false);
                EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
                params.getOrAdd(CString("n"))->value.setInt(-1);
            }
        });
        worker.join();
    }
    CHubTree tree;
    CObject* ui = nullptr;
    CObject* sender = nullptr;
    testing::CTestListener* listener = nullptr;
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
};

TEST(CStdEventBridge, WorkerEventsRunOnTheUIThreadInOrderOnCopies) {
    CBridgeFixture f;
    f.raiseFromWorker(1, 5);
    EXPECT_TRUE(f.seen.empty());  // nothing runs before the UI thread drains
    EXPECT_EQ(drainHere(), 5);
    EXPECT_EQ(f.seen, (std::vector<int>{1, 2, 3, 4, 5}));
    for (std::thread::id id : f.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(CStdEventBridge, DestroyedOrRecreatedListenerGetsNothing) {
    CBridgeFixture f;
    f.raiseFromWorker(1, 2);
    f.listener->destroy();
    // The same name again: a new object number, so the queued calls do not find it.
    testing::CTestListener* again = addListener(f.ui, "listener");
    again->action = [&](testing::CTestListener*, CEventParams* params) -> CErrorTrace* {
        f.seen.push_back(params->getInt("n"));
        return nullptr;
    };
    drainHere();
    EXPECT_TRUE(f.seen.empty());
}

TEST(CStdEventBridge, TearingDownDropsQueuedCalls) {
    CBridgeFixture f;
    f.raiseFromWorker(1, 3);
    f.ui->destroy();
    drainHere();
    EXPECT_TRUE(f.seen.empty());
}

TEST(CStdEventBridge, SameThreadEventsRunAtOnce) {
    CBridgeFixture f;
    CEventParams params;
    params.getOrAdd(CString("n"))->value.setInt(7);
    EXPECT_EQ(f.sender->fireEventArgs(CString("ping"), params, false), nullptr);
    EXPECT_EQ(f.seen, std::vector<int>{7});
    EXPECT_EQ(drainHere(), 0);
}

}  // namespace
}  // namespace qel
