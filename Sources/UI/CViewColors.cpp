// CView: clip records, colours and the gradient animation.
#include <cmath>

#include "UI/CLinearBitmap.h"
#include "UI/CRenderTile.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

// --- Clip records ---

int32_t CView::addClipRect() {
    auto* record = new CViewClipRect();
    if (!clipRects.empty()) record->parent = clipRects[0];
    clipRects.push_back(record);
    return int32_t(clipRects.size()) - 1;
}

void CView::setClipRect(int32_t index, const CRect& r) {
    if (index < 2 || size_t(index) >= clipRects.size()) return;
    CViewClipRect* record = clipRects[size_t(index)];
    const CPixelRect snapped = snapToPixelRect(r);
    const CRect& total = area->totalRect;
    const CPixelRect origin = snapToPixelRect(CRect{total.x, total.y, 0.0, 0.0});
    record->requestedRect = CPixelRect{snapped.x + origin.x, snapped.y + origin.y, snapped.width, snapped.height};
    record->clipToParent();
}

void CView::setWindowClipRect(int32_t index, const CRect& r) {
    if (index < 2 || size_t(index) >= clipRects.size()) return;
    clipRects[size_t(index)]->requestedRect = snapToPixelRect(r);
    clipRects[size_t(index)]->clipToParent();
}

void CView::clearClipRect(int32_t index) {
    if (index < 2 || size_t(index) >= clipRects.size()) return;
    clipRects[size_t(index)]->requestedRect = CPixelRect{};
    clipRects[size_t(index)]->clipToParent();
}

void CView::fillClipRect(CRenderTile* tile, int32_t index, CColor* color, int32_t gradientIndex) {
    CPixelRect rect;
    if (index == 1) {
        rect = tile->paintRect;
    } else if (index < 0 || size_t(index) >= clipRects.size() || !intersectClipWithTile(*clipRects[size_t(index)], *tile, rect)) {
        return;
    }
    if (rect.isEmpty()) return;
    // The table was refreshed while the frame was prepared; painting only reads it.
    if (isShownDisabled && colorTable != nullptr) color = colorTable->disabledColor;
    tile->target->fillRect(rect, color, gradientIndex, effectiveDrawOpacity);
}

void CView::drawDebugArea(CRenderTile* tile, int32_t index) {
    if (index < 0 || size_t(index) >= clipRects.size()) return;
    CPixelRect rect;
    if (intersectClipWithTile(*clipRects[size_t(index)], *tile, rect)) tile->target->xorRect(rect, 255, 255, 255, 64);
}

CColor* CView::getPaintColor(CRenderTile* tile, int32_t v) {
    if (colorTable == nullptr) return nullptr;
    if (tile == nullptr) return colorTable->getColor(v);
    return colorTable->getColorInState(v, tile->colorState);
}

// --- Colour attributes and events ---

CErrorTrace* CView::attrColor(CAttrValue* value) {
    if (isColorTableShared || colorTable == nullptr) return nullptr;
    colorTable->setBaseColorName(readAttrString(value));
    invalidate();
    return nullptr;
}

CErrorTrace* CView::attrDebugArea(CAttrValue* value) {
    const bool flag = readAttrBool(value);
    if (flag == isDebugArea) return nullptr;
    isDebugArea = flag;
    invalidate();
    return nullptr;
}

CErrorTrace* CView::onDynamicPaletteUpdated() {
    if (colorTable != nullptr) colorTable->isDirty = true;
    invalidate();
    return nullptr;
}

CErrorTrace* CView::attrIsGradientAnimated(CAttrValue* value) {
    const bool flag = readAttrBool(value);
    if (flag == isGradientAnimated) return nullptr;
    isGradientAnimated = flag;
    if (flag) {
        gradientStartTime = getTime();
        listenWindowRender(CString("gradient-timer"));
    }
    for (int32_t i = 0; i < childCount; ++i)
        if (dynamic_cast<CView*>(children[i]) != nullptr)
            if (CErrorTrace* error = children[i]->setAttrInt(CString("is-gradient-animated"), flag ? 1 : 0, true))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CView::onGradientTimer() {
    if (colorTable != nullptr && isGradientAnimated) {
        const double phase = 0.5 + 0.5 * std::sin((getTime() - gradientStartTime) * 6.366197723675814 - M_PI / 2.0);
        const double d = phase - colorTable->gradientPhase;
        if (std::fabs(d) > (std::fabs(phase) + std::fabs(colorTable->gradientPhase)) * 2.2204461e-16) {
            colorTable->gradientPhase = phase;
            colorTable->isDirty = true;
        }
    } else {
        if (colorTable != nullptr && colorTable->gradientPhase != 0.0) {
            colorTable->gradientPhase = 0.0;
            colorTable->isDirty = true;
        }
        if (CWindowRenderer* renderer = getWindowRenderer())
            unlistenObject(renderer->getFullName(), CString("render"));
    }
    invalidate();
    return nullptr;
}

}  // namespace qel
