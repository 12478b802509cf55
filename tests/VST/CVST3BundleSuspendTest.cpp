// A settings change made while the bundle processes survives the host suspending it, however soon after the
// change: once processing starts again, the instance plays what its controller and saved state say, as a
// fresh instance given that state does. In real time the diffusor's part of a change is built by the worker
// while the width, mix and gain parts wait for it; a suspension a block or two later must not drop them.
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "Platform/CSanitizerBuild.h"
#include "VST3TestSupport.h"

namespace qel {
namespace suspendtest {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// Runs x through the instance block by block from sample `from` for `blocks` blocks; real time is run at a
// quarter of its pace, so that the worker's builds land within a few blocks as they do in a host, unless
// `unpaced`. `before(b, changes)` fills block b's host changes.
void runSpan(host::CVST3Instance& inst, const std::vector<std::vector<double>>& x, size_t from, size_t blocks,
             bool unpaced,
             const std::function<void(size_t, host::CParamChanges&)>& before = {}) {
    std::vector<double> scratch[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate / 4));
    auto due = std::chrono::steady_clock::now();
    for (size_t b = 0; b < blocks; ++b) {
        const size_t at = (from + b * kBlock) % (x[0].size() - kBlock);
        host::CParamChanges changes;
        if (before) before(b, changes);
        double* in[2] = {const_cast<double*>(x[0].data() + at), const_cast<double*>(x[1].data() + at)};
        double* out[2] = {scratch[0].data(), scratch[1].data()};
        ASSERT_EQ(inst.process64(in, out, kBlock, changes.queues.empty() ? nullptr : &changes), kResultOk);
        if (!inst.offline && !unpaced) {
            due += period;
            std::this_thread::sleep_until(due);
        }
    }
}

// Two instances on the same input, block for block, at a quarter of the pace of real time unless offline.
void runPair(host::CVST3Instance& a, host::CVST3Instance& b, const std::vector<std::vector<double>>& x, size_t blocks,
             std::vector<std::vector<double>>& ya, std::vector<std::vector<double>>& yb) {
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate / 4));
    auto due = std::chrono::steady_clock::now();
    for (size_t k = 0; k < blocks; ++k) {
        const size_t at = k * kBlock;
        double* in[2] = {const_cast<double*>(x[0].data() + at), const_cast<double*>(x[1].data() + at)};
        double* outA[2] = {ya[0].data() + at, ya[1].data() + at};
        double* outB[2] = {yb[0].data() + at, yb[1].data() + at};
        ASSERT_EQ(a.process64(in, outA, kBlock), kResultOk);
        ASSERT_EQ(b.process64(in, outB, kBlock), kResultOk);
        if (!a.offline) {
            due += period;
            std::this_thread::sleep_until(due);
        }
    }
}

enum class Way { kController, kProcess, kBoth, kProgram, kState };

struct Case {
    Way way;
    const char* name;
};

// The settings the cases move: Stereo, MDryMix, OGain and Type, away from the defaults.
struct Moves {
    ParamID stereo, dryMix, gain, type;
    void toController(host::CVST3Instance& inst) const {
        inst.controller->setParamNormalized(stereo, 0.9);
        inst.controller->setParamNormalized(dryMix, 0.7);
        inst.controller->setParamNormalized(gain, 0.35);
        inst.controller->setParamNormalized(type, 0.6);
    }
    void toBlock(host::CParamChanges& changes, int32_t offset) const {
        changes.add(stereo, offset, 0.85);
        changes.add(dryMix, offset, 0.65);
        changes.add(gain, offset, 0.4);
        changes.add(type, offset, 0.8);
    }
};

// Change (controller, process(), both, a program, a state) in real time and offline, then suspend after 1, 4
// and 100 blocks and start again: the output equals that of a fresh instance given the state saved after the
// restart (and that state is the change's, not the old settings), from the first sample on.
TEST(VST3BundleSuspend, ChangeMadeJustBeforeASuspensionIsPlayedAfterIt) {
    const Case cases[] = {{Way::kController, "controller"}, {Way::kProcess, "process"}, {Way::kBoth, "both"},
                          {Way::kProgram, "program"},       {Way::kState, "state"}};
    // A sanitizer build runs many times slower: it compares a second after the restart and leaves out the
    // longest wait before the suspension (the change is heard before it, as in the other bundle tests).
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
    const double compared = 1.0;
    const std::vector<size_t> suspendAfter = {1, 4};
#else
    const double compared = 2.0;
    const std::vector<size_t> suspendAfter = {1, 4, 100};
#endif
    const size_t total = size_t(compared * kRate) / kBlock;  // blocks compared after the restart
    const size_t skip = size_t(0.5 * kRate) / kBlock;    // the first half second is not compared
    const auto x = noiseInput(total * kBlock, 61);
    // A state with other settings, for the state case: a stopped instance changed through its controller.
    std::vector<uint8_t> otherState;
    {
        auto source = newInstance();
        ASSERT_TRUE(source);
        Moves m{paramIdByTitle(*source, "Stereo"), paramIdByTitle(*source, "MDryMix"),
                paramIdByTitle(*source, "OGain"), paramIdByTitle(*source, "Type")};
        m.toController(*source);
        otherState = source->getState();
        ASSERT_FALSE(otherState.empty());
    }
    for (bool offline : {false, true})
        for (const Case& c : cases)
            for (size_t after : suspendAfter) {
                SCOPED_TRACE(std::string(c.name) + (offline ? " offline" : " real time") + ", suspended after " +
                             std::to_string(after) + " blocks");
                auto inst = newInstance();
                ASSERT_TRUE(inst && inst->start(kRate, kBlock, true, offline));
                const Moves m{paramIdByTitle(*inst, "Stereo"), paramIdByTitle(*inst, "MDryMix"),
                              paramIdByTitle(*inst, "OGain"), paramIdByTitle(*inst, "Type")};
                const std::vector<uint8_t> initial = inst->getState();
                // Playing sound, its start-up responses built and taken.
                runSpan(*inst, x, 0, size_t(0.3 * kRate) / kBlock, false);
                if (c.way == Way::kController || c.way == Way::kBoth) m.toController(*inst);
                if (c.way == Way::kProgram) {
                    ASSERT_TRUE(choosePreset(*inst, "Vocal Air"));
                }
                if (c.way == Way::kState) {
                    ASSERT_EQ(inst->setState(otherState), kResultOk);
                }
                // The blocks up to the suspension come as fast as the instance takes them, as a host that
                // renders ahead; process() changes land in the first of them.
                runSpan(*inst, x, 7 * kBlock, after, true, [&](size_t b, host::CParamChanges& changes) {
                    if (b == 0 && (c.way == Way::kProcess || c.way == Way::kBoth)) m.toBlock(changes, 100);
                });
                inst->stop();
                ASSERT_TRUE(inst->start(kRate, kBlock, true, offline));
                const std::vector<uint8_t> saved = inst->getState();
                ASSERT_NE(saved, initial) << "the change reached the saved state";
                auto fresh = newInstance();
                ASSERT_TRUE(fresh);
                ASSERT_EQ(fresh->setState(saved), kResultOk);
                ASSERT_TRUE(fresh->start(kRate, kBlock, true, offline));
                // Both in step, from their first sample after the start.
                std::vector<std::vector<double>> got(2, std::vector<double>(total * kBlock)), want = got;
                runPair(*inst, *fresh, x, total, got, want);
                double worst = 0.0, worstEarly = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                    for (size_t t = 0; t < total * kBlock; ++t) {
                        double& into = t < skip * kBlock ? worstEarly : worst;
                        into = std::max(into, std::fabs(got[size_t(ch)][t] - want[size_t(ch)][t]));
                    }
                EXPECT_LT(worst, 1e-6);
                // Every part of the change is built at the start (off the audio thread), none left to the worker.
                EXPECT_LT(worstEarly, 1e-6) << "in the first half second";
            }
}

}  // namespace suspendtest
}  // namespace qel
