// Preparing the drags of the selected points: the selection or zoom rectangle that follows the pointer, the
// main drag that moves every selected point together (limited so that their bounding box keeps overlapping
// the plot), and the two-button drags that scale band widths or dyn values. The gestures themselves belong
// to the mouse handlers.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

// Image indices of the selection rectangle's corners in the surface's image set.
constexpr int32_t kSelectionCornerH = 60;
constexpr int32_t kSelectionCornerV = 50;

CErrorTrace* CControlSurfaceEvents::updateSelectionRect(double x, double y) {
    rectEndX = x > rectStartX ? x + 1.0 : x;
    rectEndY = y > rectStartY ? y + 1.0 : y;
    selectionRect = CRect{std::min(rectStartX, rectEndX), std::min(rectStartY, rectEndY), std::fabs(rectEndX - rectStartX),
                          std::fabs(rectEndY - rectStartY)};
    if (selectionRectClipId >= 0) {
        const CRect& a = areaRect();
        setClipRect(selectionRectClipId, CRect{selectionRect.x + a.x, selectionRect.y + a.y, selectionRect.width,
                                               selectionRect.height});
        auto& e = selectionRectEdges;
        getAlignedImageCoords(kSelectionCornerH, false, -1, -1, selectionRectClipId, e[0].first, e[0].second);
        getAlignedImageCoords(kSelectionCornerV, false, -1, -1, selectionRectClipId, e[1].first, e[1].second);
        getAlignedImageCoords(kSelectionCornerH, false, 1, 1, selectionRectClipId, e[2].first, e[2].second);
        getAlignedImageCoords(kSelectionCornerV, false, 1, 1, selectionRectClipId, e[3].first, e[3].second);
    }
    if (!isZoomRect) return nullptr;
    CView* label = zoomInLabel.resolve();
    if (label == nullptr) return nullptr;
    const bool hidden = std::hypot(selectionRect.width, selectionRect.height) < 10.0;
    if (CErrorTrace* error = label->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (!hidden && label->area != nullptr) {
        label->area->setOuterBorderLeft(selectionRect.x + 4.0 * windowScale());
        label->area->setOuterBorderTop(selectionRect.y + 1.0 * windowScale());
    }
    return nullptr;
}

bool CControlSurfaceEvents::prepareSelectionDrag(bool fromPress) {
    double gx = 0.0, gy = 0.0;
    if (fromPress && getCurrentPointPosition(gx, gy)) {
        dragGrabOffsetX = pressX - gx;
        dragGrabOffsetY = pressY - gy;
    } else {
        dragGrabOffsetX = dragGrabOffsetY = 0.0;
    }
    for (const auto& l : layers)
        for (const auto& p : l->points) p->dragItem = 0;
    dragStarts.clear();
    double minX = 1.0, maxX = 0.0, minY = 1.0, maxY = 0.0;
    if (selection != nullptr)
        for (CSurfacePointRef r : selection->selected) {
            dragStarts.emplace_back(0.0, 0.0);
            CSurfacePoint* p = getPoint(r);
            if (p == nullptr) continue;
            double x = std::clamp(p->x, 0.0, 1.0);
            double y = isGluedValid ? p->rawY : p->y;
            clampPosition(x, y);
            dragStarts.back() = {x, y};
            drag.addItem();
            p->dragItem = static_cast<int32_t>(drag.items.size()) - 1;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, 1.0 - y);
            maxY = std::max(maxY, 1.0 - y);
        }
    const CRect dragged{minX * plotWidth + plotLeft, minY * plotHeight + plotTop, (maxX - minX) * plotWidth,
                        (maxY - minY) * plotHeight};
    const CRect container{plotLeft, plotTop, plotWidth, plotHeight};
    drag.setOverlapLimits(container, dragged);
    return true;
}

CErrorTrace* CControlSurfaceEvents::beginTwoButtonDrag() {
    if (isTwoButtonDrag) return nullptr;
    isTwoButtonDrag = true;
    if (CErrorTrace* error = drag2.startDrag(this, nullptr, false, true, false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    drag2Starts.clear();
    if (selection != nullptr)
        for (CSurfacePointRef r : selection->selected)
            if (CSurfacePoint* p = getPoint(r)) drag2Starts.push_back(p->bw);
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::beginCtrlTwoButtonDrag() {
    if (isCtrlTwoButtonDrag) return nullptr;
    isCtrlTwoButtonDrag = true;
    if (CErrorTrace* error = drag3.startDrag(this, nullptr, false, true, false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    drag3Starts.clear();
    if (selection != nullptr)
        for (CSurfacePointRef r : selection->selected)
            if (CSurfacePoint* p = getPoint(r)) drag3Starts.push_back(p->dyn);
    return nullptr;
}

}  // namespace qel
