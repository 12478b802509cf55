// The two blend forms of the software bitmap, one byte at a time. Weights are on the 15-bit alpha scale.
//
// blend4 is the rounded signed multiply-high that a 16-bit lane does on all four bytes of a pixel at once;
// blend3 is the truncating form used for coverage and three-channel work, which never leaves 0..255
// because its weight stays below 2^shift.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel {

// d + ((s - d) * a + 16384) >> 15, clamped; a at most 32767.
inline uint8_t blend4(uint8_t d, uint8_t s, int32_t a)
{
    int32_t v = d + (((int32_t(s) - int32_t(d)) * a + 16384) >> 15);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// d + floor((s - d) * k / 2^shift).
inline uint8_t blend3(uint8_t d, uint8_t s, int64_t k, int shift)
{
    return uint8_t(d + (((int64_t(s) - int64_t(d)) * k) >> shift));
}

// blend4 on the four bytes of a pixel. With SSE2 the four go on 16-bit lanes at once: the 32-bit product of
// a difference and a weight (both fit 16 bits), rounded and shifted as blend4 does, and the clamp is the
// saturating pack. A weight outside the 16-bit range takes the bytewise form.
inline void blendPixel4(uint8_t* d, const uint8_t* s, int32_t a)
{
#if defined(__SSE2__)
    if (a >= -32768 && a <= 32767) {
        int32_t dw, sw;
        std::memcpy(&dw, d, 4);
        std::memcpy(&sw, s, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i dl = _mm_unpacklo_epi8(_mm_cvtsi32_si128(dw), zero);
        const __m128i diff = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(sw), zero), dl);
        const __m128i weight = _mm_set1_epi16(int16_t(a));
        const __m128i product = _mm_unpacklo_epi16(_mm_mullo_epi16(diff, weight), _mm_mulhi_epi16(diff, weight));
        const __m128i moved = _mm_srai_epi32(_mm_add_epi32(product, _mm_set1_epi32(16384)), 15);
        const __m128i sum = _mm_add_epi16(dl, _mm_packs_epi32(moved, moved));
        const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
        std::memcpy(d, &out, 4);
        return;
    }
#endif
    d[0] = blend4(d[0], s[0], a);
    d[1] = blend4(d[1], s[1], a);
    d[2] = blend4(d[2], s[2], a);
    d[3] = blend4(d[3], s[3], a);
}

inline void blendPixel3(uint8_t* d, const uint8_t* s, int64_t k, int shift)
{
    d[0] = blend3(d[0], s[0], k, shift);
    d[1] = blend3(d[1], s[1], k, shift);
    d[2] = blend3(d[2], s[2], k, shift);
}

// Row forms, the same results as the loops of the forms above (vector lanes where the machine has them):
// `bytes` bytes of d toward s at weight a; `pixels` pixels toward one colour at weight a; `pixels` pixels
// toward s, each at weight k times its own fourth byte (k x 255 below 32768).
void blendRow4(uint8_t* d, const uint8_t* s, int32_t bytes, int32_t a);
void fillRow4(uint8_t* d, const uint8_t colour[4], int32_t pixels, int32_t a);
void blendRowByAlpha4(uint8_t* d, const uint8_t* s, int32_t pixels, int32_t k);

// True when the processor has AVX2 (read once, at start-up): other pixel loops pick their lanes by it too.
bool hasAvx2Lanes();

// v rounded half away from zero; values that are not finite give 0, huge ones saturate.
int64_t roundHalfAway(double v);
// The same rule kept in doubles, for positions that stay fractional (text and caption layout).
inline double roundHalfAwayReal(double x) { return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x); }

// round(v * 32768) with halves away from zero, truncated to 32 bits; not-a-number gives 0.
int32_t toAlpha15(double opacity);

}  // namespace qel
