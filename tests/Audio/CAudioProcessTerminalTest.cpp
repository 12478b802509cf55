// Terminal processes: placement of module instances, parameter changes, and the raised-cosine crossfade of a
// smooth change across block boundaries, including a change that arrives during a crossfade.
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/CAudioParamCollector.h"
#include "Audio/Processes/CModDiffusorChannel.h"
#include "Audio/Processes/CModDiffusorGroup.h"
#include "DSP/CAudioBufferPool.h"
#include "Platform/CRealTimeThread.h"
#include "DiffusorTestSupport.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::CTestFeeder;
using testing::CTestGain;
using testing::CTestGainModule;
using testing::CTestGraphInstance;
using testing::CTestSink;
using testing::str;

class Terminal : public ::testing::Test {
protected:
    void SetUp() override { testing::registerProcessClassesOnce(); }

    // A terminal definition with an allocated "gain" parameter (index 0).
    CAudioProcessDefBase* makeDef(const char* xfade, const char* smooth, const char* whole = "false",
                                  const char* singleGroup = "true", const char* allGroups = "false") {
        CObject* def = testing::buildDef(instance.root, "test:mod", ("t" + std::to_string(++serial)).c_str(),
                                         {{"xfade-length", xfade}, {"is-terminal-whole", whole}});
        CObject* param = testing::buildDef(def, "audio:param", "gain",
                                           {{"element-size", "1"}, {"is-storable", "true"},
                                            {"is-single-group", singleGroup}, {"is-single-element", "true"},
                                            {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                                            {"max-values", "10"}, {"def-values", "1"}});
        testing::finishDef(param);
        CObject* alloc = testing::buildDef(def, "audio:param-alloc", "a0",
                                           {{"param-name", "gain"}, {"index", "0"}, {"is-smooth-update", smooth},
                                            {"use-all-groups", allGroups}});
        testing::finishDef(alloc);
        testing::finishDef(def);
        return dynamic_cast<CAudioProcessDefBase*>(def);
    }

    CTestGain* make(CAudioProcessDefBase* def, const char* name, int32_t group = 0) {
        names.emplace_back(new CString(name));
        CAudioProcessBase* process = nullptr;
        CErrorTrace* error = def->createProcess(process, *names.back(), &instance.context, group, 0, instance.pool(),
                                                false, false);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        processes.emplace_back(process);
        return dynamic_cast<CTestGain*>(process);
    }

    void setGain(const char* name, double value, int32_t group = 0) {
        CAudioParam* param = instance.collector->getParam(CString(name));
        testing::setGroup(param, group, {value});
        instance.deliver();
    }

    int serial = 0;
    CTestGraphInstance instance;
    std::vector<std::unique_ptr<CString>> names;
    std::vector<std::unique_ptr<CAudioProcessBase>> processes;
    CTestSink sink;
};

// The crossfade law (the terminal computes the cosine by a two-term recursion, hence the tolerance): old weight 0.5 + 0.5 cos(k pi / L) for k = 0 .. L - 1, then the new output alone.
double faded(double oldValue, double newValue, int64_t k, int32_t length) {
    if (k >= length) return newValue;
    const double y = 0.5 * std::cos(double(k) * M_PI / length);
    return (0.5 + y) * oldValue + (0.5 - y) * newValue;
}

struct FadeCase {
    double rate;
    int32_t length;
};

TEST_F(Terminal, SmoothChangeCrossfadesAcrossBlocks) {
    for (const FadeCase c : {FadeCase{44100.0, 662}, FadeCase{48000.0, 720}}) {
        SCOPED_TRACE(c.rate);
        CTestGain* terminal = make(makeDef("0.015", "true"), ("plugin.fade" + std::to_string(serial)).c_str());
        CTestSink out;
        ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
        CTestFeeder feeder(terminal, instance.pool(), 2, c.rate);
        feeder.after = {&out};
        auto input = [](int32_t ch, int64_t) { return ch == 0 ? 1.0 : -0.5; };
        feeder.block(64, input);
        EXPECT_EQ(terminal->fadeLength, c.length);
        EXPECT_EQ(terminal->slotCount(), 2);
        setGain(str(*names.back()).append(".gain").c_str(), 3.0);
        const int64_t start = feeder.position;
        const int32_t sizes[] = {100, 37, 512, 13, 1, 250, 300, 200};
        for (int32_t n : sizes) feeder.block(n, input);
        EXPECT_EQ(terminal->fadingCount(), 0);
        ASSERT_EQ(out.received[0].size(), size_t(feeder.position));
        for (int64_t s = 0; s < feeder.position; ++s) {
            const int64_t k = s - start;
            const double expected0 = k < 0 ? 1.0 : faded(1.0, 3.0, k, c.length);
            const double expected1 = k < 0 ? -0.5 : faded(-0.5, -1.5, k, c.length);
            ASSERT_NEAR(out.received[0][s], expected0, 1e-9) << s;
            ASSERT_NEAR(out.received[1][s], expected1, 1e-9) << s;
        }
        terminal->unlinkAll();
    }
}

TEST_F(Terminal, ChangeDuringCrossfadeWaitsForTheNextOne) {
    CTestGain* terminal = make(makeDef("0.015", "true"), "plugin.pending");
    CTestSink out;
    ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
    CTestFeeder feeder(terminal, instance.pool(), 1, 48000.0);
    feeder.after = {&out};
    auto input = [](int32_t, int64_t) { return 1.0; };
    feeder.block(32, input);
    setGain("plugin.pending.gain", 2.0);
    const int64_t first = feeder.position;
    feeder.block(200, input);
    setGain("plugin.pending.gain", 4.0);   // during the first crossfade
    while (feeder.position < first + 2000) feeder.block(128, input);
    // The first crossfade runs to its end; the second starts at the block boundary after it has finished and
    // goes from 2 to 4.
    const auto& y = out.received[0];
    for (int64_t k = 0; k < 720; ++k) ASSERT_NEAR(y[first + k], faded(1.0, 2.0, k, 720), 1e-9) << k;
    int64_t second = first + 720;
    while (second < feeder.position && y[second] == 2.0) ++second;
    --second;   // the first sample of a crossfade is still the old output alone
    ASSERT_LT(second, feeder.position - 720);
    EXPECT_EQ((second - first - 200) % 128, 0) << "starts at a block boundary";
    for (int64_t k = 0; k < 720; ++k) ASSERT_NEAR(y[second + k], faded(2.0, 4.0, k, 720), 1e-9) << k;
    EXPECT_EQ(y.back(), 4.0);
    // Spare instances are kept for reuse.
    EXPECT_GE(terminal->spareCount(), 1);
    terminal->unlinkAll();
}

// The terminal names the sample where its crossfade ends (the wrapper ends a chunk there): blocks cut there
// start the change that waited for the crossfade at that very sample.
TEST_F(Terminal, CrossfadeNamesItsEndSoThatTheWaitingChangeStartsThere) {
    CTestGain* terminal = make(makeDef("0.015", "true"), "plugin.cut");
    CTestSink out;
    ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
    instance.context.env->sampleRate = 48000.0;  // the host's rate: the cuts count its samples
    CTestFeeder feeder(terminal, instance.pool(), 1, 48000.0);
    feeder.after = {&out};
    auto input = [](int32_t, int64_t) { return 1.0; };
    feeder.block(32, input);
    EXPECT_EQ(instance.context.takeChunkCut(), CAudioProcessContext::kNoCut) << "no crossfade, no cut";
    setGain("plugin.cut.gain", 2.0);
    const int64_t first = feeder.position;
    feeder.block(200, input);
    EXPECT_EQ(instance.context.takeChunkCut(), 520);
    setGain("plugin.cut.gain", 4.0);  // during the crossfade
    feeder.block(300, input);
    EXPECT_EQ(instance.context.takeChunkCut(), 220);
    feeder.block(220, input);
    EXPECT_EQ(instance.context.takeChunkCut(), CAudioProcessContext::kNoCut) << "the crossfade has ended";
    while (feeder.position < first + 2000) feeder.block(128, input);
    const auto& y = out.received[0];
    for (int64_t k = 0; k < 720; ++k) ASSERT_NEAR(y[first + k], faded(1.0, 2.0, k, 720), 1e-9) << k;
    for (int64_t k = 0; k < 720; ++k) ASSERT_NEAR(y[first + 720 + k], faded(2.0, 4.0, k, 720), 1e-9) << k;
    EXPECT_EQ(y.back(), 4.0);
    terminal->unlinkAll();
}

TEST_F(Terminal, FadeOfNoSamplesAndPlainUpdatesSwitchAtOnce) {
    struct Case {
        const char* xfade;
        const char* smooth;
        double rate;
    };
    for (const Case c : {Case{"0.015", "false", 48000.0}, Case{"", "true", 1000.0}}) {
        CTestGain* terminal = make(makeDef(c.xfade, c.smooth), ("plugin.now" + std::to_string(serial)).c_str());
        CTestSink out;
        ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
        CTestFeeder feeder(terminal, instance.pool(), 1, c.rate);
        feeder.after = {&out};
        auto input = [](int32_t, int64_t) { return 1.0; };
        feeder.block(16, input);
        setGain(str(*names.back()).append(".gain").c_str(), 5.0);
        feeder.block(16, input);
        EXPECT_EQ(out.received[0][15], 1.0);
        EXPECT_EQ(out.received[0][16], 5.0);
        EXPECT_EQ(terminal->fadingCount(), 0);
        terminal->unlinkAll();
    }
}

TEST_F(Terminal, InstancesFollowTheInputLayout) {
    CTestGain* perChannel = make(makeDef("0.015", "false"), "plugin.per");
    CTestGain* whole = make(makeDef("0.015", "false", "true"), "plugin.whole");
    CTestFeeder a(perChannel, instance.pool(), 2, 48000.0);
    CTestFeeder b(whole, instance.pool(), 2, 48000.0);
    auto input = [](int32_t ch, int64_t) { return double(ch + 1); };
    a.block(8, input);
    b.block(8, input);
    EXPECT_EQ(perChannel->slotCount(), 2);
    EXPECT_EQ(perChannel->slotAt(1)->module->channelKey, 1);
    EXPECT_EQ(perChannel->slotAt(1)->module->inputCount, 1);
    EXPECT_EQ(whole->slotCount(), 1);
    EXPECT_EQ(whole->slotAt(0)->module->channelKey, -1);
    EXPECT_EQ(whole->slotAt(0)->module->inputCount, 2);
    // A channel removed from the layout removes its instance; one added makes an instance that is set up.
    a.setChannels(1, 48000.0);
    a.block(8, input);
    EXPECT_EQ(perChannel->slotCount(), 1);
    a.setChannels(3, 48000.0);
    a.block(8, input);
    ASSERT_EQ(perChannel->slotCount(), 3);
    auto* added = static_cast<CTestGainModule*>(perChannel->slotAt(2)->module);
    EXPECT_EQ(added->channelKey, 2);
    EXPECT_GE(added->setups, 1);
    EXPECT_GE(added->updates, 1);
    // Without targets the outputs go straight back to the pool.
    EXPECT_EQ(perChannel->targetCount(), 0);
}

TEST_F(Terminal, NewInstanceWithMoreLatencyKeepsTheOldOutputFirst) {
    CTestGainModule::latencyPerGain = 5;   // gain 1: 5 samples, gain 3: 15 samples
    CTestGain* terminal = make(makeDef("0.015", "true"), "plugin.latency");
    CTestSink out;
    ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
    CTestFeeder feeder(terminal, instance.pool(), 1, 48000.0);
    feeder.after = {&out};
    auto input = [](int32_t, int64_t) { return 1.0; };
    feeder.block(40, input);
    EXPECT_EQ(out.inputConnectionAt(0)->entries[0].latency, 5);
    setGain("plugin.latency.gain", 3.0);
    const int64_t start = feeder.position;
    for (int i = 0; i < 12; ++i) feeder.block(70, input);
    CTestGainModule::latencyPerGain = 0;
    // The new instance lags by 15 samples, 15 more than its input: the old output alone for 15 samples, then
    // the crossfade, and the receivers learn the new latency.
    const auto& y = out.received[0];
    for (int64_t k = 0; k < 15; ++k) ASSERT_EQ(y[start + k], 1.0) << k;
    for (int64_t k = 0; k < 720; ++k) ASSERT_NEAR(y[start + 15 + k], faded(1.0, 3.0, k, 720), 1e-9) << k;
    EXPECT_EQ(y.back(), 3.0);
    EXPECT_EQ(out.inputConnectionAt(0)->entries[0].latency, 15);
    terminal->unlinkAll();
}

TEST_F(Terminal, GroupChangesReachOnlyTheirInstances) {
    struct Case {
        const char* allGroups;
        int updatedOther;   // updates of the group-0 instance caused by a group-1 change
    };
    for (const Case c : {Case{"false", 0}, Case{"true", 1}}) {
        SCOPED_TRACE(c.allGroups);
        // The terminal watches its own group (1) unless the allocation asks for all groups.
        CTestGain* terminal = make(makeDef("0.015", "false", "false", "false", c.allGroups),
                                   ("plugin.groups" + std::to_string(serial)).c_str(), 1);
        const std::string gain = str(*names.back()) + ".gain";
        CTestSink out;
        ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
        CTestFeeder feeder(terminal, instance.pool(), 2, 48000.0);
        feeder.setChannels(2, 48000.0, {0, 1});
        feeder.after = {&out};
        auto input = [](int32_t, int64_t) { return 1.0; };
        feeder.block(8, input);
        auto* group0 = static_cast<CTestGainModule*>(terminal->slotAt(0)->module);
        auto* group1 = static_cast<CTestGainModule*>(terminal->slotAt(1)->module);
        ASSERT_EQ(group0->group, 0);
        ASSERT_EQ(group1->group, 1);
        // The first value of group 1 widens the parameter's layout, which every watch hears.
        setGain(gain.c_str(), 2.0, 1);
        feeder.block(8, input);
        const int before0 = group0->updates, before1 = group1->updates;
        setGain(gain.c_str(), 3.0, 1);
        feeder.block(8, input);
        EXPECT_EQ(group0->updates - before0, c.updatedOther);
        EXPECT_EQ(group1->updates - before1, 1);
        EXPECT_EQ(out.received[0].back(), 1.0);
        EXPECT_EQ(out.received[1].back(), 3.0);
        terminal->unlinkAll();
    }
}

// A terminal's update that comes behind a diffusor change waits until that change is heard, but never longer
// than a second of audio: here the diffusor's channel stops processing with its change outstanding (never
// built, never taken), and the gain change behind it is made in the block in which the second runs out.
TEST_F(Terminal, ChangeBehindADiffusorChangeThatIsNeverHeardWaitsOneSecond) {
    for (int32_t block : {64, 512}) {
        SCOPED_TRACE(block);
        CTestGain* terminal = make(makeDef("0.015", "false"), ("plugin.behind" + std::to_string(serial)).c_str());
        CTestSink out;
        ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
        CTestFeeder feeder(terminal, instance.pool(), 1, 48000.0);
        feeder.after = {&out};
        auto input = [](int32_t, int64_t) { return 1.0; };
        feeder.block(block, input);
        CModDiffusorChannel* diffusor = CModDiffusorChannel::create(4800);
        diffusor->group()->attach(&instance.context.changes);
        diffusor->request() = test::smallRequest(0, 1, 0.01);
        diffusor->publish();  // built at the channel's next block, which never comes
        ASSERT_TRUE(diffusor->group()->changeOutstanding());
        ASSERT_LT(instance.context.changes.heard(), instance.context.changes.committed());
        setGain((str(*names.back()) + ".gain").c_str(), 5.0);
        const int64_t start = feeder.position;
        while (feeder.position < start + 96000) feeder.block(block, input);
        const auto& y = out.received[0];
        int64_t heard = start;
        while (heard < int64_t(y.size()) && y[size_t(heard)] == 1.0) ++heard;
        ASSERT_LT(heard, int64_t(y.size())) << "the change behind waits for ever";
        EXPECT_EQ(y[size_t(heard)], 5.0);
        EXPECT_GE(heard - start, 48000 - block) << "the change behind did not wait";
        EXPECT_LE(heard - start, 48000);
        EXPECT_EQ((heard - start) % block, 0) << "made at a block boundary";
        CModDiffusorChannel::abandon(diffusor);
        terminal->unlinkAll();
    }
}

// A reset (the host stops processing) ends the crossfades, but loses no change the terminal has not made yet:
// one that came during a crossfade is made at once, and one held back behind a slower part of the graph is
// made once that part has it.
TEST_F(Terminal, ResetKeepsTheChangesNotYetMade) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held back" : "during a crossfade");
        CTestGain* terminal = make(makeDef("0.015", "true"), ("plugin.reset" + std::to_string(serial)).c_str());
        const std::string gain = str(*names.back()) + ".gain";
        CTestSink out;
        ASSERT_EQ(terminal->addOutputTarget(&out, 0, 0), nullptr);
        CTestFeeder feeder(terminal, instance.pool(), 1, 48000.0);
        feeder.after = {&out};
        auto input = [](int32_t, int64_t) { return 1.0; };
        feeder.block(64, input);
        CAudioChangeBarrier& changes = instance.context.changes;
        const int32_t source = held ? changes.join() : -1;
        if (held) {
            changes.report(source, changes.committed());
            changes.next();  // a change of the source, not heard yet
            setGain(gain.c_str(), 4.0);
        } else {
            setGain(gain.c_str(), 2.0);
            feeder.block(64, input);
            setGain(gain.c_str(), 4.0);  // during the crossfade to 2
        }
        feeder.block(64, input);
        terminal->reset();
        feeder.block(64, input);
        if (held) {
            EXPECT_EQ(out.received[0].back(), 1.0) << "still held back";
            changes.report(source, CAudioChangeBarrier::kNone);
            changes.leave(source);
            feeder.block(64, input);
        }
        while (terminal->fadingCount() > 0) feeder.block(64, input);
        feeder.block(64, input);
        EXPECT_EQ(out.received[0].back(), 4.0);
        EXPECT_EQ(terminal->fadingCount(), 0);
        terminal->unlinkAll();
    }
}

// A terminal that can crossfade keeps a spare instance for every slot from the layout on, also when the layout
// grows while spares exist, so that a crossfade of every slot at once creates none; one that cannot keeps
// none.
TEST_F(Terminal, SmoothTerminalKeepsASpareForEverySlot) {
    for (const char* smooth : {"true", "false"}) {
        SCOPED_TRACE(smooth);
        const bool fades = std::string(smooth) == "true";
        CTestGain* terminal = make(makeDef("0.015", smooth), ("plugin.spares" + std::to_string(serial)).c_str());
        CTestFeeder feeder(terminal, instance.pool(), 1, 48000.0);
        auto input = [](int32_t, int64_t) { return 1.0; };
        feeder.block(16, input);
        EXPECT_EQ(terminal->spareCount(), fades ? 1 : 0);
        feeder.setChannels(3, 48000.0);
        feeder.block(16, input);
        ASSERT_EQ(terminal->slotCount(), 3);
        EXPECT_EQ(terminal->spareCount(), fades ? 3 : 0);
        if (fades) {
            setGain((str(*names.back()) + ".gain").c_str(), 2.0);
            feeder.block(16, input);
            EXPECT_EQ(terminal->fadingCount(), 3);
            EXPECT_EQ(terminal->spareCount(), 0) << "every crossfade took a spare";
        }
        terminal->unlinkAll();
    }
}

// The first crossfade of every slot at once takes nothing from the pool: the terminal made the spare
// instances, the room in its lists and the timers for it where it took its layout (also a layout that grew),
// not in the block that starts the crossfades. More slots than the lists hold inline, and no timer started
// before. The crossfades' sample buffers come from the buffer pool, readied here by hand as the wrapper
// readies it at activation.
TEST_F(Terminal, FirstCrossfadeOfEverySlotTakesNothingFromThePool) {
    struct Case {
        int32_t firstChannels;
        int32_t channels;
    };
    for (const Case c : {Case{12, 12}, Case{1, 12}}) {
        SCOPED_TRACE(std::to_string(c.firstChannels) + " then " + std::to_string(c.channels) + " channels");
        CTestGain* terminal = make(makeDef("0.015", "true"), ("plugin.reserve" + std::to_string(serial)).c_str());
        CTestFeeder feeder(terminal, instance.pool(), c.firstChannels, 48000.0);
        auto input = [](int32_t ch, int64_t) { return 1.0 + ch; };
        feeder.block(64, input);
        if (c.channels != c.firstChannels) {
            feeder.setChannels(c.channels, 48000.0);
            feeder.block(64, input);
        }
        ASSERT_EQ(terminal->slotCount(), c.channels);
        std::vector<double*> buffers;
        for (int32_t i = 0; i < 4 * c.channels; ++i) buffers.push_back(instance.pool()->acquireBuffer(64 * 8));
        for (double* b : buffers) CAudioBufferPool::releaseBuffer(b);
        setGain((str(*names.back()) + ".gain").c_str(), 2.0);
        const platform::CRealTimeCounts before = platform::realTimeCounts();
        {
            platform::CRealTimeScope audioThread;
            feeder.block(64, input);
        }
        EXPECT_EQ(terminal->fadingCount(), c.channels);
        EXPECT_EQ(platform::realTimeCounts().allocations - before.allocations, 0u)
            << "pool calls in the block that started the crossfades";
        terminal->unlinkAll();
    }
}

TEST_F(Terminal, UnknownParameterIndexGivesAStoreWithoutValues) {
    CTestGain* terminal = make(makeDef("0.015", "false"), "plugin.unknown");
    testing::CTestLogConsole log;
    const CAudioParamStorage* store = terminal->regModuleParam(7);
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->isValid());
    EXPECT_EQ(readParamValue(store, 0, 0, 0.25), 0.25);
    EXPECT_EQ(log.lines, std::vector<std::string>{"regModuleParam error 7"});
}

}  // namespace
}  // namespace qel
