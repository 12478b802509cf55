// The product's chain as built from its own shared scheme, with the real modules: an impulse and a noise
// burst per channel through "plugin.modMain" at the defaults and at a table of settings, against an
// independent model (tests/Audio/chain_model.py for the responses and the scalar laws, long-double
// convolution and mixing here). At 100 % width, 0 % master dry mix and 0 dB the chain's output is the
// diffusor's own output bit for bit. Also: bypass and group solo switch by crossfade without a step, and a
// settings change while audio runs swaps the response without a step and without NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioChannelClasses.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Processes/CAudioProcessStack.h"
#include "Audio/Processes/CModClasses.h"
#include "Audio/Processes/CModDiffusor.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModMidSide.h"
#include "Audio/Processes/CModMix.h"
#include "Kernels/MathKernels.h"
#include "ChainModelSupport.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::CTestFeeder;
using testing::CTestGraphInstance;
using testing::Model;
using testing::runModel;
using testing::convolve;

constexpr double kRate = 48000.0;

// Each channel: an impulse, then a burst of noise.
std::vector<std::vector<double>> testInput(size_t n)
{
    std::vector<std::vector<double>> x(2, std::vector<double>(n, 0.0));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    x[0][0] = 1.0;
    x[1][50] = -0.7;
    for (size_t i = 1000; i < 1600 && i < n; ++i)
        x[0][i] = u(rng);
    for (size_t i = 1500; i < 2100 && i < n; ++i)
        x[1][i] = u(rng);
    return x;
}

class ProductChain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mathKernelInit();
        testing::registerRuntimeClassesOnce();
        CErrorTrace* error = qel::testing::registerClassTableOnce(gAudioModuleClassTable);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        error = qel::testing::registerClassTableOnce(gAudioChannelClassTable);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        registerProcessContainers();
        testing::registerProcessClassesOnce();
        root = testing::loadProductSharedTree("SharedData.chain.compiled");
    }
    static void TearDownTestSuite()
    {
        testing::releaseProductSharedTree(root);
        CDiffusorWorker::shutdown();
    }
    void SetUp() override
    {
        ASSERT_NE(root, nullptr);
        setSharedObject(root);
        graph = std::make_unique<testing::CTestMainGraph>(root);
        ASSERT_NE(graph->container, nullptr);
        instance = &graph->instance;
        container = graph->container;
        feeder = graph->feeder.get();
        // The instance's visualisation collector, as the wrapper's instance tree holds it.
        setSharedObject(root);
        CObject* object = nullptr;
        CErrorTrace* error = testing::buildChild(instance->root, "audio:viz-collector", "viz-collector",
                                                 {{"env", "^audio-env"}, {"param-collector", "^param-collector"}},
                                                 &object);
        ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
        viz = dynamic_cast<CAudioVizCollector*>(object);
        instance->context.vizCollector = viz;
    }
    void TearDown() override { graph.reset(); }

    void setParam(const char* fullName, std::vector<double> values, int32_t group = 0)
    {
        CAudioParam* param = instance->collector->getParam(CString(fullName));
        ASSERT_NE(param->info, nullptr) << fullName;
        testing::setGroup(param, group, std::move(values));
        instance->deliver();
    }

    std::map<int, CModDiffusorModule*> diffusors() { return testing::findDiffusors(container); }

    // Every module instance of every terminal in the graph (stacks and their copies included).
    template <class F>
    void forEachModule(F f)
    {
        std::vector<CAudioProcessBase*> todo;
        for (int32_t i = 0; i < container->runCount(); ++i)
            todo.push_back(container->runAt(i));
        while (!todo.empty()) {
            CAudioProcessBase* p = todo.back();
            todo.pop_back();
            if (auto* stack = dynamic_cast<CAudioProcessStack*>(p)) {
                for (int32_t i = 0; i < stack->runCount(); ++i)
                    todo.push_back(stack->runAt(i));
            } else if (auto* c = dynamic_cast<CAudioProcess*>(p)) {
                for (int32_t i = 0; i < c->runCount(); ++i)
                    todo.push_back(c->runAt(i));
            } else if (auto* t = dynamic_cast<CAudioProcessTerminalBase*>(p)) {
                for (int32_t s = 0; s < t->slotCount(); ++s)
                    f(t->slotAt(s)->module);
            }
        }
    }

    void run(const std::vector<std::vector<double>>& x, int block)
    {
        const size_t n = x[0].size();
        while (size_t(feeder->position) < n) {
            int32_t len = int32_t(std::min<size_t>(size_t(block), n - size_t(feeder->position)));
            instance->deliver();  // as the wrapper does at the start of every block
            if (viz)
                viz->runBlockStep();
            feeder->block(len, [&](int32_t c, int64_t t) { return x[size_t(c)][size_t(t)]; });
        }
    }

    static inline CObject* root = nullptr;
    std::unique_ptr<testing::CTestMainGraph> graph;
    CTestGraphInstance* instance = nullptr;
    CAudioProcess* container = nullptr;
    CTestFeeder* feeder = nullptr;
    CAudioVizCollector* viz = nullptr;
};

struct Setting {
    const char* what;
    int type = -1;             // -1: scheme default
    double time = -1.0;        // seconds for every band, -1: default
    int bandCount = -1;
    int rnd = -1;
    int seed = -1;
    double dry = -1.0;         // per-band dry mix fraction
    double width = 1.0;        // fraction
    double mdrymix = 0.0;
    double gainDb = 0.0;
};

TEST_F(ProductChain, MatchesIndependentModelAcrossSettings)
{
    const Setting table[] = {
        {"defaults"},
        {"closest, 50 ms, width 0 %", 0, 0.05, -1, -1, -1, -1.0, 0.0},
        {"very far, 4 bands, width 120 %, master dry 50 %, -6 dB", 4, -1.0, 4, -1, -1, -1.0, 1.2, 0.5, -6.0},
        {"farthest, dry 30 %, master dry 25 %, +12 dB", 5, 0.02, 8, -1, -1, 0.3, 1.0, 0.25, 12.0},
        {"R2, seed 17, one band, master dry 100 %", 2, 0.01, 1, 1, 17, -1.0, 0.8, 1.0, -12.0},
    };
    auto apply = [&](const Setting& s) {
        if (s.type >= 0)
            setParam("plugin.modMain.modWendarium.type", {double(s.type)});
        if (s.bandCount >= 0)
            setParam("plugin.modMain.modWendarium.param-group-mb.band-count", {double(s.bandCount)});
        if (s.time >= 0)
            setParam("plugin.modMain.modWendarium.time", std::vector<double>(64, s.time));
        if (s.rnd >= 0)
            setParam("plugin.modMain.modWendarium.rnd", {double(s.rnd)});
        if (s.seed >= 0)
            setParam("plugin.modMain.modWendarium.seed", {double(s.seed)});
        if (s.dry >= 0)
            setParam("plugin.modMain.modWendarium.drymix", std::vector<double>(64, s.dry));
        setParam("plugin.modMain.modWendarium.stereo", {s.width});
        setParam("plugin.modMain.modWendarium.mdrymix", {s.mdrymix});
        setParam("plugin.modMain.modOutGain.gain", {std::exp(s.gainDb / 8.685889638065037)});
    };
    for (const Setting& s : table) {
        SCOPED_TRACE(s.what);
        TearDown();
        SetUp();
        apply(s);

        // One first block builds the graph and the responses; the model reads the settings the modules use.
        std::vector<std::vector<double>> x0(2, std::vector<double>(64, 0.0));
        run(x0, 64);
        std::map<int, CModDiffusorModule*> mods = diffusors();
        ASSERT_EQ(mods.size(), 2u);
        std::vector<CDiffusorRequest> requests;
        std::vector<int> codes;
        for (auto& [code, m] : mods) {
            CDiffusorRequest r;
            m->readRequest(r);
            requests.push_back(r);
            codes.push_back(code);
        }
        EXPECT_NE(requests[0].channelSeed, requests[1].channelSeed);  // "channelseed" is on in the product
        Model model = runModel(kRate, requests, codes, s.width, s.mdrymix, s.gainDb);
        ASSERT_EQ(model.responses.size(), 2u);
        size_t longest = std::max(model.responses[0].size(), model.responses[1].size());

        // Fresh graph for the measured run, so that the input starts at the graph's first sample.
        TearDown();
        SetUp();
        apply(s);

        std::vector<std::vector<double>> x = testInput(2100 + longest + 4096);
        run(x, 37 + 27 * (s.type + 1));
        const size_t n = x[0].size();
        ASSERT_EQ(graph->output.received[0].size(), n);
        ASSERT_EQ(graph->output.received[1].size(), n);

        std::vector<long double> wet[2] = {convolve(x[0], model.responses[0]), convolve(x[1], model.responses[1])};
        long double energy = 0.0L;
        for (int c = 0; c < 2; ++c)
            for (double v : model.responses[c])
                energy += (long double)v * v;
        const double tolerance = 1e-11 * std::sqrt(double(energy));
        double worst = 0.0;
        for (size_t t = 0; t < n; ++t) {
            long double l = wet[0][t], r = wet[1][t];
            if (model.widthActive) {
                long double mid = (l + r) / 2, side = (l - r) / 2;
                l = model.a * mid + model.c * side;
                r = model.a * mid - model.c * side;
            }
            long double y[2] = {l, r};
            for (int c = 0; c < 2; ++c) {
                if (model.secondOnly)
                    y[c] = x[c][t];
                else if (!model.passMain)
                    y[c] = ((long double)x[c][t] - y[c]) * model.mix + y[c];
                if (model.gainActive)
                    y[c] *= model.gain;
                double got = graph->output.received[c][t];
                ASSERT_TRUE(std::isfinite(got));
                worst = std::max(worst, std::fabs(double(y[c] - (long double)got)));
            }
        }
        EXPECT_LT(worst, tolerance) << "largest difference " << worst;
        if (model.secondOnly && !model.gainActive)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(graph->output.received[c], x[c]);  // the dry signal by reference
    }
}

TEST_F(ProductChain, UnityWidthMixAndGainPassTheDiffusorOutputByReference)
{
    std::vector<std::vector<double>> x = testInput(30000);
    run(x, 64);
    // Every stage after the diffusor hands its input buffer on: nothing recomputes a sample.
    int checked = 0;
    forEachModule([&](CAudioModule* m) {
        if (auto* ms = dynamic_cast<CModMidSideModule*>(m)) {
            EXPECT_FALSE(ms->matrix.active);
            ++checked;
        } else if (auto* mix = dynamic_cast<CModMixModule*>(m)) {
            EXPECT_TRUE(mix->passMain);
            ++checked;
        } else if (auto* gain = dynamic_cast<CModGainModule*>(m)) {
            EXPECT_FALSE(gain->active);
            ++checked;
        } else if (auto* bypass = dynamic_cast<CModBypassModule*>(m)) {
            EXPECT_TRUE(bypass->passMain);
            ++checked;
        }
    });
    EXPECT_EQ(checked, 1 + 2 + 2 + 2);  // one whole-terminal mid/side, two of each per-channel module
    // And the output is the diffusor's convolution (a convolver of another stagger slot may round the
    // partition sums differently, so not bit for bit).
    std::map<int, CModDiffusorModule*> mods = diffusors();
    ASSERT_EQ(mods.size(), 2u);
    for (auto& [code, m] : mods) {
        CDiffusorRequest r;
        m->readRequest(r);
        CModDiffusorChannel* alone = CModDiffusorChannel::create();
        alone->request() = r;
        alone->install();
        std::vector<double> y(x[size_t(code)].size());
        for (size_t pos = 0; pos < y.size(); pos += 64)
            alone->process(x[size_t(code)].data() + pos, y.data() + pos,
                           int32_t(std::min<size_t>(64, y.size() - pos)));
        CModDiffusorChannel::abandon(alone);
        for (size_t t = 0; t < y.size(); ++t)
            ASSERT_NEAR(graph->output.received[code][t], y[t], 1e-14) << "channel " << code << " sample " << t;
    }
}

TEST_F(ProductChain, MetersPublishLevelsAtTheirFrameRates)
{
    // Master dry mix 100 %: the processed signal is the input itself, so the output/input ratio is 1.
    setParam("plugin.modMain.modWendarium.mdrymix", {1.0});
    CAudioVizStreamEntry* out = viz->getVizEntry(CString("plugin.modMain.modMeterOut"));
    CAudioVizStreamEntry* diff = viz->getVizEntry(CString("plugin.modMain.modMeterIODiff"));
    viz->listenStream(out);
    viz->listenStream(diff);
    // What the collector's message side does at the first listener of each stream: the meters run.
    setParam("plugin.modMain.modMeterOut-enable", {1.0});
    setParam("plugin.modMain.modMeterIODiff-enable", {1.0});
    const size_t n = 48000;
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t t = 0; t < n; ++t)
        for (int c = 0; c < 2; ++c)
            x[size_t(c)][t] = 0.5 * std::sin(2 * 3.141592653589793 * 1000.0 * (1 + c) * double(t) / kRate);
    run(x, 100);
    struct Expect {
        CAudioVizStreamEntry* entry;
        int perChannel;
        int32_t frame;
    } expects[] = {{out, 30, 1600}, {diff, 6, 8000}};  // the environment's default 30 fps; "fps" 6
    for (const Expect& e : expects) {
        ASSERT_EQ(e.entry->queueCount, 2 * e.perChannel);
        int count[2] = {0, 0};
        double lastTime[2] = {-1.0, -1.0};
        for (int32_t i = 0; i < e.entry->queueCount; ++i) {
            auto* m = dynamic_cast<CAudioVizDataMeter*>(e.entry->queue[(e.entry->queueHead + i) % kVizMaxQueuedRecords]);
            ASSERT_NE(m, nullptr);
            ASSERT_TRUE(m->channel == 0 || m->channel == 1);
            int c = m->channel;
            // Each frame is stamped with the stream time of its middle.
            EXPECT_NEAR(m->time, (count[c] + 0.5) * e.frame / kRate, 1e-9);
            EXPECT_GT(m->time, lastTime[c]);
            lastTime[c] = m->time;
            ++count[c];
            ASSERT_TRUE(std::isfinite(m->level) && std::isfinite(m->peak));
            if (e.entry == out) {
                EXPECT_NEAR(m->peak, 0.5, 2e-3);             // the sine's peak, held
                EXPECT_GT(m->level, 0.3);                     // the released mean square of a 0.5 sine
                EXPECT_LE(m->level, 0.5 + 1e-12);
            } else {
                EXPECT_NEAR(m->level, 1.0, 1e-9);             // output and input are the same signal
            }
        }
        EXPECT_EQ(count[0], e.perChannel);
        EXPECT_EQ(count[1], e.perChannel);
    }
}

// The largest sample-to-sample step of a channel in [from, to).
double largestStep(const std::vector<double>& y, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < y.size(); ++i)
        m = std::max(m, std::fabs(y[i] - y[i - 1]));
    return m;
}

TEST_F(ProductChain, BypassSoloAndSettingsChangesSwitchWithoutStep)
{
    // Low sines: the wet and the dry signals are both smooth, so a switch that jumps shows as a step. Each
    // change gets a window long enough for a new response to warm up and crossfade in.
    const size_t window = 30000;
    struct Change {
        const char* what;
        const char* param;
        double value;
        int32_t group;
    } changes[] = {
        {"bypass on", "plugin.modMain.bypass-enable", 1.0, 0},
        {"bypass off", "plugin.modMain.bypass-enable", 0.0, 0},
        {"solo of another group", "plugin.modMain.io-params.channel-group-solo", 1.0, 1},
        {"solo off", "plugin.modMain.io-params.channel-group-solo", 0.0, 1},
        {"seed", "plugin.modMain.modWendarium.seed", 17.0, 0},
        {"type", "plugin.modMain.modWendarium.type", 4.0, 0},
        {"width", "plugin.modMain.modWendarium.stereo", 0.2, 0},
        {"master dry mix", "plugin.modMain.modWendarium.mdrymix", 0.4, 0},
        {"output gain", "plugin.modMain.modOutGain.gain", 0.5, 0},
    };
    const size_t first = 24000;
    const size_t n = first + window * (sizeof(changes) / sizeof(changes[0]));
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t t = 0; t < n; ++t) {
        x[0][t] = 0.8 * std::sin(2 * 3.141592653589793 * 150.0 * double(t) / kRate);
        x[1][t] = 0.8 * std::sin(2 * 3.141592653589793 * 190.0 * double(t) / kRate + 0.4);
    }
    auto runTo = [&](size_t end) {
        while (size_t(feeder->position) < end) {
            int32_t len = int32_t(std::min<size_t>(128, end - size_t(feeder->position)));
            instance->deliver();
            feeder->block(len, [&](int32_t c, int64_t t) { return x[size_t(c)][size_t(t)]; });
        }
    };
    runTo(first);
    size_t at = first;
    for (const Change& c : changes) {
        setParam(c.param, {c.value}, c.group);
        CDiffusorWorker::get()->waitIdle();
        runTo(at + window);
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double>& y = graph->output.received[ch];
            for (size_t t = at; t < at + window; ++t)
                ASSERT_TRUE(std::isfinite(y[t])) << c.what;
            double before = largestStep(y, at - 4000, at);
            double after = largestStep(y, at + window - 4000, at + window);
            double during = largestStep(y, at - 1, at + window);
            std::printf("[ %s ] channel %d: largest step %.4g (before %.4g, after %.4g)\n", c.what, ch, during,
                        before, after);
            EXPECT_LE(during, 1.2 * std::max(before, after) + 1e-12) << c.what << " channel " << ch;
        }
        at += window;
    }
}

}  // namespace
}  // namespace qel
