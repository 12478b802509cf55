// The band loops of a diffusor response for AVX, run on processors at kernel level 4: the envelope is the
// generic source compiled for AVX (see CDiffusorBandBodies.h); the band filter runs its recurrence one
// sample after the other into a chunk of states and then forms the chunk's outputs four at a time. Every
// output is the same sum of the same products as in the scalar loop, so both variants agree bit for bit.
#include <immintrin.h>

#include <algorithm>

#include "DSP/CDiffusorBandBodies.h"
#include "DSP/CDiffusorLanes.h"
#include "DSP/CDiffusorResponse.h"

namespace qel {

bool diffusorBandsR1Avx(const CDiffusorSettings& st, double* response, int32_t m)
{
    return bandsR1Lanes(st, response, m);
}

void diffusorShapeBandAvx(double* o, int32_t n, int32_t type, double dryMix, double energy)
{
    shapeBandBody(o, n, type, dryMix, energy);
}

void diffusorBandFilterAvx(const double coef[5], const double* o, int32_t n, int32_t tail, double* response)
{
    const double b0 = coef[0], b1 = coef[1], b2 = coef[2], c1 = coef[3], c2 = coef[4];
    const __m256d vb0 = _mm256_set1_pd(b0), vb1 = _mm256_set1_pd(b1), vb2 = _mm256_set1_pd(b2);
    constexpr int32_t kChunk = 256;
    // z[0] and z[1] are the two states before the chunk, z[2 + i] the state after its sample i.
    double z[kChunk + 2] = {0.0, 0.0};
    const int32_t total = n + tail;
    for (int32_t start = 0; start < total; start += kChunk) {
        const int32_t count = std::min(kChunk, total - start);
        const int32_t inputs = std::clamp(n - start, 0, count);
        double z2 = z[0], z1 = z[1];
        int32_t i = 0;
        for (; i < inputs; ++i) {
            const double s = o[start + i] + (c2 * z2 + c1 * z1);
            z[i + 2] = s;
            z2 = z1;
            z1 = s;
        }
        for (; i < count; ++i) {
            const double s = 0.0 + (c2 * z2 + c1 * z1);
            z[i + 2] = s;
            z2 = z1;
            z1 = s;
        }
        double* out = response + start;
        i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m256d p0 = _mm256_mul_pd(vb0, _mm256_loadu_pd(z + i + 2));
            const __m256d p1 = _mm256_mul_pd(vb1, _mm256_loadu_pd(z + i + 1));
            const __m256d p2 = _mm256_mul_pd(vb2, _mm256_loadu_pd(z + i));
            const __m256d y = _mm256_add_pd(p0, _mm256_add_pd(p1, p2));
            _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_loadu_pd(out + i), y));
        }
        for (; i < count; ++i)
            out[i] += b0 * z[i + 2] + (b1 * z[i + 1] + b2 * z[i]);
        z[0] = z[count];
        z[1] = z[count + 1];
    }
}

}  // namespace qel
