// Side-by-side timing of our code and a peer within one process: batches of the two alternate, each batch
// timed on the chosen clock, and the result is the median over the rounds of the ratio ours / peer (with
// its smallest and largest), together with the median time per call of each. A change of machine load then
// moves both halves of a pair alike instead of one whole series, so the ratio stays stable on a busy
// machine where two separately run series could differ by a third. The order alternates too (ours first in
// even rounds, the peer first in odd ones), so that neither side always inherits the caches and the clock
// frequency the other leaves behind.
//
// QEL_BENCH_SMOKE=1 in the environment cuts every pair to one round of one call: a quick run that only
// shows the benchmark still works (CI runs every benchmark so).
//
// Use from a Google Benchmark function that runs once (->Iterations(1)) and reports the counters.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace qelbench {

// Clocks: the calling thread's CPU time, the whole process's (for peers that work on helper threads), or
// the wall clock (for latency when helper threads share the work).
enum class PairClock { Thread, Process, Wall };

inline double nowSeconds(PairClock clock)
{
    timespec ts{};
    clock_gettime(clock == PairClock::Thread    ? CLOCK_THREAD_CPUTIME_ID
                  : clock == PairClock::Process ? CLOCK_PROCESS_CPUTIME_ID
                                                : CLOCK_MONOTONIC,
                  &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Whether this run is a smoke run (QEL_BENCH_SMOKE set and not "0"): benchmarks shrink their work to a token.
inline bool smokeRun()
{
    static const bool smoke = [] {
        const char* v = std::getenv("QEL_BENCH_SMOKE");
        return v != nullptr && *v != '\0' && *v != '0';
    }();
    return smoke;
}

struct PairedResult {
    double ratio = 0.0;       // median of ours / peer over the rounds
    double ratioMin = 0.0;    // smallest and largest ratio of a round
    double ratioMax = 0.0;
    double oursSeconds = 0.0; // median seconds per call of ours
    double peerSeconds = 0.0; // median seconds per call of the peer
};

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Seconds per call of `calls` calls of `f` on `clock`.
template <class F>
double timeCalls(F& f, int calls, PairClock clock)
{
    const double t0 = nowSeconds(clock);
    for (int i = 0; i < calls; ++i)
        f();
    return (nowSeconds(clock) - t0) / calls;
}

// Runs `rounds` rounds; each times `calls` calls of ours and `calls` calls of the peer, ours first in even
// rounds and the peer first in odd ones. One untimed round first warms both.
template <class Ours, class Peer>
PairedResult pairedRun(Ours&& ours, Peer&& peer, int rounds, int calls, PairClock clock)
{
    if (smokeRun())
        rounds = calls = 1;
    for (int i = 0; i < calls; ++i) {
        ours();
        peer();
    }
    std::vector<double> ratio, a, b;
    for (int r = 0; r < rounds; ++r) {
        double ta = 0.0, tb = 0.0;
        if (r % 2 == 0) {
            ta = timeCalls(ours, calls, clock);
            tb = timeCalls(peer, calls, clock);
        } else {
            tb = timeCalls(peer, calls, clock);
            ta = timeCalls(ours, calls, clock);
        }
        a.push_back(ta);
        b.push_back(tb);
        if (tb > 0.0)
            ratio.push_back(ta / tb);
    }
    PairedResult result{median(ratio), 0.0, 0.0, median(a), median(b)};
    if (!ratio.empty()) {
        const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
        result.ratioMin = *lo;
        result.ratioMax = *hi;
    }
    return result;
}

// The ratio counters of a pair: "ratio" (the median), "ratio_min" and "ratio_max".
inline void reportRatio(benchmark::State& state, const PairedResult& r)
{
    state.counters["ratio"] = r.ratio;
    state.counters["ratio_min"] = r.ratioMin;
    state.counters["ratio_max"] = r.ratioMax;
}

// The counters of a pair benchmark: the ratios, and the two medians per call scaled (1e9: ns, 1e3: ms).
inline void reportPaired(benchmark::State& state, const PairedResult& r, const char* ours, const char* peer,
                         double scale)
{
    reportRatio(state, r);
    state.counters[ours] = r.oursSeconds * scale;
    state.counters[peer] = r.peerSeconds * scale;
}

}  // namespace qelbench
