// The parameter collector: parameters by name, offering to registries in prefix order, the watch-raising
// rules, folding of pending changes while inactive, delivery of host notifications after the outermost lock
// and the hold, the watch pool, and changes from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Audio/CAudioParamRegistryBase.h"
#include "ParamRuntimeTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

class CFakeRegistry : public CAudioParamRegistryBase {
public:
    CFakeRegistry(const char* prefix, bool enumerated, bool takes, std::vector<std::string>* log)
        : takes(takes), log(log) {
        hierarchy = CString(prefix);
        isEnumerated = enumerated;
    }
    bool bindParam(const CString& fullName, CAudioParam*) override {
        log->push_back(str(hierarchy) + " <- " + str(fullName));
        return takes;
    }
    void start() override { log->push_back(str(hierarchy) + " start"); }
    bool takes;
    std::vector<std::string>* log;
};

class CCollectorTest : public ::testing::Test {
protected:
    CAudioParam* param(const char* name) { return instance.collector->getParam(CString(name)); }
    CAudioParam* boundParam(const char* name, std::vector<double> defaults, int groups = 1) {
        infos.push_back(makeInfo(name, defaults, -1000, 1000));
        CAudioParam* p = param(name);
        CAudioParamChangeContext context;
        p->setInfo(infos.back().get(), nullptr, context);
        for (int g = 1; g < groups; ++g) setGroup(p, g, defaults);
        instance.deliver();
        return p;
    }
    CTestInstance instance;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
};

}  // namespace

TEST_F(CCollectorTest, InitRequiresAnEnvironment) {
    CObject* object = nullptr;
    EXPECT_NE(takeMessage(buildChild(instance.root, "audio:param-collector", "c2", {}, &object)).find("'env'"),
              std::string::npos);
    EXPECT_NE(takeMessage(buildChild(instance.root, "audio:param-collector", "c3", {{"env", "^nothing"}}, &object))
                  .find("non-existent"),
              std::string::npos);
    EXPECT_NE(takeMessage(buildChild(instance.root, "audio:param-collector", "c4", {{"env", "^c3"}}, &object))
                  .find("incompatible"),
              std::string::npos);
    EXPECT_EQ(instance.collector->env, instance.env);
}

TEST_F(CCollectorTest, SameNameGivesTheSameParameter) {
    CAudioParam* a = param("plugin.modMain.gain");
    EXPECT_EQ(a, param("plugin.modMain.gain"));
    EXPECT_NE(a, param("plugin.modMain.mute"));
    EXPECT_EQ(str(a->getName()), "plugin.modMain.gain");
    EXPECT_EQ(a->collector, instance.collector);
}

TEST_F(CCollectorTest, RegistriesAreOfferedParametersLongestPrefixFirst) {
    std::vector<std::string> log;
    CFakeRegistry shortOne("plugin.modMain.", false, false, &log);
    CFakeRegistry longOne("plugin.modMain.io-params.", false, false, &log);
    instance.collector->addRegistry(&shortOne);
    instance.collector->addRegistry(&longOne);
    param("plugin.modMain.a");
    EXPECT_TRUE(log.empty());  // nothing is offered before bindAllParams
    instance.collector->bindAllParams();
    EXPECT_EQ(log, (std::vector<std::string>{"plugin.modMain.io-params. <- plugin.modMain.a",
                                             "plugin.modMain. <- plugin.modMain.a", "plugin.modMain.io-params. start",
                                             "plugin.modMain. start"}));
    log.clear();
    param("plugin.modMain.b");  // offered at once from now on
    param("plugin.modMain.b");  // but only once
    EXPECT_EQ(log.size(), 2u);
    instance.collector->removeRegistry(&shortOne);
    instance.collector->removeRegistry(&longOne);
}

TEST_F(CCollectorTest, AnEnumeratedRegistryThatTakesAParameterStopsTheOffer) {
    std::vector<std::string> log;
    CFakeRegistry plain("plugin.", false, false, &log);
    CFakeRegistry declining("plugin.x.", true, false, &log);
    CFakeRegistry taking("plugin.", true, true, &log);
    for (auto* r : {&plain, &declining, &taking}) instance.collector->addRegistry(r);
    instance.collector->bindAllParams();
    param("plugin.x.p");
    EXPECT_EQ(log, (std::vector<std::string>{"plugin.x. start", "plugin. start", "plugin. start",
                                             "plugin.x. <- plugin.x.p", "plugin. <- plugin.x.p"}));
    taking.takes = false;
    log.clear();
    param("plugin.x.q");
    // Both enumerated registries decline, so every non-enumerated one is offered it.
    EXPECT_EQ(log, (std::vector<std::string>{"plugin.x. <- plugin.x.q", "plugin. <- plugin.x.q",
                                             "plugin. <- plugin.x.q"}));
    for (auto* r : {&plain, &declining, &taking}) instance.collector->removeRegistry(r);
}

TEST_F(CCollectorTest, WatchRaisingRules) {
    CAudioParam* p = boundParam("w.p", {0, 0, 0, 0, 0, 0}, 4);
    struct CRow {
        int32_t group, element;
    };
    const CRow watches[] = {{2, 3}, {-1, -1}, {2, 4}, {2, 5}, {1, 3}, {0, 0}, {1, -1}, {3, 2}};
    constexpr int kWatches = int(std::size(watches));
    bool changed[kWatches] = {};
    uint32_t masks[kWatches] = {};
    std::vector<CAudioParamWatch*> made;
    const CAudioParamStorage* audio = nullptr;
    for (int i = 0; i < kWatches; ++i)
        made.push_back(p->addWatch(&audio, &changed[i], &masks[i], watches[i].group, watches[i].element));
    EXPECT_EQ(audio, &p->audioValues);

    struct CCase {
        const char* what;
        int32_t group, first, count;
        bool replacing, singleGroup, singleElement;
        std::vector<int> raised;
        uint32_t mask;
    } cases[] = {
        {"group 2, elements 3..4", 2, 3, 2, false, false, false, {0, 1, 2}, 4u},
        {"the same, replacing", 2, 3, 2, true, false, false, {0, 1, 2, 3}, 4u},
        {"single group: group 0 means every group", 0, 3, 1, false, true, false, {0, 1, 4, 6}, 1u},
        {"single element: element 0 means every element", 1, 0, 1, false, false, true, {1, 4, 6}, 2u},
        {"layout change raises everything", kParamLayoutGroup, 0, 1, true, false, false, {0, 1, 2, 3, 4, 5, 6, 7},
         0xFFFFFFFFu},
        {"group 3 element 2", 3, 2, 1, false, false, false, {1, 7}, 8u},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < kWatches; ++i) {
            changed[i] = false;
            masks[i] = 12345;
        }
        std::vector<double> values(size_t(c.count), 0.5);
        CAudioParamChange change = makeParamChange(p->values, c.group, c.first, c.count, c.replacing, nullptr,
                                                   values.data(), nullptr);
        change.isSingleGroup = c.singleGroup;
        change.isSingleElement = c.singleElement;
        instance.collector->deliverChange(p, change);
        std::vector<int> raised;
        for (int i = 0; i < kWatches; ++i) {
            if (!changed[i]) {
                EXPECT_EQ(masks[i], 12345u) << i;  // untouched
                continue;
            }
            raised.push_back(i);
            EXPECT_EQ(masks[i], c.mask) << i;  // stored, not OR-ed in
        }
        EXPECT_EQ(raised, c.raised);
    }
    for (CAudioParamWatch* w : made) p->removeWatch(w);
    EXPECT_EQ(p->firstWatch, nullptr);
}

TEST_F(CCollectorTest, InitialWatchMask) {
    CAudioParam* p = boundParam("m.p", {1}, 3);
    CAudioParam* unbound = param("m.unbound");
    bool changed = false;
    uint32_t mask = 99;
    const CAudioParamStorage* audio = nullptr;
    struct {
        CAudioParam* param;
        int32_t group;
        uint32_t mask;
    } rows[] = {{p, -1, 7u}, {p, 1, 2u}, {p, 5, 0u}, {unbound, -1, 0u}};
    for (const auto& row : rows) {
        CAudioParamWatch* w = row.param->addWatch(&audio, &changed, &mask, row.group, -1);
        EXPECT_EQ(mask, row.mask) << row.group;
        row.param->removeWatch(w);
    }
}

TEST_F(CCollectorTest, WatchPoolGrowsByBlocksAndRecyclesEntries) {
    CAudioParamCollector& c = *instance.collector;
    std::vector<CAudioParamWatch*> taken;
    for (int i = 0; i < 257; ++i) taken.push_back(c.allocWatch());
    EXPECT_EQ(c.watchBlockCount, 2);
    EXPECT_EQ(c.watchTotal, 512);
    CAudioParamWatch* last = taken.back();
    c.releaseWatch(last);
    EXPECT_EQ(c.allocWatch(), last);
    for (CAudioParamWatch* w : taken) c.releaseWatch(w);
    EXPECT_EQ(c.watchBlockCount, 2);
}

// Folding keeps the list bounded by the parameters while the instance is active and no blocks come.
TEST_F(CCollectorTest, QueueFoldsActiveOrNot) {
    CAudioParam* p = boundParam("q.p", {0, 0, 0});
    for (bool active : {false, true}) {
        instance.env->isActive = active;
        setGroup(p, 0, {1}, {}, 1, false);
        setGroup(p, 0, {2}, {}, 1, false);
        CAudioParamChangeList* list = instance.collector->takePendingChanges();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->countEntries(), 1) << active;
        instance.collector->deliverChanges(*list);
        delete list;
        EXPECT_EQ(groupValues(p->audioValues, 0), (std::vector<double>{0, 2, 0}));
    }
}

TEST_F(CCollectorTest, MergeChangesAdoptsOrFolds) {
    CAudioParam* p = boundParam("mc.p", {0});
    auto listOf = [&](double v) {
        auto* list = new CAudioParamChangeList();
        CAudioParamChange change = makeParamChange(p->values, 0, 0, 1, false, nullptr, &v, nullptr);
        list->add(p, change);
        return list;
    };
    CAudioParamChangeList* a = listOf(1);
    instance.collector->mergeChanges(a);
    EXPECT_EQ(a, nullptr);  // adopted whole
    for (bool active : {false, true}) {
        instance.env->isActive = active;
        CAudioParamChangeList* b = listOf(2);
        instance.collector->mergeChanges(b);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isEmpty());
        delete b;
        EXPECT_EQ(instance.collector->pendingChanges.countEntries(), 1);
    }
    EXPECT_EQ(instance.deliver(), 1);
    EXPECT_EQ(groupValues(p->audioValues, 0), std::vector<double>{2});
}

TEST_F(CCollectorTest, ImmediateChangesReachTheAudioCopyAtOnce) {
    CAudioParam* p = boundParam("i.p", {0});
    CAudioParamChangeContext context{nullptr, nullptr, true};
    setGroup(p, 0, {5}, context);
    EXPECT_EQ(groupValues(p->audioValues, 0), std::vector<double>{5});
    EXPECT_EQ(instance.collector->takePendingChanges(), nullptr);
}

TEST_F(CCollectorTest, HostNotificationsWaitForTheOutermostLock) {
    CAudioParam* a = boundParam("h.a", {0});
    CAudioParam* b = boundParam("h.b", {0});
    CRecordingHostBridge host;
    {
        CAudioParamLock outer(a, nullptr);
        instance.collector->queueHostNotification(&host, 1, 0.25);
        {
            CAudioParamLock inner(b, nullptr);
            instance.collector->queueHostNotification(&host, 2, 0.5);
            CAudioParamLock nested(b, &inner);
        }
        EXPECT_TRUE(host.calls.empty());
        instance.collector->queueHostNotification(&host, 1, 0.75);  // not de-duplicated
    }
    EXPECT_EQ(host.calls, (std::vector<std::pair<int32_t, double>>{{1, 0.25}, {2, 0.5}, {1, 0.75}}));
    EXPECT_EQ(instance.collector->changeDepth, 0);
}

TEST_F(CCollectorTest, AHoldKeepsNotificationsUntilItEnds) {
    CAudioParam* a = boundParam("hold.a", {0});
    CRecordingHostBridge host;
    instance.collector->holdNotifications();
    for (int i = 0; i < 3; ++i) {
        CAudioParamLock lock(a, nullptr);
        instance.collector->queueHostNotification(&host, i, 0.0);
    }
    EXPECT_TRUE(host.calls.empty());
    instance.collector->endChange(true);
    EXPECT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(instance.collector->holdCount, 0);
    EXPECT_EQ(instance.collector->changeDepth, 0);
}

namespace {

// A host bridge that changes a parameter while it is told of a change: the nested change must not deliver
// from inside, and what it queues arrives in the next pass.
class CReenteringHostBridge : public CAudioExtParamHostBridge {
public:
    void notifyHostParamChange(int32_t index, double) override {
        calls.push_back(index);
        if (index != 1) return;
        CAudioParamLock lock(param, nullptr);
        collector->queueHostNotification(this, 2, 0.0);
        EXPECT_EQ(calls.size(), 1u);
    }
    CAudioParamCollector* collector = nullptr;
    CAudioParam* param = nullptr;
    std::vector<int32_t> calls;
};

}  // namespace

TEST_F(CCollectorTest, NotificationsQueuedWhileDeliveringComeInTheNextPass) {
    CReenteringHostBridge host;
    host.collector = instance.collector;
    host.param = boundParam("r.p", {0});
    {
        CAudioParamLock lock(host.param, nullptr);
        instance.collector->queueHostNotification(&host, 1, 0.0);
    }
    EXPECT_EQ(host.calls, (std::vector<int32_t>{1, 2}));
}

TEST_F(CCollectorTest, RemapsFollowChainsAndRefuseCycles) {
    CAudioParamCollector& c = *instance.collector;
    EXPECT_TRUE(c.addRemap(CString("old.a"), CString("mid.a")));
    EXPECT_TRUE(c.addRemap(CString("mid.a"), CString("new.a")));
    EXPECT_FALSE(c.addRemap(CString("new.a"), CString("old.a")));
    EXPECT_EQ(c.getRemappedParam(CString("old.a")), param("new.a"));
    EXPECT_TRUE(c.isRemapped(CString("old.a")));
    EXPECT_FALSE(c.isRemapped(CString("new.a")));
}

// Several threads change parameters while an audio thread takes and delivers the pending list; every
// change arrives and the audio copies end equal to the current values.
TEST_F(CCollectorTest, ChangesFromSeveralThreadsAllArrive) {
    CAudioParam* a = boundParam("s.a", {0});
    CAudioParam* b = boundParam("s.b", {0});
    instance.env->isActive = true;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) instance.deliver();
    });
    auto writer = [&](CAudioParam* p) {
        for (int i = 1; i <= 3000; ++i) p->setValue(0, double(i), nullptr, nullptr);
    };
    std::thread t1(writer, a), t2(writer, b);
    t1.join();
    t2.join();
    stop = true;
    audio.join();
    instance.deliver();
    EXPECT_EQ(groupValues(a->audioValues, 0), std::vector<double>{3000});
    EXPECT_EQ(groupValues(b->audioValues, 0), std::vector<double>{3000});
    EXPECT_EQ(instance.collector->changeDepth, 0);
}
