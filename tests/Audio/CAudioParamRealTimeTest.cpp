// The parameter path as a host drives it: automation pushed on a real-time thread while a message thread
// edits parameters, applies, saves and restores presets and walks the undo history. The audio thread must
// never allocate (Core/AllocationCountSupport.h counts every allocator call, the pool counts its own) nor take a
// lock that waits (Platform/CRealTimeThread.h counts them), must apply every point at its offset, and the
// end state must be the one a single thread reaches with the same changes.
#include "Core/AllocationCountSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamConverter.h"
#include "RegistryTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;

constexpr int32_t kBlockSize = 256;

// One host with the product's exported parameters over a registry instance.
class CHost {
public:
    CHost() {
        CObject* object = nullptr;
        EXPECT_EQ(buildChild(inst.root, "audio:ext-param-list", "ext-param-list", {}, &object), nullptr);
        list = dynamic_cast<CAudioExtParamList*>(object);
        const char* rows[][2] = {{"Bypass", "plugin.modMain.bypass-enable"},
                                 {"Type", "plugin.modMain.modWendarium.type"},
                                 {"MDryMix", "plugin.modMain.modWendarium.mdrymix"},
                                 {"OGain", "plugin.modMain.modOutGain.gain"},
                                 {"Stereo", "plugin.modMain.modWendarium.stereo"}};
        for (const auto& row : rows)
            EXPECT_EQ(takeMessage(buildChild(object, "audio:ext-param", row[0],
                                             {{"ext-name", row[0]}, {"param-collector", "^^param-collector"},
                                              {"param-name", row[1]}, {"group", "0"}, {"element-index", "0"}})),
                      "");
        for (int32_t i = 0; i < list->getCount(); ++i) infos.push_back(list->getParam(i)->param->info);
        // The audio copies take their first stores before any block runs, as a host's activation gives them:
        // a block of the audio thread that meets a busy lock would otherwise read copies not made yet.
        inst.collector->beginBlock();
        inst.collector->endBlock();
        inst.env->isActive = true;
    }
    ~CHost() { inst.env->isActive = false; }

    int32_t count() const { return list->getCount(); }
    CAudioExtParam* ext(int32_t i) const { return list->getParam(i); }
    // What the audio copy holds after a point of this value.
    double plain(int32_t i, double normalized) const {
        const CAudioParamInfo* info = infos[size_t(i)];
        return info->getConverter(0)->normalizedToValue(*info, 0, normalized);
    }
    double audioValue(int32_t i) const { return ext(i)->param->audioValues.getGroupValues(0)[0]; }
    CAudioParamCollector& collector() { return *inst.collector; }

    CTempAppData appData;
    CRegistryInstance inst;
    CAudioExtParamList* list = nullptr;
    std::vector<const CAudioParamInfo*> infos;  // taken once, so that the audio thread never reads `info`
};

struct CPoint {
    int32_t offset;
    int32_t param;
    double value;
};

// The block's points: one to four per parameter, at offsets that no two points share.
std::vector<CPoint> pointsOf(int32_t block, int32_t params) {
    std::vector<CPoint> points;
    for (int32_t i = 0; i < params; ++i) {
        const int32_t n = 1 + (block + i) % 4;
        for (int32_t k = 0; k < n; ++k)
            points.push_back({k * 50 + i * 7 + (block % 3 == 0 && i == 0 && k == 0 ? 0 : 1), i,
                              double((block * 7 + i * 13 + k * 29) % 101) / 100.0});
    }
    std::sort(points.begin(), points.end(), [](const CPoint& a, const CPoint& b) { return a.offset < b.offset; });
    return points;
}

// One block as the wrapper runs it, splitting the process at every point. Returns the points whose value
// the audio copy did not hold over their stretch of the block.
int32_t runBlock(CHost& host, const std::vector<CPoint>& points) {
    for (const CPoint& p : points) host.ext(p.param)->pushAutomation(p.offset, p.value);
    CAudioParamCollector& collector = host.collector();
    int32_t wrong = 0;
    auto check = [&](int32_t position) {
        // Per parameter, the last point at or before `position` decides what the process reads here.
        for (int32_t i = 0; i < host.count(); ++i) {
            const CPoint* last = nullptr;
            for (const CPoint& p : points)
                if (p.param == i && p.offset <= position) last = &p;
            if (last != nullptr && host.audioValue(i) != host.plain(i, last->value)) ++wrong;
        }
    };
    collector.beginBlock();
    int32_t next = collector.applyAutomation(0);
    check(0);
    while (next < kBlockSize) {
        const int32_t position = next;
        next = collector.applyAutomation(position);
        check(position);
    }
    collector.endBlock();
    return wrong;
}

// Every parameter's audio copy equals its values (numbers exactly, texts by content).
std::vector<std::string> copiesThatDiffer(CAudioParamCollector& collector) {
    std::vector<std::string> differ;
    for (auto& node : collector.params) {
        CAudioParam* p = node.value;
        CAudioParamLock lock(p, nullptr);
        const CAudioParamStorage& v = p->values;
        const CAudioParamStorage& a = p->audioValues;
        bool same = v.isValid() == a.isValid() && v.getGroupCount() == a.getGroupCount();
        for (int32_t g = 0; same && g < v.getGroupCount(); ++g) {
            same = v.getElementCount(g) == a.getElementCount(g);
            for (int32_t e = 0; same && e < v.getElementCount(g) * v.elementSize; ++e) {
                const double x = v.getGroupValues(g)[e], y = a.getGroupValues(g)[e];
                if (v.dataType == kParamDataFloat) {
                    same = x == y;
                } else if (v.dataType == kParamDataString) {
                    same = str(v.data.getString(paramValueToId(x))) == str(a.data.getString(paramValueToId(y)));
                }
            }
        }
        if (!same) differ.push_back(str(node.key));
    }
    return differ;
}

// The message thread's part: edits, presets applied, saved and restored, undo and redo.
void messageStep(CHost& host, int32_t step) {
    CRegistryInstance& inst = host.inst;
    switch (step % 8) {
    case 0:
        inst.setWithUndo("modWendarium.time", {0.01 * (step % 30 + 1)}, "Time");
        break;
    case 1:
        inst.set("modWendarium.stereo", {0.1 * (step % 12)});
        break;
    case 2:
        inst.master->activateFactoryPreset(step % 5);
        break;
    case 3: {
        const std::string chunk = stateChunk(inst.master);
        if (step % 3 == 0) {
            EXPECT_EQ(takeMessage(restoreStateChunk(inst.master, chunk)), "");
        }
        break;
    }
    case 4:
    case 5: {
        CStringArray lines;
        int32_t position = 0;
        inst.undo->getUndoHistory(lines, position);
        const int32_t target = step % 8 == 4 ? position - 1 : position + 1;
        if (target >= 0 && target < lines.count()) inst.undo->setUndoHistoryPos(target, true);
        break;
    }
    case 6:
        inst.setWithUndo("modWendarium.mdrymix", {0.05 * (step % 20)}, "Mix");
        break;
    default:
        inst.setString("preset-name", step % 2 == 0 ? "Edited" : "Edited again");
        break;
    }
}

// Stands in for an editor: a listener of the collector that notes the thread it was called on.
class CEditorListener : public CUpdateListener {
public:
    CEditorListener(CAudioParamCollector* collector, CAudioParam* param) { listenTo(collector, param); }
    ~CEditorListener() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem*) override {
        calls.fetch_add(1);
        if (platform::isRealTimeThread()) onAudioThread.fetch_add(1);
    }
    std::atomic<int32_t> calls{0};
    std::atomic<int32_t> onAudioThread{0};
};

// A point that leaves the audio value as it is (a resent value, or a ramp of a stepped parameter within
// one step) cuts no slice out of the block; the first point that changes it does, at its own offset.
TEST(CAudioParamRealTime, PointsThatLeaveTheValueCutNoSlice) {
    CHost host;
    const int32_t type = 1, gain = 3;
    ASSERT_EQ(runBlock(host, {{0, type, 0.50}, {0, gain, 0.25}}), 0);
    // Two normalised values within the same step of Type.
    double within = 0.50;
    while (within < 0.6 && host.plain(type, within + 0.001) == host.plain(type, 0.50)) within += 0.001;
    ASSERT_GT(within, 0.50);
    std::vector<CPoint> points;
    for (int32_t offset = 16; offset < kBlockSize; offset += 16) {
        points.push_back({offset, type, offset % 32 == 0 ? 0.50 : within});
        points.push_back({offset, gain, offset < 128 ? 0.25 : 0.75});
    }
    std::vector<int32_t> slices;
    for (const CPoint& p : points) host.ext(p.param)->pushAutomation(p.offset, p.value);
    CAudioParamCollector& collector = host.collector();
    collector.beginBlock();
    for (int32_t next = collector.applyAutomation(0); next < kBlockSize; next = collector.applyAutomation(next))
        slices.push_back(next);
    collector.endBlock();
    EXPECT_EQ(slices, std::vector<int32_t>{128});
    EXPECT_EQ(host.audioValue(type), host.plain(type, 0.50));
    EXPECT_EQ(host.audioValue(gain), host.plain(gain, 0.75));
    // Every point still reached the audio copy in order: a block of real changes is cut as before.
    EXPECT_EQ(runBlock(host, pointsOf(5, host.count())), 0);
}

// A host that keeps its copies as floats sends back a setting's value rounded: the setting stays as it is,
// and the point's echo brings the audio copy back to it, so that what plays is what is saved.
TEST(CAudioParamRealTime, RoundedHostValueLeavesTheSettingAndTheAudioCopyAgrees) {
    CHost host;
    const int32_t stereo = 4;
    const CAudioParamInfo* info = host.infos[size_t(stereo)];
    const CAudioParamConverter* converter = info->getConverter(0);
    double setting = 0.0, rounded = 0.0;
    for (double candidate : {0.3, 0.7, 0.123, 0.456, 1.1, 0.01}) {
        rounded = double(float(converter->valueToNormalized(*info, 0, candidate)));
        if (host.plain(stereo, rounded) != candidate) {
            setting = candidate;
            break;
        }
    }
    ASSERT_NE(setting, 0.0) << "no setting whose float round trip moves it";
    host.inst.set("modWendarium.stereo", {setting});
    ASSERT_EQ(runBlock(host, {}), 0);
    ASSERT_EQ(host.audioValue(stereo), setting);
    ASSERT_EQ(runBlock(host, {{10, stereo, rounded}}), 0);  // the point itself plays as sent
    while (host.collector().runHandover() > 0) {
    }
    runBlock(host, {});
    CAudioParamLock lock(host.ext(stereo)->param, nullptr);
    EXPECT_EQ(host.ext(stereo)->param->values.getGroupValues(0)[0], setting);
    EXPECT_EQ(host.audioValue(stereo), setting);
}

TEST(CAudioParamRealTime, OperatorNewAndThePoolAreSeenOnRealTimeThreads) {
    const long before = realTimeAllocatorCalls();
    const uint64_t pooled = platform::realTimeCounts().allocations;
    {
        platform::CRealTimeScope audio;
        delete new std::string(100, 'x');
        poolFree(poolAllocate(48));
    }
    delete new std::string(100, 'y');  // not a real-time thread
    EXPECT_GE(realTimeAllocatorCalls() - before, 2);
    EXPECT_EQ(platform::realTimeCounts().allocations - pooled, 2u);
}

TEST(CAudioParamRealTime, SimulatedHostNeverAllocatesOrWaitsOnTheAudioThread) {
    CHost host;
    std::vector<std::unique_ptr<CEditorListener>> editors;
    for (int32_t i = 0; i < host.count(); ++i)
        editors.push_back(std::make_unique<CEditorListener>(&host.collector(), host.ext(i)->param));
    editors.push_back(std::make_unique<CEditorListener>(&host.collector(), host.inst.param("preset-name")));
    // A process watching every exported parameter.
    std::vector<bool*> changed;
    std::vector<uint32_t> masks(size_t(host.count()));
    std::vector<CAudioParamWatch*> watches;
    bool flags[8] = {};
    for (int32_t i = 0; i < host.count(); ++i) {
        const CAudioParamStorage* audio = nullptr;
        watches.push_back(host.ext(i)->param->addWatch(&audio, &flags[i], &masks[size_t(i)], 0, 0));
    }

    constexpr int32_t kBlocks = 10000, kQuietFrom = 9000;
    std::atomic<int32_t> blocksDone{0}, steps{0};
    std::atomic<int32_t> wrongValues{0}, unraised{0};
    const long allocatorBefore = realTimeAllocatorCalls();
    const platform::CRealTimeCounts countsBefore = platform::realTimeCounts();
    const uint64_t refusedBefore = refusedRealTimeNotifications();
    std::vector<std::vector<CPoint>> plans;
    for (int32_t b = 0; b < kBlocks; ++b) plans.push_back(pointsOf(b, host.count()));

    std::thread audio([&] {
        platform::CRealTimeScope realTime;
        for (int32_t b = 0; b < kBlocks; ++b) {
            for (bool& f : flags) f = false;
            // A point that repeats the value its parameter has changes nothing and raises no watch.
            bool changes[8] = {};
            for (const CPoint& p : plans[size_t(b)])
                changes[p.param] = changes[p.param] || host.plain(p.param, p.value) != host.audioValue(p.param);
            wrongValues.fetch_add(runBlock(host, plans[size_t(b)]));
            for (int32_t i = 0; i < host.count(); ++i)
                if (changes[i] && !flags[i]) unraised.fetch_add(1);
            blocksDone.store(b + 1, std::memory_order_release);
            // Paced so that the message thread's heavier steps interleave with many blocks.
            while (b < kQuietFrom && steps.load(std::memory_order_acquire) < b / 64) std::this_thread::yield();
        }
    });
    int32_t step = 0;
    while (blocksDone.load(std::memory_order_acquire) < kBlocks) {
        host.collector().runHandover();
        if (blocksDone.load(std::memory_order_acquire) < kQuietFrom) {
            messageStep(host, step++);
            steps.store(step, std::memory_order_release);
        }
    }
    audio.join();
    while (host.collector().runHandover() > 0) {
    }
    {
        // One block more takes what the last echoes queued.
        platform::CRealTimeScope realTime;
        host.collector().beginBlock();
        host.collector().endBlock();
    }
    EXPECT_GT(step, 50) << "the message thread ran alongside";
    EXPECT_EQ(realTimeAllocatorCalls() - allocatorBefore, 0);
    EXPECT_EQ(platform::realTimeCounts().allocations - countsBefore.allocations, 0u);
    EXPECT_EQ(platform::realTimeCounts().blockingLocks - countsBefore.blockingLocks, 0u);
    EXPECT_EQ(refusedRealTimeNotifications(), refusedBefore) << "the audio path never notifies";
    EXPECT_EQ(wrongValues.load(), 0);
    EXPECT_EQ(unraised.load(), 0) << "every block's points that change a value raise the watches";
    for (const auto& editor : editors) {
        EXPECT_GT(editor->calls.load(), 0);
        EXPECT_EQ(editor->onAudioThread.load(), 0);
    }
    // The last block's points are what the parameters hold, and every audio copy caught up.
    for (int32_t i = 0; i < host.count(); ++i) {
        const CPoint* last = nullptr;
        for (const CPoint& p : plans.back())
            if (p.param == i) last = &p;
        ASSERT_NE(last, nullptr);
        CAudioParamLock lock(host.ext(i)->param, nullptr);
        EXPECT_EQ(host.ext(i)->param->values.getGroupValues(0)[0], host.plain(i, last->value)) << i;
    }
    EXPECT_EQ(copiesThatDiffer(host.collector()), std::vector<std::string>{});
    for (int32_t i = 0; i < host.count(); ++i) host.ext(i)->param->removeWatch(watches[size_t(i)]);
}

// The same automation and message steps, once through the handover and once applied directly on one
// thread (setNormalized in point order, then the step), end in the same values everywhere.
TEST(CAudioParamRealTime, HandoverEndsInTheStateOfOneThread) {
    constexpr int32_t kBlocks = 240;
    std::vector<std::pair<std::string, std::vector<double>>> direct;
    std::vector<std::string> directTexts;
    auto snapshot = [](CHost& host, std::vector<std::pair<std::string, std::vector<double>>>& out) {
        for (auto& node : host.collector().params) {
            CAudioParamLock lock(node.value, nullptr);
            const CAudioParamStorage& v = node.value->values;
            std::vector<double> all;
            for (int32_t g = 0; g < v.getGroupCount(); ++g) {
                if (v.dataType == kParamDataFloat) {
                    const std::vector<double> group = groupValues(v, g);
                    all.insert(all.end(), group.begin(), group.end());
                }
                all.push_back(-1.0 - g);  // group boundary
            }
            out.push_back({str(node.key), all});
        }
    };
    {
        CHost host;
        for (int32_t b = 0; b < kBlocks; ++b) {
            for (const CPoint& p : pointsOf(b, host.count())) host.ext(p.param)->setNormalized(p.value);
            messageStep(host, b);
        }
        snapshot(host, direct);
        directTexts = {host.inst.string("preset-name")};
    }
    CHost host;
    for (int32_t b = 0; b < kBlocks; ++b) {
        {
            platform::CRealTimeScope audio;
            EXPECT_EQ(runBlock(host, pointsOf(b, host.count())), 0) << b;
        }
        host.collector().runHandover();
        messageStep(host, b);
    }
    std::vector<std::pair<std::string, std::vector<double>>> handedOver;
    snapshot(host, handedOver);
    EXPECT_EQ(handedOver, direct);
    EXPECT_EQ(std::vector<std::string>{host.inst.string("preset-name")}, directTexts);
    {
        platform::CRealTimeScope audio;
        host.collector().beginBlock();
        host.collector().endBlock();
    }
    EXPECT_EQ(copiesThatDiffer(host.collector()), std::vector<std::string>{});
}

// A point's echo that reaches the audio thread after a later point of the same parameter was applied
// leaves the later value in place; a change made on the message thread after the echo still arrives.
TEST(CAudioParamRealTime, AnOvertakenEchoNeverPutsAnOldValueBack) {
    CHost host;
    CAudioExtParam* stereo = host.ext(4);
    auto block = [&](std::vector<CPoint> points) {
        platform::CRealTimeScope audio;
        EXPECT_EQ(runBlock(host, points), 0);
    };
    block({{0, 4, 0.25}, {10, 4, 0.75}});  // points 1 and 2
    // The message thread has run point 1 only when the next block starts.
    stereo->applyEcho(0.25, 1);
    block({});
    EXPECT_EQ(host.audioValue(4), host.plain(4, 0.75));
    host.collector().runHandover();  // runs point 2, passes over point 1 (already run)
    block({});
    EXPECT_EQ(host.audioValue(4), host.plain(4, 0.75));
    host.inst.set("modWendarium.stereo", {0.5});
    block({});
    EXPECT_EQ(host.audioValue(4), 0.5);
    EXPECT_EQ(host.inst.values("modWendarium.stereo"), std::vector<double>{0.5});
}

// What leaves the audio copy as it is raises no watch: a point that repeats the value, and the echo of a point
// that the audio copy holds already. A process that crossfades on every change would otherwise fade to the
// same sound and hold the next real change back meanwhile.
TEST(CAudioParamRealTime, RepeatedPointsAndTheirEchoesRaiseNoWatch) {
    CHost host;
    bool raised = false;
    uint32_t mask = 0;
    const CAudioParamStorage* audio = nullptr;
    CAudioParamWatch* watch = host.ext(3)->param->addWatch(&audio, &raised, &mask, 0, 0);
    auto block = [&](std::vector<CPoint> points) {
        raised = false;
        platform::CRealTimeScope realTime;
        EXPECT_EQ(runBlock(host, points), 0);
        return raised;
    };
    EXPECT_TRUE(block({{20, 3, 0.7}})) << "a point that changes the value";
    EXPECT_FALSE(block({{0, 3, 0.7}, {30, 3, 0.7}})) << "points that repeat it";
    while (host.collector().runHandover() > 0) {
    }
    EXPECT_FALSE(block({})) << "the echoes of the points";
    EXPECT_EQ(host.audioValue(3), host.plain(3, 0.7));
    host.inst.set("modOutGain.gain", {host.plain(3, 0.5)});
    EXPECT_TRUE(block({})) << "a change of the message side";
    host.ext(3)->param->removeWatch(watch);
}

// A host that sets a value on its audio thread gets a point applied at once, and its values follow.
TEST(CAudioParamRealTime, SetNormalizedOnTheAudioThreadIsAPoint) {
    CHost host;
    const long allocations = realTimeAllocatorCalls();
    const uint64_t locks = platform::realTimeCounts().blockingLocks;
    {
        platform::CRealTimeScope audio;
        host.collector().beginBlock();
        host.ext(2)->setNormalized(0.4);
        EXPECT_EQ(host.audioValue(2), host.plain(2, 0.4));
        host.collector().endBlock();
    }
    EXPECT_EQ(realTimeAllocatorCalls() - allocations, 0);
    EXPECT_EQ(platform::realTimeCounts().blockingLocks - locks, 0u);
    EXPECT_EQ(host.inst.values("modWendarium.mdrymix")[0], 0.0);
    host.collector().runHandover();
    EXPECT_EQ(host.inst.values("modWendarium.mdrymix")[0], host.plain(2, 0.4));
}

// A full echo ring keeps the newest point of each parameter; the message thread still ends at it.
TEST(CAudioParamRealTime, AFullEchoRingKeepsTheNewestPoint) {
    CHost host;
    const int32_t blocks = int32_t(CAudioEchoRing::kCapacity) / 2 + 10;
    for (int32_t b = 0; b < blocks; ++b) {
        platform::CRealTimeScope audio;
        EXPECT_EQ(runBlock(host, {{0, 3, 0.001 * (b % 900)}, {5, 4, 0.001 * (b % 700)}}), 0);
    }
    host.collector().runHandover();
    EXPECT_EQ(host.inst.values("modOutGain.gain")[0], host.plain(3, 0.001 * ((blocks - 1) % 900)));
    EXPECT_EQ(host.inst.values("modWendarium.stereo")[0], host.plain(4, 0.001 * ((blocks - 1) % 700)));
}

// The pending list holds at most one entry per parameter and group however many changes wait.
TEST(CAudioParamRealTime, PendingChangesStayBoundedWithoutBlocks) {
    CHost host;
    for (int32_t i = 0; i < 800; ++i) {
        messageStep(host, i);
        host.inst.set("modWendarium.time", {0.001 * (i % 100)});
        host.ext(1)->setNormalized(0.1 * (i % 10));
    }
    EXPECT_LE(host.collector().pendingChanges.countEntries(), host.collector().params.count());
}

}  // namespace
}  // namespace qel
