// The editor's visualisation exchange: the tick-rate estimate under a fake clock, idle resets, held
// records, the listeners' filters, the export-slot titles, and the whole road from a meter record on the
// audio thread to a view, within one instance and from one instance to another through an export slot.
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "ChannelInstanceSupport.h"

namespace qel::testing {
namespace {

uint64_t gFakeNow = 0;
uint64_t fakeClock() { return gFakeNow; }

class CRecordingView : public CVizListener {
public:
    void onVizReset() override { ++resets; }
    void onVizDataArrived(const CString& stream, const CAudioVizData& record) override {
        arrived.push_back({str(stream), record.time});
        levels.push_back(record.kind == kVizKindMeter ? static_cast<const CAudioVizDataMeter&>(record).level : -1);
        slots.push_back(record.slot);
    }
    int resets = 0;
    std::vector<std::pair<std::string, double>> arrived;
    std::vector<double> levels;
    std::vector<int32_t> slots;
};

// An exchange on a fake clock, ticking `period` seconds apart; returns the rates the requests carried.
std::vector<double> ratesSent(CVizExchange* exchange, double period, int ticks) {
    exchange->clock = &fakeClock;
    exchange->lastTick = gFakeNow;
    std::vector<double> rates;
    for (int i = 0; i < ticks; ++i) {
        gFakeNow += uint64_t(std::llround(period * 1e9));
        EXPECT_EQ(exchange->onOnTimer(), nullptr);
        rates.push_back(exchange->getRequestRate());
    }
    return rates;
}

TEST(CVizExchange, RateEstimateFollowsTheRealTicks) {
    CChannelInstance instance;
    {
        CAudioEditor editor(instance, "", true);
        for (double rate : ratesSent(editor.exchange, 0.025, 50)) EXPECT_EQ(rate, 40.0);
        platform::CUnfairLockGuard guard(instance.env->lock);
        EXPECT_EQ(instance.env->vizFrameRate, 40.0);  // what reached the audio side
    }
    {
        CAudioEditor editor(instance, "", true);
        const auto rates = ratesSent(editor.exchange, 1.0 / 60.0, 120);
        EXPECT_EQ(rates[0], 40.0);
        EXPECT_EQ(rates[1], 40.0);
        EXPECT_GT(rates[2], 40.0);
        for (size_t i = 1; i < rates.size(); ++i) EXPECT_GE(rates[i], rates[i - 1]);
        EXPECT_EQ(rates.back(), 60.0);
        EXPECT_EQ(rates[rates.size() - 20], 60.0);
    }
    {
        CAudioEditor editor(instance, "", true);
        EXPECT_EQ(ratesSent(editor.exchange, 1.0 / 30.0, 120).back(), 30.0);
    }
}

TEST(CVizExchange, IdleLimitFromRateAndTimeout) {
    CChannelInstance instance;
    CAudioEditor editor(instance, "", true);
    CVizExchange* x = editor.exchange;
    EXPECT_EQ(x->idleTickLimit, 40);
    struct CCase {
        const char* timeout;
        double fps;
        int32_t limit;
        double storedFps;
    };
    for (const CCase& c : {CCase{"", 40, 20, 40}, CCase{"0.005", 40, 20, 40}, CCase{"1.0", 0, 1, 1}}) {
        EXPECT_EQ(x->setAttrString(CString("inactive-timeout"), CString(c.timeout), true), nullptr);
        EXPECT_EQ(x->setAttrDouble(CString("fps"), c.fps, true), nullptr);
        EXPECT_EQ(x->idleTickLimit, c.limit);
        EXPECT_EQ(x->fps, c.storedFps);
        EXPECT_EQ(x->timer->getAttrDouble("fps"), c.storedFps);
    }
}

// A "viz-data" body: time, then {name, records}, then the terminator.
CBytes vizBody(double time, const std::vector<std::pair<const char*, std::vector<CAudioVizData*>>>& groups) {
    CWriteSeqBuffer out;
    EXPECT_EQ(out.write(&time, 8), nullptr);
    for (const auto& [name, records] : groups) {
        const int32_t n = int32_t(records.size());
        EXPECT_EQ(out.write(&n, 4), nullptr);
        EXPECT_EQ(out.writeString(CString(name)), nullptr);
        for (CAudioVizData* r : records) {
            EXPECT_EQ(CAudioVizData::writeFramed(out, *r), nullptr);
            delete r;
        }
    }
    const int32_t zero = 0;
    EXPECT_EQ(out.write(&zero, 4), nullptr);
    return bytesOf(out);
}

CAudioVizData* record(double level, double time, int32_t slot = -1, int32_t group = 0, int32_t channel = 0) {
    auto* m = new CAudioVizDataMeter();
    m->level = level;
    m->time = time;
    m->slot = slot;
    m->group = group;
    m->channel = channel;
    return m;
}

void feed(CVizExchange* x, const CBytes& body) {
    CMemoryReader reader(body.data(), int32_t(body.size()));
    EXPECT_EQ(x->onVizData(reader), nullptr);
}

TEST(CVizExchange, LateRecordsWaitForTheirTime) {
    CChannelInstance instance;
    CAudioEditor editor(instance, "", true);
    CRecordingView view;
    editor.exchange->addVizListener(&view, CString("s"), -1, -1, -1);
    feed(editor.exchange, vizBody(1.0, {{"s", {record(1, 0.5), record(2, 1.5), record(3, 1.5)}}}));
    EXPECT_EQ(view.levels, std::vector<double>({1}));
    feed(editor.exchange, vizBody(1.4, {}));
    EXPECT_EQ(view.levels.size(), 1u);
    feed(editor.exchange, vizBody(2.0, {{"s", {record(4, 1.9)}}}));
    EXPECT_EQ(view.levels, std::vector<double>({1, 2, 3, 4}));
    feed(editor.exchange, vizBody(2.0, {{"s", {record(5, 3.0)}}}));
    editor.exchange->onClearClient();
    feed(editor.exchange, vizBody(4.0, {}));
    EXPECT_EQ(view.levels.size(), 4u);  // cleared before its time came
    EXPECT_EQ(view.resets, 1);
}

TEST(CVizExchange, FiltersOfSlotGroupAndChannel) {
    CChannelInstance instance;
    CAudioEditor editor(instance, "", true);
    CRecordingView anyLocal, slot3group1, slot3any, slot3group0, channel2;
    CVizExchange* x = editor.exchange;
    x->addVizListener(&anyLocal, CString("s"), -1, 0, -1);
    x->addVizListener(&slot3group1, CString("s"), 3, 1, -1);
    x->addVizListener(&slot3any, CString("s"), 3, -1, -1);
    x->addVizListener(&slot3group0, CString("s"), 3, 0, -1);
    x->addVizListener(&channel2, CString("t"), -1, -1, 2);
    x->addVizListener(&channel2, CString("t"), -1, -1, 2);  // once only
    EXPECT_EQ(instance.base->vizListens.count(), 5);
    feed(x, vizBody(10, {{"s", {record(1, 0, 3, 1), record(2, 0, -1, 5)}},
                         {"t", {record(3, 0, -1, 0, -1), record(4, 0, -1, 0, 2), record(5, 0, -1, 0, 1)}}}));
    EXPECT_EQ(anyLocal.levels, std::vector<double>({2}));
    EXPECT_EQ(slot3group1.levels, std::vector<double>({1}));
    EXPECT_EQ(slot3any.levels, std::vector<double>({1}));
    EXPECT_TRUE(slot3group0.levels.empty());
    EXPECT_EQ(channel2.levels, std::vector<double>({3, 4}));
    x->removeVizListener(&channel2, CString("t"));
    EXPECT_EQ(instance.base->vizListens.count(), 4);
    EXPECT_EQ(x->streams.find(CString("t")), nullptr);
}

TEST(CVizExchange, QuietStreamsResetOncePerSilence) {
    CChannelInstance instance;
    CAudioEditor editor(instance, "", true);
    CVizExchange* x = editor.exchange;
    EXPECT_EQ(x->setAttrDouble(CString("fps"), 4.0, true), nullptr);  // 1 s timeout: 4 ticks
    CRecordingView fresh, fed;
    x->addVizListener(&fresh, CString("a"), -1, -1, -1);
    x->addVizListener(&fed, CString("b"), -1, -1, -1);
    feed(x, vizBody(1, {{"b", {record(1, 0)}}}));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(x->onOnTimer(), nullptr);
    EXPECT_EQ(fresh.resets, 0);
    EXPECT_EQ(fed.resets, 1);
    x->onStopViz();
    feed(x, vizBody(1, {{"b", {record(1, 0)}}}));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(x->onOnTimer(), nullptr);
    EXPECT_EQ(fed.resets, 1);
}

TEST(CVizExchange, ExportSlotTitlesReplaceTheOldOnes) {
    CChannelInstance instance;
    CAudioEditor editor(instance, "", true);
    CParamInterfaceMessage m("x");
    for (int32_t v : {2, 5}) m.addInt(v);
    CBytes body = bytesOf(m);
    CWriteSeqBuffer out;
    for (int32_t v : {2}) EXPECT_EQ(out.write(&v, 4), nullptr);
    for (int32_t slot : {5, 0}) {
        EXPECT_EQ(out.write(&slot, 4), nullptr);
        EXPECT_EQ(out.writeString(CString(("title " + std::to_string(slot)).c_str())), nullptr);
    }
    body = bytesOf(out);
    CMemoryReader reader(body.data(), int32_t(body.size()));
    EXPECT_EQ(editor.exchange->onExportSlotNames(reader), nullptr);
    EXPECT_EQ(editor.exchange->exportSlotNames.count(), 2);
    EXPECT_EQ(str(editor.exchange->exportSlotNames.find(5)->value), "title 5");
    const int32_t zero = 0;
    CMemoryReader none(&zero, 4);
    EXPECT_EQ(editor.exchange->onExportSlotNames(none), nullptr);
    EXPECT_EQ(editor.exchange->exportSlotNames.count(), 0);
}

// The whole road inside one instance: view, exchange, client, base, collector, audio thread and back.
TEST(CVizExchange, MeterRecordsReachTheViewInStepWithTheAudio) {
    CChannelInstance instance;
    CAudioEditor editor(instance, "", true);
    CAudioVizStreamEntry* entry = instance.viz->getVizEntry(CString("plugin.modMain.modMeterOut"));
    CRecordingView view;
    editor.exchange->addVizListener(&view, CString("plugin.modMain.modMeterOut"), -1, -1, -1);
    instance.viz->runBlockStep();  // the next host block sees the listen
    for (int32_t i = 0; i < 3; ++i) instance.viz->submitVizData(entry, record(i, 0.01 * i));
    instance.viz->submitVizData(entry, record(9, 0.5));  // stamped after the chunk's end
    {
        platform::CUnfairLockGuard guard(instance.env->lock);
        instance.env->chunkEndTime = 0.1;
    }
    EXPECT_EQ(editor.exchange->onOnTimer(), nullptr);  // the request
    editor.tick();                                      // the answer
    EXPECT_EQ(view.levels, std::vector<double>({0, 1, 2}));
    {
        platform::CUnfairLockGuard guard(instance.env->lock);
        instance.env->chunkEndTime = 0.6;
    }
    EXPECT_EQ(editor.exchange->onOnTimer(), nullptr);
    editor.tick();
    EXPECT_EQ(view.levels, std::vector<double>({0, 1, 2, 9}));
    editor.exchange->removeVizListener(&view, CString("plugin.modMain.modMeterOut"));
    instance.viz->runBlockStep();
    EXPECT_EQ(entry->listenCount, 0);
}

// One instance exports group 0 through slot index 3; an editor of another instance watches it there.
TEST(CVizExchange, ExportSlotsCarryRecordsBetweenInstances) {
    CChannelInstance exporter("32", "plugin.modMain.export-slot");
    CChannelInstance watcher("32", "plugin.modMain.export-slot");  // joins the slots, selects none
    exporter.infos.push_back(makeInfo("export-slot", std::vector<double>(8, 0.0), 0, 48));
    CAudioParam* slotParam = exporter.collector->getParam(CString("plugin.modMain.export-slot"));
    CAudioParamChangeContext context;
    slotParam->setInfo(exporter.infos.back().get(), nullptr, context);
    setGroup(slotParam, 0, {4, 0, 0, 0, 0, 0, 0, 0});
    CAudioVizStreamEntry* entry = exporter.viz->getVizEntry(CString("plugin.modMain.modMeterOut"));
    exporter.viz->runBlockStep();
    ASSERT_NE(exporter.viz->acquiredSlot[0], nullptr);
    EXPECT_EQ(exporter.viz->slotIndex[0], 3);

    CAudioEditor editor(watcher, "", true);
    CRecordingView view;
    editor.exchange->addVizListener(&view, CString("plugin.modMain.modMeterOut"), 3, 0, -1);
    EXPECT_EQ(editor.exchange->onOnTimer(), nullptr);  // merges the watcher's slot listen
    editor.tick();
    exporter.viz->runBlockStep();                      // the owner learns of its new listener
    EXPECT_EQ(entry->exportListenCount, 1);
    EXPECT_EQ(entry->groupExportCounts[0], 1);
    exporter.viz->submitVizData(entry, record(7, 0.25, -1, 0));
    exporter.viz->submitVizData(entry, record(8, 0.30, -1, 1));  // group 1 exports nothing
    EXPECT_EQ(entry->queueCount, 0);  // nobody of the exporter itself listens
    EXPECT_EQ(editor.exchange->onOnTimer(), nullptr);
    editor.tick();
    EXPECT_EQ(view.levels, std::vector<double>({7}));
    EXPECT_EQ(view.slots, std::vector<int32_t>({3}));
    EXPECT_EQ(view.arrived[0].second, 0.0);  // exported records carry no time
    EXPECT_EQ(editor.exchange->onOnTimer(), nullptr);
    editor.tick();
    EXPECT_EQ(view.levels.size(), 1u);  // read once
    EXPECT_NE(editor.exchange->exportSlotNames.find(3), nullptr);
}

}  // namespace
}  // namespace qel::testing
