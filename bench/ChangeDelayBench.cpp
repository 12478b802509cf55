// What a host meets when the diffusor changes in real time, through the product's VST3 process call.
//
// Change delay: "Type" moved between "Very Close" and "Far" by a host point at the start of a block, blocks
// paced at the rate of real time (one per period, as a DAW runs them) on the caller's thread, the worker
// building beside it. For each change: the delay from the change to the block in which each channel starts
// its crossfade (smallest / median / largest over the changes, in ms), and the largest difference between
// the left and the right channel's start in samples. Blocks 64 and 512; the product's default response at
// 48 kHz and the longest one it can make (64 bands of 250 ms, "Minimal" bandwidth, "Farthest", at 192 kHz).
// The same for the first change of a fresh instance, after 0.5 s of noise (the others come after settle()).
// Unpaced (blocks as fast as they run, as a host rendering ahead): per run, the audio from the change to
// the block in which both channels start its crossfade, and how many times faster than real time the blocks
// ran meanwhile. Also the worker's share: one response built and loaded, and primed on its history, timed on
// this thread.
//
// Ramp costs: the instructions of each block of the process call on the calling thread, or its CPU time
// where the system does not count instructions (50th and 99th percentile, largest, and the 99th percentile
// against the run without changes) with a host ramp on "Type" (a point every 16 samples, and a
// point every block), with an unchanged value sent every 16 samples, and an offline render with an unchanged
// value sent every 16 samples against one with a single event.
//
// Run: bench_change_delay [build] ("build": the worker's share only; QEL_BENCH_SMOKE=1: a short run that only checks that everything still runs)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Audio/Processes/CModDiffusor.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "ProductBenchSupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "InstructionCounter.h"

using namespace qel;
using Clock = std::chrono::steady_clock;

namespace {

const bool gSmoke = std::getenv("QEL_BENCH_SMOKE") != nullptr;

struct Setting {
    const char* what;
    double rate;
    bool longest;
};

Steinberg::Vst::ParamID paramId(qelbench::ProductInstance& p, const char* title)
{
    for (int32_t i = 0; i < p.wrapper->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info{};
        p.wrapper->getParameterInfo(i, info);
        std::string name;
        for (int k = 0; k < 128 && info.title[k] != 0; ++k)
            name += char(info.title[k]);
        if (name == title)
            return info.id;
    }
    return 0;
}

// One process call of the product with optional host points, real time or offline.
Steinberg::tresult run(qelbench::ProductInstance& p, int32_t n, host::CParamChanges* changes, bool offline = false)
{
    float* in[2] = {p.in[0].data(), p.in[1].data()};
    float* out[2] = {p.out[0].data(), p.out[1].data()};
    host::CBlock block(reinterpret_cast<void**>(in), 2, reinterpret_cast<void**>(out), 2, n, false, offline, changes);
    return p.wrapper->process(block.data);
}

void fillNoise(qelbench::ProductInstance& p, uint32_t& seed)
{
    for (auto& channel : p.in)
        for (float& v : channel) {
            seed = seed * 1664525u + 1013904223u;
            v = float(double(seed >> 8) / 16777216.0 - 0.5) * 0.5f;
        }
}

bool makeLongest(qelbench::ProductInstance& p)
{
    return p.setParam("modWendarium.param-group-mb.band-count", {64.0}) &&
           p.setParam("modWendarium.param-group-mb.bandwidth", {3.0}) &&  // "Minimal"
           p.setParam("modWendarium.type", {5.0}) &&                       // "Farthest"
           p.setParam("modWendarium.time", std::vector<double>(64, 0.25));
}

// Runs blocks until the worker has nothing left and every channel has settled.
void settle(qelbench::ProductInstance& p, int32_t block)
{
    for (int i = 0; i < 4; ++i) {
        if (CDiffusorWorker* w = CDiffusorWorker::get())
            w->waitIdle();
        for (int b = 0; b < 8 + int(0.05 * p.wrapper->getSampleRate() / block); ++b)
            run(p, block, nullptr);
    }
}

double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void changeDelay(const Setting& s, int32_t block, int changes)
{
    qelbench::ProductInstance p(block, s.rate);
    if (!p.ok || (s.longest && !makeLongest(p))) {
        std::printf("%s: no product instance\n", s.what);
        return;
    }
    uint32_t seed = 11;
    fillNoise(p, seed);
    settle(p, block);
    auto* main = dynamic_cast<CAudioProcess*>(p.wrapper->mainRoot);
    std::map<int, CModDiffusorModule*> diffusors = main ? testing::findDiffusors(main) : std::map<int, CModDiffusorModule*>{};
    if (diffusors.size() != 2) {
        std::printf("%s: %zu diffusor channels\n", s.what, diffusors.size());
        return;
    }
    const Steinberg::Vst::ParamID type = paramId(p, "Type");
    const double rate = p.wrapper->getSampleRate();
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / rate));
    std::vector<double> delays[2];
    int32_t worstApart = 0;
    int taps = 0;
    for (int k = 0; k < changes; ++k) {
        host::CParamChanges points;
        points.add(type, 0, k % 2 ? 0.2 : 0.6);  // "Very Close", "Far"
        uint64_t serial[2];
        int i = 0;
        for (auto& [code, m] : diffusors)
            serial[i++] = m->player->installedSerial();
        int64_t started[2] = {-1, -1};
        auto due = Clock::now();
        for (int64_t b = 0; b < int64_t(4.0 * rate / block) && (started[0] < 0 || started[1] < 0); ++b) {
            run(p, block, b == 0 ? &points : nullptr);
            i = 0;
            for (auto& [code, m] : diffusors) {
                if (started[i] < 0 && (m->player->hasIncoming() || m->player->installedSerial() != serial[i]))
                    started[i] = b * block;  // the crossfade starts with the block
                ++i;
            }
            due += period;
            std::this_thread::sleep_until(due);
        }
        for (int c = 0; c < 2; ++c)
            delays[c].push_back(started[c] < 0 ? INFINITY : 1000.0 * double(started[c]) / rate);
        if (started[0] >= 0 && started[1] >= 0)
            worstApart = std::max(worstApart, int32_t(std::llabs(started[0] - started[1])));
        taps = diffusors.begin()->second->player->current() ? diffusors.begin()->second->player->current()->length() : 0;
        settle(p, block);
    }
    std::printf("%-9s %6.0f Hz %6d taps block %3d: crossfade starts %.2f / %.2f / %.2f ms (left), "
                "%.2f / %.2f / %.2f ms (right) after the change; left and right apart by at most %d samples\n",
                s.what, rate, taps, block, percentile(delays[0], 0.0), percentile(delays[0], 0.5),
                percentile(delays[0], 1.0), percentile(delays[1], 0.0), percentile(delays[1], 0.5),
                percentile(delays[1], 1.0), worstApart);
}

// The block in which both diffusor channels have started the crossfade to a change made at block 0 (-1: not
// within `seconds` of audio); blocks paced at the rate of real time or as fast as they run.
int64_t heardBlock(qelbench::ProductInstance& p, int32_t block, bool paced, double seconds)
{
    auto* main = dynamic_cast<CAudioProcess*>(p.wrapper->mainRoot);
    std::map<int, CModDiffusorModule*> diffusors = main ? testing::findDiffusors(main) : std::map<int, CModDiffusorModule*>{};
    const Steinberg::Vst::ParamID type = paramId(p, "Type");
    const double rate = p.wrapper->getSampleRate();
    host::CParamChanges points;
    points.add(type, 0, 0.6);  // "Far" (the default is "Very Close")
    std::vector<uint64_t> serial;
    for (auto& [code, m] : diffusors)
        serial.push_back(m->player->installedSerial());
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / rate));
    auto due = Clock::now();
    for (int64_t b = 0; b < int64_t(seconds * rate / block); ++b) {
        run(p, block, b == 0 ? &points : nullptr);
        size_t i = 0, started = 0;
        for (auto& [code, m] : diffusors)
            started += m->player->hasIncoming() || m->player->installedSerial() != serial[i++] ? 1 : 0;
        if (!diffusors.empty() && started == diffusors.size())
            return b;
        if (paced) {
            due += period;
            std::this_thread::sleep_until(due);
        }
    }
    return -1;
}

// The first change of a fresh instance, after 0.5 s of noise paced at the rate of real time.
void firstChangeDelay(int32_t block, int runs)
{
    std::vector<double> delays;
    for (int r = 0; r < runs; ++r) {
        qelbench::ProductInstance p(block);
        uint32_t seed = 11 + uint32_t(r);
        fillNoise(p, seed);
        const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / qelbench::kRate));
        auto due = Clock::now();
        for (int b = 0; b < int(0.5 * qelbench::kRate / block); ++b) {
            run(p, block, nullptr);
            due += period;
            std::this_thread::sleep_until(due);
        }
        const int64_t b = heardBlock(p, block, true, 2.0);
        delays.push_back(b < 0 ? INFINITY : 1000.0 * double(b * block) / qelbench::kRate);
    }
    std::printf("defaults   48000 Hz block %3d: the first change after activation, paced: crossfade starts "
                "%.2f / %.2f / %.2f ms after it (%d fresh instances)\n",
                block, percentile(delays, 0.0), percentile(delays, 0.5), percentile(delays, 1.0), runs);
}

// Unpaced real time (blocks as fast as they run, as a host rendering ahead): per run, the audio from a
// change, made after 0.5 s of such blocks, to the block in which both channels start its crossfade.
void unpacedDelay(int32_t block, int runs)
{
    std::printf("defaults   48000 Hz block %3d: unpaced, crossfade starts after (ms of audio):", block);
    for (int r = 0; r < runs; ++r) {
        qelbench::ProductInstance p(block);
        uint32_t seed = 11 + uint32_t(r);
        fillNoise(p, seed);
        settle(p, block);
        for (int b = 0; b < int(0.5 * qelbench::kRate / block); ++b)
            run(p, block, nullptr);
        const auto t0 = Clock::now();
        const int64_t b = heardBlock(p, block, false, 6.0);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        if (b < 0)
            std::printf(" none in 6 s");
        else
            std::printf(" %.0f (%.0fx)", 1000.0 * double(b * block) / qelbench::kRate,
                        double((b + 1) * block) / qelbench::kRate / wall);
    }
    std::printf("\n");
}

// The worker's share of one change on one channel: generation and convolver load, then priming on the
// response's length of history.
void buildCost(const Setting& s)
{
    qelbench::ProductInstance p(512, s.rate);
    if (!p.ok || (s.longest && !makeLongest(p)))
        return;
    settle(p, 512);
    std::vector<CDiffusorRequest> requests = p.requests();
    if (requests.empty())
        return;
    CDiffusorResponse scratch;
    std::vector<double> build, prime, again;
    int32_t length = 0;
    for (int k = 0; k < (gSmoke ? 1 : 5); ++k) {
        auto t0 = Clock::now();
        CDiffusorKernel* kernel = CDiffusorKernel::build(requests[0], scratch);
        auto t1 = Clock::now();
        length = kernel->length();
        std::vector<double> x((size_t(length) / 256 + 1) * 256, 0.1), y(x.size());
        for (size_t at = 0; at < x.size(); at += 256)
            kernel->process(x.data() + at, y.data() + at, 256);
        auto t2 = Clock::now();
        for (size_t at = 0; at < x.size(); at += 256)
            kernel->process(x.data() + at, y.data() + at, 256);
        auto t3 = Clock::now();
        CDiffusorKernel::destroy(kernel);
        build.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        prime.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        again.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    std::printf("%-9s %6.0f Hz %6d taps: one channel's build %.2f ms, priming on its history %.2f ms, the same "
                "run again on the kernel's memory, now mapped, %.2f ms (medians)\n",
                s.what, s.rate, length, percentile(build, 0.5), percentile(prime, 0.5), percentile(again, 0.5));
}

// CPU time of the calling thread in microseconds (what the block cost, without the time the thread was
// not running on a busy machine).
double threadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * double(t.tv_sec) + 1e-3 * double(t.tv_nsec);
}

struct CBlockCosts {
    std::vector<double> micros;        // thread CPU time
    std::vector<double> instructions;  // empty when the system does not allow counting
};

// Per-block times and instruction counts of the process call with a host point every `every` samples (0: one point in the first
// block) of the value `value` gives for the sample.
CBlockCosts blockCosts(int32_t block, const char* title, double (*value)(int64_t sample), int32_t every,
                       bool offline, double seconds)
{
    static const CInstructionCounter counter;
    qelbench::ProductInstance p(block);
    uint32_t seed = 5;
    fillNoise(p, seed);
    settle(p, block);
    const Steinberg::Vst::ParamID id = paramId(p, title);
    CBlockCosts costs;
    // Real time runs at the pace of real time, as a DAW runs it.
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / qelbench::kRate));
    auto due = Clock::now();
    const int64_t blocks = int64_t(seconds * qelbench::kRate / block);
    for (int64_t b = 0; b < blocks; ++b) {
        host::CParamChanges points;
        if (value && (every > 0 || b == 0))  // every 0: one point, at the start
            for (int32_t at = 0; at < block; at += every > 0 ? every : block)
                points.add(id, at, value(b * block + at));
        const int64_t i0 = counter.read();
        const double t0 = threadMicros();
        run(p, block, value ? &points : nullptr, offline);
        costs.micros.push_back(threadMicros() - t0);
        const int64_t i1 = counter.read();
        if (i0 >= 0 && i1 >= 0)
            costs.instructions.push_back(double(i1 - i0));
        if (!offline) {
            due += period;
            std::this_thread::sleep_until(due);
        }
    }
    return costs;
}

double rampValue(int64_t t) { return double(t % 96000) / 96000.0; }  // up over 2 s, again and again
double sameValue(int64_t) { return 0.2; }                              // "Very Close", the default

void rampCosts()
{
    const double seconds = gSmoke ? 0.1 : 3.0;
    for (int32_t block : {64, 512}) {
        const CBlockCosts none = blockCosts(block, "Type", nullptr, 0, false, seconds);
        struct Ramp {
            const char* what;
            double (*value)(int64_t);
            int32_t every;
        } ramps[] = {{"no change", nullptr, 0},
                     {"Type ramp, a point every 16 samples", rampValue, 16},
                     {"Type ramp, a point every block", rampValue, block},
                     {"Type unchanged, sent every 16 samples", sameValue, 16}};
        const bool counted = !none.instructions.empty();
        for (const Ramp& r : ramps) {
            const CBlockCosts c = r.value ? blockCosts(block, "Type", r.value, r.every, false, seconds) : none;
            const std::vector<double>& v = counted ? c.instructions : c.micros;
            const std::vector<double>& base = counted ? none.instructions : none.micros;
            std::printf("real time, block %3d, %-38s: %s %9.1f / %9.1f / %9.1f (50th / 99th percentile / largest), "
                        "99th percentile %.2fx of no change\n",
                        block, r.what, counted ? "instructions" : "thread CPU us", percentile(v, 0.5),
                        percentile(v, 0.99), percentile(v, 1.0), percentile(v, 0.99) / percentile(base, 0.99));
        }
    }
    // Offline: one event against an unchanged value resent every 16 samples.
    auto total = [](const std::vector<double>& t) {
        double s = 0.0;
        for (double v : t)
            s += v;
        return s;
    };
    const CBlockCosts one = blockCosts(512, "Type", sameValue, 0, true, gSmoke ? 0.1 : 1.0);
    const CBlockCosts resent = blockCosts(512, "Type", sameValue, 16, true, gSmoke ? 0.1 : 1.0);
    const bool counted = !one.instructions.empty();
    const double a = counted ? total(one.instructions) : total(one.micros) / 1000.0;
    const double b = counted ? total(resent.instructions) : total(resent.micros) / 1000.0;
    std::printf("offline, block 512, 1 s: one event %.1f, unchanged value every 16 samples %.1f %s: %.2fx\n", a, b,
                counted ? "instructions" : "ms of thread CPU time", b / a);
}

}  // namespace

int main(int argc, char** argv)
{
    const Setting settings[] = {{"defaults", 48000.0, false}, {"longest", 192000.0, true}};
    for (const Setting& s : settings)
        buildCost(s);
    if (argc > 1 && std::string(argv[1]) == "build")
        return 0;  // the worker's share only (for a profiler)
    const int changes = gSmoke ? 2 : 20;
    for (int32_t block : {64, 512})
        for (const Setting& s : settings)
            changeDelay(s, block, changes);
    for (int32_t block : {64, 512})
        firstChangeDelay(block, gSmoke ? 1 : 10);
    for (int32_t block : {64, 512})
        unpacedDelay(block, gSmoke ? 1 : 10);
    rampCosts();
    CDiffusorWorker::shutdown();
    return 0;
}
