// Side-by-side timing of our code and a peer within one process: batches of the two alternate (ours, peer,
// ours, peer, ...), each batch timed on the chosen clock, and the result is the median over the rounds of
// the ratio ours / peer, together with the median time per call of each. A change of machine load then
// moves both halves of a pair alike instead of one whole series, so the ratio stays stable on a busy
// machine where two separately run series could differ by a third.
//
// Use from a Google Benchmark function that runs once (->Iterations(1)) and reports the counters.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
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

struct PairedResult {
    double ratio = 0.0;       // median of ours / peer over the rounds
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

// Runs `rounds` rounds; each times `calls` calls of ours, then `calls` calls of the peer. One untimed round
// first warms both.
template <class Ours, class Peer>
PairedResult pairedRun(Ours&& ours, Peer&& peer, int rounds, int calls, PairClock clock)
{
    for (int i = 0; i < calls; ++i) {
        ours();
        peer();
    }
    std::vector<double> ratio, a, b;
    for (int r = 0; r < rounds; ++r) {
        double t0 = nowSeconds(clock);
        for (int i = 0; i < calls; ++i)
            ours();
        double t1 = nowSeconds(clock);
        for (int i = 0; i < calls; ++i)
            peer();
        double t2 = nowSeconds(clock);
        double ta = (t1 - t0) / calls, tb = (t2 - t1) / calls;
        a.push_back(ta);
        b.push_back(tb);
        if (tb > 0.0)
            ratio.push_back(ta / tb);
    }
    return PairedResult{median(ratio), median(a), median(b)};
}

// The counters of a pair benchmark: "ratio", and the two medians per call scaled (1e9: ns, 1e3: ms).
inline void reportPaired(benchmark::State& state, const PairedResult& r, const char* ours, const char* peer,
                         double scale)
{
    state.counters["ratio"] = r.ratio;
    state.counters[ours] = r.oursSeconds * scale;
    state.counters[peer] = r.peerSeconds * scale;
}

}  // namespace qelbench
