// Four bands of a diffusor response at once, one band per lane of a 256-bit register: the code shared by
// diffusorBandsR1Avx (CDiffusorResponseAvx.cpp, compiled for AVX) and diffusorBandsR1Avx2
// (CDiffusorLanesAvx2.cpp, compiled for AVX2, whose 256-bit integer operations make the noise of two
// samples at once). Each includer gets its own copy (internal linkage); both compile the same floating-point
// operations in the same order without FMA.
//
// The bands run four at a time, one band per lane: every recurrence of a band (noise state,
// energy, envelope, filter states) is its own, so each lane does the scalar arithmetic of its band in the
// scalar order. It takes the bands sixteen at a time, groups them four by four by length (so that lanes
// rarely run idle) and makes two passes per group: the first sums each lane's energy, the second
// regenerates the same noise from the start state, shapes and filters it. The second pass runs a chunk of
// samples for every group, then adds the chunk's bands into the response in band order, each only over its
// own samples, which is the scalar order of the sums. Lanes past their band's noise take +0 as input,
// exactly as the scalar filter's tail does; their outputs past the band's filter tail are never added.
#pragma once
#include <immintrin.h>

#include <algorithm>

#include "DSP/CDiffusorBandBodies.h"
#include "DSP/CDiffusorResponse.h"

namespace qel {
namespace {

constexpr int32_t kLanes = 4;
constexpr int32_t kBatchGroups = 4;
constexpr int32_t kBatchBands = kLanes * kBatchGroups;
constexpr int32_t kLaneChunk = 128;

constexpr CNoiseAffine kStep1 = noiseStepped(1);
constexpr CNoiseAffine kStep2 = noiseStepped(2);
constexpr CNoiseAffine kStep3 = noiseStepped(3);

// A band that adds to the response: its index, lengths and filter.
struct CLaneBand {
    int32_t band, n, end;  // end = n + tail
    double coef[5];
};

// One group of up to four bands (lanes beyond `count` repeat lane 0 and are never added); slot is each
// lane's place in its batch, row where its chunk of outputs goes (a spare row for the repeated lanes).
struct CLaneGroup {
    int32_t count = 0;
    int32_t slot[kLanes] = {};
    int32_t row[kLanes] = {};
    int32_t band[kLanes] = {};
    int32_t n[kLanes] = {};
    int32_t end[kLanes] = {};
    int32_t endMax = 0;
};

// The R1 noise of four lanes from the states before a sample: three steps, the three low 24-bit parts
// added (at most 3 x (2^24 - 1): the signed conversion is exact), one multiply and one subtract, as in
// diffusorNoiseR1Generic. The steps work on 128-bit (four states) or, with AVX2, 256-bit integer vectors.
inline __m128i laneSplat(__m128i, uint32_t x) { return _mm_set1_epi32(static_cast<int32_t>(x)); }
inline __m128i laneStep(__m128i t, __m128i mul, __m128i add) { return _mm_add_epi32(_mm_mullo_epi32(t, mul), add); }
inline __m128i laneLowSum(__m128i t1, __m128i t2, __m128i t3, __m128i low)
{
    return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(t1, low), _mm_and_si128(t2, low)), _mm_and_si128(t3, low));
}
#ifndef __AVX2__
using CLaneInts = __m128i;
#else
using CLaneInts = __m256i;
inline __m256i laneSplat(__m256i, uint32_t x) { return _mm256_set1_epi32(static_cast<int32_t>(x)); }
inline __m256i laneStep(__m256i t, __m256i mul, __m256i add) { return _mm256_add_epi32(_mm256_mullo_epi32(t, mul), add); }
inline __m256i laneLowSum(__m256i t1, __m256i t2, __m256i t3, __m256i low)
{
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(t1, low), _mm256_and_si256(t2, low)),
                            _mm256_and_si256(t3, low));
}
#endif

struct CLaneSteps {
    using V = CLaneInts;
    V m1 = laneSplat(V{}, kStep1.mul), a1 = laneSplat(V{}, kStep1.add);
    V m2 = laneSplat(V{}, kStep2.mul), a2 = laneSplat(V{}, kStep2.add);
    V m3 = laneSplat(V{}, kStep3.mul), a3 = laneSplat(V{}, kStep3.add);
    V low24 = laneSplat(V{}, 0xFFFFFFu);
    __m256d scale = _mm256_set1_pd(5.9604644775390625e-08);
    __m256d offset = _mm256_set1_pd(1.5);

    // The three low parts' sums from states t; *t3 receives the states one sample on.
    V sums(V t, V* t3) const
    {
        *t3 = laneStep(t, m3, a3);
        return laneLowSum(laneStep(t, m1, a1), laneStep(t, m2, a2), *t3, low24);
    }
    __m256d value(__m128i sum) const { return _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sum), scale), offset); }
};

// next() makes one sample, next2() two.
#ifdef __AVX2__
// The state holds the lanes' states before two consecutive samples (low half, then high half), so one
// run of eight-lane steps makes both samples.
constexpr CNoiseAffine kStep6 = noiseStepped(6);

struct CLaneNoise : CLaneSteps {
    using State = __m256i;
    __m256i m6 = laneSplat(__m256i{}, kStep6.mul), a6 = laneSplat(__m256i{}, kStep6.add);

    static State start(__m128i t)
    {
        const __m128i t3 = laneStep(t, laneSplat(t, kStep3.mul), laneSplat(t, kStep3.add));
        return _mm256_insertf128_si256(_mm256_castsi128_si256(t), t3, 1);
    }
    __m256d next(State& t) const
    {
        const __m256i sum = sums(t, &t);
        return value(_mm256_castsi256_si128(sum));
    }
    void next2(State& t, __m256d* v0, __m256d* v1) const
    {
        __m256i t3;
        const __m256i sum = sums(t, &t3);
        t = laneStep(t, m6, a6);
        *v0 = value(_mm256_castsi256_si128(sum));
        *v1 = value(_mm256_extracti128_si256(sum, 1));
    }
};
#else
struct CLaneNoise : CLaneSteps {
    using State = __m128i;

    static State start(__m128i t) { return t; }
    __m256d next(State& t) const { return value(sums(t, &t)); }
    void next2(State& t, __m256d* v0, __m256d* v1) const
    {
        *v0 = next(t);
        *v1 = next(t);
    }
};
#endif

CLaneNoise::State laneStartStates(const CDiffusorSettings& st, const CLaneGroup& g)
{
    alignas(16) uint32_t t[kLanes];
    for (int32_t l = 0; l < kLanes; ++l)
        t[l] = static_cast<uint32_t>(static_cast<int64_t>(st.seed) * 2048 + g.band[l] + st.channelSeed);
    return CLaneNoise::start(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

__m256d laneCounts(const int32_t* v)
{
    return _mm256_setr_pd(double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}

// Each lane's energy, the sum of its squared noise over its band in sample order: the four sums run
// together, each lane's value is taken when the samples reach its band's length, and whatever a lane adds
// after that is never used.
__m256d laneEnergies(const CLaneNoise& noise, CLaneNoise::State t, const int32_t* n)
{
    int32_t order[kLanes] = {0, 1, 2, 3};
    std::sort(order, order + kLanes, [&](int32_t x, int32_t y) { return n[x] < n[y]; });
    alignas(32) double sums[kLanes];
    alignas(32) double energy[kLanes];
    __m256d e = _mm256_setzero_pd();
    int32_t j = 0;
    for (int32_t o = 0; o < kLanes; ++o) {
        const int32_t stop = n[order[o]];
        for (; j + 2 <= stop; j += 2) {
            __m256d v0, v1;
            noise.next2(t, &v0, &v1);
            e = _mm256_add_pd(e, _mm256_mul_pd(v0, v0));
            e = _mm256_add_pd(e, _mm256_mul_pd(v1, v1));
        }
        if (j < stop) {
            const __m256d v = noise.next(t);
            e = _mm256_add_pd(e, _mm256_mul_pd(v, v));
            ++j;
        }
        _mm256_store_pd(sums, e);
        energy[order[o]] = sums[order[o]];
    }
    return _mm256_load_pd(energy);
}

// Where the samples of a stretch stand against the lanes' band lengths.
enum class LaneInput { First, Full, Masked, None };

// The running state of the second pass.
struct CLaneShaper {
    CLaneNoise::State t;
    __m256d a, r, h, hPrev, k, offset, dry, n, end;
    __m256d b0, b1, b2, c1, c2, z1, z2;

    // Silences the filters of the lanes whose bands end by sample j: their outputs are never added, and
    // zeros keep them from decaying through the slow subnormal range.
    void silenceEnded(int32_t j)
    {
        const __m256d ended = _mm256_cmp_pd(end, _mm256_set1_pd(double(j)), _CMP_LE_OQ);
        z1 = _mm256_andnot_pd(ended, z1);
        z2 = _mm256_andnot_pd(ended, z2);
    }
};

// Shapes and filters samples [j0, j1) of the four lanes into y[0 .. j1 - j0 - 1]. Kind is the envelope's
// kind (see CBandEnvelope); the operations of each lane are those of shapeBandBody and the scalar filter.
template <int Kind, LaneInput Input>
void laneShapeFilter(const CLaneNoise& noise, CLaneShaper& s, int32_t j0, int32_t j1, __m256d* y)
{
    CLaneNoise::State t = s.t;
    __m256d a = s.a, h = s.h, hPrev = s.hPrev, z1 = s.z1, z2 = s.z2;
    const __m256d r = s.r, k = s.k, offset = s.offset, n = s.n;
    const __m256d b0 = s.b0, b1 = s.b1, b2 = s.b2, c1 = s.c1, c2 = s.c2;
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d jd = _mm256_set1_pd(double(j0));
    // One sample from its noise v (unused without input).
    auto step = [&](__m256d v, __m256d* out) {
        __m256d x = _mm256_setzero_pd();
        if constexpr (Input == LaneInput::None)
            (void)v;
        if constexpr (Input != LaneInput::None) {
            if constexpr (Kind == 0) {
                x = _mm256_mul_pd(_mm256_mul_pd(a, h), v);
                a = _mm256_mul_pd(a, r);
            } else if constexpr (Kind == 1) {
                x = _mm256_mul_pd(v, h);
            } else {
                x = _mm256_mul_pd(_mm256_add_pd(h, offset), v);
            }
            const __m256d next = _mm256_sub_pd(_mm256_mul_pd(k, h), hPrev);
            hPrev = h;
            h = next;
            if constexpr (Input == LaneInput::First)
                x = _mm256_add_pd(s.dry, x);
            if constexpr (Input != LaneInput::Full) {
                x = _mm256_and_pd(_mm256_cmp_pd(jd, n, _CMP_LT_OQ), x);  // +0 past the band's noise
                jd = _mm256_add_pd(jd, one);
            }
        }
        const __m256d z = _mm256_add_pd(x, _mm256_add_pd(_mm256_mul_pd(c2, z2), _mm256_mul_pd(c1, z1)));
        *out = _mm256_add_pd(_mm256_mul_pd(b0, z), _mm256_add_pd(_mm256_mul_pd(b1, z1), _mm256_mul_pd(b2, z2)));
        z2 = z1;
        z1 = z;
    };
    // Two samples a round, so that the recurrences' states need no register copies.
    int32_t i = 0;
    for (; i + 2 <= j1 - j0; i += 2) {
        __m256d v0 = _mm256_setzero_pd(), v1 = v0;
        if constexpr (Input != LaneInput::None)
            noise.next2(t, &v0, &v1);
        step(v0, y + i);
        step(v1, y + i + 1);
    }
    if (i < j1 - j0)
        step(Input != LaneInput::None ? noise.next(t) : _mm256_setzero_pd(), y + i);
    s.t = t;
    s.a = a;
    s.h = h;
    s.hPrev = hPrev;
    s.z1 = z1;
    s.z2 = z2;
}

// Starts a group's second pass: each lane's envelope from its energy, its filter, silent filter states.
CLaneShaper startShaper(const CDiffusorSettings& st, const CLaneGroup& g, const CLaneBand* bands)
{
    const CLaneNoise noise;
    const CLaneNoise::State start = laneStartStates(st, g);
    alignas(32) double energy[kLanes];
    _mm256_store_pd(energy, laneEnergies(noise, start, g.n));
    alignas(32) double lane[12][kLanes];
    for (int32_t l = 0; l < kLanes; ++l) {
        const CBandEnvelope env =
            g.n[l] > 0 ? bandEnvelope(g.n[l], st.type, st.dryMix[g.band[l]], energy[l]) : CBandEnvelope{};
        const double* c = bands[g.slot[l]].coef;
        const double values[12] = {env.a, env.r, env.h, env.hPrev, env.k, env.offset, env.dry,
                                   c[0], c[1], c[2], c[3], c[4]};
        for (int32_t v = 0; v < 12; ++v)
            lane[v][l] = values[v];
    }
    CLaneShaper s;
    s.t = start;
    __m256d* fields[12] = {&s.a, &s.r, &s.h, &s.hPrev, &s.k, &s.offset, &s.dry, &s.b0, &s.b1, &s.b2, &s.c1, &s.c2};
    for (int32_t v = 0; v < 12; ++v)
        *fields[v] = _mm256_load_pd(lane[v]);
    s.n = laneCounts(g.n);
    s.end = laneCounts(g.end);
    s.z1 = s.z2 = _mm256_setzero_pd();
    return s;
}

// Runs a group's samples [j0, j1) into y, stretch by stretch of the same kind of input.
template <int Kind>
void runLaneChunk(const CLaneGroup& g, CLaneShaper& s, int32_t j0, int32_t j1, __m256d* y)
{
    const CLaneNoise noise;
    int32_t nMin = g.n[0], nMax = g.n[0];
    for (int32_t l = 1; l < kLanes; ++l) {
        nMin = std::min(nMin, g.n[l]);
        nMax = std::max(nMax, g.n[l]);
    }
    for (int32_t j = j0; j < j1;) {
        __m256d* out = y + (j - j0);
        if (j == 0 && nMax > 0) {
            laneShapeFilter<Kind, LaneInput::First>(noise, s, 0, 1, out);
            j = 1;
        } else if (j < nMin) {
            const int32_t stop = std::min(nMin, j1);
            laneShapeFilter<Kind, LaneInput::Full>(noise, s, j, stop, out);
            j = stop;
        } else if (j < nMax) {
            const int32_t stop = std::min(nMax, j1);
            laneShapeFilter<Kind, LaneInput::Masked>(noise, s, j, stop, out);
            j = stop;
        } else {
            laneShapeFilter<Kind, LaneInput::None>(noise, s, j, j1, out);
            j = j1;
        }
    }
}

// Copies the lanes of y[0 .. size - 1] (rounded up to four samples) to their rows.
void spreadLanes(const __m256d* y, int32_t size, const int32_t* row, double (*rows)[kLaneChunk])
{
    double* r0 = rows[row[0]];
    double* r1 = rows[row[1]];
    double* r2 = rows[row[2]];
    double* r3 = rows[row[3]];
    for (int32_t i = 0; i < size; i += 4) {
        const __m256d t0 = _mm256_unpacklo_pd(y[i], y[i + 1]), t1 = _mm256_unpackhi_pd(y[i], y[i + 1]);
        const __m256d t2 = _mm256_unpacklo_pd(y[i + 2], y[i + 3]), t3 = _mm256_unpackhi_pd(y[i + 2], y[i + 3]);
        _mm256_store_pd(r0 + i, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_store_pd(r1 + i, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_store_pd(r2 + i, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_store_pd(r3 + i, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
}

void clearSamples(double* out, int32_t size)
{
    int32_t i = 0;
    for (; i + 4 <= size; i += 4)
        _mm256_storeu_pd(out + i, _mm256_setzero_pd());
    for (; i < size; ++i)
        out[i] = 0.0;
}

// The bands of one batch (at most kBatchBands, in band order) added into the response.
template <int Kind>
int32_t runBatch(const CDiffusorSettings& st, const CLaneBand* bands, int32_t count, bool first, double* response)
{
    // Groups of four by falling length; a group's spare lanes repeat its first band.
    int32_t order[kBatchBands];
    for (int32_t i = 0; i < count; ++i)
        order[i] = i;
    // Ties keep band order (std::stable_sort would allocate).
    std::sort(order, order + count, [&](int32_t x, int32_t y) {
        return bands[x].end != bands[y].end ? bands[x].end > bands[y].end : x < y;
    });
    CLaneGroup groups[kBatchGroups];
    CLaneShaper shapers[kBatchGroups];
    const int32_t groupCount = (count + kLanes - 1) / kLanes;
    int32_t batchEnd = 0;
    for (int32_t gi = 0; gi < groupCount; ++gi) {
        CLaneGroup& g = groups[gi];
        g.count = std::min(kLanes, count - gi * kLanes);
        for (int32_t l = 0; l < kLanes; ++l) {
            const int32_t slot = order[gi * kLanes + (l < g.count ? l : 0)];
            g.slot[l] = slot;
            g.row[l] = l < g.count ? slot : kBatchBands;
            g.band[l] = bands[slot].band;
            g.n[l] = bands[slot].n;
            g.end[l] = bands[slot].end;
            g.endMax = std::max(g.endMax, g.end[l]);
        }
        batchEnd = std::max(batchEnd, g.endMax);
        shapers[gi] = startShaper(st, g, bands);
    }
    alignas(32) __m256d y[kLaneChunk] = {};
    alignas(32) double rows[kBatchBands + 1][kLaneChunk];
    for (int32_t chunk = 0; chunk < batchEnd; chunk += kLaneChunk) {
        for (int32_t gi = 0; gi < groupCount; ++gi) {
            const CLaneGroup& g = groups[gi];
            if (chunk >= g.endMax)
                continue;
            const int32_t stop = std::min(g.endMax, chunk + kLaneChunk);
            shapers[gi].silenceEnded(chunk);
            runLaneChunk<Kind>(g, shapers[gi], chunk, stop, y);
            spreadLanes(y, stop - chunk, g.row, rows);
        }
        double* out = response + chunk;
        if (first)
            clearSamples(out, std::min(kLaneChunk, batchEnd - chunk));
        for (int32_t b = 0; b < count; ++b) {
            const int32_t size = std::min(kLaneChunk, bands[b].end - chunk);
            const double* row = rows[b];
            int32_t i = 0;
            for (; i + 4 <= size; i += 4)
                _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_loadu_pd(out + i), _mm256_load_pd(row + i)));
            for (; i < size; ++i)
                out[i] += row[i];
        }
    }
    return batchEnd;
}

inline bool bandsR1Lanes(const CDiffusorSettings& st, double* response, int32_t m)
{
    if (st.generator != 0 || st.type > 3)
        return false;
    const int32_t type = st.type < 0 ? 0 : st.type;
    int32_t (*run)(const CDiffusorSettings&, const CLaneBand*, int32_t, bool, double*) =
        type <= 1 ? runBatch<0> : (type == 2 ? runBatch<1> : runBatch<2>);
    CLaneBand batch[kBatchBands];
    int32_t count = 0;
    bool first = true;
    // The first batch clears the samples it covers and then the rest; later batches add.
    auto flush = [&] {
        const int32_t end = run(st, batch, count, first, response);
        if (first)
            clearSamples(response + end, m - end);
        first = false;
        count = 0;
    };
    for (int32_t i = 0; i < st.bandCount; ++i) {
        CLaneBand& b = batch[count];
        int32_t tail;
        diffusorBandLengths(st.times[i], st.freqs[i], st.bandwidth, st.sampleRate, &b.n, &tail);
        if (b.n + tail == 0 || !diffusorBandCoefficients(st.freqs[i], st.bandwidth, st.gain, st.sampleRate, b.coef))
            continue;  // the band adds nothing
        b.band = i;
        b.end = b.n + tail;
        if (++count == kBatchBands)
            flush();
    }
    if (count > 0)
        flush();
    if (first)
        clearSamples(response, m);
    return true;
}

}  // namespace
}  // namespace qel
