// The R1 noise generator four samples at a time (SSE4.1, for its 32-bit lane multiply): each lane holds the
// generator's state before one of four consecutive samples and jumps twelve steps a round. The arithmetic
// of a sample is the scalar one (wrapping 32-bit integers, then one conversion, one multiply, one subtract),
// and the squares are added to the energy one by one in sample order, so the values and the energy are bit
// for bit those of diffusorNoiseR1Generic.
#include <smmintrin.h>

#include "DSP/CDiffusorBandBodies.h"
#include "DSP/CDiffusorResponse.h"

namespace qel {

namespace {

constexpr CNoiseAffine kSample = noiseStepped(3);
constexpr CNoiseAffine kRound = noiseStepped(12);

inline __m128i stepLanes(__m128i t, __m128i mul, __m128i add) { return _mm_add_epi32(_mm_mullo_epi32(t, mul), add); }

}  // namespace

void diffusorNoiseR1Sse41(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n, double* energy)
{
    uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(seed) * 2048 + band + channelSeed);
    double e = *energy;
    int32_t j = 0;
    if (n >= 4) {
        alignas(16) uint32_t lanes[4] = {t, 0, 0, 0};
        for (int k = 1; k < 4; ++k)
            lanes[k] = kSample.mul * lanes[k - 1] + kSample.add;
        __m128i state = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
        const __m128i mul = _mm_set1_epi32(static_cast<int32_t>(kNoiseMul));
        const __m128i add = _mm_set1_epi32(static_cast<int32_t>(kNoiseAdd));
        const __m128i roundMul = _mm_set1_epi32(static_cast<int32_t>(kRound.mul));
        const __m128i roundAdd = _mm_set1_epi32(static_cast<int32_t>(kRound.add));
        const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
        const __m128d scale = _mm_set1_pd(5.9604644775390625e-08);
        const __m128d offset = _mm_set1_pd(1.5);
        for (; j + 4 <= n; j += 4) {
            const __m128i t1 = stepLanes(state, mul, add);
            const __m128i t2 = stepLanes(t1, mul, add);
            const __m128i t3 = stepLanes(t2, mul, add);
            // At most 3 x (2^24 - 1): the signed conversion is exact.
            const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(t1, low24), _mm_and_si128(t2, low24)),
                                              _mm_and_si128(t3, low24));
            const __m128d v01 = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(sum), scale), offset);
            const __m128d v23 = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(sum, sum)), scale), offset);
            _mm_storeu_pd(out + j, v01);
            _mm_storeu_pd(out + j + 2, v23);
            const __m128d q01 = _mm_mul_pd(v01, v01);
            const __m128d q23 = _mm_mul_pd(v23, v23);
            e += _mm_cvtsd_f64(q01);
            e += _mm_cvtsd_f64(_mm_unpackhi_pd(q01, q01));
            e += _mm_cvtsd_f64(q23);
            e += _mm_cvtsd_f64(_mm_unpackhi_pd(q23, q23));
            state = stepLanes(state, roundMul, roundAdd);
        }
        t = static_cast<uint32_t>(_mm_cvtsi128_si32(state));
    }
    for (; j < n; ++j) {
        uint32_t t1 = kNoiseMul * t + kNoiseAdd;
        uint32_t t2 = kNoiseMul * t1 + kNoiseAdd;
        uint32_t t3 = kNoiseMul * t2 + kNoiseAdd;
        uint32_t sum = (t1 & 0xFFFFFFu) + (t2 & 0xFFFFFFu) + (t3 & 0xFFFFFFu);
        double v = static_cast<double>(sum) * 5.9604644775390625e-08 - 1.5;
        out[j] = v;
        e += v * v;
        t = t3;
    }
    *energy = e;
}

}  // namespace qel
