#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Core/CErrorTrace.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLinearBitmap.h"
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

int32_t CSpotlightBase::weightAt(double v) const {
    const double i = std::trunc(v);
    const double w = i > 99 ? table[100] : table[int32_t(i)] + (table[int32_t(i) + 1] - table[int32_t(i)]) * (v - i);
    return int32_t(std::trunc(w));
}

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
    for (int32_t row = r.y; row < r.y + r.height; ++row) {
        const double dy = row + tile->originY - cy;
        uint8_t* p = tile->target->pixelAt(r.x, row);
        for (int32_t col = r.x; col < r.x + r.width; ++col, p += 4) {
            const double dx = col + tile->originX - cx;
            const int64_t w = weightAt(k * (dx * dx + dy * dy));
            // Weights beyond full (brightness or opacity above 1) would push bytes past the light colour.
            for (int c = 0; c < 3; ++c) {
                const int64_t v = p[c] + int64_t(std::floor(double((light[c] - p[c]) * w) / 32768.0));
                p[c] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            }
        }
    }
}

}  // namespace qel
