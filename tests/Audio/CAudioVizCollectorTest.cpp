// The visualisation collector of one instance, driven as the product drives it: editors listen through the
// audio interface base, the audio thread runs the per-block step and submits meter records, editors ask for
// "viz-data". Also the threaded case: the audio thread submits while an editor drains.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Audio/CAudioEnv.h"
#include "ChannelInstanceSupport.h"

namespace qel::testing {
namespace {

const char* const kStream = "plugin.modMain.modMeterOut";

void listenViz(CTestEditor& editor, int32_t slot, const char* name, int32_t listenId) {
    CParamInterfaceMessage m("listen-viz");
    m.addInt(slot);
    m.addString(CString(name));
    m.addInt(listenId);
    EXPECT_TRUE(editor.request(m));
}

void unlistenViz(CTestEditor& editor, int32_t listenId) {
    CParamInterfaceMessage m("unlisten-viz");
    m.addInt(listenId);
    EXPECT_TRUE(editor.request(m));
}

// Asks for data and returns the answer's bytes.
CBytes requestVizData(CTestEditor& editor, double rate) {
    CParamInterfaceMessage m("request-viz-data");
    m.addInt(editor.clientId);
    m.addDouble(rate);
    editor.client->messages.clear();
    EXPECT_TRUE(editor.request(m));
    editor.tick();
    const auto answers = editor.client->take("viz-data");
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? CBytes() : answers[0];
}

double enableValue(CChannelInstance& instance, const char* stream) {
    CAudioParam* p = instance.collector->getParam(CString(CString(stream), "-enable"));
    CAudioParamLock lock(p, nullptr);
    return p->values.getElementCount(0) > 0 ? p->values.getGroupValues(0)[0] : -1.0;
}

CAudioVizDataMeter* meter(double level, double time) {
    auto* record = new CAudioVizDataMeter();
    record->level = level;
    record->peak = level * 2;
    record->time = time;
    return record;
}

// The records of the answer, by stream: {name, levels}.
std::vector<std::pair<std::string, std::vector<double>>> readAnswer(const CBytes& answer, double* time) {
    CFieldReader fields(answer);
    *time = fields.f64();
    std::vector<std::pair<std::string, std::vector<double>>> groups;
    for (int32_t n = fields.i32(); n != 0; n = fields.i32()) {
        groups.push_back({fields.text(), {}});
        for (int32_t i = 0; i < n; ++i) {
            CAudioVizData* record = nullptr;
            EXPECT_EQ(CAudioVizData::readFromStream(fields.stream(), record), nullptr);
            if (auto* m = dynamic_cast<CAudioVizDataMeter*>(record)) groups.back().second.push_back(m->level);
            EXPECT_EQ(record->slot, -1);
            delete record;
        }
    }
    return groups;
}

TEST(CAudioVizCollector, ListeningSwitchesTheProducerAtTheNextBlock) {
    CChannelInstance instance;
    CAudioVizStreamEntry* entry = instance.viz->getVizEntry(CString(kStream));
    CTestEditor editor(&instance.root);
    EXPECT_EQ(enableValue(instance, kStream), 0.0);  // the default of the shared definition
    listenViz(editor, -1, kStream, 1);
    EXPECT_EQ(enableValue(instance, kStream), 0.0);
    instance.viz->runBlockStep();
    EXPECT_EQ(enableValue(instance, kStream), 0.0);  // decided on the audio thread, set on a message thread
    instance.viz->applyPendingSwitches();
    EXPECT_EQ(enableValue(instance, kStream), 1.0);
    EXPECT_EQ(entry->listenCount, 1);
    // A second editor's listen and unlisten in one block cancel out.
    CTestEditor other(&instance.root);
    listenViz(other, -1, kStream, 65537);
    unlistenViz(other, 65537);
    instance.viz->runBlockStep();
    EXPECT_EQ(entry->listenCount, 1);
    instance.viz->submitVizData(entry, meter(0.5, 1.0));
    unlistenViz(editor, 1);
    unlistenViz(editor, 1);  // unknown by now: nothing
    instance.viz->runBlockStep();
    requestVizData(editor, 40.0);  // the editor's next request applies the switch
    EXPECT_EQ(enableValue(instance, kStream), 0.0);
    EXPECT_EQ(entry->queueCount, 0);  // switching off drops the queued records
    EXPECT_EQ(entry->listenCount, 0);
}

TEST(CAudioVizCollector, AnswerCarriesTheQueuedRecordsOnce) {
    CChannelInstance instance;
    CAudioVizStreamEntry* entry = instance.viz->getVizEntry(CString(kStream));
    CAudioVizStreamEntry* quiet = instance.viz->getVizEntry(CString("plugin.modMain.modMeterIODiff"));
    CTestEditor editor(&instance.root);
    {
        platform::CUnfairLockGuard guard(instance.env->lock);
        instance.env->chunkEndTime = 2.5;
    }
    const CBytes empty = requestVizData(editor, 40.0);
    EXPECT_EQ(empty.size(), 12u + 12u);  // name "viz-data", then the time and the terminator
    listenViz(editor, -1, kStream, 1);
    instance.viz->runBlockStep();
    instance.viz->submitVizData(quiet, meter(9.0, 1.0));  // nobody listens: deleted at once
    for (int32_t i = 1; i <= 3; ++i) instance.viz->submitVizData(entry, meter(i, 1.0));
    const CBytes answer = requestVizData(editor, 60.0);
    const size_t nameBytes = 4 + std::strlen(kStream);
    EXPECT_EQ(answer.size(), 12u + 8u + 4u + nameBytes + 3u * 48u + 4u);
    double time = 0;
    const auto groups = readAnswer(answer, &time);
    EXPECT_EQ(time, 2.5);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].first, kStream);
    EXPECT_EQ(groups[0].second, std::vector<double>({1, 2, 3}));
    EXPECT_EQ(readAnswer(requestVizData(editor, 60.0), &time).size(), 0u);
    platform::CUnfairLockGuard guard(instance.env->lock);
    EXPECT_EQ(instance.env->vizFrameRate, 60.0);
}

TEST(CAudioVizCollector, AQueueKeepsTheNewest1024Records) {
    CChannelInstance instance;
    CAudioVizStreamEntry* entry = instance.viz->getVizEntry(CString(kStream));
    CTestEditor editor(&instance.root);
    listenViz(editor, -1, kStream, 1);
    instance.viz->runBlockStep();
    for (int32_t i = 0; i < 1025; ++i) instance.viz->submitVizData(entry, meter(i, 0.0));
    double time = 0;
    const auto groups = readAnswer(requestVizData(editor, 40.0), &time);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].second.size(), 1024u);
    EXPECT_EQ(groups[0].second.front(), 1.0);
    EXPECT_EQ(groups[0].second.back(), 1024.0);
}

TEST(CAudioVizCollector, ExportSlotListensOutsideTheSlotsAreRefused) {
    CChannelInstance instance;
    CTestEditor editor(&instance.root);
    listenViz(editor, 48, kStream, 1);
    listenViz(editor, -2, kStream, 2);
    EXPECT_EQ(instance.base->vizListens.count(), 0);
    EXPECT_EQ(instance.viz->pendingSlotListens, nullptr);
}

// The audio thread submits and runs its block step while the editor listens, asks and drains.
TEST(CAudioVizCollector, AudioThreadQueuesWhileTheEditorDrains) {
    CChannelInstance instance;
    CAudioVizStreamEntry* entry = instance.viz->getVizEntry(CString(kStream));
    CTestEditor editor(&instance.root);
    listenViz(editor, -1, kStream, 1);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> submitted{0};
    std::thread audio([&] {
        while (!stop.load()) {
            instance.viz->runBlockStep();
            for (int32_t i = 0; i < 8; ++i) instance.viz->submitVizData(entry, meter(submitted++, 0.0));
            instance.base->sendParam(1, CAudioParamChange());  // an automation update on the way
            std::this_thread::sleep_for(std::chrono::microseconds(100));  // one host block
        }
    });
    int32_t received = 0;
    double last = -1;
    bool ordered = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int32_t round = 0; received < 4000 && std::chrono::steady_clock::now() < deadline; ++round) {
        double time = 0;
        for (const auto& group : readAnswer(requestVizData(editor, 40.0), &time)) {
            for (double level : group.second) {
                ordered = ordered && level > last;
                last = level;
                ++received;
            }
        }
        if (round == 100) {
            unlistenViz(editor, 1);
            listenViz(editor, -1, kStream, 2);
        }
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(received, 0);
}

}  // namespace
}  // namespace qel::testing
