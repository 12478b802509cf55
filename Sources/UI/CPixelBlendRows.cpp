// Runs of blend4 over whole rows: sixteen 16-bit lanes at a time with AVX2 (chosen once, when the processor
// has it), eight with SSE2 (every x86-64), the scalar form elsewhere and for the tails. The lanes compute
// exactly the scalar expression: the product of a difference (-255 .. 255) and a weight (below 32768) is
// rounded and shifted as there (AVX2's rounding multiply-high is that very expression), and the final
// clamp is the saturating pack.
#include "UI/CPixelBlend.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace qel {

#if defined(__SSE2__)

namespace {

// d + ((s - d) * a + 16384) >> 15 on eight 16-bit lanes.
inline __m128i blendLanes(__m128i d, __m128i s, __m128i a)
{
    const __m128i diff = _mm_sub_epi16(s, d);
    const __m128i lo = _mm_mullo_epi16(diff, a);
    const __m128i hi = _mm_mulhi_epi16(diff, a);
    const __m128i round = _mm_set1_epi32(16384);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
    return _mm_add_epi16(d, _mm_packs_epi32(p0, p1));
}

// Sixteen bytes of d toward s with weights a (low eight bytes) and b (high eight).
inline __m128i blendBytes(__m128i d, __m128i s, __m128i a, __m128i b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), a);
    const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), b);
    return _mm_packus_epi16(lo, hi);
}

void blendRow4Sse2(uint8_t* d, const uint8_t* s, int32_t bytes, int32_t a)
{
    const __m128i weight = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = blendBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), weight, weight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
    }
    for (; i < bytes; ++i)
        d[i] = blend4(d[i], s[i], a);
}

void fillRow4Sse2(uint8_t* d, const uint8_t colour[4], int32_t pixels, int32_t a)
{
    int32_t c;
    __builtin_memcpy(&c, colour, 4);
    const __m128i source = _mm_set1_epi32(c);
    const __m128i weight = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
        _mm_storeu_si128(p, blendBytes(_mm_loadu_si128(p), source, weight, weight));
    }
    for (; i < pixels; ++i)
        blendPixel4(d + 4 * i, colour, a);
}

void blendRowByAlpha4Sse2(uint8_t* d, const uint8_t* s, int32_t pixels, int32_t k)
{
    const __m128i factor = _mm_set1_epi32(k);
    int32_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        // Each pixel's weight k * A in both 16-bit halves of its 32-bit lane (it stays below 32768).
        __m128i w = _mm_mullo_epi16(_mm_srli_epi32(source, 24), factor);
        w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
        __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
        _mm_storeu_si128(p, blendBytes(_mm_loadu_si128(p), source, _mm_unpacklo_epi32(w, w),
                                       _mm_unpackhi_epi32(w, w)));
    }
    for (; i < pixels; ++i)
        blendPixel4(d + 4 * i, s + 4 * i, k * s[4 * i + 3]);
}

// The same on 32 bytes: the rounding multiply-high gives ((s - d) * a + 16384) >> 15 directly.
__attribute__((target("avx2"))) inline __m256i blendBytesAvx2(__m256i d, __m256i s, __m256i a, __m256i b)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
    const __m256i lo = _mm256_add_epi16(dl, _mm256_mulhrs_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(s, zero), dl), a));
    const __m256i hi = _mm256_add_epi16(dh, _mm256_mulhrs_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(s, zero), dh), b));
    return _mm256_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) void blendRow4Avx2(uint8_t* d, const uint8_t* s, int32_t bytes, int32_t a)
{
    const __m256i weight = _mm256_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(d + i);
        _mm256_storeu_si256(p, blendBytesAvx2(_mm256_loadu_si256(p),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), weight,
                                              weight));
    }
    _mm256_zeroupper();  // the tail runs legacy SSE code, which dirty upper halves slow down
    blendRow4Sse2(d + i, s + i, bytes - i, a);
}

__attribute__((target("avx2"))) void fillRow4Avx2(uint8_t* d, const uint8_t colour[4], int32_t pixels, int32_t a)
{
    int32_t c;
    __builtin_memcpy(&c, colour, 4);
    const __m256i source = _mm256_set1_epi32(c);
    const __m256i weight = _mm256_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(d + 4 * i);
        _mm256_storeu_si256(p, blendBytesAvx2(_mm256_loadu_si256(p), source, weight, weight));
    }
    _mm256_zeroupper();  // the tail runs legacy SSE code, which dirty upper halves slow down
    fillRow4Sse2(d + 4 * i, colour, pixels - i, a);
}

__attribute__((target("avx2"))) void blendRowByAlpha4Avx2(uint8_t* d, const uint8_t* s, int32_t pixels, int32_t k)
{
    const __m256i factor = _mm256_set1_epi32(k);
    int32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
        __m256i w = _mm256_mullo_epi16(_mm256_srli_epi32(source, 24), factor);
        w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
        __m256i* p = reinterpret_cast<__m256i*>(d + 4 * i);
        _mm256_storeu_si256(p, blendBytesAvx2(_mm256_loadu_si256(p), source, _mm256_unpacklo_epi32(w, w),
                                              _mm256_unpackhi_epi32(w, w)));
    }
    _mm256_zeroupper();  // the tail runs legacy SSE code, which dirty upper halves slow down
    blendRowByAlpha4Sse2(d + 4 * i, s + 4 * i, pixels - i, k);
}

// Static initialisation may run before the runtime has read the processor's features: read them first.
const bool gHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

bool hasAvx2Lanes() { return gHasAvx2; }

void blendRow4(uint8_t* d, const uint8_t* s, int32_t bytes, int32_t a)
{
    if (gHasAvx2)
        blendRow4Avx2(d, s, bytes, a);
    else
        blendRow4Sse2(d, s, bytes, a);
}

void fillRow4(uint8_t* d, const uint8_t colour[4], int32_t pixels, int32_t a)
{
    if (gHasAvx2)
        fillRow4Avx2(d, colour, pixels, a);
    else
        fillRow4Sse2(d, colour, pixels, a);
}

void blendRowByAlpha4(uint8_t* d, const uint8_t* s, int32_t pixels, int32_t k)
{
    if (gHasAvx2)
        blendRowByAlpha4Avx2(d, s, pixels, k);
    else
        blendRowByAlpha4Sse2(d, s, pixels, k);
}

#else

bool hasAvx2Lanes() { return false; }

void blendRow4(uint8_t* d, const uint8_t* s, int32_t bytes, int32_t a)
{
    for (int32_t i = 0; i < bytes; ++i)
        d[i] = blend4(d[i], s[i], a);
}

void fillRow4(uint8_t* d, const uint8_t colour[4], int32_t pixels, int32_t a)
{
    for (int32_t i = 0; i < pixels; ++i)
        blendPixel4(d + 4 * i, colour, a);
}

void blendRowByAlpha4(uint8_t* d, const uint8_t* s, int32_t pixels, int32_t k)
{
    for (int32_t i = 0; i < pixels; ++i)
        blendPixel4(d + 4 * i, s + 4 * i, k * s[4 * i + 3]);
}

#endif

}  // namespace qel
