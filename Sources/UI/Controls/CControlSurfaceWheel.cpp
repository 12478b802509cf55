// The wheel, the extra buttons, zoom and pan of the control surface. The wheel nudges the point under the
// pointer (or, while the left button holds them, every selected point) and makes one undo record per wheel
// event; the extra buttons step the hovered point's filter type through its value list, wrapping at both
// ends. The surface zooms by setting the ratio and offset attributes of two scroll views.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CGlobalSettings.h"
#include "UI/CPixelBlend.h"
#include "UI/CValueList.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

#define QEL_WHEEL_PASS(expr) passErrorContext((expr), QEL_SOURCE_PATH, __LINE__, getFullName())

// Wheel handling has two branches. In slider mode, or in simple-xy mode while no sweep runs, the
// wheel moves one point's position. Otherwise it changes the bw or dyn value of the hovered point,
// or of every selected point while the points are pressed. Hovered-point readouts are requested
// after either branch.
CErrorTrace* CControlSurfaceEvents::onMouseWheel(CEventParams* params) {
    CGlobalSettings* settings = globalSettings.resolve();
    // Without global settings both precisions are 1. Example: delta 0.01, wheel precision 2 and
    // shift precision 0.1 with shift held give step 0.1 * 0.01 * 2 = 0.002.
    const double wheel = settings != nullptr ? settings->mouseWheelPrecision : 1.0;
    const double fine = settings != nullptr ? settings->shiftKeyPrecision : 1.0;
    const double factor = readEventBool(params, "is-shift") ? fine : 1.0;
    const double step = factor * readEventDouble(params, "delta") * wheel;
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");

    if (isSliderMode || (isSimpleXYParamMode && !isSweepRunning())) {
        // In simple-xy mode a wheel event while points are pressed changes nothing and requests no
        // readouts.
        if (isSimpleXYParamMode && isPointsPressed) return nullptr;
        CSurfacePointRef target = noPoint;
        if (isSimpleXYParamMode) {
            // A negative mark index means no mark lies under the pointer, so target stays noPoint
            // and the event ends at the isNone check.
            const int32_t m = findPointMarkAt(true, true, false, x, y, 1e10);
            if (m >= 0) target = pointMarks[static_cast<size_t>(m)]->ref;
        } else if (!isPointsPressed) {
            // In slider mode the hovered slider point is used only while no points are pressed;
            // otherwise target stays empty.
            target = hoverSliderPoint;
        }
        if (target.isNone()) return nullptr;
        CSurfaceLayerData* l = layerAt(target.layer);
        CSurfacePoint* p = getPoint(target);
        // The point is changed only if its index is inside the layer's point count and the layer
        // is editable, active and showing its points.
        if (l != nullptr && p != nullptr && target.point < l->pointCount && l->isEditable && !l->isInactive &&
            !l->isPointsHidden) {
            // While points are pressed the change group is neither restarted nor committed, so the
            // change joins the group already open.
            if (!isPointsPressed) changeGroup.restart();
            if (p->isFixedX || isSimpleXYParamMode) {
                // rawY keeps the unclamped sum and y the clamped one, and the next step starts
                // from the clamped y. Example: y 0.98 plus step 0.05 gives rawY 1.03 and y 1.0.
                p->rawY = p->y + step;
                p->y = std::clamp(p->rawY, 0.0, 1.0);
            } else {
                p->rawX = p->x + step;
                p->x = std::clamp(p->rawX, 0.0, 1.0);
            }
            // The point is written to its parameters before the slider cache is refreshed, so the
            // cache sees the new value.
            markPointDirty(target);
            if (CErrorTrace* error = flushPendingChanges()) return QEL_WHEEL_PASS(error);
            refreshSliderCache();
            if (!isPointsPressed) changeGroup.commit(CString());
        }
    } else {
        // Ctrl selects dyn only when no sweep runs. A layer without a dyn parameter still changes
        // bw.
        const bool dynamics = readEventBool(params, "is-ctrl") && !isSweepRunning();
        if (!isPointsPressed) changeGroup.restart();
        std::vector<CSurfacePointRef> targets;
        // While pressed with a selection every selected point changes; otherwise only the hovered
        // point does.
        if (isPointsPressed && selection != nullptr)
            targets = selection->selected;
        else
            targets.push_back(hoverPoint);
        bool first = true;
        for (CSurfacePointRef r : targets) {
            CSurfacePoint* p = getPoint(r);
            CSurfaceLayerData* l = layerAt(r.layer);
            if (p == nullptr || l == nullptr) continue;
            double& value = dynamics && l->paramDyn != nullptr ? p->dyn : p->bw;
            value = std::clamp(value + step, 0.0, 1.0);
            markPointDirty(r);
            // Each point is flushed at once. An error returns before the change group is
            // committed.
            if (CErrorTrace* error = flushPendingChanges()) return QEL_WHEEL_PASS(error);
            // Only the first target, and only outside a press, replaces the selection, and only
            // when it differs from the current point.
            if (first && !isPointsPressed && selection != nullptr && currentPoint != r) {
                selection->clear(false);
                selection->syncSelParam(r);
            }
            first = false;
        }
        if (!isPointsPressed) changeGroup.commit(CString());
    }
    if (!hoverPoint.isNone()) requestExportedReadouts();
    return nullptr;
}

// X buttons step the hovered point's filter mode. Button 1 adds one and button 2 subtracts one;
// any other value or null params keeps the value but still writes and commits it. Example: 6 list
// values with prefixCount 1 give last 4, so 4 + 1 wraps to 0 and 0 - 1 wraps to 4.
CErrorTrace* CControlSurfaceEvents::onMouseXbuttonRelease(CEventParams* params) {
    if (hoverPoint.isNone()) return nullptr;
    CSurfaceLayerData* l = layerAt(hoverPoint.layer);
    if (l == nullptr || l->paramFilterMode == nullptr) return nullptr;
    auto* list = dynamic_cast<CValueList*>(findObject(l->filterModeValueList));
    if (list == nullptr) return nullptr;
    // The first component of the stored value is rounded half away from zero to give an index.
    const int32_t v = static_cast<int32_t>(roundHalfAway(l->paramFilterMode->getValue(hoverPoint.point, -1)[0]));
    const int32_t last = list->values.count() - list->prefixCount - 1;
    const int32_t button = params != nullptr ? params->getInt("xbutton") : 0;
    int32_t next = button == 1 ? v + 1 : button == 2 ? v - 1 : v;
    if (next > last) next = 0;
    if (next < 0) next = last;
    // Restart, add and commit around the single setValue make one undo record per release.
    changeGroup.restart();
    changeGroup.add(l->paramFilterMode);
    l->paramFilterMode->setValue(hoverPoint.point, -1, CUIParamValue{static_cast<double>(next)});
    changeGroup.commit(CString());
    return nullptr;
}

// --- Zoom and pan ---

namespace {

// The offset and ratio a scroll view shows on one axis (0 and 1 without scroll values).
void surfaceScrollWindow(CView* view, bool vertical, double& offset, double& ratio) {
    offset = view->getAttrDouble(vertical ? "offset-y" : "offset-x");
    const char* name = vertical ? "ratio-y" : "ratio-x";
    ratio = view->findAttr(name) != nullptr ? view->getAttrDouble(name) : 1.0;
}

}  // namespace

// Each offset moves by its delta and is held in [0, 1 - ratio]. Example: offset 0.7, ratio 0.4 and
// dx 0.1 give 0.8, which exceeds 1 - 0.4 and becomes 0.6. A missing view skips its axis.
CErrorTrace* CControlSurfaceEvents::panBy(double dx, double dy) {
    const std::pair<CView*, double> axes[] = {{scrollerBaseViewX.resolve(), dx}, {scrollerBaseViewYAlt.resolve(), dy}};
    for (int i = 0; i < 2; ++i) {
        CView* view = axes[i].first;
        if (view == nullptr) continue;
        double offset = 0.0, ratio = 1.0;
        surfaceScrollWindow(view, i == 1, offset, ratio);
        double next = std::max(0.0, offset + axes[i].second);
        if (ratio + next > 1.0) next = 1.0 - ratio;
        // An error on the x axis returns before the y axis is moved.
        if (CErrorTrace* error = view->setAttrDouble(CString(i == 1 ? "offset-y" : "offset-x"), next, true))
            return QEL_WHEEL_PASS(error);
    }
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::resetZoom() {
    if (CView* view = scrollerBaseViewX.resolve()) {
        if (CErrorTrace* error = view->setAttrDouble(CString("offset-x"), 0.0, true)) return QEL_WHEEL_PASS(error);
        if (CErrorTrace* error = view->setAttrDouble(CString("ratio-x"), 1.0, true)) return QEL_WHEEL_PASS(error);
    }
    if (CView* view = scrollerBaseViewYAlt.resolve()) {
        if (CErrorTrace* error = view->setAttrDouble(CString("offset-y"), 0.0, true)) return QEL_WHEEL_PASS(error);
        if (CErrorTrace* error = view->setAttrDouble(CString("ratio-y"), 1.0, true)) return QEL_WHEEL_PASS(error);
    }
    // The flag is cleared only after all four attributes are set without error.
    isScrollOffsetsChanged = false;
    return nullptr;
}

// zoomStart and the end point are normalized plot coordinates. A drag whose diagonal is under 10
// pixels is ignored. Example: 0.01 across a 500-pixel width and 0.01 across a 400-pixel height
// give hypot(5, 4) of about 6.4, so nothing zooms.
CErrorTrace* CControlSurfaceEvents::zoomToRect(double endX, double endY) {
    const double sx = std::clamp(zoomStartX, 0.0, 1.0), sy = std::clamp(zoomStartY, 0.0, 1.0);
    const double ex = std::clamp(endX, 0.0, 1.0), ey = std::clamp(endY, 0.0, 1.0);
    if (std::hypot((ex - sx) * plotWidth, (ey - sy) * plotHeight) < 10.0) return nullptr;
    struct Axis {
        CView* view;
        double s, e;
        const char *minRatio, *ratio, *offset;
    };
    const Axis axes[] = {{scrollerBaseViewX.resolve(), sx, ex, "min-ratio-x", "ratio-x", "offset-x"},
                         {scrollerBaseViewYAlt.resolve(), sy, ey, "min-ratio-y", "ratio-y", "offset-y"}};
    for (const Axis& a : axes) {
        if (a.view == nullptr) continue;
        // A missing min-ratio attribute reads as 0, which the clamp raises to 0.0001.
        double left = std::min(a.s, a.e), width = std::fabs(a.e - a.s);
        const double minRatio = std::clamp(a.view->findAttr(a.minRatio) != nullptr ? a.view->getAttrDouble(a.minRatio) : 0.0,
                                           0.0001, 1.0);
        // A window narrower than the minimum ratio is widened around its own center. Example: left
        // 0.4, width 0.02 and minRatio 0.1 give left 0.36 and width 0.1.
        if (minRatio > width) {
            left += (width - minRatio) / 2.0;
            width = minRatio;
        }
        // The ratio is set before the offset, and the offset is clamped against the new width.
        if (CErrorTrace* error = a.view->setAttrDouble(CString(a.ratio), width, true)) return QEL_WHEEL_PASS(error);
        double offset = std::max(0.0, left);
        // Example: left 0.95 with width 0.1 gives offset 0.9, so the window ends at 1.
        if (width + offset > 1.0) offset = 1.0 - width;
        if (CErrorTrace* error = a.view->setAttrDouble(CString(a.offset), offset, true)) return QEL_WHEEL_PASS(error);
    }
    return nullptr;
}

}  // namespace qel
