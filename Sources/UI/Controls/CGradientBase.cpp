/*
 * Paints two image-free fills. CColorFill hands its colour to the clip-rect fill at full alpha.
 * CGradientBase reads its three stops from attributes in init, then, for each tile row, finds the
 * row's place t in the whole area and either writes an opaque interpolated colour or scales the
 * RGB already there by a 16.16 factor. Rows are placed through the tile origin, so all tiles of
 * one view agree on the gradient.
 */
#include "UI/Controls/CGradientBase.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderTile.h"
#include "UI/CViewArea.h"

namespace qel {

void CColorFill::paint(CRenderTile* tile) { fillClipRect(tile, 0, &fillColor, 255); }

namespace {

// Unpacks 0xRRGGBB, ignoring bits above 24: 0x336699 gives 0x33, 0x66, 0x99.
void splitRgb(int32_t value, uint8_t out[3]) {
    out[0] = uint8_t((value >> 16) & 0xFF);
    out[1] = uint8_t((value >> 8) & 0xFF);
    out[2] = uint8_t(value & 0xFF);
}

}  // namespace

CErrorTrace* CGradientBase::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isRgbMode = getAttrBool("is-rgb-mode");
    multTop = getAttrDouble("mult-top");
    multCenter = getAttrDouble("mult-center");
    multBottom = getAttrDouble("mult-bottom");
    splitRgb(getAttrInt("color-top"), colorTop);
    splitRgb(getAttrInt("color-center"), colorCenter);
    splitRgb(getAttrInt("color-bottom"), colorBottom);
    return nullptr;
}

// Returns 65536 * (1 + d * (m - 1)), so d = 0 leaves pixels unchanged. Example: multTop 2,
// multCenter 1, t = 0.25 gives u = 0.5 and m = 1.5; with d = 0.5 the factor is 81920 (1.25).
int64_t CGradientBase::rowFactor(double t, double d) const {
    const double u = 2.0 * t;
    const double m = t < 0.5 ? multTop + u * (multCenter - multTop) : multCenter * (2.0 - u) + multBottom * (u - 1.0);
    return int64_t(std::trunc(d * 65536.0 * (m - 1.0) + 65536.0));
}

void CGradientBase::paint(CRenderTile* tile) {
    const double d = effectiveDrawOpacity;
    const CRect& whole = area->totalRect;
    // The negated test also rejects a NaN height before it is used as a divisor.
    if (d == 0.0 || !(whole.height > 0.0)) return;
    const CPixelRect& r = tile->paintRect;
    for (int32_t row = r.y; row < r.y + r.height; ++row) {
        const double t = (row + tile->originY - whole.y) / whole.height;
        uint8_t* p = tile->target->pixelAt(r.x, row);
        if (isRgbMode) {
            const double u = 2.0 * t;
            uint8_t c[3];
            for (int k = 0; k < 3; ++k) {
                const double v = t < 0.5 ? colorTop[k] * (1.0 - u) + colorCenter[k] * u
                                         : colorCenter[k] * (2.0 - u) + colorBottom[k] * (u - 1.0);
                c[k] = uint8_t(std::clamp(std::round(v), 0.0, 255.0));
            }
            for (int32_t x = 0; x < r.width; ++x, p += 4) {
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                p[3] = 255;
            }
        } else {
            // A negative factor (negative multipliers) darkens to black rather than wrapping.
            const int64_t k = std::max<int64_t>(0, rowFactor(t, d));
            // Shifting by 16 brings the product back to 8 bits, and larger results are capped: 200
            // * 81920 >> 16 = 250.
            for (int32_t x = 0; x < r.width; ++x, p += 4)
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min<int64_t>(255, (int64_t(p[c]) * k) >> 16));
        }
    }
}

}  // namespace qel
