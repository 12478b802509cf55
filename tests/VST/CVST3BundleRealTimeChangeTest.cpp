// Settings changes through the bundle in real time, as hosts run it: blocks paced at the rate of real time
// (one per period) and unpaced (a host rendering ahead). A change is seen in the output as the first
// sample that departs from an instance given the same input without the change; left and right must depart
// in the same block, the program's parts (diffusion, width, mixes) together, and a change must always be
// heard. Repeated and alternating values: the last value is what plays in the end; offline, a repeated value
// does not hold back the next real change.
#include <algorithm>
#include <array>
#include <atomic>
#include <sched.h>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>

#include "Platform/CSanitizerBuild.h"
#include "VST3TestSupport.h"

namespace qel {
namespace rtchange {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr double kFar = 0.6, kClosest = 0.0, kVeryClose = 0.2;  // "Type" normalised (6 values)

ParamID typeId(host::CVST3Instance& inst) { return paramIdByTitle(inst, "Type"); }

// An instance that has run 0.2 s of silence in real time (or offline), its first responses in place. With a
// Type value, the instance is given it through its controller before it starts, so that it plays that value
// from the first sample (built at the activation, not by the worker).
std::unique_ptr<host::CVST3Instance> warmInstance(int32_t block, bool offline = false, double type = -1.0) {
    auto inst = newInstance();
    if (!inst) return nullptr;
    if (type >= 0.0 && inst->controller->setParamNormalized(typeId(*inst), type) != kResultOk) return nullptr;
    if (!inst->start(kRate, block, true, offline)) return nullptr;
    std::vector<double> z(size_t(block), 0.0);
    double* in[2] = {z.data(), z.data()};
    std::vector<double> o0(static_cast<size_t>(block)), o1(static_cast<size_t>(block));
    double* out[2] = {o0.data(), o1.data()};
    for (int i = 0; i < int(0.2 * kRate / block); ++i) inst->process64(in, out, block);
    return inst;
}

// Runs both instances in step on the same noise, a block at a time (at the pace of real time unless `paced`
// is false), until both play and their outputs agree (within 1e-9 of the second one's peak) for `span`
// seconds of audio in a row: whatever either was still waiting for from the worker has landed, and from then
// on they play alike. Gives up after `most` seconds of audio; returns whether they came to agree.
bool untilAlike(host::CVST3Instance& a, host::CVST3Instance& b, int32_t block, double span, double most,
                bool paced = true) {
    std::vector<std::vector<double>> y(4, std::vector<double>(size_t(block)));
    double* outA[2] = {y[0].data(), y[1].data()};
    double* outB[2] = {y[2].data(), y[3].data()};
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / kRate));
    auto due = Clock::now();
    double peak = 0.0;
    int64_t alike = 0;  // samples in a row
    for (int64_t done = 0; done < int64_t(most * kRate); done += block) {
        const auto w = noiseInput(size_t(block), 3 + uint32_t(done / block));
        double* in[2] = {const_cast<double*>(w[0].data()), const_cast<double*>(w[1].data())};
        EXPECT_EQ(a.process64(in, outA, block), kResultOk);
        EXPECT_EQ(b.process64(in, outB, block), kResultOk);
        for (int c = 0; c < 2; ++c)
            for (double v : y[size_t(2 + c)]) peak = std::max(peak, std::fabs(v));
        bool same = peak > 0.0;
        for (int c = 0; c < 2 && same; ++c)
            for (int32_t t = 0; t < block && same; ++t)
                same = std::fabs(y[size_t(c)][size_t(t)] - y[size_t(2 + c)][size_t(t)]) <= 1e-9 * peak;
        alike = same ? alike + block : 0;
        if (alike >= int64_t(span * kRate)) return true;
        if (paced) {
            due += period;
            std::this_thread::sleep_until(due);
        }
    }
    return false;
}

// Both instances hear the same noise until each plays its responses in both channels and the two play alike.
void warmTogether(host::CVST3Instance& a, host::CVST3Instance& b, int32_t block) {
    EXPECT_TRUE(untilAlike(a, b, block, 0.1, 20.0)) << "no response arrived, or the instances never played alike";
}

// Runs the changed instance (paced or not) and the plain one on x in step, block by block, until both
// channels of the changed one have departed from the plain one's output (more than 1e-9 of its peak so far)
// or x ends; `before(b, changes)` fills block b's host changes. Returns the departure block of each channel
// (-1: never).
template <class F>
std::array<int64_t, 2> departures(host::CVST3Instance& changed, host::CVST3Instance& plain,
                                  const std::vector<std::vector<double>>& x, int32_t block, bool paced, F before) {
    std::array<int64_t, 2> found = {-1, -1};
    std::vector<double> y[2], r[2];
    for (int c = 0; c < 2; ++c) y[c].resize(size_t(block)), r[c].resize(size_t(block));
    double peak[2] = {0.0, 0.0};
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / kRate));
    auto due = Clock::now();
    for (size_t from = 0, b = 0; from + size_t(block) <= x[0].size() && (found[0] < 0 || found[1] < 0);
         from += size_t(block), ++b) {
        host::CParamChanges changes;
        before(b, changes);
        double* in[2] = {const_cast<double*>(x[0].data() + from), const_cast<double*>(x[1].data() + from)};
        double* out[2] = {y[0].data(), y[1].data()};
        double* ref[2] = {r[0].data(), r[1].data()};
        EXPECT_EQ(changed.process64(in, out, block, changes.queues.empty() ? nullptr : &changes), kResultOk);
        EXPECT_EQ(plain.process64(in, ref, block), kResultOk);
        for (int c = 0; c < 2; ++c)
            for (int32_t t = 0; t < block && found[c] < 0; ++t) {
                peak[c] = std::max(peak[c], std::fabs(r[c][size_t(t)]));
                if (std::fabs(y[c][size_t(t)] - r[c][size_t(t)]) > 1e-9 * peak[c]) found[c] = int64_t(b);
            }
        if (paced) {
            due += period;
            std::this_thread::sleep_until(due);
        }
    }
    return found;
}

// A Type change and a program change at blocks 64 and 512, paced and unpaced: both channels start in the
// same block, no earlier than the block the change lands in and, paced, within 100 ms; unpaced
// (blocks as fast as the instance runs them) the change is heard all the same.
TEST(VST3BundleRealTimeChange, BothChannelsChangeInOneBlockAndEveryChangeIsHeard) {
    for (int32_t block : {64, 512})
        for (bool paced : {true, false})
            for (bool program : {false, true}) {
                SCOPED_TRACE(std::string(program ? "program" : "Type") + " block " + std::to_string(block) +
                             (paced ? " paced" : " unpaced"));
                // Paced, the run stops once both channels changed; a sanitizer build's response takes far
                // longer than the release build's 100 ms bound, so it gets more audio to be heard in.
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
                const double seconds = paced ? 5.0 : 20.0;
#else
                const double seconds = paced ? 0.5 : 20.0;
#endif
                const auto x = noiseInput(size_t(seconds * kRate) / size_t(block) * size_t(block), 21);
                const size_t at = size_t(0.05 * kRate) / size_t(block);  // the change's block
                auto changed = warmInstance(block);
                auto plain = warmInstance(block);
                ASSERT_TRUE(changed && plain);
                warmTogether(*changed, *plain, block);
                const ParamID type = typeId(*changed);
                const auto heard = departures(*changed, *plain, x, block, paced, [&](size_t b, host::CParamChanges& points) {
                    if (b != at) return;
                    if (program)
                        ASSERT_TRUE(choosePreset(*changed, "Vocal Air"));
                    else
                        points.add(type, 0, kFar);
                });
                ASSERT_GE(heard[0], 0) << "never heard";
                EXPECT_EQ(heard[0], heard[1]);
                // Nothing of it sounds before its block; a build done in time (a program chosen before the
                // block, or a worker quicker than the block's own steps) is heard in that very block.
                EXPECT_GE(heard[0], int64_t(at));
                const double delayMs = 1000.0 * double((heard[0] - int64_t(at)) * block) / kRate;
                std::printf("[ %s, block %d, %s ] heard %.1f ms of audio after the change, left and right in one "
                            "block\n", program ? "program" : "Type", block, paced ? "paced" : "unpaced", delayMs);
#if !QEL_ASAN_BUILD && !QEL_TSAN_BUILD
                if (paced) EXPECT_LT(delayMs, 100.0);
#endif
            }
}

// Offline, Type=Far at 1000, Far again at 1300 and Closest at 2200 (block 512) sound as without the repeat:
// the repeat builds nothing and Closest is heard in its block.
TEST(VST3BundleRealTimeChange, OfflineRepeatedValueDoesNotHoldBackTheNext) {
    const auto x = noiseInput(8192, 5);
    std::vector<std::vector<std::vector<double>>> outputs;
    for (bool repeat : {false, true}) {
        auto inst = warmInstance(512, true);
        ASSERT_TRUE(inst);
        const ParamID type = typeId(*inst);
        outputs.push_back(runBlocks(*inst, x, 512, false, [&](size_t b, host::CParamChanges& points) {
            if (b == 1) points.add(type, 1000 - 512, kFar);
            if (b == 2 && repeat) points.add(type, 1300 - 1024, kFar);
            if (b == 4) points.add(type, 2200 - 2048, kClosest);
        }));
    }
    EXPECT_LT(relativeDifference(outputs[0], outputs[1]), 1e-12);
}

// Type alternating every block, and every 600 samples, ending on Far: once the last change is built and its
// crossfade is over, the output is that of an instance that has played Far all along, in real time (unpaced
// while the values alternate, then at the pace of real time) and offline. The wait for the last build ends
// when the two agree for 0.2 s of audio, and fails after 20 s.
TEST(VST3BundleRealTimeChange, AlternatingValuesEndOnTheLastValue) {
    const int32_t block = 256;
    const size_t changes = size_t(0.3 * kRate);  // alternating over the first 0.3 s
    const auto x = noiseInput((changes + size_t(block) - 1) / size_t(block) * size_t(block), 77);
    for (bool offline : {false, true})
        for (size_t every : {size_t(block), size_t(600)}) {
            SCOPED_TRACE(std::string(offline ? "offline" : "real time") + " every " + std::to_string(every));
            auto inst = warmInstance(block, offline);
            auto far = warmInstance(block, offline, kFar);
            ASSERT_TRUE(inst && far);
            const ParamID type = typeId(*inst);
            runBlocks(*inst, x, block, false, [&](size_t b, host::CParamChanges& points) {
                for (size_t t = b * block; t < (b + 1) * block && t < changes; ++t)
                    if (t % every == 0) points.add(type, int32_t(t - b * block), (t / every) % 2 ? kVeryClose : kFar);
                if ((b + 1) * block >= changes && b * block < changes) points.add(type, 0, kFar);
            });
            runBlocks(*far, x, block, false, [](size_t, host::CParamChanges&) {});
            EXPECT_TRUE(untilAlike(*inst, *far, block, 0.2, 20.0, !offline)) << "the last value never played";
        }
}

// A setting alternating faster than a crossfade, offline and paced in real time (block 512): Type
// alternating between Far and Closest at offset 100 of every block, every 600 samples, and a cycle of three
// values. While it alternates, the output keeps moving between the values: it never sits on one value's
// static render block after block while another value is asked for. Once it stops, the last value plays.
TEST(VST3BundleRealTimeChange, AlternationFasterThanACrossfadeIsFollowed) {
    const int32_t block = 512;
    constexpr double kVeryFar = 0.8;
    struct Pattern {
        const char* what;
        int32_t every;   // samples between requests
        int32_t offset;  // of the first request
        std::vector<double> values;
    } patterns[] = {{"two values every block", block, 100, {kFar, kClosest}},
                    {"two values every 600 samples", 600, 100, {kFar, kClosest}},
                    {"three values every block", block, 100, {kClosest, kFar, kVeryFar}}};
    const size_t alternating = size_t(1.0 * kRate) / block * block;  // the requests' span
    const auto x = noiseInput(alternating, 61);
    // A sanitizer build builds each offline request at many times the release cost: it walks the first
    // pattern only, which takes every path of the others.
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
    const size_t walked = 1;
#else
    const size_t walked = std::size(patterns);
#endif
    for (bool offline : {true, false})
        for (const Pattern& p : std::span(patterns, walked)) {
            SCOPED_TRACE(std::string(offline ? "offline, " : "paced real time, ") + p.what);
            // What each value sounds like on its own: set before the start, then the same input.
            std::vector<std::vector<std::vector<double>>> statics;
            std::vector<std::unique_ptr<host::CVST3Instance>> staticInstances;
            for (double v : p.values) {
                staticInstances.push_back(warmInstance(block, offline, v));
                ASSERT_TRUE(staticInstances.back());
                statics.push_back(
                    runBlocks(*staticInstances.back(), x, block, false, [](size_t, host::CParamChanges&) {}));
            }
            auto inst = warmInstance(block, offline);
            ASSERT_TRUE(inst);
            const ParamID type = typeId(*inst);
            size_t last = 0;
            const auto y = runBlocks(*inst, x, block, !offline, [&](size_t b, host::CParamChanges& points) {
                for (size_t t = b * size_t(block); t < (b + 1) * size_t(block) && t < alternating; ++t)
                    if (t >= size_t(p.offset) && (t - size_t(p.offset)) % size_t(p.every) == 0) {
                        last = (t - size_t(p.offset)) / size_t(p.every) % p.values.size();
                        points.add(type, int32_t(t - b * size_t(block)), p.values[last]);
                    }
            });
            // Blocks from 0.1 s (the first crossfades done) to the end of the requests that equal one value's
            // static render (within 1e-9 of its peak) in both channels.
            double peak = 0.0;
            for (const auto& s : statics)
                for (const auto& c : s)
                    for (double v : c) peak = std::max(peak, std::fabs(v));
            size_t blocks = 0, still = 0, run = 0, longest = 0;
            for (size_t from = size_t(0.1 * kRate) / block * block; from + block <= alternating; from += block) {
                ++blocks;
                bool sits = false;
                for (const auto& s : statics) {
                    double worst = 0.0;
                    for (int c = 0; c < 2; ++c)
                        for (size_t t = from; t < from + block; ++t)
                            worst = std::max(worst, std::fabs(y[c][t] - s[c][t]));
                    sits = sits || worst <= 1e-9 * peak;
                }
                still += sits ? 1 : 0;
                run = sits ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            std::printf("[ %s, %s ] %zu of %zu blocks sit on one value, at most %zu in a row\n",
                        offline ? "offline" : "paced", p.what, still, blocks, longest);
            // Offline a crossfade follows the one before it without a gap (or one block, when the newest
            // request asks for what it faded to); in real time a change is taken at a block's start, so a
            // block may pass between two crossfades, and a late build (a worker that a busy machine, such as
            // the test run's own parallel programs, keeps waiting for a core) may hold one back for a few
            // blocks more: on two cores busy with other programs, a tenth of a second or more, where a channel
            // that stops following sits on one value for every block; so real time allows half the span in a
            // row. A sanitizer build's worker takes longer than a block for each build: in real time there only
            // the last value counts.
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
            const size_t mostInARow = offline ? 1 : blocks;
            const double mostShare = offline ? 0.25 : 1.0;
#else
            const size_t mostInARow = offline ? 1 : blocks / 2;
            const double mostShare = offline ? 0.25 : 0.6;
#endif
            EXPECT_LE(longest, mostInARow);
            EXPECT_LE(double(still), mostShare * double(blocks));
            // The last value, once the builds still queued and its crossfade are done: the wait ends when the
            // instance and that value's own agree for 0.2 s of audio, and fails after 20 s.
            EXPECT_TRUE(untilAlike(*inst, *staticInstances[last], block, 0.2, 20.0, !offline))
                << "the last value never played";
        }
}

// Unpaced real time (blocks as fast as the instance runs them, as a host rendering ahead): a Type change is
// heard within 1 s of audio, in every one of 20 runs at blocks 64 and 512, on two cores kept busy by six
// more threads, however long the load keeps the worker from running. A sanitizer build's worker is many
// times slower, so it gets more audio (and fewer runs).
TEST(VST3BundleRealTimeChange, UnpacedChangeIsHeardWithinASecondOfAudioEveryRun) {
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
    const double most = 5.0;
    const int runs = 3;
#else
    const double most = 1.0;
    const int runs = 20;
#endif
    // Two cores of those this process may use, both kept busy by threads of the test's own.
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    CPU_ZERO(&two);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &all)) CPU_SET(c, &two), ++n;
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 6; ++i)
        load.emplace_back([&stop] {
            volatile uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    struct Restore {
        std::atomic<bool>& stop;
        std::vector<std::thread>& load;
        cpu_set_t& all;
        ~Restore() {
            stop = true;
            for (auto& t : load) t.join();
            sched_setaffinity(0, sizeof(all), &all);
        }
    } restore{stop, load, all};
    for (int32_t block : {64, 512}) {
        double worst = 0.0;
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE("block " + std::to_string(block) + " run " + std::to_string(run));
            auto changed = warmInstance(block);
            auto plain = warmInstance(block);
            ASSERT_TRUE(changed && plain);
            warmTogether(*changed, *plain, block);
            const ParamID type = typeId(*changed);
            const auto x = noiseInput(size_t((most + 1.0) * kRate) / size_t(block) * size_t(block), 40 + uint32_t(run));
            const size_t at = size_t(0.5 * kRate) / size_t(block);  // after half a second of unpaced blocks
            const auto heard = departures(*changed, *plain, x, block, false, [&](size_t b, host::CParamChanges& points) {
                if (b == at) points.add(type, 0, kFar);
            });
            ASSERT_GE(heard[0], int64_t(at)) << "never heard, or heard before the change";
            const double seconds = double((heard[0] - int64_t(at)) * block) / kRate;
            worst = std::max(worst, seconds);
            EXPECT_LE(seconds, most);
        }
        std::printf("[ block %d, unpaced ] the latest of %d changes heard %.0f ms of audio after it\n", block, runs,
                    1000.0 * worst);
    }
}

// Paced real time: the first change after activation is heard as soon as a later one (within two blocks or
// 5 ms more), at blocks 64 and 512.
TEST(VST3BundleRealTimeChange, FirstChangeAfterActivationIsHeardAsSoonAsLaterOnes) {
    for (int32_t block : {64, 512}) {
        SCOPED_TRACE("block " + std::to_string(block));
        auto changed = newInstance();
        auto plain = newInstance();
        ASSERT_TRUE(changed && plain);
        ASSERT_TRUE(changed->start(kRate, block, true, false) && plain->start(kRate, block, true, false));
        const ParamID type = typeId(*changed);
        const size_t at = size_t(0.1 * kRate) / size_t(block);  // a tenth of a second after activation
        // The span in which a change must be heard: a sanitizer build's worker may take a good part of a
        // second for a build on a busy machine.
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
        const double span = 2.0;
#else
        const double span = 0.4;
#endif
        auto delayOf = [&](double value, uint32_t seed) {
            const auto x = noiseInput(size_t(span * kRate) / size_t(block) * size_t(block), seed);
            const auto heard = departures(*changed, *plain, x, block, true, [&](size_t b, host::CParamChanges& points) {
                if (b == at) points.add(type, 0, value);
            });
            EXPECT_GE(heard[0], int64_t(at));
            return heard[0] < 0 ? INFINITY : 1000.0 * double((heard[0] - int64_t(at)) * block) / kRate;
        };
        // The plain instance takes the change too (the same input to both); once both have played it a while
        // they sound alike again.
        auto follow = [&](double value) {
            const auto w = noiseInput(size_t(block), 9);
            double* in[2] = {const_cast<double*>(w[0].data()), const_cast<double*>(w[1].data())};
            std::vector<std::vector<double>> y(4, std::vector<double>(size_t(block)));
            double* outA[2] = {y[0].data(), y[1].data()};
            double* outB[2] = {y[2].data(), y[3].data()};
            host::CParamChanges points;
            points.add(type, 0, value);
            changed->process64(in, outA, block);
            plain->process64(in, outB, block, &points);
            warmTogether(*changed, *plain, block);
        };
        const double first = delayOf(kFar, 81);
        follow(kFar);
        // A sanitizer build's worker can still be building the plain instance's copy of a change when the next
        // one is measured, so the instances differ before it lands: it measures the first change only, which
        // it must hear (the bound against later ones is for release builds).
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
        const uint32_t laterChanges = 0;
#else
        const uint32_t laterChanges = 3;
#endif
        EXPECT_TRUE(std::isfinite(first)) << "the first change was never heard";
        double later = 0.0;
        for (uint32_t k = 0; k < laterChanges; ++k) {
            const double value = k % 2 ? kFar : kVeryClose;
            later = std::max(later, delayOf(value, 83 + k));
            follow(value);
        }
        std::printf("[ block %d, paced ] first change after activation heard %.1f ms after it, later ones at most "
                    "%.1f ms\n", block, first, later);
#if !QEL_ASAN_BUILD && !QEL_TSAN_BUILD
        EXPECT_LE(first, later + std::max(5.0, 2000.0 * block / kRate));
#endif
    }
}

}  // namespace rtchange
}  // namespace qel
