#include "Core/CUpdateNotifier.h"
#include "Platform/CRealTimeThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace qel;

namespace {

// Records every update it receives, in order, into a shared log.
struct CRecordingListener : CUpdateListener {
    explicit CRecordingListener(std::vector<const CUpdateListener*>* log = nullptr) : log(log) {}
    // Stops listening before this part dies, so a notify on another thread never calls a half-destroyed
    // listener.
    ~CRecordingListener() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem* item) override
    {
        ++calls;
        lastItem = item;
        if (log)
            log->push_back(this);
        if (onUpdate)
            onUpdate();
    }
    std::vector<const CUpdateListener*>* log;
    int calls = 0;
    const CUpdateItem* lastItem = nullptr;
    std::function<void()> onUpdate;
};

// A notifier whose keys are small integers named by the object's int value.
struct CIntKeyNotifier : CUpdateNotifier {
    int64_t getUpdateKey(const void* object) override { return *static_cast<const int*>(object); }
};

}  // namespace

TEST(CUpdateNotifier, BucketOfAddressMatchesWorkedExamples)
{
    struct Case {
        uint64_t address;
        int bucket;
    };
    for (const Case& c : {Case{4096, 17}, Case{4112, 1}, Case{8192, 9}, Case{65536, 10}})
        EXPECT_EQ(liveNotifierBucket(c.address), c.bucket) << c.address;
    static_assert(liveNotifierBucket(4096) == 17);
}

TEST(CUpdateNotifier, NotifyReachesOnlyTheItemsKey)
{
    CIntKeyNotifier notifier;
    CRecordingListener a, b;
    const int keyA = 1, keyB = 2;
    a.listenTo(&notifier, &keyA);
    b.listenTo(&notifier, &keyB);
    EXPECT_EQ(a.getKey(), 1);
    CUpdateItem item{nullptr, 2};
    notifier.notify(&item);
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.lastItem, &item);
}

TEST(CUpdateNotifier, MessageThreadListenersAreNeverCalledOnARealTimeThread)
{
    for (CUpdateThread affinity : {CUpdateThread::kNotifying, CUpdateThread::kMessage}) {
        CIntKeyNotifier notifier;
        notifier.setListenerThread(affinity);
        CRecordingListener listener;
        const int key = 5;
        listener.listenTo(&notifier, &key);
        CUpdateItem item{nullptr, 5};
        const uint64_t refused = refusedRealTimeNotifications();
        std::thread([&] {
            qel::platform::CRealTimeScope audio;
            notifier.notify(&item);
        }).join();
        notifier.notify(&item);  // an unmarked thread is always served
        const bool message = affinity == CUpdateThread::kMessage;
        EXPECT_EQ(listener.calls, message ? 1 : 2);
        EXPECT_EQ(refusedRealTimeNotifications() - refused, message ? 1u : 0u);
    }
}

TEST(CUpdateNotifier, BaseKeyIsTheObjectsAddress)
{
    CUpdateNotifier notifier;
    int object = 0;
    EXPECT_EQ(notifier.getUpdateKey(&object), int64_t(reinterpret_cast<uintptr_t>(&object)));
}

TEST(CUpdateNotifier, NullItemReachesKeyZeroWithNullItem)
{
    CIntKeyNotifier notifier;
    CRecordingListener zero, one;
    const int k0 = 0, k1 = 1;
    zero.listenTo(&notifier, &k0);
    one.listenTo(&notifier, &k1);
    zero.lastItem = reinterpret_cast<const CUpdateItem*>(&notifier);  // anything not null
    notifier.notify(nullptr);
    EXPECT_EQ(zero.calls, 1);
    EXPECT_EQ(zero.lastItem, nullptr);
    EXPECT_EQ(one.calls, 0);
}

TEST(CUpdateNotifier, ListenersOfOneKeyAreCalledInAscendingAddressOrder)
{
    CIntKeyNotifier notifier;
    std::vector<const CUpdateListener*> log;
    std::vector<std::unique_ptr<CRecordingListener>> listeners;
    const int key = 7;
    for (int i = 0; i < 20; ++i) {  // more than the inline snapshot holds
        listeners.push_back(std::make_unique<CRecordingListener>(&log));
        listeners.back()->listenTo(&notifier, &key);
    }
    CUpdateItem item{nullptr, 7};
    notifier.notify(&item);
    ASSERT_EQ(log.size(), 20u);
    EXPECT_TRUE(std::is_sorted(log.begin(), log.end()));
}

TEST(CUpdateNotifier, DyingNotifierDetachesListenersOfEveryKey)
{
    auto notifier = std::make_unique<CIntKeyNotifier>();
    auto a = std::make_unique<CRecordingListener>();
    auto b = std::make_unique<CRecordingListener>();
    const int k1 = 1, k2 = 2;
    a->listenTo(notifier.get(), &k1);
    b->listenTo(notifier.get(), &k2);
    const CUpdateNotifier* address = notifier.get();
    notifier.reset();
    EXPECT_FALSE(isLiveNotifier(address));
    EXPECT_EQ(a->getNotifier(), nullptr);
    EXPECT_EQ(b->getNotifier(), nullptr);
    a.reset();  // touches nothing freed (checked under the sanitizers)
    b.reset();
}

TEST(CUpdateNotifier, DyingListenerLeavesAndItsKeyNodeGoes)
{
    CIntKeyNotifier notifier;
    const int key = 3;
    auto listener = std::make_unique<CRecordingListener>();
    listener->listenTo(&notifier, &key);
    EXPECT_EQ(notifier.keyCount(), 1);
    listener.reset();
    EXPECT_EQ(notifier.keyCount(), 0);
    CUpdateItem item{nullptr, 3};
    notifier.notify(&item);  // nobody to call
}

TEST(CUpdateNotifier, ListenToMovesBetweenKeysAndNullsMakeIdle)
{
    CIntKeyNotifier notifier;
    CRecordingListener listener;
    const int k1 = 1, k2 = 2;
    listener.listenTo(&notifier, &k1);
    listener.listenTo(&notifier, &k1);  // already there: stays once
    EXPECT_EQ(notifier.listenerCount(1), 1);
    listener.listenTo(&notifier, &k2);
    EXPECT_EQ(notifier.listenerCount(1), 0);
    EXPECT_EQ(notifier.listenerCount(2), 1);
    listener.listenTo(nullptr, nullptr);
    EXPECT_EQ(notifier.keyCount(), 0);
    EXPECT_EQ(listener.getNotifier(), nullptr);
    listener.listenTo(nullptr, nullptr);  // idle stays idle
    EXPECT_EQ(listener.getNotifier(), nullptr);
}

TEST(CUpdateNotifier, ListenerRemovedDuringNotifyIsNotCalledAfterwards)
{
    CIntKeyNotifier notifier;
    const int key = 5;
    std::vector<std::unique_ptr<CRecordingListener>> listeners;
    for (int i = 0; i < 4; ++i) {
        listeners.push_back(std::make_unique<CRecordingListener>());
        listeners.back()->listenTo(&notifier, &key);
    }
    std::vector<CRecordingListener*> byAddress;
    for (auto& l : listeners)
        byAddress.push_back(l.get());
    std::sort(byAddress.begin(), byAddress.end());
    // The first listener called destroys the last one and makes the third stop listening.
    CRecordingListener* last = byAddress[3];
    CRecordingListener* third = byAddress[2];
    byAddress[0]->onUpdate = [&] {
        for (auto& l : listeners)
            if (l.get() == last)
                l.reset();
        third->listenTo(nullptr, nullptr);
    };
    CUpdateItem item{nullptr, 5};
    notifier.notify(&item);
    EXPECT_EQ(byAddress[0]->calls, 1);
    EXPECT_EQ(byAddress[1]->calls, 1);
    EXPECT_EQ(third->calls, 0);
    EXPECT_EQ(notifier.listenerCount(5), 2);
}

TEST(CUpdateNotifier, HandlerMayNotifyAnotherKeyOfTheSameNotifier)
{
    CIntKeyNotifier notifier;
    CRecordingListener outer, inner;
    const int k1 = 1, k2 = 2;
    outer.listenTo(&notifier, &k1);
    inner.listenTo(&notifier, &k2);
    CUpdateItem second{nullptr, 2};
    outer.onUpdate = [&] { notifier.notify(&second); };
    CUpdateItem first{nullptr, 1};
    notifier.notify(&first);
    EXPECT_EQ(inner.calls, 1);
}

TEST(CUpdateNotifier, ListenerOfADeadAddressIsStaleAndNeverCallsIt)
{
    auto notifier = std::make_unique<CIntKeyNotifier>();
    CUpdateNotifier* dead = notifier.get();
    notifier.reset();
    CRecordingListener listener;
    const int key = 1;
    listener.listenTo(dead, &key);  // recorded, not called
    EXPECT_EQ(listener.getNotifier(), dead);
    listener.listenTo(nullptr, nullptr);  // passes over the dead address
    EXPECT_EQ(listener.getNotifier(), nullptr);
}

TEST(CUpdateNotifier, NotifierAndListenersDieConcurrentlyInEitherOrder)
{
    const int key = 1;
    for (int round = 0; round < 300; ++round) {
        auto* notifier = new CIntKeyNotifier;
        std::vector<CRecordingListener*> listeners;
        for (int i = 0; i < 8; ++i) {
            listeners.push_back(new CRecordingListener);
            listeners.back()->listenTo(notifier, &key);
        }
        std::atomic<int> go{0};
        std::thread killer([&] {
            while (go.load() == 0) {
            }
            if (round % 2 == 0)
                delete notifier;
            else
                for (auto* l : listeners)
                    delete l;
        });
        go.store(1);
        if (round % 2 == 0) {
            for (auto* l : listeners)
                delete l;
        } else {
            CUpdateItem item{nullptr, 1};
            notifier->notify(&item);
            delete notifier;
        }
        killer.join();
    }
}

TEST(CUpdateNotifier, ListenerMovesAwayFromANotifierDyingOnAnotherThread)
{
    const int key = 1;
    for (int round = 0; round < 300; ++round) {
        auto* dying = new CIntKeyNotifier;
        CIntKeyNotifier next;
        auto* listener = new CRecordingListener;
        listener->listenTo(dying, &key);
        std::thread killer([&] { delete dying; });
        listener->listenTo(&next, &key);
        killer.join();
        // The old notifier's detach never wipes the new registration.
        EXPECT_EQ(listener->getNotifier(), &next);
        delete listener;
        EXPECT_EQ(next.keyCount(), 0);
    }
}
