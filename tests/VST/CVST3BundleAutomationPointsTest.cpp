// Host automation points of the mix, width and gain parameters (MDryMix, Stereo, OGain) inside blocks of any
// size, through the built bundle: every point is applied at its sample, so that offline the same points give
// the same output at blocks 64, 512 and 4096, and in paced real time every stretch between two points reads
// at block 4096 the level it reads at block 64. Where the points are further apart than a crossfade (15 ms), the end of
// every stretch plays exactly what its point asks for.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>

#include "Platform/CSanitizerBuild.h"
#include "VST3TestSupport.h"

namespace qel {
namespace points {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;
using Signal = std::vector<std::vector<double>>;

constexpr double kRate = 48000.0;
constexpr int32_t kFade = 720;           // the terminals' crossfade: 15 ms
constexpr int32_t kLength = 4 * 4096;    // the input
constexpr int32_t kSpan = 3 * 4096;      // the points fall within the first three quarters
constexpr int32_t kFirst = 300;          // the first point
constexpr double kSilence = 1.0;         // longer than any response of the default settings

// A parameter and the two values its points move between (normalised); `low` is its default, so an instance
// without points plays `low` throughout.
struct Param {
    const char* title;
    double low, high;
};
const Param kParams[] = {{"OGain", 0.5, 0.7}, {"Stereo", 100.0 / 120.0, 0.25}, {"MDryMix", 0.0, 0.6}};

// Points from kFirst on, `every` samples apart, cycling through `steps` (0 = low, 1 = high, between them in
// proportion); a ramp goes from low to high over the span instead.
struct Pattern {
    const char* what;
    int32_t every;
    std::vector<double> steps;
    bool ramp = false;
};
const Pattern kPatterns[] = {{"two values every 600", 600, {0.0, 1.0}},
                             {"two values every 1000", 1000, {0.0, 1.0}},
                             {"three values every 600", 600, {0.0, 1.0, 0.5}},
                             {"three values every 1000", 1000, {0.0, 1.0, 0.5}},
                             {"a ramp, a point every 200", 200, {}, true}};

int32_t pointCount(const Pattern& p) { return (kSpan - kFirst + p.every - 1) / p.every; }
int32_t pointAt(const Pattern& p, int32_t k) { return kFirst + k * p.every; }
double stepOf(const Pattern& p, int32_t k) {
    return p.ramp ? double(k) / double(pointCount(p) - 1) : p.steps[size_t(k) % p.steps.size()];
}

// Fills block b's host changes with the pattern's points that fall in it.
void addPoints(const Param& param, const Pattern& p, ParamID id, int32_t block, size_t b, host::CParamChanges& out) {
    for (int32_t k = 0; k < pointCount(p); ++k) {
        const int32_t at = pointAt(p, k);
        if (at / block != int32_t(b)) continue;
        out.add(id, at - int32_t(b) * block, param.low + stepOf(p, k) * (param.high - param.low));
    }
}

// An instance that plays its first responses (in real time the worker builds them while noise plays), then
// has heard silence for longer than a response, so that every instance starts the input from the same state
// whatever its block size.
// With `param`, the instance takes `value` as the silence starts.
std::unique_ptr<host::CVST3Instance> readyInstance(int32_t block, bool offline, const Param* param = nullptr,
                                                   double value = 0.0) {
    auto inst = newInstance();
    if (!inst || !inst->start(kRate, block, true, offline)) return nullptr;
    const auto w = noiseInput(size_t(block), 3);
    const std::vector<double> zero(size_t(block), 0.0);
    std::vector<std::vector<double>> y(2, std::vector<double>(size_t(block)));
    double* out[2] = {y[0].data(), y[1].data()};
    bool playing = false;
    for (int i = 0; i < 20000 && !playing; ++i) {
        double* in[2] = {const_cast<double*>(w[0].data()), const_cast<double*>(w[1].data())};
        inst->process64(in, out, block);
        playing = std::all_of(y.begin(), y.end(), [](const std::vector<double>& c) {
            return std::any_of(c.begin(), c.end(), [](double v) { return std::fabs(v) > 1e-6; });
        });
        if (!offline && !playing) std::this_thread::sleep_for(std::chrono::microseconds(200));  // the worker
    }
    EXPECT_TRUE(playing) << "no response arrived";
    for (int i = 0; i < int(kSilence * kRate) / block + 1; ++i) {
        host::CParamChanges changes;
        if (param != nullptr && i == 0) changes.add(paramIdByTitle(*inst, param->title), 0, value);
        double* in[2] = {const_cast<double*>(zero.data()), const_cast<double*>(zero.data())};
        inst->process64(in, out, block, changes.queues.empty() ? nullptr : &changes);
    }
    return inst;
}

// Runs x through the instance in blocks (paced at real time or not), with the pattern's points or none.
Signal run(host::CVST3Instance& inst, const Signal& x, int32_t block, bool paced, const Param* param,
           const Pattern* pattern) {
    const ParamID id = param != nullptr ? paramIdByTitle(inst, param->title) : 0;
    return runBlocks(inst, x, block, paced, [&](size_t b, host::CParamChanges& changes) {
        if (param != nullptr) addPoints(*param, *pattern, id, block, b, changes);
    }, kRate);
}

// The level in dB of y against the plain render over [from, to), both channels.
double levelDb(const Signal& y, const Signal& plain, int32_t from, int32_t to) {
    double a = 0.0, b = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int32_t t = from; t < to; ++t) {
            a += y[c][size_t(t)] * y[c][size_t(t)];
            b += plain[c][size_t(t)] * plain[c][size_t(t)];
        }
    return 10.0 * std::log10(a / b);
}

// The level of every stretch between two points (the last one up to the span's end).
std::vector<double> stretchLevels(const Pattern& p, const Signal& y, const Signal& plain) {
    std::vector<double> levels;
    for (int32_t k = 0; k < pointCount(p); ++k)
        levels.push_back(levelDb(y, plain, pointAt(p, k), std::min(pointAt(p, k) + p.every, kSpan)));
    return levels;
}

std::string describe(const std::vector<double>& levels, size_t most = 12) {
    std::string s;
    char text[32];
    for (size_t i = 0; i < levels.size() && i < most; ++i) {
        std::snprintf(text, sizeof text, "%s%+.2f", i ? " " : "", levels[i]);
        s += text;
    }
    return s + (levels.size() > most ? " ..." : "");
}

// Where points are further apart than a crossfade, the end of every stretch (behind its crossfade) plays what
// its point asks for: what an instance set to that value plays (statics[step]).
void expectStretchEndsFollow(const Pattern& p, const Signal& y, const std::vector<Signal>& statics) {
    if (p.ramp || p.every <= kFade) return;
    for (int32_t k = 0; k < pointCount(p); ++k) {
        const int32_t from = pointAt(p, k) + kFade + 1, to = std::min(pointAt(p, k) + p.every, kSpan);
        const Signal& want = statics[size_t(k) % p.steps.size()];
        double worst = 0.0, peak = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int32_t t = from; t < to; ++t) {
                worst = std::max(worst, std::fabs(y[c][size_t(t)] - want[c][size_t(t)]));
                peak = std::max(peak, std::fabs(want[c][size_t(t)]));
            }
        EXPECT_LE(worst, 1e-9 * peak) << "the end of stretch " << k << " (step " << p.steps[size_t(k) % p.steps.size()]
                                      << ")";
    }
}

// What an instance set to each of the pattern's values plays (none for a ramp).
std::vector<Signal> staticRenders(const Param& param, const Pattern& p, const Signal& x, int32_t block, bool offline) {
    std::vector<Signal> statics;
    for (double step : p.ramp ? std::vector<double>{} : p.steps) {
        auto inst = readyInstance(block, offline, &param, param.low + step * (param.high - param.low));
        if (!inst) break;
        statics.push_back(run(*inst, x, block, false, nullptr, nullptr));
    }
    EXPECT_EQ(statics.size(), p.ramp ? 0 : p.steps.size());
    return statics;
}

// A sanitizer build takes the gain and the first pattern only: the same paths at a fraction of the cost.
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
const std::span<const Param> kWalkedParams(kParams, 1);
const std::span<const Pattern> kWalkedPatterns(kPatterns, 1);
#else
const std::span<const Param> kWalkedParams(kParams);
const std::span<const Pattern> kWalkedPatterns(kPatterns);
#endif

// Offline: the output does not depend on the host's block size, and stretches longer than a crossfade end on
// their values.
TEST(VST3BundleAutomationPoints, OfflineOutputDoesNotDependOnTheBlockSize) {
    const auto x = noiseInput(size_t(kLength), 17);
    for (const Param& param : kWalkedParams)
        for (const Pattern& p : kWalkedPatterns) {
            SCOPED_TRACE(std::string(param.title) + ", " + p.what);
            auto plainInst = readyInstance(4096, true);
            ASSERT_TRUE(plainInst);
            const Signal plain = run(*plainInst, x, 4096, false, nullptr, nullptr);
            const auto statics = staticRenders(param, p, x, 4096, true);
            std::vector<Signal> outputs;
            for (int32_t block : {64, 512, 4096}) {
                SCOPED_TRACE("block " + std::to_string(block));
                auto inst = readyInstance(block, true);
                ASSERT_TRUE(inst);
                outputs.push_back(run(*inst, x, block, false, &param, &p));
                expectStretchEndsFollow(p, outputs.back(), statics);
            }
            EXPECT_LT(relativeDifference(outputs[0], outputs[1]), 1e-9) << "blocks 64 and 512";
            EXPECT_LT(relativeDifference(outputs[0], outputs[2]), 1e-9) << "blocks 64 and 4096";
            std::printf("[ offline, %s, %s ] block 4096: %s\n", param.title, p.what,
                        describe(stretchLevels(p, outputs[2], plain)).c_str());
        }
}

// Paced real time: every stretch reads at block 4096 the level it reads at block 64, and stretches longer than
// a crossfade end on their values.
TEST(VST3BundleAutomationPoints, RealTimeStretchesFollowThePointsAtEveryBlockSize) {
    const auto x = noiseInput(size_t(kLength), 19);
    for (const Param& param : kWalkedParams)
        for (const Pattern& p : kWalkedPatterns) {
            SCOPED_TRACE(std::string(param.title) + ", " + p.what);
            std::vector<std::vector<double>> levels;
            for (int32_t block : {64, 4096}) {
                SCOPED_TRACE("block " + std::to_string(block));
                auto inst = readyInstance(block, false);
                auto plainInst = readyInstance(block, false);
                ASSERT_TRUE(inst && plainInst);
                const Signal y = run(*inst, x, block, true, &param, &p);
                const Signal plain = run(*plainInst, x, block, false, nullptr, nullptr);
                expectStretchEndsFollow(p, y, staticRenders(param, p, x, block, false));
                levels.push_back(stretchLevels(p, y, plain));
                std::printf("[ paced, %s, %s ] block %d: %s\n", param.title, p.what, block,
                            describe(levels.back()).c_str());
            }
            for (size_t b = 1; b < levels.size(); ++b)
                for (size_t k = 0; k < levels[0].size(); ++k)
                    EXPECT_NEAR(levels[b][k], levels[0][k], 0.02) << "stretch " << k;
        }
}

}  // namespace points
}  // namespace qel
