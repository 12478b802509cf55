#include "Audio/CAudioGuardNoise.h"

#include <emmintrin.h>

namespace qel {

namespace {

constexpr double kFieldScale = 6.938893903907228e-18;   // 2^-57
constexpr double kFieldOffset = 2.2737367544323206e-13;  // 2^-42

inline uint64_t step(CTessGenState& s) {
    s.seed *= 2 * s.lcg + 1;
    const uint64_t r = (s.seed << 32) | (s.seed >> 32);
    s.hash += r + 0xAAAAAAAAAAAAAAAAull;
    s.lcg += s.seed + 0x5555555555555555ull;
    s.seed ^= s.hash;
    return s.lcg ^ r;
}

inline double field(uint64_t word, int index) {
    return static_cast<double>((word >> (16 * index)) & 0xFFFFu) * kFieldScale - kFieldOffset;
}

// The four fields of one word, two per register, with the scalar form's conversion, product and
// difference (each exact or rounded the same way), so that both give the same bits.
inline void fields(uint64_t word, __m128d& low, __m128d& high) {
    const __m128i lanes = _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(word)), _mm_setzero_si128());
    const __m128d scale = _mm_set1_pd(kFieldScale);
    const __m128d offset = _mm_set1_pd(kFieldOffset);
    low = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(lanes), scale), offset);
    high = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(lanes, 8)), scale), offset);
}

// The sources: pair(i) gives samples i and i + 1, at(i) sample i.
struct Silence {
    __m128d pair(int32_t) const { return _mm_setzero_pd(); }
    double at(int32_t) const { return 0.0; }
};
struct Doubles {
    const double* in;
    __m128d pair(int32_t i) const { return _mm_loadu_pd(in + i); }
    double at(int32_t i) const { return in[i]; }
};
struct Floats {
    const float* in;
    __m128d pair(int32_t i) const {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i))));
    }
    double at(int32_t i) const { return static_cast<double>(in[i]); }
};

// One step per four samples; a last group of 1 to 3 samples takes one whole step.
template <typename Source>
inline void run(CTessGenState& shared, Source source, double* out, int32_t n) {
    // A local copy: the stores to `out` could otherwise alias the state and force it through memory.
    CTessGenState state = shared;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d low, high;
        fields(step(state), low, high);
        const __m128d a = source.pair(i);
        const __m128d b = source.pair(i + 2);
        _mm_storeu_pd(out + i, _mm_add_pd(a, low));
        _mm_storeu_pd(out + i + 2, _mm_add_pd(b, high));
    }
    if (i < n) {
        const uint64_t w = step(state);
        for (int k = 0; i + k < n; ++k) out[i + k] = source.at(i + k) + field(w, k);
    }
    shared = state;
}

}  // namespace

uint64_t tessGenStep(CTessGenState& s) { return step(s); }

void fillGuardNoise(CTessGenState& state, double* out, int32_t n) { run(state, Silence{}, out, n); }

void addGuardNoise(CTessGenState& state, const double* in, double* out, int32_t n) {
    run(state, Doubles{in}, out, n);
}

void addGuardNoiseFloat(CTessGenState& state, const float* in, double* out, int32_t n) {
    run(state, Floats{in}, out, n);
}

}  // namespace qel
