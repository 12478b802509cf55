// The process node: channel maps and change counters, the limits of the data model, targets, sources and
// pass-through, combination of several sources, latency compensation, forwarding and the hand-back of every
// buffer reference.
#include <gtest/gtest.h>

#include <cmath>

#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::CTestGraphInstance;
using testing::CTestSink;

CAudioChannelEntry entry(int32_t code, int32_t attribute = 0, int32_t latency = 0) {
    return CAudioChannelEntry{code, attribute, latency, 0, nullptr, nullptr};
}

// Stores a block of samples f(s) in the entry of that code.
template <class F>
void feed(CAudioProcessConnection* connection, CAudioBufferPool* pool, int32_t code, int32_t n, F f) {
    double* b = pool->acquireBuffer(int64_t(n) * 8);
    for (int32_t s = 0; s < n; ++s) b[s] = f(s);
    connection->entryByCode[code]->buffer = b;
    connection->blockLength = n;
}

class ProcessNode : public ::testing::Test {
protected:
    void SetUp() override { testing::registerProcessClassesOnce(); }
    CTestGraphInstance instance;

    // A sink on the instance's pool, with a definition of the given combination mode.
    CTestSink* makeSink(const char* comboMode = "") {
        auto* sink = new CTestSink();
        sink->bufferPool = instance.pool();
        sink->context = &instance.context;
        CObject* def = testing::buildDef(instance.root, "test:mod", ("d" + std::to_string(++serial)).c_str(),
                                         {{"input-combo-mode", comboMode}});
        testing::finishDef(def);
        sink->definition = dynamic_cast<CAudioProcessDefBase*>(def);
        sinks.emplace_back(sink);
        return sink;
    }
    int serial = 0;
    std::vector<std::unique_ptr<CAudioProcessBase>> sinks;
};

TEST_F(ProcessNode, ChannelMapRaisesTheCounterOnlyForChanges) {
    CTestSink* sink = makeSink();
    CAudioProcessConnection* c = sink->addInputConnection(0, 0);
    EXPECT_EQ(sink->changeCounter, 1);
    // An empty map at rate 1.0 brings nothing new.
    EXPECT_EQ(c->setChannelMap(nullptr, 0, 1.0), nullptr);
    EXPECT_EQ(sink->changeCounter, 1);
    struct Step {
        std::vector<CAudioChannelEntry> map;
        double rate;
        int raises;
    };
    const Step steps[] = {
        {{entry(0), entry(1)}, 48000.0, 1},
        {{entry(0), entry(1)}, 48000.0, 0},
        {{entry(0), entry(1)}, 44100.0, 1},
        {{entry(0), entry(1, 0, 5)}, 44100.0, 1},
        {{entry(0), entry(1, 2, 5)}, 44100.0, 1},
        {{entry(0)}, 44100.0, 1},
        {{entry(16)}, 44100.0, 1},
        {{entry(16)}, 44100.0, 0},
    };
    for (const Step& step : steps) {
        const int before = sink->changeCounter;
        EXPECT_EQ(c->setChannelMap(step.map.data(), int32_t(step.map.size()), step.rate), nullptr);
        EXPECT_EQ(sink->changeCounter - before, step.raises);
    }
    EXPECT_EQ(c->entries[0].code, 0);
    EXPECT_EQ(c->entries[0].stream, 1);
    EXPECT_EQ(c->entryByCode[16], &c->entries[0]);
}

// The hand-back looks only at entries some map has used, and still finds a buffer stored through the code
// of an earlier, longer map after the map shrank.
TEST_F(ProcessNode, ReleaseBuffersFindsEveryStoredReferenceAfterTheMapShrinks) {
    CTestSink* sink = makeSink();
    CAudioProcessConnection* c = sink->addInputConnection(0, 0);
    const CAudioChannelEntry four[] = {entry(0), entry(1), entry(2), entry(3)};
    ASSERT_EQ(c->setChannelMap(four, 4, 48000.0), nullptr);
    for (int32_t code = 0; code < 4; ++code) feed(c, instance.pool(), code, 16, [](int32_t s) { return s; });
    c->releaseBuffers();
    for (const CAudioChannelEntry& e : c->entries) EXPECT_EQ(e.buffer, nullptr);
    const int32_t free = instance.freeBuffers();  // the four buffers, back in the pool
    EXPECT_GE(free, 4);

    const CAudioChannelEntry one[] = {entry(0)};
    ASSERT_EQ(c->setChannelMap(one, 1, 48000.0), nullptr);
    EXPECT_EQ(c->usedEntryCount, 4);
    feed(c, instance.pool(), 0, 16, [](int32_t s) { return s; });
    feed(c, instance.pool(), 3, 16, [](int32_t s) { return -s; });  // a stale code of the longer map
    c->releaseBuffers();
    for (const CAudioChannelEntry& e : c->entries) EXPECT_EQ(e.buffer, nullptr);
    EXPECT_EQ(instance.freeBuffers(), free);  // both came back
}

TEST_F(ProcessNode, LimitsAreRefusedWithAnErrorRecord) {
    CTestSink* sink = makeSink();
    CAudioProcessConnection* c = sink->addInputConnection(0, 0);
    std::vector<CAudioChannelEntry> big(33);
    for (int32_t i = 0; i < 33; ++i) big[i] = entry(i % 32);
    const int before = sink->changeCounter;
    for (const auto& [map, count] : std::vector<std::pair<std::vector<CAudioChannelEntry>, int32_t>>{
             {big, 33}, {{entry(32)}, 1}, {{entry(-1)}, 1}}) {
        CErrorTrace* error = c->setChannelMap(map.data(), count, 48000.0);
        EXPECT_NE(error, nullptr);
        freeErrorTrace(error);
    }
    EXPECT_EQ(sink->changeCounter, before);
    EXPECT_EQ(c->entryCount, 0);

    // A leaf feeds at most 17 targets.
    CTestSink* leaf = makeSink();
    CTestSink* target = makeSink();
    for (int32_t i = 0; i < kMaxOutputTargets; ++i) EXPECT_EQ(leaf->addOutputTarget(target, 0, 0), nullptr);
    CErrorTrace* error = leaf->addOutputTarget(target, 0, 0);
    EXPECT_NE(error, nullptr);
    freeErrorTrace(error);
    EXPECT_EQ(leaf->targetCount(), kMaxOutputTargets);
    EXPECT_EQ(target->mainPort->connectionCount, kMaxOutputTargets);
}

TEST_F(ProcessNode, TargetsSourcesAndPassThrough) {
    CTestSink* leaf = makeSink();
    CTestSink* target = makeSink();
    ASSERT_EQ(leaf->addOutputTarget(target, 0, 0), nullptr);
    ASSERT_EQ(leaf->addOutputTarget(target, 0, 0), nullptr);
    EXPECT_EQ(leaf->targetCount(), 2);
    EXPECT_EQ(target->mainPort->connectionCount, 2);
    const int before = target->changeCounter;
    leaf->removeOutputTarget(target, 0, 0);
    EXPECT_EQ(leaf->targetCount(), 1);
    EXPECT_EQ(target->mainPort->connectionCount, 1);
    EXPECT_EQ(target->changeCounter, before + 1);
    leaf->removeOutputTarget(target, 3, 0);   // not there: nothing
    EXPECT_EQ(leaf->targetCount(), 1);

    // A container without sources passes its main port through; the first source takes the targets over.
    CAudioProcess container;
    container.bufferPool = instance.pool();
    CTestSink* out = makeSink();
    ASSERT_EQ(container.addOutputTarget(out, 0, 0), nullptr);
    EXPECT_EQ(container.mainPort->inputTargetCount, 1);
    EXPECT_EQ(out->mainPort->connectionCount, 1);
    CTestSink* child = makeSink();
    ASSERT_EQ(container.addOutputSource(child), nullptr);
    EXPECT_EQ(container.mainPort->inputTargetCount, 0);
    EXPECT_EQ(child->targetCount(), 1);
    EXPECT_EQ(out->mainPort->connectionCount, 1);
    container.removeOutputSource(child);
    EXPECT_EQ(child->targetCount(), 0);
    EXPECT_EQ(container.mainPort->inputTargetCount, 1);

    // unlinkAll leaves nothing behind and tells every fed process.
    CTestSink* side = makeSink();
    container.addInputTarget(2, side, 0);
    const int outBefore = out->changeCounter, sideBefore = side->changeCounter;
    container.unlinkAll();
    EXPECT_EQ(container.targetCount(), 0);
    EXPECT_EQ(container.mainPort->inputTargetCount, 0);
    EXPECT_GT(out->changeCounter, outBefore);
    EXPECT_GT(side->changeCounter, sideBefore);
    EXPECT_EQ(out->mainPort->connectionCount, 0);
    EXPECT_EQ(side->mainPort->connectionCount, 0);
}

struct ComboCase {
    const char* mode;
    int sources;
};

TEST_F(ProcessNode, SeveralSourcesCombineAndEveryReferenceReturns) {
    const ComboCase cases[] = {{"", 2}, {"avg", 2}, {"max", 2}, {"", 5}, {"", 7}, {"avg", 7}, {"max", 7}, {"", 1}};
    for (const ComboCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " x" + std::to_string(c.sources));
        CTestSink* sink = makeSink(c.mode);
        std::vector<CAudioProcessConnection*> connections;
        for (int i = 0; i < c.sources; ++i) {
            connections.push_back(sink->addInputConnection(0, 0));
            const CAudioChannelEntry map[] = {entry(0)};
            ASSERT_EQ(connections.back()->setChannelMap(map, 1, 48000.0), nullptr);
        }
        const int32_t n = 100;
        auto value = [](int i, int s) { return std::sin(0.1 * s + i) * (i + 1); };
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < c.sources; ++i) feed(connections[i], instance.pool(), 0, n, [&](int s) { return value(i, s); });
            sink->received[0].clear();
            sink->process();
            ASSERT_EQ(sink->received[0].size(), size_t(n));
            for (int32_t s = 0; s < n; ++s) {
                double expected = value(0, s);
                double sum = 0.0;
                for (int i = 0; i < c.sources; ++i) {
                    sum += value(i, s);
                    expected = std::string(c.mode) == "max" ? std::max(expected, value(i, s)) : expected;
                }
                if (std::string(c.mode) != "max") expected = std::string(c.mode) == "avg" ? sum / c.sources : sum;
                EXPECT_NEAR(sink->received[0][s], expected, 1e-12) << s;
            }
            // A single source passes by reference; nothing is held after the block.
            for (auto* connection : connections) EXPECT_EQ(connection->entries[0].buffer, nullptr);
        }
    }
    // Every buffer acquired went back to the free lists.
    const int32_t free = instance.freeBuffers();
    double* probe = instance.pool()->acquireBuffer(800);
    CAudioBufferPool::releaseBuffer(probe);
    EXPECT_EQ(instance.freeBuffers(), free);
    EXPECT_GT(free, 0);
}

TEST_F(ProcessNode, LaggingInputsAreAlignedAndTheLatencyIsPassedOn) {
    CTestSink* sink = makeSink();
    CTestSink* downstream = makeSink();
    CAudioProcessConnection* early = sink->addInputConnection(0, 0);
    CAudioProcessConnection* late = sink->addInputConnection(0, 0);
    const CAudioChannelEntry mapEarly[] = {entry(0, 0, 0)};
    const CAudioChannelEntry mapLate[] = {entry(1, 0, 64)};
    ASSERT_EQ(early->setChannelMap(mapEarly, 1, 44100.0), nullptr);
    ASSERT_EQ(late->setChannelMap(mapLate, 1, 44100.0), nullptr);
    sink->addInputTarget(0, downstream, 0);
    const int32_t n = 50;
    for (int block = 0; block < 4; ++block) {
        feed(early, instance.pool(), 0, n, [&](int s) { return block * n + s == 10 ? 1.0 : 0.0; });
        feed(late, instance.pool(), 1, n, [&](int s) { return block * n + s == 10 ? 1.0 : 0.0; });
        sink->process();
        downstream->process();
    }
    ASSERT_EQ(sink->received[0].size(), size_t(4 * n));
    for (int32_t s = 0; s < 4 * n; ++s) {
        EXPECT_EQ(sink->received[0][s], s == 74 ? 1.0 : 0.0) << s;
        EXPECT_EQ(sink->received[1][s], s == 10 ? 1.0 : 0.0) << s;
    }
    EXPECT_EQ(sink->maxLatency, 64);
    EXPECT_EQ(downstream->received[0], sink->received[0]);
    CAudioProcessConnection* forwarded = downstream->inputConnectionAt(0);
    ASSERT_EQ(forwarded->entryCount, 2);
    EXPECT_EQ(forwarded->entries[0].latency, 64);
    EXPECT_EQ(forwarded->entries[1].latency, 64);
}

TEST_F(ProcessNode, TimedFlagsFireAfterTheirTime) {
    CTestSink* sink = makeSink();
    CAudioProcessConnection* c = sink->addInputConnection(0, 0);
    const CAudioChannelEntry map[] = {entry(0)};
    ASSERT_EQ(c->setChannelMap(map, 1, 44100.0), nullptr);
    feed(c, instance.pool(), 0, 512, [](int) { return 0.0; });
    sink->process();
    bool now = false, later = false;
    sink->addTimedFlag(0.0, &now);
    sink->addTimedFlag(0.01, &later);
    feed(c, instance.pool(), 0, 512, [](int) { return 0.0; });
    sink->process();
    EXPECT_TRUE(now);
    EXPECT_FALSE(later);
    feed(c, instance.pool(), 0, 512, [](int) { return 0.0; });
    sink->process();
    EXPECT_TRUE(later);
    EXPECT_FALSE(sink->hasTimedFlags());
}

}  // namespace
}  // namespace qel
