// The right button of the control surface and freeform strokes: a stroke sets the values of the points it
// passes over (in slider mode the sliders, interpolating along a step that jumps over several), a right click
// that drew nothing selects every point of the current layer, alt pans a zoomed plot, and the frequency under
// the pointer can be copied to the clipboard with a short notification. Without freehand mode the right
// button opens the band-type pop-up.
#include <algorithm>
#include <cmath>

#include "Core/CClipboardText.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "UI/CMinMax.h"
#include "UI/CPixelBlend.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

#define QEL_STROKE_PASS(expr) passErrorContext((expr), QEL_SOURCE_PATH, __LINE__, getFullName())

CErrorTrace* CControlSurfaceEvents::beginFreeformStroke(bool ctrl, double x, double y) {
    freeformTravel = 0.0;
    freeformLastX = x;
    freeformLastY = y;
    hoverList.clear();
    hoverPoint = noPoint;
    hoverSliderPoint = noPoint;
    needsRebuild = true;
    invalidate();
    isFreeformStroke = true;
    dragParams.clear();
    return QEL_STROKE_PASS(drawFreeformStroke(ctrl, x, y));
}

CErrorTrace* CControlSurfaceEvents::drawFreeformStroke(bool ctrl, double x, double y) {
    const double xs = freeformLastX, ys = freeformLastY;
    freeformLastX = x;
    freeformLastY = y;
    freeformTravel += std::hypot(x - xs, y - ys);
    if (!isSliderMode && freehandRightButtonDelta > freeformTravel) return nullptr;

    std::vector<const CSurfacePointMark*> candidates;
    for (const auto& mark : pointMarks) {
        CSurfaceLayerData* l = layerAt(mark->ref.layer);
        if (l != nullptr && l->isEditable && !l->isInactive && getPoint(mark->ref) != nullptr) candidates.push_back(mark.get());
    }
    // Weights first, values after: a point written early must not shift its neighbours' weights.
    std::vector<double> weights(candidates.size(), -1.0);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const CSurfacePointMark& p = *candidates[i];
        const bool vertical = layerAt(p.ref.layer)->isVertical;
        const double l = vertical ? p.x : p.y;
        double below = 1e10, above = 1e10;
        for (size_t j = 0; j < candidates.size(); ++j) {
            if (j == i) continue;
            const double t = vertical ? candidates[j]->x : candidates[j]->y;
            if (l - t > 0.0) below = std::min(below, l - t);
            if (t - l > 0.0) above = std::min(above, t - l);
        }
        const double s0 = vertical ? xs : ys, s1 = vertical ? x : y;
        if (l - below / 2.0 < s1 && s1 < l + above / 2.0)
            weights[i] = 1.0;
        else if (std::min(s0, s1) < l && l < std::max(s0, s1))
            weights[i] = std::fabs(s1 - s0) <= 2.2204461e-16 * (std::fabs(s0) + std::fabs(s1)) ? 1.0 : std::fabs((l - s0) / (s1 - s0));
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        const double w = weights[i];
        if (w <= 0.0) continue;
        const CSurfacePointRef ref = candidates[i]->ref;
        CSurfaceLayerData* l = layerAt(ref.layer);
        CSurfacePoint* p = getPoint(ref);
        if (l == nullptr || p == nullptr) continue;
        const bool vertical = l->isVertical;
        double value = vertical ? 1.0 - ((w * (y - ys) + ys) - plotTop) / plotHeight
                                : ((w * (x - xs) + xs) - plotLeft) / plotWidth;
        CUIParam* param = l->paramXY != nullptr ? l->paramXY : vertical ? l->paramY : l->paramX;
        auto store = [&](double v) {
            (vertical ? p->rawY : p->rawX) = v;
            (vertical ? p->y : p->x) = std::clamp(v, 0.0, 1.0);
        };
        store(value);
        if (isValidRef(ref)) {
            bool reglue = false;
            if (CErrorTrace* error = toggleFilterType(ref, true, true, reglue)) return QEL_STROKE_PASS(error);
            p = getPoint(ref);
            if (p == nullptr) continue;
        }
        if (ctrl && l->paramY != nullptr) {
            value = l->paramY->getDefaultNormalized(ref.point, 0);
            store(value);
        }
        markPointDirty(ref);
        if (dragParams.empty() && param != nullptr) {
            changeGroup.add(param);
            dragParams.push_back(param);
        }
    }
    return nullptr;
}

// --- The right button ---

CErrorTrace* CControlSurfaceEvents::onMousePressR(CEventParams* params) {
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    if (isCopyFreqToClipboard) return QEL_STROKE_PASS(copyFrequency());
    if (CErrorTrace* error = surfaceCommands("mouse-press-r", params)) return QEL_STROKE_PASS(error);
    if (readEventBool(params, "is-alt") && isZoomingEnabled) {
        if (CErrorTrace* error = drag.startDrag(this, nullptr, lastVertical != 0, true, true)) return QEL_STROKE_PASS(error);
        isPanning = true;
        return nullptr;
    }
    holdParamChanges();
    if (isFreehandModeAllowed) {
        if (CErrorTrace* error = beginFreeformStroke(readEventBool(params, "is-ctrl"), x, y)) return QEL_STROKE_PASS(error);
    } else {
        if (windowSharedData != nullptr) windowSharedData->pressedView = CString();
        if (CErrorTrace* error = startUnholdTimer()) return QEL_STROKE_PASS(error);
        if (CErrorTrace* error = showBandTypePopup(x, y)) return QEL_STROKE_PASS(error);
    }
    listenUpdateTimer(true);
    queueLayoutUpdate();
    return nullptr;
}

// As onMouseCancel, for the right button's stroke.
CErrorTrace* CControlSurfaceEvents::onMouseCancelR() {
    CEventParams params;
    params.setDouble("x", freeformLastX);
    params.setDouble("y", freeformLastY);
    return onMouseReleaseR(&params);
}

CErrorTrace* CControlSurfaceEvents::onMouseReleaseR(CEventParams* params) {
    if (isCopyFreqToClipboard) return nullptr;
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    if (isPanning) {
        drag.endDrag();
        isPanning = false;
        return nullptr;
    }
    // The stroke is finished whatever fails: commit, leave the timer, release the held notifications.
    CErrorTrace* first = QEL_STROKE_PASS(flushPendingChanges());
    changeGroup.commit(CString("Control point position change"));
    dragParams.clear();
    const bool wasClick = freeformTravel < freehandRightButtonDelta;
    isFreeformStroke = false;
    queueLayoutUpdate();
    listenUpdateTimer(false);
    if (CErrorTrace* error = startUnholdTimer()) {
        if (first == nullptr)
            first = QEL_STROKE_PASS(error);
        else
            logAndFree(error);
    }
    endTwoButtonDrag();
    endCtrlTwoButtonDrag();
    if (first != nullptr) return first;
    if (selection != nullptr && !selection->isSelectedPointAt(x, y) && !isSliderMode &&
        (!isFreehandModeAllowed || wasClick)) {
        selection->clear(false);
        CSurfaceLayerData* l = currentLayerData();
        if (l != nullptr && l->isEditable)
            for (const auto& mark : pointMarks)
                if (mark->ref.layer == currentLayer) selection->add(mark->ref, false);
    }
    return QEL_STROKE_PASS(surfaceCommands("mouse-release-r", params));
}

// --- Frequency copy ---

CErrorTrace* CControlSurfaceEvents::copyFrequency() {
    CPoint mouse;
    getMousePosition(mouse, false, true);
    double f = 1.0;
    CSurfaceLayerData* l = currentLayerData();
    if (CMinMax* range = l != nullptr ? l->minMaxX.resolve() : nullptr) {
        const double m = range->minValue, M = range->maxValue, k = range->scalePower;
        if (range->isLog && (m <= 0.0 || M <= 0.0)) {
            f = m;
        } else {
            // Left of the plot t would be negative, and a power curve of a negative number is not a number.
            double t = std::clamp((mouse.x - plotLeft) / (std::max(1.1, plotWidth) - 1.0), 0.0, 1.0);
            if (k != 0.0 && std::fabs(k - 1.0) > (std::fabs(k) + 1.0) * 2.2204461e-16) t = std::pow(t, 1.0 / k);
            f = range->isLog ? std::exp(std::log(M / m) * t + std::log(m)) : m + (M - m) * t;
        }
    }
    if (!std::isfinite(f)) return nullptr;
    CString text;
    formatFixedPoint(text, roundHalfAway(f * 100.0), 2);
    setClipboardText(text);

    CObject* parent = nullptr;
    if (CErrorTrace* error = findObjectByAttr(parent, CString("freq-notify-parent"), true)) return QEL_STROKE_PASS(error);
    // The old notification goes now, by identity: a release asked by name would find the new one, which
    // takes the same name.
    if (freqNotify != nullptr) {
        freqNotify->destroy();
        freqNotify = nullptr;
    }
    if (CErrorTrace* error = parent->createChild(freqNotify, getAttrString("freq-notify-tag"), CString("freq-notify"), false))
        return QEL_STROKE_PASS(error);
    CString timerName = freqNotify->getFullName();
    timerName.append(CString(".timer"));
    freqNotifyTimer.bind(this, timerName, gEmptyString, nullptr, gEmptyString);
    listenObject(timerName, CString("tick"), CString("freq-notify-timer"));
    return nullptr;
}

}  // namespace qel
