#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Core/CErrorTrace.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"
#include "UI/CRenderTile.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"

namespace qel {

namespace {

// A length attribute: "<p>%" gives p / 100 x `whole`, a plain number n gives n x `scale`; text that is no
// number counts as 0.
double lengthValue(const CString& text, double whole, double scale) {
    const CString narrow = text.narrowed();
    std::string s = narrow.narrowText();
    const bool percent = !s.empty() && s.back() == '%';
    if (percent) s.pop_back();
    char* end = nullptr;
    double n = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) n = 0.0;
    return percent ? n / 100.0 * whole : n * scale;
}

}  // namespace

CErrorTrace* CSpotlightBase::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    centerX = centerY = 0.5;
    isGeometryDirty = true;
    radius = 0.0;
    tableAmplitude = -1.0;
    brightness = getAttrDouble("brightness");
    CDynamicPalette* palette = rootView != nullptr && rootView->colorTable != nullptr ? rootView->colorTable->palette : nullptr;
    color = palette != nullptr ? palette->findColor(getAttrString("color"), 0.0) : nullptr;
    useWindowSizeCenter = getAttrBool("use-window-size-center");
    return nullptr;
}

CErrorTrace* CSpotlightBase::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isGeometryDirty = true;
    return nullptr;
}

void CSpotlightBase::updateGeometry() {
    const CRect& whole = area->totalRect;
    const double s = area->scaleRecord->total;
    const CRect& window = useWindowSizeCenter && rootView != nullptr && rootView->area != nullptr
                              ? rootView->area->totalRect
                              : whole;
    centerX = lengthValue(getAttrString("center-x"), window.width, s) + lengthValue(getAttrString("offset-x"), whole.x, s);
    centerY = lengthValue(getAttrString("center-y"), window.height, s) + lengthValue(getAttrString("offset-y"), whole.y, s);
    radius = lengthValue(getAttrString("radius"), std::max(whole.width, whole.height), s);
}

bool CSpotlightBase::preparePaint() {
    if (isGeometryDirty) {
        isGeometryDirty = false;
        updateGeometry();
    }
    if (color == nullptr) return true;
    const double a = color->opacity * 32768.0 * brightness;
    if (std::abs(a - tableAmplitude) > std::numeric_limits<double>::epsilon() * std::max(std::abs(a), std::abs(tableAmplitude))) {
        tableAmplitude = a;
        for (int32_t i = 0; i < kTableSize - 1; ++i) {
            const double e = 0.07 * i;
            table[i] = a * (11.768513091756 - e) / (11.768513091756 + 0.7445819484211781 * i + e * e * (e * e + 5.82967906616499));
        }
        table[kTableSize - 1] = a * 0.0017196962734455372;
    }
    return true;
}

namespace {

// The weight at squared-distance step v: the table interpolated linearly, truncated. Steps from 100 on take
// the last entry, as does a step that is not a number (a centre or offset attribute "nan" or "inf"), which
// must not become an index. Plain conversions truncate as std::trunc would (the values lie well inside the
// int32 range), and no libm call is made per pixel.
inline int32_t tableWeight(const double* table, double v) {
    if (!(v < 100.0)) return int32_t(table[CSpotlightBase::kTableSize - 1]);
    const int32_t i = int32_t(v);
    return int32_t(table[i] + (table[i + 1] - table[i]) * (v - double(i)));
}

// p + floor((light - p) x w / 32768), held to 0 .. 255. The product is an integer well below 2^53, so the
// floor of its quotient by 2^15 is its arithmetic shift right by 15.
inline uint8_t lightByte(uint8_t p, int32_t light, int64_t w) {
    const int64_t v = p + ((int64_t(light - p) * w) >> 15);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One row of the light: n pixels at p, the squared horizontal distances in dxx, the squared vertical one dyy.
void lightRow(uint8_t* p, const double* dxx, int32_t n, double dyy, double k, const double* table,
              const int32_t light[3]) {
    for (int32_t i = 0; i < n; ++i, p += 4) {
        const int64_t w = tableWeight(table, k * (dxx[i] + dyy));
        p[0] = lightByte(p[0], light[0], w);
        p[1] = lightByte(p[1], light[1], w);
        p[2] = lightByte(p[2], light[2], w);
    }
}

#if defined(__SSE2__)

// The same four pixels at a time, with the same results: the distance step and the interpolation are the
// scalar double operations in the same order on four lanes (a step from 100 on, or not a number, reads the
// last entry twice with fraction 0, which leaves it exact; `padded` holds the table and that entry again);
// the bytes move on 32-bit lanes, exact while |light - byte| x weight stays below 2^31, which the caller
// checks; the fourth byte of each pixel gets weight 0 and stays; the saturating packs are the clamp.
__attribute__((target("avx2"))) void lightRowAvx2(uint8_t* p, const double* dxx, int32_t n, double dyy, double k,
                                                  const double* padded, const int32_t light[3]) {
    const __m256d kv = _mm256_set1_pd(k), dyv = _mm256_set1_pd(dyy), limit = _mm256_set1_pd(100.0);
    const __m128i last = _mm_set1_epi32(CSpotlightBase::kTableSize - 1);
    const __m256i lightv = _mm256_setr_epi32(light[0], light[1], light[2], 0, light[0], light[1], light[2], 0);
    const __m256i colourLanes = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m256i firstPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i secondPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, p += 16) {
        const __m256d v = _mm256_mul_pd(kv, _mm256_add_pd(_mm256_loadu_pd(dxx + i), dyv));
        const __m256d nearv = _mm256_cmp_pd(v, limit, _CMP_LT_OQ);
        // The four 64-bit masks narrowed to 32-bit lanes (each mask is all ones or all zeros).
        const __m128i nearMask =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(nearv), lowHalves));
        const __m128i index = _mm_or_si128(_mm_and_si128(nearMask, _mm256_cvttpd_epi32(v)),
                                           _mm_andnot_si128(nearMask, last));
        const __m256d fraction = _mm256_and_pd(nearv, _mm256_sub_pd(v, _mm256_cvtepi32_pd(index)));
        const __m256d t0 = _mm256_i32gather_pd(padded, index, 8);
        const __m256d t1 = _mm256_i32gather_pd(padded + 1, index, 8);
        const __m128i w = _mm256_cvttpd_epi32(_mm256_add_pd(t0, _mm256_mul_pd(_mm256_sub_pd(t1, t0), fraction)));
        const __m256i w256 = _mm256_castsi128_si256(w);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m256i p01 = _mm256_cvtepu8_epi32(bytes);
        const __m256i p23 = _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8));
        const __m256i w01 = _mm256_and_si256(_mm256_permutevar8x32_epi32(w256, firstPair), colourLanes);
        const __m256i w23 = _mm256_and_si256(_mm256_permutevar8x32_epi32(w256, secondPair), colourLanes);
        const __m256i r01 =
            _mm256_add_epi32(p01, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(lightv, p01), w01), 15));
        const __m256i r23 =
            _mm256_add_epi32(p23, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(lightv, p23), w23), 15));
        const __m128i s01 = _mm_packs_epi32(_mm256_castsi256_si128(r01), _mm256_extracti128_si256(r01, 1));
        const __m128i s23 = _mm_packs_epi32(_mm256_castsi256_si128(r23), _mm256_extracti128_si256(r23, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(s01, s23));
    }
    lightRow(p, dxx + i, n - i, dyy, k, padded, light);
}

#endif

}  // namespace

int32_t CSpotlightBase::weightAt(double v) const { return tableWeight(table, v); }

void CSpotlightBase::paint(CRenderTile* tile) {
    // Without a colour, or with a radius that is 0, negative or not a number, the distance steps have no
    // meaning: nothing is drawn.
    if (color == nullptr || !(radius > 0.0) || !std::isfinite(radius)) return;
    const uint8_t* entry = color->entry(255);
    const int32_t light[3] = {entry ? entry[0] : 255, entry ? entry[1] : 255, entry ? entry[2] : 255};
    const CRect& whole = area->totalRect;
    const double cx = whole.x + centerX, cy = whole.y + centerY;
    const double k = (1.5 / radius) * (1.5 / radius) * 14.285714285714285;
    const CPixelRect& r = tile->paintRect;
    // Four pixels at a time where the processor has AVX2 and the bytes' products fit 32 bits (weights are at
    // most the table's amplitude: below 2^22 unless brightness x opacity passes 128).
    bool lanes = false;
    double padded[kTableSize + 1];
#if defined(__SSE2__)
    lanes = hasAvx2Lanes() && std::abs(tableAmplitude) < 4194304.0;
    std::copy(table, table + kTableSize, padded);
    padded[kTableSize] = table[kTableSize - 1];
#endif
    // The squared horizontal distance of each column, once per step of columns rather than once per pixel.
    constexpr int32_t kColumns = 256;
    double dxx[kColumns];
    for (int32_t first = r.x; first < r.x + r.width; first += kColumns) {
        const int32_t n = std::min(kColumns, r.x + r.width - first);
        for (int32_t i = 0; i < n; ++i) {
            const double dx = first + i + tile->originX - cx;
            dxx[i] = dx * dx;
        }
        for (int32_t row = r.y; row < r.y + r.height; ++row) {
            const double dy = row + tile->originY - cy;
            uint8_t* p = tile->target->pixelAt(first, row);
#if defined(__SSE2__)
            if (lanes) {
                lightRowAvx2(p, dxx, n, dy * dy, k, padded, light);
                continue;
            }
#endif
            lightRow(p, dxx, n, dy * dy, k, table, light);
        }
    }
}

}  // namespace qel
