// The process stack and the multiband process on their own, built from small definitions around the test
// gain module (output = input x its "gain" at the process's group and element): lanes per channel group,
// strands per channel, stages in series reading their own elements, lanes and stages made and removed as
// the layout and the stack parameter change, refused groups; bands made, wired through their filters,
// summed at the output, and re-made as the band count changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/Processes/CAudioProcessMB.h"
#include "Audio/Processes/CAudioProcessStack.h"
#include "Audio/Processes/CModClasses.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::CTestFeeder;
using testing::CTestGain;
using testing::CTestGraphInstance;
using testing::CTestSink;
using testing::str;

using Attrs = std::vector<std::pair<const char*, const char*>>;

class StackAndBands : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerProcessClassesOnce();
        registerProcessContainers();  // the factory hooks that make stacks and multiband processes
    }

    // A parameter definition under def: per group, several elements.
    void addParam(CObject* def, const char* name, const char* defaults) {
        CObject* p = testing::buildDef(def, "audio:param", name,
                                       {{"element-size", "1"}, {"is-storable", "true"}, {"is-single-group", "false"},
                                        {"is-single-element", "false"}, {"converter", "shared::audio.paramcvt.real"},
                                        {"min-values", "-1000000"}, {"max-values", "1000000"},
                                        {"def-values", defaults}});
        testing::finishDef(p);
    }
    // A gain terminal definition; `extra` adds to its attributes (stacking, multiband, prototype).
    CObject* gainDef(const char* name, Attrs extra = {}) {
        extra.push_back({"xfade-length", "0"});
        CObject* def = testing::buildDef(instance.root, "test:mod", name, extra);
        addParam(def, "gain", "1");
        CObject* alloc = testing::buildDef(def, "audio:param-alloc", "a0", {{"param-name", "gain"}, {"index", "0"}});
        testing::finishDef(alloc);
        return def;
    }
    CAudioProcessBase* make(CObject* def, const char* name) {
        names.emplace_back(new CString(name));
        CAudioProcessBase* process = nullptr;
        CErrorTrace* error = dynamic_cast<CAudioProcessDefBase*>(def)->createProcess(
            process, *names.back(), &instance.context, 0, 0, instance.pool(), false, false);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        owned.reset(process);
        sink.bufferPool = instance.pool();  // several bands summed into one channel need a buffer
        EXPECT_EQ(process->addOutputTarget(&sink, 0, 0), nullptr);
        feeder = std::make_unique<CTestFeeder>(process, instance.pool(), 2, 48000.0);
        feeder->after = {&sink};
        return process;
    }
    void TearDown() override {
        feeder.reset();
        if (owned) owned->unlinkAll();
        owned.reset();
    }
    // The copies a multiband process makes register no parameters of their own: a test gives the
    // parameters they watch (their full name + ".gain") the layout of the gain definition.
    void declareGain(const std::string& name, CObject* def) {
        auto* declared = dynamic_cast<CAudioParamDef*>(def->findObject(CString(".gain")));
        ASSERT_NE(declared, nullptr);
        CAudioParam* p = instance.collector->getParam(CString(name.c_str()));
        CAudioParamChangeContext context;
        p->setInfo(&declared->info, nullptr, context);
        instance.deliver();
    }
    void set(const std::string& name, std::vector<double> values, int32_t group = 0) {
        testing::setGroup(instance.collector->getParam(CString(name.c_str())), group, std::move(values));
        instance.deliver();
    }
    // One block; returns the last output sample of each channel code given.
    void block(int32_t n) {
        for (auto& r : sink.received) r.clear();
        feeder->block(n, [](int32_t c, int64_t) { return c == 0 ? 1.0 : 10.0; });
    }

    CTestGraphInstance instance;
    std::vector<std::unique_ptr<CString>> names;
    std::unique_ptr<CAudioProcessBase> owned;
    std::unique_ptr<CTestFeeder> feeder;
    CTestSink sink;
};

// Group and element of every process a stack runs, in run order.
std::vector<std::pair<int32_t, int32_t>> groupsAndElements(const CAudioProcessStack* stack) {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t i = 0; i < stack->runCount(); ++i) v.push_back({stack->runAt(i)->group, stack->runAt(i)->element});
    return v;
}
using GE = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(StackAndBands, StackLanesStrandsAndStages) {
    CObject* def = gainDef("stacked", {{"is-stacked", "true"}, {"stack-param", "depth"}});
    addParam(def, "depth", "1");
    testing::finishDef(def);
    auto* stack = dynamic_cast<CAudioProcessStack*>(make(def, "plugin.stacked"));
    ASSERT_NE(stack, nullptr);

    // Two channels of group 0: one lane, one strand, one stage whose process takes both channels.
    block(32);
    ASSERT_EQ(stack->laneCount(), 1);
    EXPECT_EQ(stack->lane(0)->strandCount, 1);
    EXPECT_EQ(stack->lane(0)->stageCount, 1);
    EXPECT_EQ(groupsAndElements(stack), (GE{{0, 0}}));
    set("plugin.stacked.gain", {2.0, 3.0, 0.5});
    block(32);
    EXPECT_EQ(sink.received[0].back(), 2.0);
    EXPECT_EQ(sink.received[1].back(), 20.0);

    // Three stages in series, each reading its own element: 2 x 3 x 0.5; only the last is an output source.
    set("plugin.stacked.depth", {3.0});
    block(32);
    EXPECT_EQ(groupsAndElements(stack), (GE{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(sink.received[0].back(), 3.0);
    EXPECT_EQ(sink.received[1].back(), 30.0);
    set("plugin.stacked.depth", {1.0});
    block(32);
    EXPECT_EQ(groupsAndElements(stack), (GE{{0, 0}}));
    EXPECT_EQ(sink.received[0].back(), 2.0);

    // A second group gets a lane of its own, run after lane 0, reading its own group's values and depth.
    set("plugin.stacked.gain", {-1.0, 4.0}, 1);
    set("plugin.stacked.depth", {2.0}, 1);
    feeder->setChannels(2, 48000.0, {0, 1});
    block(32);
    ASSERT_EQ(stack->laneCount(), 2);
    EXPECT_EQ(stack->lane(1)->group, 1);
    EXPECT_EQ(groupsAndElements(stack), (GE{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(sink.received[0].back(), 2.0);
    EXPECT_EQ(sink.received[1].back(), -40.0);

    // A group beyond the lanes' range is refused; the other lane keeps running. A group that leaves takes
    // its lane with it.
    feeder->setChannels(2, 48000.0, {0, 31});
    block(32);
    ASSERT_EQ(stack->laneCount(), 1);
    EXPECT_EQ(stack->lane(0)->group, 0);
    EXPECT_EQ(sink.received[0].back(), 2.0);
    EXPECT_TRUE(sink.received[1].empty());
}

TEST_F(StackAndBands, ChannelStackMakesOneStrandPerChannel) {
    CObject* def = gainDef("perChannel", {{"is-stacked", "true"}, {"is-channel-stack", "true"}});
    testing::finishDef(def);
    auto* stack = dynamic_cast<CAudioProcessStack*>(make(def, "plugin.perChannel"));
    ASSERT_NE(stack, nullptr);
    set("plugin.perChannel.gain", {5.0});
    block(16);
    ASSERT_EQ(stack->laneCount(), 1);
    EXPECT_EQ(stack->lane(0)->strandCount, 2);
    ASSERT_EQ(stack->runCount(), 2);
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(stack->runAt(i)->mainPort->channelCount, 1);
    EXPECT_EQ(sink.received[0].back(), 5.0);
    EXPECT_EQ(sink.received[1].back(), 50.0);
}

// Bands in cascade (a high-pass definition) with a pre stage, over the test gain: band k's low-pass scales
// by lp[k], its high-pass by hp[k], its pre by pre[k] and its band process by the multiband process's own
// gain element k. Band k receives what band k - 1's high-pass left, the last band takes it without filters,
// and the output is the sum of the band processes.
TEST_F(StackAndBands, MultibandCascadeWiresAndSumsItsBands) {
    std::vector<CObject*> filters;
    for (const char* name : {"lp", "hp", "pre"}) {
        filters.push_back(gainDef(name, {{"is-prototype", "true"}}));
        testing::finishDef(filters.back());
    }
    CObject* def = gainDef("bands", {{"is-multiband", "true"}, {"multiband-freq-param", "freqs"},
                                     {"multiband-count-param", "count"}, {"multiband-lp", "^lp"},
                                     {"multiband-hp", "^hp"}, {"multiband-pre", "^pre"}});
    addParam(def, "freqs", "100,1000,10000");
    addParam(def, "count", "1");
    testing::finishDef(def);
    auto* mb = dynamic_cast<CAudioProcessMB*>(make(def, "plugin.bands"));
    ASSERT_NE(mb, nullptr);
    const std::vector<double> lp = {0.5, 0.25, 8.0}, hp = {3.0, 7.0, 9.0}, pre = {10.0, 100.0, 1000.0},
                              band = {1.0, 2.0, 4.0};
    // Filters are named after the multiband process: ".lp", ".hp", ".pre"; band processes ".mod".
    declareGain("plugin.bands.lp.gain", filters[0]);
    declareGain("plugin.bands.hp.gain", filters[1]);
    declareGain("plugin.bands.pre.gain", filters[2]);
    declareGain("plugin.bands.mod.gain", def);
    set("plugin.bands.lp.gain", lp);
    set("plugin.bands.hp.gain", hp);
    set("plugin.bands.pre.gain", pre);
    set("plugin.bands.mod.gain", band);

    struct Case {
        int32_t count;
        double expected;  // output / input
        std::vector<std::string> run;
    } cases[] = {
        // One band: no filters.
        {1, 1.0, {"plugin.bands.mod"}},
        // Band 0: pre(lp(x)); band 1 (last): hp0(x).
        {2, 1.0 * 10.0 * 0.5 + 2.0 * 3.0,
         {"plugin.bands.lp", "plugin.bands.pre", "plugin.bands.hp", "plugin.bands.mod", "plugin.bands.mod"}},
        // Band 1 is re-made as a middle band; band 2 takes hp1(hp0(x)).
        {3, 1.0 * 10.0 * 0.5 + 2.0 * 100.0 * 0.25 * 3.0 + 4.0 * 7.0 * 3.0,
         {"plugin.bands.lp", "plugin.bands.pre", "plugin.bands.hp", "plugin.bands.mod", "plugin.bands.lp",
          "plugin.bands.pre", "plugin.bands.hp", "plugin.bands.mod", "plugin.bands.mod"}},
        // Back to two: band 1 is last again, fed by hp0 without filters of its own.
        {2, 1.0 * 10.0 * 0.5 + 2.0 * 3.0,
         {"plugin.bands.lp", "plugin.bands.pre", "plugin.bands.hp", "plugin.bands.mod", "plugin.bands.mod"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        set("plugin.bands.count", {double(c.count)});
        block(24);
        ASSERT_EQ(mb->bandCount(), c.count);
        std::vector<std::string> run;
        for (int32_t i = 0; i < mb->runCount(); ++i) run.push_back(str(*mb->runAt(i)->fullName));
        EXPECT_EQ(run, c.run);
        for (int32_t k = 0; k < c.count; ++k) EXPECT_EQ(mb->band(k)->bandProcess->element, k);
        EXPECT_DOUBLE_EQ(sink.received[0].back(), c.expected);
        EXPECT_DOUBLE_EQ(sink.received[1].back(), 10.0 * c.expected);
    }
}

// Without a high-pass definition every band filters the undivided input in parallel with its own low-pass
// (one band alone has none), and the pre definition is not used.
TEST_F(StackAndBands, MultibandWithoutHighPassFiltersInParallel) {
    std::vector<CObject*> filters;
    for (const char* name : {"lp2", "pre2"}) {
        filters.push_back(gainDef(name, {{"is-prototype", "true"}}));
        testing::finishDef(filters.back());
    }
    CObject* def = gainDef("par", {{"is-multiband", "true"}, {"multiband-freq-param", "freqs"},
                                   {"multiband-count-param", "count"}, {"multiband-lp", "^lp2"},
                                   {"multiband-pre", "^pre2"}});
    addParam(def, "freqs", "100,1000");
    addParam(def, "count", "3");
    testing::finishDef(def);
    auto* mb = dynamic_cast<CAudioProcessMB*>(make(def, "plugin.par"));
    ASSERT_NE(mb, nullptr);
    declareGain("plugin.par.lp.gain", filters[0]);
    declareGain("plugin.par.pre.gain", filters[1]);
    declareGain("plugin.par.mod.gain", def);
    set("plugin.par.lp.gain", {0.5, 0.25, 8.0});
    set("plugin.par.pre.gain", {1000.0, 1000.0, 1000.0});
    set("plugin.par.mod.gain", {1.0, 2.0, 4.0});
    block(24);
    ASSERT_EQ(mb->bandCount(), 3);
    EXPECT_DOUBLE_EQ(sink.received[0].back(), 1.0 * 0.5 + 2.0 * 0.25 + 4.0 * 8.0);
    set("plugin.par.count", {1.0});
    block(24);
    ASSERT_EQ(mb->bandCount(), 1);
    EXPECT_EQ(mb->runCount(), 1);
    EXPECT_DOUBLE_EQ(sink.received[0].back(), 1.0);
}

}  // namespace
}  // namespace qel
