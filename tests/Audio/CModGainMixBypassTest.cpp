// The gain, mix and bypass modules on their own: one terminal of each, fed on its main port (and, for mix
// and bypass, on port 1), with parameters set directly. Worked values: gain products, the raised-cosine mix
// law and its pass-by-reference thresholds, bypass and group solo per channel group, guard noise for muted
// channels. Passing by reference is seen in the module's flags and in outputs equal to an input bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModClasses.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModMix.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::CTestFeeder;
using testing::CTestGraphInstance;
using testing::CTestSink;

using Signal = std::function<double(int32_t channel, int64_t sample)>;

class SmallModules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The real modules, before the graph tests' stand-ins take the tags that have no creator yet.
        if (findCreator(CString("audio:modGain")) == nullptr) {
            CErrorTrace* error = qel::testing::registerClassTableOnce(gAudioModuleClassTable);
            EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        }
        testing::registerProcessClassesOnce();
    }

    // A module definition with its parameters (name, single group?) allocated at indexes 0, 1, ...; no
    // crossfade, so that every change reaches the module at once.
    CAudioProcessDefBase* makeDef(const char* tag, const std::vector<std::pair<const char*, bool>>& params) {
        const std::string name = "m" + std::to_string(++serial);
        CObject* def = testing::buildDef(instance.root, tag, name.c_str(), {{"xfade-length", "0"}});
        for (size_t i = 0; i < params.size(); ++i) {
            CObject* p = testing::buildDef(def, "audio:param", params[i].first,
                                           {{"element-size", "1"}, {"is-storable", "true"},
                                            {"is-single-group", params[i].second ? "true" : "false"},
                                            {"is-single-element", "true"},
                                            {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-10"},
                                            {"max-values", "10"},
                                            {"def-values", std::string(params[i].first) == "gain" ? "1" : "0"}});
            testing::finishDef(p);
            CObject* alloc = testing::buildDef(def, "audio:param-alloc", ("a" + std::to_string(i)).c_str(),
                                               {{"param-name", params[i].first},
                                                {"index", std::to_string(i).c_str()},
                                                {"use-all-groups", params[i].second ? "false" : "true"}});
            testing::finishDef(alloc);
        }
        testing::finishDef(def);
        fullName = "plugin." + name;
        return dynamic_cast<CAudioProcessDefBase*>(def);
    }

    // The terminal of a definition, with a sink on its output, a feeder on port 0 and, with `second`, a
    // connection on port 1; `groups` gives each main channel's group.
    template <class Terminal>
    Terminal* make(CAudioProcessDefBase* def, std::vector<int32_t> groups, std::vector<int32_t> secondGroups = {}) {
        names.emplace_back(new CString(fullName.c_str()));
        CAudioProcessBase* process = nullptr;
        CErrorTrace* error =
            def->createProcess(process, *names.back(), &instance.context, 0, 0, instance.pool(), false, false);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        owned.reset(process);
        EXPECT_EQ(process->addOutputTarget(&sink, 0, 0), nullptr);
        feeder = std::make_unique<CTestFeeder>(process, instance.pool(), int32_t(groups.size()), 48000.0);
        feeder->setChannels(int32_t(groups.size()), 48000.0, groups);
        feeder->after = {&sink};
        if (!secondGroups.empty()) {
            second = process->addInputConnection(1, 0);
            std::vector<CAudioChannelEntry> map(secondGroups.size());
            for (size_t i = 0; i < map.size(); ++i)
                map[i] = CAudioChannelEntry{int32_t(i), secondGroups[i], 0, 0, nullptr, nullptr};
            EXPECT_EQ(second->setChannelMap(map.data(), int32_t(map.size()), 48000.0), nullptr);
        }
        return dynamic_cast<Terminal*>(process);
    }
    void TearDown() override {
        feeder.reset();
        if (owned) owned->unlinkAll();
        owned.reset();
    }

    void set(const char* param, double value, int32_t group = 0) {
        CAudioParam* p = instance.collector->getParam(CString((fullName + "." + param).c_str()));
        testing::setGroup(p, group, {value});
        instance.deliver();
    }

    // One block of n samples: port 1 (when connected) gets secondSignal, port 0 mainSignal.
    void block(int32_t n, const Signal& mainSignal, const Signal& secondSignal = nullptr) {
        for (auto& r : sink.received) r.clear();
        if (second != nullptr) {
            for (int32_t c = 0; c < 16 && second->entryByCode[c] != nullptr; ++c) {
                double* b = instance.pool()->acquireBuffer(int64_t(n) * 8);
                for (int32_t s = 0; s < n; ++s) b[s] = secondSignal(c, feeder->position + s);
                second->entryByCode[c]->buffer = b;
            }
            second->blockLength = n;
        }
        feeder->block(n, mainSignal);
    }
    const std::vector<double>& out(int32_t code) { return sink.received[code]; }

    template <class Module, class Terminal>
    Module* module(Terminal* t, int32_t slot) {
        return dynamic_cast<Module*>(t->slotAt(slot)->module);
    }

    int serial = 0;
    std::string fullName;
    CTestGraphInstance instance;
    std::vector<std::unique_ptr<CString>> names;
    std::unique_ptr<CAudioProcessBase> owned;
    std::unique_ptr<CTestFeeder> feeder;
    CAudioProcessConnection* second = nullptr;
    CTestSink sink;
};

double ramp(int32_t c, int64_t s) { return (c == 0 ? 0.25 : -0.5) + 1e-3 * double(s) - 3e-7 * double(s * s); }
double other(int32_t c, int64_t s) { return std::sin(0.03 * double(s) + c) * 0.7; }

// Every sample a guard-noise sample: within 2^-42, and not all of them zero.
void expectGuardNoise(const std::vector<double>& y) {
    double largest = 0.0;
    for (double v : y) {
        ASSERT_LE(std::fabs(v), std::ldexp(1.0, -42));
        largest = std::max(largest, std::fabs(v));
    }
    EXPECT_GT(largest, 0.0);
}

TEST_F(SmallModules, GainScalesInvertsMutesAndPassesAtUnity) {
    auto* t = make<CModGain>(makeDef("audio:modGain", {{"gain", true}, {"mute", true}, {"phase-invert", true}}),
                             {0, 0});
    block(64, ramp);  // the defaults: factor 1, the input passes by reference
    ASSERT_EQ(t->slotCount(), 2);
    EXPECT_FALSE((module<CModGainModule>(t, 0)->active));
    for (int64_t s = 0; s < 64; ++s) ASSERT_EQ(out(1)[s], ramp(1, s));

    struct Case {
        const char* what;
        double gain, mute, invert;
        double factor;  // 0 with mute: guard noise
        bool active;
    } cases[] = {
        {"+6 dB", std::exp(6.0 / 8.685889638065037), 0, 0, std::exp(6.0 / 8.685889638065037), true},
        {"0 dB inverted", 1.0, 0, 1, -1.0, true},
        {"-12 dB inverted", std::exp(-12.0 / 8.685889638065037), 0, 0.5, -std::exp(-12.0 / 8.685889638065037), true},
        {"muted at +6 dB", 2.0, 1, 0, 0.0, true},
        {"one step above 1: within the tolerance", 1.0 + 2.0e-16, 0, 0, 1.0, false},
        {"beyond it", 1.0 + 1.0e-15, 0, 0, 1.0 + 1.0e-15, true},
        {"switches below 0.5 are off", 1.0, 0.49, 0.49, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("gain", c.gain);
        set("mute", c.mute);
        set("phase-invert", c.invert);
        const int64_t start = feeder->position;
        block(100, ramp);
        EXPECT_EQ((module<CModGainModule>(t, 0)->active), c.active);
        for (int32_t ch = 0; ch < 2; ++ch) {
            if (c.mute >= 0.5) {
                expectGuardNoise(out(ch));
                continue;
            }
            for (int64_t s = 0; s < 100; ++s) {
                const double x = ramp(ch, start + s);
                ASSERT_EQ(out(ch)[s], c.active ? x * c.factor : x) << s;
            }
        }
    }
}

TEST_F(SmallModules, MixFollowsTheRaisedCosineAndPassesInputsWhole) {
    auto* t = make<CModMix>(makeDef("audio:modMix", {{"mix", true}}), {0, 0}, {0, 0});
    struct Case {
        double mix;
        double factor;
        const char* passes;  // "main", "second" or "" (a new buffer)
    } cases[] = {
        {0.0, 0.0, "main"},
        {0.5, 0.5, ""},
        {0.25, 0.14644660940672624, ""},   // 0.5 - 0.5 cos(pi / 4)
        {0.75, 0.85355339059327373, ""},
        {1.0, 1.0, "second"},
        {5e-6, 0.0, "main"},               // factor 6.2e-11: below 1e-10
        {0.999996, 0.0, "second"},         // factor 1 - 4e-11: at or above 0.9999999999
        {0.99999, 0.9999999997532599, ""}, // factor 1 - 2.5e-10: still a mix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mix);
        set("mix", c.mix);
        const int64_t start = feeder->position;
        block(80, ramp, other);
        const CModMixModule* m = module<CModMixModule>(t, 1);
        EXPECT_EQ(m->passMain, std::string(c.passes) == "main");
        if (*c.passes == 0) EXPECT_NEAR(m->factor, c.factor, 1e-15);
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int64_t s = 0; s < 80; ++s) {
                const double x = ramp(ch, start + s), y = other(ch, start + s);
                const double expected = std::string(c.passes) == "main"     ? x
                                        : std::string(c.passes) == "second" ? y
                                                                            : (y - x) * m->factor + x;
                ASSERT_EQ(out(ch)[s], expected) << ch << " " << s;
            }
    }
}

TEST_F(SmallModules, MixWithoutASecondInputPassesTheMain) {
    auto* t = make<CModMix>(makeDef("audio:modMix", {{"mix", true}}), {0});
    set("mix", 0.5);
    block(50, ramp);
    EXPECT_TRUE((module<CModMixModule>(t, 0)->passMain));
    for (int64_t s = 0; s < 50; ++s) ASSERT_EQ(out(0)[s], ramp(0, s));
}

// Two groups of two channels on the main port; the unprocessed input holds group 0 whole and only the left
// channel of group 1, so group 1's right channel bypasses to that left channel.
TEST_F(SmallModules, BypassAndGroupSoloPerChannel) {
    auto* t = make<CModBypass>(makeDef("audio:modBypass", {{"enable", true}, {"group-solo", false}}), {0, 0, 1, 1},
                               {0, 0, 1});
    ASSERT_NE(t, nullptr);
    enum Out { kMain, kSecond, kSecondLeftOfGroup1, kNoise };
    struct Case {
        const char* what;
        double enable;
        double solo0, solo1;
        Out expected[4];
    } cases[] = {
        {"neither", 0, 0, 0, {kMain, kMain, kMain, kMain}},
        {"bypass", 1, 0, 0, {kSecond, kSecond, kSecond, kSecondLeftOfGroup1}},
        {"solo group 1", 0, 0, 1, {kNoise, kNoise, kMain, kMain}},
        {"bypass and solo group 0", 1, 1, 0, {kSecond, kSecond, kNoise, kNoise}},
        {"both groups soloed", 0, 1, 1, {kMain, kMain, kMain, kMain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("enable", c.enable);
        set("group-solo", c.solo0, 0);
        set("group-solo", c.solo1, 1);
        const int64_t start = feeder->position;
        block(70, ramp, other);
        for (int32_t ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(ch);
            if (c.expected[ch] == kNoise) {
                expectGuardNoise(out(ch));
                continue;
            }
            for (int64_t s = 0; s < 70; ++s) {
                const double expected = c.expected[ch] == kMain     ? ramp(ch, start + s)
                                        : c.expected[ch] == kSecond ? other(ch, start + s)
                                                                    : other(2, start + s);
                ASSERT_EQ(out(ch)[s], expected) << s;
            }
        }
    }
}

TEST_F(SmallModules, BypassWithoutTheUnprocessedInputMutes) {
    make<CModBypass>(makeDef("audio:modBypass", {{"enable", true}, {"group-solo", false}}), {0, 0});
    set("enable", 1.0);
    block(40, ramp);
    expectGuardNoise(out(0));
    expectGuardNoise(out(1));
}

}  // namespace
}  // namespace qel
