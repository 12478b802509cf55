// The instance inside the test process with its diffusor worker held back (CDiffusorWorker::holdForTests),
// as a busy machine can keep the worker without a core for as long as it likes: a host that runs blocks as
// fast as they run (rendering ahead in real time) is held to twice real time by one pause per call, never
// longer than half the call's audio, and let go once the worker's result is there; a host that stops and
// starts processing while a change waits for the worker hears the change from the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/Processes/CModDiffusorWorker.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/Host/CVST3Host.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CRealTimeThread.h"
#include "Project/CProductInit.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr double kHoldAfter = 0.25;  // audio (s) a change waits for the worker before a host may be held

// The worker held for the scope's life (let go however the test ends, so that later tests get a worker).
struct CHeldWorker {
    CHeldWorker() { CDiffusorWorker::holdForTests(true); }
    ~CHeldWorker() { release(); }
    void release() { CDiffusorWorker::holdForTests(false); }
};

// One instance as a host drives it, 64-bit stereo in real time, on the same noise block after block.
class CInstance {
public:
    explicit CInstance(int32_t maxBlock) : m_block(maxBlock) {
        m_wrapper = new CAudioWrapperVST3();
        EXPECT_EQ(m_wrapper->initialize(&m_host), kResultOk);
        uint32_t seed = 17;
        for (auto& channel : m_in) {
            channel.resize(size_t(maxBlock));
            for (double& v : channel) {
                seed = seed * 1664525u + 1013904223u;
                v = double(seed >> 8) / 16777216.0 - 0.5;
            }
        }
        for (auto& channel : m_out) channel.resize(size_t(maxBlock));
    }
    ~CInstance() {
        m_wrapper->setProcessing(false);
        m_wrapper->terminate();
        m_wrapper->release();
    }
    void start() {
        ProcessSetup setup{kRealtime, kSample64, m_block, kRate};
        ASSERT_EQ(m_wrapper->setupProcessing(setup), kResultOk);
        ASSERT_EQ(m_wrapper->setProcessing(true), kResultOk);
    }
    // One host call of n samples (the noise from sample `from` of the block); the output stays in out().
    void process(int32_t n, host::CParamChanges* changes = nullptr) {
        double* in[2] = {m_in[0].data(), m_in[1].data()};
        double* out[2] = {m_out[0].data(), m_out[1].data()};
        host::CBlock block(reinterpret_cast<void**>(in), 2, reinterpret_cast<void**>(out), 2, n, true, false, changes);
        ASSERT_EQ(m_wrapper->process(block.data), kResultOk);
    }
    // Unpaced calls for `seconds` of audio.
    void run(double seconds) {
        for (int64_t done = 0; done < int64_t(seconds * kRate); done += m_block) process(m_block);
    }
    ParamID paramId(const char* title) {
        for (int32 i = 0; i < m_wrapper->getParameterCount(); ++i) {
            ParameterInfo info;
            m_wrapper->getParameterInfo(i, info);
            std::string text;
            for (const char16* c = info.title; *c != 0; ++c) text.push_back(char(*c));
            if (text == title) return info.id;
        }
        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }
    ParamValue valueOf(ParamID id, const char* text) {
        String128 wide = {};
        for (size_t i = 0; text[i] != 0 && i < 127; ++i) wide[i] = char16(text[i]);
        ParamValue value = -1.0;
        EXPECT_EQ(m_wrapper->getParamValueByString(id, wide, value), kResultOk) << text;
        return value;
    }

    // Chooses a factory program through the program list parameter, as a host does.
    bool chooseProgram(const char* name) {
        ProgramListInfo list;
        if (m_wrapper->getProgramListInfo(0, list) != kResultOk || list.programCount < 2) return false;
        for (int32 i = 0; i < list.programCount; ++i) {
            String128 text;
            std::string narrow;
            if (m_wrapper->getProgramName(list.id, i, text) != kResultOk) continue;
            for (const char16* c = text; *c != 0; ++c) narrow.push_back(char(*c));
            if (narrow == name)
                return m_wrapper->setParamNormalized(ParamID(list.id), double(i) / (list.programCount - 1)) ==
                       kResultOk;
        }
        return false;
    }
    const std::vector<double>& out(int c) const { return m_out[c]; }
    CAudioWrapperVST3* wrapper() { return m_wrapper; }

private:
    HostApplication m_host;
    CAudioWrapperVST3* m_wrapper = nullptr;
    int32_t m_block;
    std::vector<double> m_in[2], m_out[2];
};

class CAudioWrapperWorkerHold : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char folder[] = "/tmp/qel-hold-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
        frameworkStaticInit();
    }
    static void TearDownTestSuite() { frameworkShutdown(); }

    // The instance plays its start-up responses and nothing waits for the worker.
    static void settle(CInstance& inst) {
        inst.run(0.3);
        CDiffusorWorker::get()->waitIdle();
        inst.run(0.3);
    }
};

// Unpaced real time at blocks 32, 100, 512 and 4096 with the worker held after a Type change: no call pauses
// before the change has waited a good part of a host buffer; from then on no call pauses more than once, nor
// longer than half its audio, and the host runs at no more than twice real time (unheld it runs a hundred
// times faster). Once the worker's result is there, no call pauses; nor does any while nothing waits for it.
TEST_F(CAudioWrapperWorkerHold, UnpacedHostIsHeldToTwiceRealTimeByOnePausePerCall) {
    for (int32_t block : {32, 100, 512, 4096}) {
        SCOPED_TRACE("block " + std::to_string(block));
        CInstance inst(block);
        inst.start();
        settle(inst);
        platform::CRealTimeCounts before = platform::realTimeCounts();
        inst.run(0.3);
        EXPECT_EQ(platform::realTimeCounts().pauses, before.pauses) << "paused with nothing waiting";

        CHeldWorker held;
        const ParamID type = inst.paramId("Type");
        host::CParamChanges change;
        change.add(type, 0, inst.valueOf(type, "Far"));
        inst.process(block, &change);
        // Per call from the change on: the samples since the change at the call's end, its pauses, and the
        // clock at its end.
        const double halfCallNanos = 0.5e9 * block / kRate;
        int64_t samples = block;
        uint64_t mostPauses = 0, mostAsked = 0, mostPaused = 0, earlyPauses = 0;
        // The pace is measured from the end of the call before the first pause, or else (no call paused: the
        // blocks never came faster than twice real time since the change, or the calls since the hold began
        // took their half on their own) from the change, less the audio the change may wait before any hold.
        int64_t heldFrom = -1;  // samples since the change where the first paused stretch starts
        uint64_t heldAt = 0;
        uint64_t end = platform::monotonicNanos();
        int64_t paceFrom = samples;
        uint64_t paceAt = end;
        while (samples < int64_t(1.5 * kRate)) {
            const int64_t lastSamples = samples;
            const uint64_t lastEnd = end;
            before = platform::realTimeCounts();
            inst.process(block);
            const platform::CRealTimeCounts after = platform::realTimeCounts();
            end = platform::monotonicNanos();
            samples += block;
            const uint64_t pauses = after.pauses - before.pauses;
            mostPauses = std::max(mostPauses, pauses);
            mostAsked = std::max(mostAsked, after.pauseAskedNanos - before.pauseAskedNanos);
            mostPaused = std::max(mostPaused, after.pausedNanos - before.pausedNanos);
            if (samples < int64_t(0.2 * kRate)) earlyPauses += pauses;
            if (pauses > 0 && heldFrom < 0) heldFrom = lastSamples, heldAt = lastEnd;
        }
        const double unheldAudio = heldFrom >= 0 ? 0.0 : kHoldAfter;
        if (heldFrom >= 0) paceFrom = heldFrom, paceAt = heldAt;
        const double audio = double(samples - paceFrom) / kRate, wall = 1e-9 * double(end - paceAt);
        const double pace = audio / wall;
        std::printf("[ block %4d ] held: longest pause in one call %.2f ms (asked %.2f ms, half the call's audio "
                    "%.2f ms), at most %d pause(s) a call, pace %.2f times real time\n",
                    block, 1e-6 * double(mostPaused), 1e-6 * double(mostAsked), 1e-6 * halfCallNanos,
                    int(mostPauses), pace);
        EXPECT_EQ(earlyPauses, 0u);
        EXPECT_LE(mostPauses, 1u);
        EXPECT_LE(double(mostAsked), halfCallNanos);
        // Twice real time at the most: the calls took half their audio's duration, less what the call before
        // the first pause may have had to spare (under half a call: it was measured from the hold's first
        // call, which does not pause), and a trifle for the clocks of the pause and the test.
        EXPECT_GE(wall, 0.999 * ((audio - unheldAudio) / 2.0 - 1e-9 * halfCallNanos)) << "pace " << pace;

        // The worker's result: the host is let go at once.
        held.release();
        CDiffusorWorker::get()->waitIdle();
        before = platform::realTimeCounts();
        inst.run(0.3);
        EXPECT_EQ(platform::realTimeCounts().pauses, before.pauses) << "held after the result came";
    }
}

// Real time, block 512: settings change while the worker is held (Type, Stereo and OGain in a block or from
// the controller, or a program), and the host stops and starts processing 1 or 4 blocks later. From the
// restart on, with the worker still held, the instance plays what a fresh instance given its saved state plays:
// the diffusor's part of the change is built at the restart, not left to the worker, and the parts that waited
// for it are not lost.
TEST_F(CAudioWrapperWorkerHold, RestartWhileAChangeWaitsForTheWorkerPlaysTheChange) {
    const int32_t block = 512;
    enum class Way { kProcess, kController, kProgram };
    const struct {
        Way way;
        const char* name;
    } ways[] = {{Way::kProcess, "process"}, {Way::kController, "controller"}, {Way::kProgram, "program"}};
    for (const auto& way : ways)
        for (int blocksBefore : {1, 4}) {
            SCOPED_TRACE(std::string(way.name) + ", stopped after " + std::to_string(blocksBefore) + " blocks");
            CInstance inst(block);
            inst.start();
            settle(inst);
            const ParamID type = inst.paramId("Type"), stereo = inst.paramId("Stereo"), gain = inst.paramId("OGain");
            const ParamValue far = inst.valueOf(type, "Far");
            CHeldWorker held;
            host::CParamChanges change;
            if (way.way == Way::kProcess) {
                change.add(type, 100, far);
                change.add(stereo, 100, 0.85);
                change.add(gain, 100, 0.4);
            } else if (way.way == Way::kController) {
                ASSERT_EQ(inst.wrapper()->setParamNormalized(type, far), kResultOk);
                ASSERT_EQ(inst.wrapper()->setParamNormalized(stereo, 0.85), kResultOk);
                ASSERT_EQ(inst.wrapper()->setParamNormalized(gain, 0.4), kResultOk);
            } else {
                ASSERT_TRUE(inst.chooseProgram("Vocal Air"));
            }
            inst.process(block, &change);
            for (int b = 1; b < blocksBefore; ++b) inst.process(block);
            ASSERT_EQ(inst.wrapper()->setProcessing(false), kResultOk);
            ASSERT_EQ(inst.wrapper()->setProcessing(true), kResultOk);

            MemoryStream saved;
            ASSERT_EQ(inst.wrapper()->getState(&saved), kResultOk);
            saved.seek(0, IBStream::kIBSeekSet, nullptr);
            CInstance fresh(block);
            ASSERT_EQ(fresh.wrapper()->setState(&saved), kResultOk);
            if (way.way != Way::kProgram) {
                EXPECT_NEAR(fresh.wrapper()->getParamNormalized(type), far, 1e-9) << "the change is in the state";
            }
            fresh.start();
            double worst = 0.0, peak = 0.0;
            for (int b = 0; b < int(0.25 * kRate) / block; ++b) {
                inst.process(block);
                fresh.process(block);
                for (int c = 0; c < 2; ++c)
                    for (int32_t t = 0; t < block; ++t) {
                        worst = std::max(worst, std::fabs(inst.out(c)[size_t(t)] - fresh.out(c)[size_t(t)]));
                        peak = std::max(peak, std::fabs(fresh.out(c)[size_t(t)]));
                    }
            }
            EXPECT_GT(peak, 0.01);
            EXPECT_LT(worst, 1e-6);
        }
}

}  // namespace
}  // namespace qel
