// The wrapper inside the test process: parsing of the project settings, the guard noise, the cutting of
// host blocks into chunks at event offsets, the thinning of host parameter queues, host state parameters
// and the routing labels, seen through a wrapper whose main root records what it is asked to run; and the
// audio through the VST3 call against the independent model of the product chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioPreset.h"
#include "Audio/Processes/CModChannelProcesses.h"
#include "Audio/Processes/CModDiffusorKernel.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/CWriteSeqBuffer.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/Host/CVST3Host.h"
#include "../Audio/ChainModelSupport.h"
#include "../Core/AllocationCountSupport.h"
#include "ComponentHandlerTestSupport.h"
#include "Project/CProductInit.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::string narrowText(const char16* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// Records the chunks the main root runs and the automation points pushed, with their offsets.
class CRecordingWrapper : public CAudioWrapperVST3 {
public:
    struct CDelivered {
        int32_t position;
        int32_t index;
        double value;
    };
    void runMainRoot(int32_t count) override {
        chunks.push_back(count);
        CAudioWrapperVST3::runMainRoot(count);
        if (graphLatency >= 0) {  // as if a process with that latency had joined the graph
            outputProcess->maxLatency = graphLatency;
            outputProcess->layoutChanged = true;
            outputProcess->update();
            outputProcess->layoutChanged = false;
            graphLatency = -1;
        }
    }
    int32_t graphLatency = -1;
    void onAutomationPoint(int32_t index, int32_t offset, double value) override {
        delivered.push_back({offset, index, value});
        CAudioWrapperVST3::onAutomationPoint(index, offset, value);
    }
    std::vector<int32_t> chunks;
    std::vector<CDelivered> delivered;
};

class CAudioWrapperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char folder[] = "/tmp/qel-wrapper-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
        frameworkStaticInit();
    }
    static void TearDownTestSuite() { frameworkShutdown(); }

    void SetUp() override {
        wrapper = new CRecordingWrapper();
        ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 4096, 48000.0};
        ASSERT_EQ(wrapper->setupProcessing(setup), kResultOk);
        ASSERT_EQ(wrapper->setProcessing(true), kResultOk);
        in.assign(2, std::vector<float>(4096, 0.0f));
        out.assign(2, std::vector<float>(4096, 0.0f));
    }
    void TearDown() override {
        wrapper->setProcessing(false);
        wrapper->terminate();
        wrapper->release();
    }

    tresult process(int32_t n, IParameterChanges* changes = nullptr, int32 mode = kRealtime,
                    ProcessContext* context = nullptr) {
        float* inPtr[2] = {in[0].data(), in[1].data()};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        host::CBlock block(reinterpret_cast<void**>(inPtr), 2, reinterpret_cast<void**>(outPtr), 2, n, false,
                           mode == kOffline, changes);
        block.data.processContext = context;
        wrapper->chunks.clear();
        wrapper->delivered.clear();
        return wrapper->process(block.data);
    }

    double hostValue(const char* name) {
        CAudioParam* p = wrapper->collector->getParam(CString("plugin.modMain.", CString(name)));
        CAudioParamLock lock(p, nullptr);
        return p->values.getElementCount(0) > 0 ? p->values.getGroupValues(0)[0] : -99.0;
    }
    // The program list parameter's normalised value of a factory program (-1 when there is none).
    double programValue(const char* program) {
        ProgramListInfo list;
        if (wrapper->getProgramListInfo(0, list) != kResultOk) return -1.0;
        for (int32 i = 0; i < list.programCount; ++i) {
            String128 name;
            if (wrapper->getProgramName(list.id, i, name) == kResultOk && narrowText(name) == program)
                return double(i) / (list.programCount - 1);
        }
        return -1.0;
    }
    // What the graph sees (read between process calls, on the thread that makes them).
    double audioValue(const char* name) {
        CAudioParam* p = wrapper->collector->getParam(CString("plugin.modMain.", CString(name)));
        return p->audioValues.getElementCount(0) > 0 ? p->audioValues.getGroupValues(0)[0] : -99.0;
    }

    HostApplication hostApp;
    CRecordingWrapper* wrapper = nullptr;
    std::vector<std::vector<float>> in, out;
};

TEST(CAudioWrapperParsing, PluginCodeAndVersion) {
    uint32_t code = 0;
    EXPECT_EQ(CAudioWrapper::acquirePluginCode(CString("abcd"), code), nullptr);
    EXPECT_EQ(code, 0x61626364u);
    for (const char* bad : {"abc", "abcde", ""}) {
        CErrorTrace* error = CAudioWrapper::acquirePluginCode(CString(bad), code);
        ASSERT_NE(error, nullptr) << bad;
        EXPECT_EQ(std::string(error->lines[0].narrowText()), std::string("Invalid plug-in code in string '") + bad + "'.");
        freeErrorTrace(error);
    }
    const struct {
        const char* text;
        bool ok;
        int32_t major, minor, patch;
    } rows[] = {{"1.11", true, 1, 11, 0}, {"1.2.3", true, 1, 2, 3}, {"1..2", true, 1, 2, 0}, {"1", false, 0, 0, 0},
                {"1.2.3.4", false, 0, 0, 0}, {"1.x", false, 0, 0, 0}, {"", false, 0, 0, 0}};
    for (const auto& row : rows) {
        int32_t a = -7, b = -7, c = -7;
        CErrorTrace* error = CAudioWrapper::parseVersion(CString(row.text), a, b, c);
        EXPECT_EQ(error == nullptr, row.ok) << row.text;
        if (error != nullptr) {
            EXPECT_EQ(std::string(error->lines[0].narrowText()),
                      std::string("Invalid version specification in string '") + row.text + "'.");
            freeErrorTrace(error);
        } else {
            EXPECT_EQ(a, row.major);
            EXPECT_EQ(b, row.minor);
            EXPECT_EQ(c, row.patch);
        }
    }
}

TEST(CAudioWrapperNoise, FieldsOfEachStepInOrder) {
    // The generator written out once more, and the fields it must give.
    CTessGenState a{3, 0, 0};
    CTessGenState b = a;
    uint64_t seed = 3, lcg = 0, hash = 0;
    std::vector<double> expected;
    for (int step = 0; step < 2; ++step) {
        seed = seed * (2 * lcg + 1);
        const uint64_t r = (seed >> 32) | (seed << 32);
        hash = hash + r + 0xAAAAAAAAAAAAAAAAull;
        lcg = lcg + seed + 0x5555555555555555ull;
        seed ^= hash;
        const uint64_t word = lcg ^ r;
        for (int k = 0; k < 4; ++k) expected.push_back(std::ldexp(double((word >> (16 * k)) & 0xFFFF), -57) - std::ldexp(1.0, -42));
    }
    double five[5];
    fillGuardNoise(a, five, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(five[i], expected[i]) << i;
    // Five samples took two whole steps: the state equals the one after two steps.
    tessGenStep(b);
    tessGenStep(b);
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_EQ(a.lcg, b.lcg);
    EXPECT_EQ(a.hash, b.hash);
    double eight[8];
    const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    addGuardNoiseFloat(a, ones, eight, 8);
    for (double v : eight) EXPECT_LT(std::abs(v - 1.0), std::ldexp(1.0, -42) * 1.0000001);
}

TEST(CAudioWrapperNoise, EveryLengthAndSourceMatchesTheGeneratorBitForBit) {
    // The fields written out sample by sample from tessGenStep, a step per started group of four, added to
    // the source in double precision: what every length of every source must give, to the bit, and the state
    // it must leave behind.
    auto expected = [](CTessGenState& s, const std::vector<double>& source, int n) {
        std::vector<double> out(n);
        uint64_t word = 0;
        for (int i = 0; i < n; ++i) {
            if (i % 4 == 0) word = tessGenStep(s);
            const double f = double((word >> (16 * (i % 4))) & 0xFFFF) * std::ldexp(1.0, -57) - std::ldexp(1.0, -42);
            out[i] = source[i] + f;
        }
        return out;
    };
    std::vector<float> floats(520);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = static_cast<float>(std::sin(0.37 * double(i)) * (i % 7 == 0 ? 1e-30 : 0.5));
    floats[5] = -0.0f;
    floats[6] = 1e-42f;  // a float denormal: converted exactly either way
    const std::vector<double> widened(floats.begin(), floats.end());
    const std::vector<double> silence(floats.size(), 0.0);
    enum Source { kSilence, kDoubles, kFloats };
    for (const int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 63, 64, 65, 511, 512}) {
        for (const Source source : {kSilence, kDoubles, kFloats}) {
            CTessGenState ours{0x9E3779B97F4A7C15ull, 11, 22};
            CTessGenState theirs = ours;
            std::vector<double> out(static_cast<size_t>(n) + 1, 123.0);
            if (source == kSilence)
                fillGuardNoise(ours, out.data(), n);
            else if (source == kDoubles)
                addGuardNoise(ours, widened.data(), out.data(), n);
            else
                addGuardNoiseFloat(ours, floats.data(), out.data(), n);
            const std::vector<double> want = expected(theirs, source == kSilence ? silence : widened, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::memcmp(&out[i], &want[i], sizeof(double)), 0)
                    << "n " << n << " source " << source << " sample " << i << ": " << out[i] << " vs " << want[i];
            EXPECT_EQ(out[n], 123.0) << "written past the end, n " << n;
            EXPECT_EQ(ours.seed, theirs.seed) << n;
            EXPECT_EQ(ours.lcg, theirs.lcg) << n;
            EXPECT_EQ(ours.hash, theirs.hash) << n;
        }
    }
    // In place: the source is read before its samples are overwritten.
    std::vector<double> inPlace(widened.begin(), widened.begin() + 13);
    CTessGenState a{5, 6, 7};
    CTessGenState b = a;
    addGuardNoise(a, inPlace.data(), inPlace.data(), 13);
    EXPECT_EQ(inPlace, expected(b, widened, 13));
}

TEST_F(CAudioWrapperTest, ChunksFollowEventOffsets) {
    ASSERT_EQ(process(1000), kResultOk);
    EXPECT_EQ(wrapper->chunks, (std::vector<int32_t>{512, 488}));

    host::CParamChanges changes;
    changes.add(3, 0, 0.1);
    changes.add(4, 100, 0.2);
    changes.add(2, 100, 0.3);
    changes.add(1, 700, 0.4);  // beyond the block: dropped
    ASSERT_EQ(process(300, &changes), kResultOk);
    EXPECT_EQ(wrapper->chunks, (std::vector<int32_t>{100, 200}));
    ASSERT_EQ(wrapper->delivered.size(), 3u);  // the point beyond the block is dropped
    EXPECT_EQ(wrapper->delivered[0].position, 0);
    EXPECT_EQ(wrapper->delivered[1].position, 100);
    EXPECT_EQ(wrapper->delivered[2].position, 100);
    // The points started crossfades (720 samples at 48 kHz): a chunk also ends where one of them ends, so
    // that a change waiting for it starts at that sample whatever the host's blocks.
    ASSERT_EQ(process(600), kResultOk);
    EXPECT_EQ(wrapper->chunks, (std::vector<int32_t>{420, 100, 80}));

    host::CParamChanges edges;
    const int32_t offsets[] = {0, 1, 511, 512, 513, -5};
    for (int32_t k = 0; k < 6; ++k) edges.add(static_cast<ParamID>(k % 5), offsets[k], 0.5);
    ASSERT_EQ(process(1024, &edges), kResultOk);
    EXPECT_EQ(wrapper->chunks, (std::vector<int32_t>{1, 510, 1, 1, 207, 304}));  // 720: the first point's fade ends
    std::vector<int32_t> positions;
    for (const auto& d : wrapper->delivered) positions.push_back(d.position);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 0, 1, 511, 512, 513}));  // -5 counts at the start
}

// At the defaults (100 % width, 0 % master dry mix, 0 dB) the chain is each channel's diffusor response, so
// an impulse through the host call must come out as the model's response of what the diffusors were asked
// for, delayed as the impulse was, whatever the host block size.
TEST_F(CAudioWrapperTest, ImpulseThroughDefaultsMatchesTheChainModel) {
    auto* main = dynamic_cast<CAudioProcess*>(wrapper->mainRoot);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(process(64), kResultOk);  // the first block builds the chain and its responses
    std::vector<CDiffusorRequest> requests;
    std::vector<int> codes;
    for (auto& [code, module] : testing::findDiffusors(main)) {
        CDiffusorRequest r;
        module->readRequest(r);
        requests.push_back(r);
        codes.push_back(code);
    }
    ASSERT_EQ(requests.size(), 2u);
    const testing::Model model = testing::runModel(48000.0, requests, codes, 1.0, 0.0, 0.0);
    ASSERT_EQ(model.responses.size(), 2u);
    ASSERT_FALSE(model.widthActive);
    ASSERT_FALSE(model.gainActive);
    ASSERT_TRUE(model.passMain);
    const size_t n = std::max(model.responses.at(0).size(), model.responses.at(1).size()) + 200;
    std::vector<std::vector<double>> x(2, std::vector<double>(n, 0.0));
    x[0][3] = 1.0;
    x[1][50] = -0.7;
    for (int32_t block : {512, 333}) {
        SCOPED_TRACE(block);
        std::vector<std::vector<double>> y(2);
        for (size_t at = 0; at < n; at += size_t(block)) {
            const int32_t len = int32_t(std::min(n - at, size_t(block)));
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < len; ++i) in[c][i] = float(x[c][at + i]);
            ASSERT_EQ(process(len), kResultOk);
            for (int c = 0; c < 2; ++c) y[c].insert(y[c].end(), out[c].begin(), out[c].begin() + len);
        }
        for (int c = 0; c < 2; ++c) {
            const std::vector<long double> expected = testing::convolve(x[c], model.responses.at(c));
            double worst = 0.0, peak = 0.0;
            for (size_t t = 0; t < n; ++t) {
                ASSERT_TRUE(std::isfinite(y[c][t]));
                worst = std::max(worst, std::fabs(double(expected[t]) - y[c][t]));
                peak = std::max(peak, std::fabs(double(expected[t])));
            }
            EXPECT_GT(peak, 1e-3) << "channel " << c;
            // The host buffers hold floats: half a float step of the output's peak.
            EXPECT_LT(worst, peak * 6e-8 + 1e-9) << "channel " << c;
        }
    }
}

// Once the graph has run every block size and automation, tempo and offline changes have reached it, the
// host call through the whole graph makes no pool request, no allocator call and takes no lock it could
// wait on, while the message side hands the same kinds of change over between the calls.
TEST_F(CAudioWrapperTest, ProcessNeitherAllocatesNorWaitsAfterWarmUp) {
    wrapper->chunks.reserve(64);
    wrapper->delivered.reserve(256);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[c].size(); ++i) in[c][i] = float(std::sin(0.01 * double(i) * (c + 1)) * 0.5);
    host::CParamChanges automation;
    const int32_t offsets[] = {0, 1, 63, 200, 511};
    for (int32_t k = 0; k < 5; ++k) {
        automation.add(3, offsets[k], 0.1 * (k + 1));
        automation.add(2, offsets[k], 0.9 - 0.1 * k);
        automation.add(4, offsets[k], 0.2 * k);
    }
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid;
    const int32_t sizes[] = {512, 64, 1000, 1, 333, 4096};
    auto round = [&] {
        for (int32_t n : sizes) {
            context.tempo = 90.0 + n % 50;
            ASSERT_EQ(process(n, nullptr, kRealtime, &context), kResultOk);
            ASSERT_EQ(process(n, &automation, n % 2 ? kOffline : kRealtime, &context), kResultOk);
            wrapper->applyHostState();
            wrapper->collector->runHandover();
        }
    };
    for (int i = 0; i < 3; ++i) round();
    const platform::CRealTimeCounts before = platform::realTimeCounts();
    const long allocatorCalls = testing::realTimeAllocatorCalls();
    round();
    const platform::CRealTimeCounts after = platform::realTimeCounts();
    EXPECT_EQ(after.allocations - before.allocations, 0u) << "pool requests";
    EXPECT_EQ(after.blockingLocks - before.blockingLocks, 0u);
    EXPECT_EQ(testing::realTimeAllocatorCalls() - allocatorCalls, 0);
}

// What the chain model needs of the instance's current settings: the diffusors' requests and the scalar
// settings, read from the graph between blocks.

struct CChainSettings {
    std::vector<CDiffusorRequest> requests;
    std::vector<int> codes;
    double width = 1.0, mdrymix = 0.0, gainDb = 0.0;
};

// A diffusor change in offline processing sounds from the sample it lands on: the output is the old chain
// up to that sample, then the new settings with the diffusor crossfading over 15 ms (raised cosine) from
// the old response's convolution of the whole input to the new one's, in long double from the independent
// model. 64-bit buffers; the guard noise stays far below the tolerance.
TEST_F(CAudioWrapperTest, OfflineDiffusorChangesSoundFromTheirSample) {
    auto readSettings = [&] {
        CChainSettings s;
        auto* main = dynamic_cast<CAudioProcess*>(wrapper->mainRoot);
        EXPECT_NE(main, nullptr);
        for (auto& [code, module] : testing::findDiffusors(main)) {
            CDiffusorRequest r;
            module->readRequest(r);
            s.requests.push_back(r);
            s.codes.push_back(code);
        }
        s.width = audioValue("modWendarium.stereo");
        s.mdrymix = audioValue("modWendarium.mdrymix");
        s.gainDb = 8.685889638065037 * std::log(audioValue("modOutGain.gain"));
        return s;
    };
    ParamID typeId = 0;
    bool haveType = false;
    for (int32 i = 0; i < wrapper->getParameterCount() && !haveType; ++i) {
        ParameterInfo info;
        wrapper->getParameterInfo(i, info);
        if (narrowText(info.title) == "Type") {
            typeId = info.id;
            haveType = true;
        }
    }
    ASSERT_TRUE(haveType);
    String128 far;
    for (int i = 0; i < 4; ++i) far[i] = char16("Far"[i]);
    ParamValue farValue = 0;
    ASSERT_EQ(wrapper->getParamValueByString(typeId, far, farValue), kResultOk);
    ProgramListInfo list;
    ASSERT_EQ(wrapper->getProgramListInfo(0, list), kResultOk);
    const double presetValue = programValue("Vocal Air");
    ASSERT_GE(presetValue, 0.0);

    const int32_t block = 1024, blocks = 3, fade = 720;  // 15 ms at 48 kHz
    const size_t n = size_t(block) * blocks;
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    uint32_t lcg = 12345;
    for (auto& channel : x)
        for (double& v : channel) {
            lcg = lcg * 1664525u + 1013904223u;
            v = (double(lcg >> 8) / 16777216.0 - 0.5);
        }
    // The type comes as an automation point inside the block; the preset from the controller between two
    // host blocks, the first of which ends at the change.
    struct Change {
        const char* what;
        bool preset;
    } changes[] = {{"type far", false}, {"preset vocal air", true}};
    testing::Model old, now;
    std::vector<long double> wetOld[2], wetNew[2];
    for (const Change& change : changes) {
        for (int32_t offset : {0, 1, 511, 512, 513}) {
            SCOPED_TRACE(std::string(change.what) + " at offset " + std::to_string(offset));
            TearDown();
            SetUp();
            ProcessSetup setup{kOffline, kSample64, 2 * block, 48000.0};
            ASSERT_EQ(wrapper->setupProcessing(setup), kResultOk);
            ASSERT_EQ(wrapper->setProcessing(true), kResultOk);
            const CChainSettings before = readSettings();
            std::vector<std::vector<double>> y(2, std::vector<double>(n));
            const size_t at = size_t(block) + size_t(offset);
            const std::vector<size_t> ends =
                change.preset ? std::vector<size_t>{at, at + size_t(block), n} : std::vector<size_t>{1024, 2048, n};
            size_t from = 0;
            for (size_t end : ends) {
                double* inPtr[2] = {x[0].data() + from, x[1].data() + from};
                double* outPtr[2] = {y[0].data() + from, y[1].data() + from};
                host::CParamChanges points;
                if (!change.preset && from == 1024) points.add(typeId, offset, farValue);
                host::CBlock data(reinterpret_cast<void**>(inPtr), 2, reinterpret_cast<void**>(outPtr), 2,
                                  int32_t(end - from), true, true, &points);
                ASSERT_EQ(wrapper->process(data.data), kResultOk);
                if (change.preset && end == at) {
                    ASSERT_EQ(wrapper->setParamNormalized(ParamID(list.id), presetValue), kResultOk);
                }
                from = end;
            }
            const CChainSettings after = readSettings();
            ASSERT_EQ(before.requests.size(), 2u);
            ASSERT_EQ(after.requests.size(), 2u);
            // Every offset starts from the same settings and ends in the same: one model run of each.
            if (offset == 0) {
                old = testing::runModel(48000.0, before.requests, before.codes, before.width, before.mdrymix,
                                        before.gainDb);
                now = testing::runModel(48000.0, after.requests, after.codes, after.width, after.mdrymix,
                                        after.gainDb);
                ASSERT_NE(old.responses.at(0), now.responses.at(0));
                for (int c = 0; c < 2; ++c) {
                    wetOld[c] = testing::convolve(x[c], old.responses.at(c));
                    wetNew[c] = testing::convolve(x[c], now.responses.at(c));
                }
            }
            // Every stage that changes crossfades along the same law over the same samples: its output is
            // (1 - w) x (old settings applied to its input) + w x (new settings applied to it).
            auto width = [](const testing::Model& m, long double lr[2]) {
                if (!m.widthActive) return;
                const long double mid = (lr[0] + lr[1]) / 2, side = (lr[0] - lr[1]) / 2;
                lr[0] = m.a * mid + m.c * side;
                lr[1] = m.a * mid - m.c * side;
            };
            auto mix = [](const testing::Model& m, long double v, double dry) -> long double {
                if (m.secondOnly) return dry;
                return m.passMain ? v : ((long double)dry - v) * m.mix + v;
            };
            auto gain = [](const testing::Model& m, long double v) { return m.gainActive ? v * m.gain : v; };
            double worst = 0.0, peak = 0.0;
            for (size_t t = 0; t < n; ++t) {
                const long double w = t < at ? 0.0L
                                      : t >= at + size_t(fade)
                                          ? 1.0L
                                          : 0.5L - 0.5L * std::cos(3.14159265358979323846L * (t - at) / fade);
                long double wet[2], a[2], b[2];
                for (int c = 0; c < 2; ++c) a[c] = b[c] = wet[c] = wetOld[c][t] + (wetNew[c][t] - wetOld[c][t]) * w;
                width(old, a);
                width(now, b);
                for (int c = 0; c < 2; ++c) {
                    const long double widened = a[c] + (b[c] - a[c]) * w;
                    const long double m0 = mix(old, widened, x[c][t]), m1 = mix(now, widened, x[c][t]);
                    const long double mixed = m0 + (m1 - m0) * w;
                    const long double g0 = gain(old, mixed), g1 = gain(now, mixed);
                    const long double want = g0 + (g1 - g0) * w;
                    ASSERT_TRUE(std::isfinite(y[c][t]));
                    worst = std::max(worst, std::fabs(double(want - (long double)y[c][t])));
                    peak = std::max(peak, std::fabs(double(want)));
                }
            }
            EXPECT_LT(worst, 1e-12 * peak) << "largest difference " << worst << " of peak " << peak;
        }
    }
}

// From the very first block after set-up and start, the host call neither allocates nor takes a lock it
// could wait on: not while Type changes in real time (the worker builds and primes the responses), and not
// while another instance is set up again and again on another thread (building responses, taking plans).
TEST_F(CAudioWrapperTest, FirstBlocksNeitherAllocateNorWaitWhileAnotherInstanceBuilds) {
    wrapper->chunks.reserve(64);  // the recording wrapper's own bookkeeping
    wrapper->delivered.reserve(256);
    std::atomic<bool> stop{false};
    std::atomic<int> setUps{0};
    HostApplication otherHost;
    CRecordingWrapper* other = new CRecordingWrapper();
    ASSERT_EQ(other->initialize(&otherHost), kResultOk);
    std::thread builder([&] {
        const double rates[] = {44100.0, 96000.0, 48000.0};
        for (int i = 0; !stop.load() || i < 2; ++i) {
            ProcessSetup setup{kRealtime, kSample32, 512, rates[i % 3]};
            other->setupProcessing(setup);
            other->setProcessing(true);
            other->setProcessing(false);
            ++setUps;
        }
    });
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[c].size(); ++i) in[c][i] = float(std::sin(0.01 * double(i) * (c + 1)) * 0.5);
    const platform::CRealTimeCounts before = platform::realTimeCounts();
    const long allocatorCalls = testing::realTimeAllocatorCalls();
    int taken = 0;
    for (int b = 0; b < 120; ++b) {
        host::CParamChanges changes;
        if (b % 10 == 3) changes.add(1, 17 * b % 256, (b / 10 % 6) / 5.0);  // "Type"
        ASSERT_EQ(process(256, &changes), kResultOk);
        if (b % 10 == 5) {
            CDiffusorWorker::get()->waitIdle();  // the test's own wait, so that the changes are taken
            ++taken;
        }
    }
    const platform::CRealTimeCounts after = platform::realTimeCounts();
    const long calls = testing::realTimeAllocatorCalls() - allocatorCalls;
    stop = true;
    builder.join();
    other->terminate();
    other->release();
    EXPECT_GE(setUps.load(), 2);
    EXPECT_EQ(taken, 12);
    EXPECT_EQ(after.allocations - before.allocations, 0u) << "pool requests";
    EXPECT_EQ(after.blockingLocks - before.blockingLocks, 0u);
    EXPECT_EQ(calls, 0);
}

// Every automatable parameter moved at the first, the second and the last sample of every block, from the very
// first block after set-up and start, at blocks 64 and 512: the host call neither allocates, frees nor takes a
// lock it could wait on, however many crossfades start and overlap (their instances, timers and lists are
// sized where the graph is built).
TEST_F(CAudioWrapperTest, EveryParameterMovedEveryBlockAllocatesNothingFromTheFirstBlock) {
    std::vector<ParamID> automatable;
    for (int32 i = 0; i < wrapper->getParameterCount(); ++i) {
        ParameterInfo info;
        if (wrapper->getParameterInfo(i, info) == kResultOk && (info.flags & ParameterInfo::kCanAutomate) != 0)
            automatable.push_back(info.id);
    }
    ASSERT_GE(automatable.size(), 5u);
    for (int32_t n : {64, 512}) {
        SCOPED_TRACE(n);
        TearDown();
        SetUp();
        wrapper->chunks.reserve(64);  // the recording wrapper's own bookkeeping
        wrapper->delivered.reserve(1024);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < in[c].size(); ++i) in[c][i] = float(std::sin(0.011 * double(i) * (c + 1)) * 0.5);
        // The host's queues are filled before the counting starts: only the plug-in's work is counted.
        const int32_t blocks = 1000;
        std::vector<host::CParamChanges> changes(static_cast<size_t>(blocks));
        uint32_t seed = 12345;
        for (auto& block : changes)
            for (ParamID id : automatable)
                for (int32_t offset : {0, 1, n - 1}) {
                    seed = seed * 1664525u + 1013904223u;
                    block.add(id, offset, double(seed >> 8) / 16777216.0);
                }
        const platform::CRealTimeCounts before = platform::realTimeCounts();
        const long allocatorCalls = testing::realTimeAllocatorCalls();
        for (int32_t b = 0; b < blocks; ++b) {
            ASSERT_EQ(process(n, &changes[size_t(b)]), kResultOk);
            // The message side hands the values over between the calls, as a host's idle loop does.
            if (b % 8 == 7) wrapper->collector->runHandover();
        }
        const platform::CRealTimeCounts after = platform::realTimeCounts();
        const long calls = testing::realTimeAllocatorCalls() - allocatorCalls;
        std::printf("[ block %d ] %d blocks with every parameter moved: %llu pool requests, %ld allocator calls, "
                    "%llu blocking locks\n", n, blocks, (unsigned long long)(after.allocations - before.allocations),
                    calls, (unsigned long long)(after.blockingLocks - before.blockingLocks));
        EXPECT_EQ(after.allocations - before.allocations, 0u) << "pool requests";
        EXPECT_EQ(after.blockingLocks - before.blockingLocks, 0u);
        EXPECT_EQ(calls, 0);
    }
}

// Start-up builds each channel's response once, at the rate the host sets up: none while the instance is
// initialised (at 44.1 kHz, before the host has said its rate), one per channel in the set-up, none more
// when processing starts or runs.
TEST_F(CAudioWrapperTest, StartUpBuildsEachResponseOnceAtTheHostsRate) {
    for (double rate : {44100.0, 48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        TearDown();
        CDiffusorWorker::get()->waitIdle();
        const int64_t before = CDiffusorKernel::buildCount();
        wrapper = new CRecordingWrapper();
        ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
        EXPECT_EQ(CDiffusorKernel::buildCount() - before, 0);
        ProcessSetup setup{kRealtime, kSample32, 4096, rate};
        ASSERT_EQ(wrapper->setupProcessing(setup), kResultOk);
        EXPECT_EQ(CDiffusorKernel::buildCount() - before, 2);
        ASSERT_EQ(wrapper->setProcessing(true), kResultOk);
        ASSERT_EQ(process(512), kResultOk);
        CDiffusorWorker::get()->waitIdle();
        EXPECT_EQ(CDiffusorKernel::buildCount() - before, 2);
    }
}

// A program chosen in real time is heard as one: the width and master dry mix terminals start their
// crossfades in the block in which both diffusor channels start theirs (the first block after the worker has
// built the new responses).
TEST_F(CAudioWrapperTest, ProgramChangeInRealTimeStartsAllItsCrossfadesInOneBlock) {
    auto* main = dynamic_cast<CAudioProcess*>(wrapper->mainRoot);
    ASSERT_NE(main, nullptr);
    const std::map<int, CModDiffusorModule*> diffusors = testing::findDiffusors(main);
    ASSERT_EQ(diffusors.size(), 2u);
    // The terminals after the diffusor in the same stage: the width ("modMidSide") and the master dry mix.
    std::vector<CAudioProcessTerminalBase*> followers;
    auto endsWith = [](const std::string& a, const std::string& b) {
        return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
    };
    for (int32_t i = 0; i < main->runCount(); ++i) {
        auto* stack = dynamic_cast<CAudioProcessStack*>(main->runAt(i));
        auto* stage = stack != nullptr && stack->runCount() > 0 ? dynamic_cast<CAudioProcess*>(stack->runAt(0)) : nullptr;
        for (int32_t k = 0; stage != nullptr && k < stage->runCount(); ++k) {
            auto* t = dynamic_cast<CAudioProcessTerminalBase*>(stage->runAt(k));
            if (t == nullptr || t->fullName == nullptr) continue;
            const std::string name(t->fullName->narrowText());
            if (endsWith(name, "modMidSide") || endsWith(name, "modMasterDryMix")) followers.push_back(t);
        }
    }
    ASSERT_EQ(followers.size(), 2u);
    ProgramListInfo list;
    ASSERT_EQ(wrapper->getProgramListInfo(0, list), kResultOk);
    const double presetValue = programValue("Vocal Air");
    ASSERT_GE(presetValue, 0.0);  // new time, width and master dry mix
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[c].size(); ++i) in[c][i] = float(std::sin(0.013 * double(i) * (c + 1)) * 0.4);
    // The start-up's own changes (the band layout the message side computes) are built and taken first.
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 20; ++b) ASSERT_EQ(process(256), kResultOk);
        CDiffusorWorker::get()->waitIdle();
    }
    for (int b = 0; b < 20; ++b) ASSERT_EQ(process(256), kResultOk);
    ASSERT_EQ(wrapper->setParamNormalized(ParamID(list.id), presetValue), kResultOk);
    int diffusorBlock[2] = {-1, -1}, followerBlock[2] = {-1, -1};
    // Until both diffusors and both followers have started (a follower late by a few blocks is seen too), for
    // as long as the worker takes, within a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int b = 0; std::chrono::steady_clock::now() < deadline; ++b) {
        const bool followed = followerBlock[0] >= 0 && followerBlock[1] >= 0;
        const int heard = std::max(diffusorBlock[0], diffusorBlock[1]);
        if (diffusorBlock[0] >= 0 && diffusorBlock[1] >= 0 && (followed || b > heard + 8)) break;
        ASSERT_EQ(process(256), kResultOk);
        int i = 0;
        for (auto& [code, m] : diffusors) {
            if (diffusorBlock[i] < 0 && m->player->hasIncoming()) diffusorBlock[i] = b;
            ++i;
        }
        for (size_t f = 0; f < followers.size(); ++f)
            if (followerBlock[f] < 0 && followers[f]->fadingCount() > 0) followerBlock[f] = b;
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // a little of real time per block
    }
    EXPECT_GE(diffusorBlock[0], 0);
    EXPECT_EQ(diffusorBlock[1], diffusorBlock[0]);
    EXPECT_EQ(followerBlock[0], diffusorBlock[0]);
    EXPECT_EQ(followerBlock[1], diffusorBlock[0]);
}

TEST_F(CAudioWrapperTest, QueuesKeepAtMost32PointsAndTheLast) {
    host::CParamChanges changes;
    for (int32_t i = 0; i < 100; ++i) changes.add(0, i, i / 100.0);
    changes.add(999, 0, 1.0);
    changes.add(5, 0, 1.0);
    ASSERT_EQ(process(128, &changes), kResultOk);
    const int32_t expected[] = {0,  3,  6,  9,  12, 15, 18, 21, 25, 28, 31, 34, 37, 40, 43, 46,
                                50, 53, 56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 99};
    ASSERT_EQ(wrapper->delivered.size(), 32u);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(wrapper->delivered[k].position, expected[k]);
        EXPECT_EQ(wrapper->delivered[k].index, 0);
    }
    host::CParamChanges three;
    for (int32_t i = 0; i < 3; ++i) three.add(1, i * 10, 0.1 * i);
    ASSERT_EQ(process(128, &three), kResultOk);
    ASSERT_EQ(wrapper->delivered.size(), 3u);
}

// Offline mode and tempo from the process call: the audio copies of the host parameters take them in that
// call; the parameters themselves follow on the message side, and a value the audio thread has already
// replaced never comes back.
TEST_F(CAudioWrapperTest, OfflineTempoAndSampleRateReachTheHostParameters) {
    const auto both = [&](const char* name) { return std::pair(hostValue(name), audioValue(name)); };
    using P = std::pair<double, double>;
    // Each step: a process call in that mode, or (kNone) the message side's handover; then the offline flag
    // and the oversampling mode as (parameter, audio copy). Offline at 48 kHz with level 1 gives mode 2;
    // real time with auto-oversampling-rtmode 1 gives 0.
    constexpr int32 kNone = -1;
    struct Step {
        int32 mode;
        P offline, oversampling;
    } steps[] = {
        {kNone, {0, 0}, {0, 0}},
        {kOffline, {0, 1}, {0, 2}},  // the graph has it at once
        {kNone, {1, 1}, {2, 2}},     // the parameters follow
        {kRealtime, {1, 0}, {2, 0}},
        {kNone, {0, 0}, {0, 0}},
        // Offline again before the real-time change just handed over reached the graph: that change is
        // older than what the audio copy holds and must not overwrite it.
        {kOffline, {0, 1}, {0, 2}},
        {kNone, {1, 1}, {2, 2}},
        {kOffline, {1, 1}, {2, 2}},
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(k);
        if (steps[k].mode == kNone)
            wrapper->applyHostState();
        else
            ASSERT_EQ(process(64, nullptr, steps[k].mode), kResultOk);
        EXPECT_EQ(both("host-offline"), steps[k].offline);
        EXPECT_EQ(both("host-oversampling-mode"), steps[k].oversampling);
    }

    ProcessContext context{};
    context.tempo = 133.0;
    context.state = 0;  // tempo not valid: ignored
    ASSERT_EQ(process(64, nullptr, kRealtime, &context), kResultOk);
    wrapper->applyHostState();
    EXPECT_NE(hostValue("host-bpm"), 133.0);
    context.state = ProcessContext::kTempoValid;
    ASSERT_EQ(process(64, nullptr, kRealtime, &context), kResultOk);
    wrapper->applyHostState();
    ASSERT_EQ(process(64, nullptr, kRealtime, &context), kResultOk);
    EXPECT_EQ(both("host-bpm"), P(133.0, 133.0));
    context.tempo = std::nan("");  // no tempo: the last one stays
    ASSERT_EQ(process(64, nullptr, kRealtime, &context), kResultOk);
    wrapper->applyHostState();
    EXPECT_EQ(both("host-bpm"), P(133.0, 133.0));

    wrapper->setSampleRate(96000.0);
    EXPECT_EQ(wrapper->getSampleRate(), 96000.0);
    for (double bad : {0.0, -44100.0, std::nan(""), 7999.0, 768001.0, 1e7, HUGE_VAL}) {
        wrapper->setSampleRate(bad);
        EXPECT_EQ(wrapper->getSampleRate(), 96000.0);
    }
    EXPECT_EQ(wrapper->getTailSamples(), 38400u);
}

TEST_F(CAudioWrapperTest, InstanceChangesReachTheHostOnceAndBalanced) {
    testing::CRecordingHandler handler;
    ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    // A change made inside the instance (an editor, an undo) reaches the host once, as a whole gesture.
    CAudioParam* gain = wrapper->collector->getParam(CString("plugin.modMain.modOutGain.gain"));
    gain->setValue(0, std::pow(10.0, 6.0 / 20.0), nullptr, nullptr);  // +6 dB
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 3", "perform 3", "end 3"}));
    ASSERT_EQ(handler.values.size(), 1u);
    EXPECT_NEAR(handler.values[0], 0.75, 1e-9);
    EXPECT_NEAR(wrapper->getParamNormalized(3), 0.75, 1e-9);

    // A host value goes in without an echo.
    handler.calls.clear();
    ASSERT_EQ(wrapper->setParamNormalized(3, 0.25), kResultOk);
    EXPECT_TRUE(handler.calls.empty());

    // A program change by the host applies a preset: no restartComponent (a host may hold its processing
    // lock around the call); each value the preset changed reaches the host once the call has done its work,
    // as a whole gesture, and through the next block's output changes too.
    handler.values.clear();
    ASSERT_EQ(wrapper->setParamNormalized(999, 1.0), kResultOk);
    ASSERT_FALSE(handler.calls.empty());
    ASSERT_EQ(handler.calls.size(), 3 * handler.values.size());
    for (size_t i = 0; i < handler.values.size(); ++i) {
        const std::string id = handler.calls[3 * i].substr(6);
        EXPECT_EQ(handler.calls[3 * i], "begin " + id);
        EXPECT_EQ(handler.calls[3 * i + 1], "perform " + id);
        EXPECT_EQ(handler.calls[3 * i + 2], "end " + id);
        EXPECT_EQ(handler.values[i], wrapper->getParamNormalized(static_cast<ParamID>(std::stoi(id)))) << id;
    }
    handler.calls.clear();
    host::CParamChanges reported;
    float* inPtr[2] = {in[0].data(), in[1].data()};
    float* outPtr[2] = {out[0].data(), out[1].data()};
    host::CBlock block(reinterpret_cast<void**>(inPtr), 2, reinterpret_cast<void**>(outPtr), 2, 64, false, false,
                       nullptr, &reported);
    ASSERT_EQ(wrapper->process(block.data), kResultOk);
    EXPECT_NEAR(reported.lastValue(3), wrapper->getParamNormalized(3), 1e-12);
    EXPECT_NE(reported.lastValue(3), 0.25);  // the preset's own gain
    EXPECT_TRUE(handler.calls.empty());
    wrapper->setComponentHandler(nullptr);
}

// The product's graph has no latency. When the graph's latency changes, the host hears of it through
// restartComponent(kLatencyChanged) from its next main-thread call (never from the audio thread), and
// getLatencySamples answers the new value and acknowledges it once.
TEST_F(CAudioWrapperTest, LatencyChangeReachesTheHostFromTheMainThread) {
    testing::CRecordingHandler handler;
    ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    auto processOnAudioThread = [&](int32_t n) {
        tresult result = kResultFalse;
        std::thread audio([&] { result = process(n); });
        audio.join();
        return result;
    };
    ASSERT_EQ(processOnAudioThread(512), kResultOk);
    EXPECT_EQ(wrapper->getLatencySamples(), 0u);
    EXPECT_EQ(wrapper->outputProcess->publishedLatency, 0);

    wrapper->graphLatency = 64;
    ASSERT_EQ(processOnAudioThread(512), kResultOk);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(hostValue("host-latency-change"), 0.0);
    ASSERT_EQ(wrapper->setActive(true), kResultOk);  // any main-thread call that may restart
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"restart " + std::to_string(kLatencyChanged)}));
    EXPECT_EQ(hostValue("host-latency-change"), 1.0);
    EXPECT_EQ(wrapper->getLatencySamples(), 64u);
    EXPECT_EQ(hostValue("host-latency-change"), 0.0);
    EXPECT_EQ(wrapper->getLatencySamples(), 64u);
    ASSERT_EQ(wrapper->setActive(true), kResultOk);
    EXPECT_EQ(handler.calls.size(), 1u);
    wrapper->setComponentHandler(nullptr);
}

// An instance going away empties the idle worker-thread cache; threads lent to a running pool stay.
TEST_F(CAudioWrapperTest, DestructionEmptiesTheIdleThreadCache) {
    struct CNothing : CWorkerThread {
        CErrorTrace* run() override { return nullptr; }
    };
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.addThread(new CNothing()), nullptr);
        ASSERT_EQ(pool.waitAll(true), nullptr);
        pool.releaseThreads();
    }
    ASSERT_GE(idleThreadCount(), 1);
    auto* other = new CRecordingWrapper();
    ASSERT_EQ(other->initialize(&hostApp), kResultOk);
    other->terminate();
    other->release();
    EXPECT_EQ(idleThreadCount(), 0);
}

TEST_F(CAudioWrapperTest, EmbeddedRoutingPresetsAndWhatTheyNeed) {
    CByteBuffer item;
    getAppDataGlobal()->readItem(CString("routing-presets-sys"), item, kAppDataTagList, false);
    ASSERT_GT(item.size(), 0);
    CAudioPresetBankList list;
    CMemoryReader reader(item.data(), item.size());
    CErrorTrace* error = list.load(reader);
    ASSERT_EQ(error, nullptr) << getErrorTraceText(error).narrowText();
    ASSERT_EQ(list.getCount(), 1);
    const CAudioPresetBank* bank = list.getBank(0);
    EXPECT_TRUE(bank->name.isEmpty());
    ASSERT_EQ(bank->getCount(), 15);
    int32_t needMidSide = 0, needSidechain = 0;
    for (int32_t i = 0; i < bank->getCount(); ++i) {
        const CAudioPreset* preset = bank->getPreset(i);
        EXPECT_EQ(std::string(preset->name.narrowText()).rfind("QLIO:", 0), 0u);
        const bool free = CAudioPreset::isRoutingCompatible(preset->items, false, false);
        const bool withMs = CAudioPreset::isRoutingCompatible(preset->items, true, false);
        const bool withSc = CAudioPreset::isRoutingCompatible(preset->items, false, true);
        EXPECT_TRUE(CAudioPreset::isRoutingCompatible(preset->items, true, true));
        if (!free && withMs) ++needMidSide;
        if (!free && withSc) ++needSidechain;
    }
    EXPECT_EQ(needMidSide, 2);
    EXPECT_EQ(needSidechain, 2);
    EXPECT_EQ(std::string(bank->getPreset(0)->name.narrowText()), "QLIO:Default");
    // A routing preset applies through the routing registry of the instance.
    auto* routing = dynamic_cast<CAudioParamRegistry*>(wrapper->root->findObject(CString("plugin.param-registry-io")));
    ASSERT_NE(routing, nullptr);
    CWriteSeqBuffer one;
    ASSERT_EQ(bank->getPreset(7)->save(one), nullptr);  // "Swap Inputs"
    CByteBuffer bytes;
    one.getData(bytes);
    CMemoryReader presetReader(bytes.data(), bytes.size());
    error = routing->activatePreset(presetReader, false, -1);
    ASSERT_EQ(error, nullptr) << getErrorTraceText(error).narrowText();
    CAudioParam* in = wrapper->collector->getParam(CString("plugin.modMain.io-params.in-routing"));
    CAudioParamLock lock(in, nullptr);
    ASSERT_GE(in->values.getElementCount(0), 2);
    EXPECT_EQ(in->values.getGroupValues(0)[0], 2.0);
    EXPECT_EQ(in->values.getGroupValues(0)[1], 1.0);
}

TEST_F(CAudioWrapperTest, RoutingLabelsFollowADefaultLayoutOnly) {
    auto names = [&](const char* param) {
        CAudioParam* p = wrapper->collector->getParam(CString("plugin.modMain.io-params.", CString(param)));
        CAudioParamLock lock(p, nullptr);
        std::vector<std::string> out;
        for (int32_t i = 0; i < p->values.getElementCount(0); ++i) {
            CString s;
            p->getString(s, 0, i);
            out.push_back(s.narrowText());
        }
        return out;
    };
    auto numbers = [&](const char* param) {
        CAudioParam* p = wrapper->collector->getParam(CString("plugin.modMain.io-params.", CString(param)));
        CAudioParamLock lock(p, nullptr);
        std::vector<double> out;
        for (int32_t i = 0; i < p->values.getElementCount(0); ++i) out.push_back(p->values.getGroupValues(0)[i]);
        return out;
    };
    using S = std::vector<std::string>;
    using D = std::vector<double>;
    SpeakerArrangement inArr = SpeakerArr::kMono, outArr = SpeakerArr::kStereo;
    ASSERT_EQ(wrapper->setBusArrangements(&inArr, 1, &outArr, 1), kResultTrue);
    EXPECT_EQ(names("group-names"), (S{"MONO", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"}));
    EXPECT_EQ(numbers("in-routing"), (D{1, 0}));
    EXPECT_EQ(numbers("out-routing"), (D{1, 0}));
    EXPECT_EQ(numbers("grouping"), (D{0, 0}));
    inArr = SpeakerArr::kStereo;
    ASSERT_EQ(wrapper->setBusArrangements(&inArr, 1, &outArr, 1), kResultTrue);
    EXPECT_EQ(names("in-channel-names"), (S{"L", "R"}));
    EXPECT_EQ(names("group-names")[0], "STEREO");
    EXPECT_EQ(numbers("in-routing"), (D{1, 2}));
    EXPECT_EQ(numbers("out-routing"), (D{1, 2}));

    // A user's own group name keeps the routing as it is.
    {
        CAudioParam* p = wrapper->collector->getParam(CString("plugin.modMain.io-params.group-names"));
        CAudioParamChangeContext context;
        p->setString(0, 0, CString("Drums"), nullptr, nullptr, context);
    }
    inArr = SpeakerArr::kMono;
    ASSERT_EQ(wrapper->setBusArrangements(&inArr, 1, &outArr, 1), kResultTrue);
    EXPECT_EQ(names("group-names")[0], "Drums");
    EXPECT_EQ(numbers("in-routing"), (D{1, 2}));
}

// White noise through the whole product with few bands on the default range, where the band ratio lies
// beyond the Wide width and gain curves (three bands came out 23 dB louder), and with the default 16: the
// output level stays within 6 dB of the input's.
TEST_F(CAudioWrapperTest, FewBandsOnTheDefaultRangeKeepTheNoiseLevel) {
    CAudioParam* bands =
        wrapper->collector->getParam(CString("plugin.modMain.modWendarium.param-group-mb.band-count"));
    ASSERT_NE(bands, nullptr);
    for (double count : {3.0, 4.0, 5.0, 16.0}) {
        SCOPED_TRACE(count);
        // Set while stopped; a set-up at another rate and back builds the responses before the first block.
        ASSERT_EQ(wrapper->setProcessing(false), kResultOk);
        bands->setValue(0, count, nullptr, nullptr);
        for (double rate : {96000.0, 48000.0}) {
            ProcessSetup setup{kRealtime, kSample32, 4096, rate};
            ASSERT_EQ(wrapper->setupProcessing(setup), kResultOk);
        }
        ASSERT_EQ(wrapper->setProcessing(true), kResultOk);
        uint32_t seed = 12345;
        double inPower = 0.0, outPower = 0.0;
        for (int32_t at = 0; at < 96000; at += 512) {
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < 512; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    in[c][i] = float((double(seed >> 8) / 8388608.0 - 1.0) * 0.5);
                }
            ASSERT_EQ(process(512), kResultOk);
            if (at < 48000) continue;  // the second second: past the longest response
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < 512; ++i) {
                    inPower += double(in[c][i]) * in[c][i];
                    outPower += double(out[c][i]) * out[c][i];
                }
        }
        const double db = 10.0 * std::log10(outPower / inPower);
        EXPECT_LT(std::fabs(db), 6.0) << db << " dB";
    }
}

// Sample rates from 8 kHz to 768 kHz are set up; any other is refused with kResultFalse and never reaches
// processing: the instance keeps the rate it had and goes on processing at it.
TEST_F(CAudioWrapperTest, SetupProcessingRefusesRatesOutsideEightTo768Kilohertz) {
    const struct {
        double rate;
        bool accepted;
    } cases[] = {{8000.0, true},   {768000.0, true}, {44100.0, true},  {7999.999, false}, {768000.001, false},
                 {1e7, false},     {0.0, false},     {-48000.0, false}, {std::nan(""), false}, {HUGE_VAL, false}};
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 64; ++i) in[c][i] = float(i % 7) * 0.1f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const double before = wrapper->getSampleRate();
        ProcessSetup setup{kRealtime, kSample32, 4096, c.rate};
        EXPECT_EQ(wrapper->setupProcessing(setup), c.accepted ? kResultOk : kResultFalse);
        EXPECT_EQ(wrapper->getSampleRate(), c.accepted ? c.rate : before);
        ASSERT_EQ(process(64), kResultOk);
        for (int ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(out[ch][i]));
    }
}

// A host that processes on its main thread (an offline renderer, an editor applying an effect): automation
// a block applied is in the state the host saves afterwards on the same thread, and a later edit there
// reaches the host at once, not with a block that may never come.
TEST_F(CAudioWrapperTest, HostProcessingOnItsMainThreadSavesAutomatedValues) {
    testing::CRecordingHandler handler;
    ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    const struct {
        ParamID id;
        double value;
    } points[] = {{4, 0.25}, {2, 0.6}, {3, 1.0}, {4, 0.0}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.id);
        host::CParamChanges automation;
        automation.add(p.id, 0, p.value);
        ASSERT_EQ(process(64, &automation), kResultOk);
        MemoryStream saved;
        ASSERT_EQ(wrapper->getState(&saved), kResultOk);
        saved.seek(0, IBStream::kIBSeekSet, nullptr);
        auto* other = new CRecordingWrapper();
        ASSERT_EQ(other->initialize(&hostApp), kResultOk);
        EXPECT_EQ(other->setState(&saved), kResultOk);
        EXPECT_NEAR(other->getParamNormalized(p.id), p.value, 1e-9);
        other->terminate();
        other->release();
    }
    handler.calls.clear();
    CAudioParam* gain = wrapper->collector->getParam(CString("plugin.modMain.modOutGain.gain"));
    gain->setValue(0, 1.0, nullptr, nullptr);  // 0 dB
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 3", "perform 3", "end 3"}));
    wrapper->setComponentHandler(nullptr);
}

// A host that restores a state and then sends back the normalised values the plug-in reported for it
// (through setParamNormalized, or as automation in the next block) leaves every plain value, and so the next
// saved state, as it was: also plain values whose conversion does not round-trip (1.9 % of 0..120 reads
// back as 1.8999999999999997), and values the host kept as floats (Ardour's dry mix 40 % of 0..100 came back
// as 40.000000596 %).
TEST_F(CAudioWrapperTest, NormalisedValuesSentBackLeaveThePlainValues) {
    auto savedState = [&] {
        MemoryStream stream;
        EXPECT_EQ(wrapper->getState(&stream), kResultOk);
        const auto* data = reinterpret_cast<const uint8_t*>(stream.getData());
        return std::vector<uint8_t>(data, data + stream.getSize());
    };
    // The host's audio thread is not its main thread: the message side takes the points over from there.
    auto processOnAudioThread = [&](int32_t n, host::CParamChanges* changes) {
        std::thread audio([&] { EXPECT_EQ(process(n, changes), kResultOk); });
        audio.join();
    };
    processOnAudioThread(64, nullptr);
    for (int32_t i = 0; i < wrapper->extParamList->getCount(); ++i) {
        CAudioExtParam* ext = wrapper->extParamList->getParam(i);
        ASSERT_NE(ext->param, nullptr);
        const double lo = ext->param->info->getMin(0), hi = ext->param->info->getMax(0);
        const bool isDiscrete = ext->extName == "Bypass" || ext->extName == "Type";
        for (int32_t k = 0; k <= 100; ++k) {
            double plain = lo + (hi - lo) * k / 100.0;
            if (isDiscrete) plain = std::round(plain);
            SCOPED_TRACE(::testing::Message() << ext->extName.narrowText() << " = " << plain);
            ext->param->setValue(ext->group, plain, nullptr, nullptr);
            const double reported = wrapper->getParamNormalized(ParamID(i));
            const std::vector<uint8_t> state = savedState();
            // As reported, and as a host that keeps its copies in floats (Ardour) sends it back.
            for (const double sent : {reported, double(float(reported))}) {
                ASSERT_EQ(wrapper->setParamNormalized(ParamID(i), sent), kResultOk);
                EXPECT_TRUE(savedState() == state) << "set back " << sent;
                host::CParamChanges automation;
                automation.add(ParamID(i), 0, sent);
                processOnAudioThread(64, &automation);
                EXPECT_TRUE(savedState() == state) << "automated back " << sent;
                CAudioParamLock lock(ext->param, nullptr);
                EXPECT_EQ(ext->param->values.getGroupValues(ext->group)[ext->elementIndex], plain);
            }
        }
    }
}

// The controller's copy of a parameter's value is written by the audio thread (host automation) and by a
// state load on the main thread at the same time; the ThreadSanitizer configuration checks that they never
// race, and every value read is one that was written.
TEST_F(CAudioWrapperTest, ParameterValuesTakeAutomationAndStateLoadsFromTwoThreads) {
    CByteBuffer states[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(wrapper->setParamNormalized(4, k == 0 ? 0.25 : 0.75), kResultOk);
        CWriteSeqBuffer state;
        ASSERT_EQ(wrapper->CAudioWrapper::getState(state), nullptr);
        state.getData(states[k]);
    }
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        host::CParamChanges automation;
        for (int32_t i = 0; !stop.load(); ++i) {
            automation.clear();
            automation.add(4, 0, (i % 2) != 0 ? 0.5 : 1.0);
            automation.add(3, 10, 0.5);
            if (process(64, &automation) != kResultOk) break;
        }
    });
    for (int32_t i = 0; i < 200; ++i) {
        CMemoryReader reader(states[i % 2].data(), states[i % 2].size());
        ASSERT_EQ(wrapper->CAudioWrapper::setState(reader), nullptr);
        const double v = wrapper->getParamNormalized(4);
        EXPECT_TRUE(v == 0.25 || v == 0.75 || v == 0.5 || v == 1.0) << v;
    }
    stop.store(true);
    audio.join();
}

// A state the host restores (the program chunk of setState, or of setChunk) brings the saved settings back
// but is no edit of the user's: the undo history stays as it was, so Undo cannot take the session away.
TEST_F(CAudioWrapperTest, RestoredStateAddsNoUndoEntry) {
    auto* undo = dynamic_cast<CAudioParamUndo*>(wrapper->root->findObject(CString("plugin.interface-base")));
    ASSERT_NE(undo, nullptr);
    auto entries = [undo] {
        std::lock_guard<std::recursive_mutex> lock(undo->undoMutex);
        return undo->history != nullptr ? undo->history->count : 0;
    };
    CAudioParam* gain = wrapper->collector->getParam(CString("plugin.modMain.modOutGain.gain"));
    gain->setValue(0, std::pow(10.0, 6.0 / 20.0), nullptr, nullptr);  // +6 dB
    const double saved = wrapper->getParamNormalized(3);
    CWriteSeqBuffer state;
    ASSERT_EQ(wrapper->CAudioWrapper::getState(state), nullptr);
    CByteBuffer stateBytes;
    state.getData(stateBytes);
    CByteBuffer chunk;
    ASSERT_EQ(wrapper->getChunk(chunk, true, false), nullptr);

    using Restore = CErrorTrace* (*)(CRecordingWrapper*, const CByteBuffer&, const CByteBuffer&);
    const std::pair<const char*, Restore> restores[] = {
        {"setState", [](CRecordingWrapper* w, const CByteBuffer& s, const CByteBuffer&) {
             CMemoryReader reader(s.data(), s.size());
             return w->CAudioWrapper::setState(reader);
         }},
        {"setChunk", [](CRecordingWrapper* w, const CByteBuffer&, const CByteBuffer& c) {
             return w->setChunk(c.data(), c.size(), true, false);
         }},
    };
    for (const auto& [name, restore] : restores) {
        gain->setValue(0, 1.0, nullptr, nullptr);  // 0 dB, away from the saved value
        ASSERT_NE(wrapper->getParamNormalized(3), saved) << name;
        const int32_t before = entries();
        CErrorTrace* error = restore(wrapper, stateBytes, chunk);
        ASSERT_EQ(error, nullptr) << name;
        EXPECT_NEAR(wrapper->getParamNormalized(3), saved, 1e-9) << name;
        EXPECT_EQ(entries(), before) << name;
    }
}

// A point the audio thread could not apply in its block (the parameters' watch lock was busy) waits for the
// next block; a state the host loads in between replaces it: the next block must not put it into the audio
// copy, nor its echo into the parameter and the next saved state.
TEST_F(CAudioWrapperTest, PointLeftForTheNextBlockGivesWayToAStateLoadedMeanwhile) {
    auto savedState = [&] {
        MemoryStream stream;
        EXPECT_EQ(wrapper->getState(&stream), kResultOk);
        const auto* data = reinterpret_cast<const uint8_t*>(stream.getData());
        return std::vector<uint8_t>(data, data + stream.getSize());
    };
    const std::vector<uint8_t> loaded = savedState();
    const double gain = audioValue("modOutGain.gain");
    for (const int32_t samples : {64, 0}) {  // a point at the block's last sample, a call without samples
        SCOPED_TRACE(samples);
        host::CParamChanges changes;
        changes.add(3, samples > 0 ? samples - 1 : 0, 0.9);
        wrapper->collector->watchPoolLock.lock();
        ASSERT_EQ(process(samples, &changes), kResultOk);
        wrapper->collector->watchPoolLock.unlock();
        ASSERT_EQ(audioValue("modOutGain.gain"), gain) << "the point waits for the next block";
        MemoryStream stream;
        stream.write(const_cast<uint8_t*>(loaded.data()), int32(loaded.size()), nullptr);
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(wrapper->setState(&stream), kResultOk);
        ASSERT_EQ(process(64), kResultOk);
        EXPECT_EQ(audioValue("modOutGain.gain"), gain);
        EXPECT_TRUE(savedState() == loaded);
        EXPECT_EQ(audioValue("modOutGain.gain"), gain);
    }
}

}  // namespace
}  // namespace qel
