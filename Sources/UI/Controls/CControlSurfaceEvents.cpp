/*
 * These handlers react to the surface's attributes and events. Mode attributes set flags, then
 * either repaint or queue a layout pass. "update-fps" creates, retunes or destroys a child timer,
 * and the timer events flush pending changes, release held changes or drive auto-scroll.
 * Auto-scroll runs in three steps: scrollState reads a scroller view's area, setScrollTarget
 * shifts each axis's target offset so a point stays 20 pixels inside the visible window, and
 * stepAutoScroll eases the view 15% toward that target per tick. The commands (reset, group copy,
 * selection stepping, freeform drawing) work through the layer records and the parameter client.
 */
#include "UI/Controls/CControlSurfaceEvents.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CMinMax.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"

namespace qel {

// Wraps an error trace with this file, the line and the surface's full name. It is applied both to
// errors already known to be set and directly to calls whose result may be nullptr.
#define QEL_SURFACE_PASS(expr) passErrorContext((expr), QEL_SOURCE_PATH, __LINE__, getFullName())

// The base view's handlers are registered first, and these names are added on top. Attribute
// handlers receive the new value, event-param handlers receive CEventParams, and plain event
// handlers receive nothing.
void CControlSurfaceEvents::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("colorized-bands-enable"), &attrColorizedBandsEnableThunk);
    meta->addAttrHandler(CString("is-band-hiding-enabled"), &attrIsBandHidingEnabledThunk);
    meta->addAttrHandler(CString("is-crosshair-shown"), &attrIsCrosshairShownThunk);
    meta->addAttrHandler(CString("is-glued-mode"), &attrIsGluedModeThunk);
    meta->addAttrHandler(CString("is-slider-mode"), &attrIsSliderModeThunk);
    meta->addAttrHandler(CString("ui-style-shadow-hidden"), &attrUiStyleShadowHiddenThunk);
    meta->addAttrHandler(CString("update-fps"), &attrUpdateFpsThunk);
    meta->addEventHandler(CString("auto-scroll-timer"), &onAutoScrollTimerThunk);
    meta->addEventParamHandler(CString("copy-group"), &onCopyGroupThunk);
    meta->addEventHandler(CString("csv-load"), &onCsvLoadThunk);
    meta->addEventHandler(CString("csv-save"), &onCsvSaveThunk);
    meta->addEventHandler(CString("disable-freeform-drawing"), &onDisableFreeformDrawingThunk);
    meta->addEventHandler(CString("dynamic-palette-updated"), &CView::onDynamicPaletteUpdatedThunk);
    meta->addEventHandler(CString("freq-notify-timer"), &onFreqNotifyTimerThunk);
    meta->addEventParamHandler(CString("min-max-update"), &onMinMaxUpdateThunk);
    meta->addEventParamHandler(CString("perform-csv-load"), &onPerformCsvLoadThunk);
    meta->addEventParamHandler(CString("perform-csv-save"), &onPerformCsvSaveThunk);
    meta->addEventParamHandler(CString("reset"), &onResetThunk);
    meta->addEventHandler(CString("sel-next"), &onSelNextThunk);
    meta->addEventHandler(CString("sel-prev"), &onSelPrevThunk);
    meta->addEventHandler(CString("toggle-freeform-drawing"), &onToggleFreeformDrawingThunk);
    meta->addEventHandler(CString("unhold-timer"), &onUnholdTimerThunk);
    meta->addEventHandler(CString("update-exported-readouts"), &onUpdateExportedReadoutsThunk);
    meta->addEventHandler(CString("update-timer"), &onUpdateTimerThunk);
}

// --- Mode attributes ---

CErrorTrace* CControlSurfaceEvents::attrColorizedBandsEnable(CAttrValue* value) {
    const bool on = readAttrBool(value);
    // In simple XY parameter mode the bands are forced off whatever the value says, and exported
    // readouts are not requested. Only a switch from on to off goes on to notify and repaint.
    if (isSimpleXYParamMode) {
        if (!isColorizedBandsOn) return nullptr;
        isColorizedBandsOn = false;
    } else {
        if (on == isColorizedBandsOn) return nullptr;
        isColorizedBandsOn = on;
        requestExportedReadouts();
    }
    // The changed event fires only once initState has reached 3, so values applied during early
    // initialization do not fire it. If firing fails, the method returns before invalidate.
    if (initState >= 3)
        if (CErrorTrace* error = fireEvent(CString("colorized-bands-enable-changed"), false)) return QEL_SURFACE_PASS(error);
    invalidate();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::attrIsBandHidingEnabled(CAttrValue* value) {
    const bool on = readAttrBool(value);
    // A repeated value returns early and skips the repaint.
    if (on == isBandHidingEnabled) return nullptr;
    isBandHidingEnabled = on;
    invalidate();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::attrIsCrosshairShown(CAttrValue* value) {
    const bool on = readAttrBool(value);
    if (on == isCrosshairShown) return nullptr;
    isCrosshairShown = on;
    invalidate();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::attrIsGluedMode(CAttrValue* value) {
    const bool on = readAttrBool(value);
    if (on == isGluedMode) return nullptr;
    isGluedMode = on;
    // Leaving glued mode also marks the glued data as not valid.
    if (!on) isGluedValid = false;
    // These two modes queue a layout update rather than only invalidating.
    queueLayoutUpdate();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::attrIsSliderMode(CAttrValue* value) {
    const bool on = readAttrBool(value);
    if (on == isSliderMode) return nullptr;
    isSliderMode = on;
    queueLayoutUpdate();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::attrUiStyleShadowHidden(CAttrValue* value) {
    // There is no same-value check here, so every assignment repaints.
    isShadowHidden = readAttrBool(value);
    invalidate();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::attrUpdateFps(CAttrValue* value) {
    const int32_t fps = readAttrInt(value);
    // With fps 0 or below, an existing timer is destroyed and the target reset. With fps above 0,
    // an existing timer only has its "fps" attribute changed. Otherwise a new child named
    // "update-timer" is created with the tag from "timer-tag". For example, 30 creates the timer,
    // a later 60 retunes it and 0 removes it.
    CObject* timer = updateTimer.resolve();
    if (fps <= 0) {
        if (timer != nullptr) {
            timer->destroy();
            updateTimer.reset();
        }
        return nullptr;
    }
    if (timer != nullptr) return QEL_SURFACE_PASS(timer->setAttrInt(CString("fps"), fps, true));
    CAttrMap attrs;
    attrs.getOrAdd("fps")->value.setInt(fps);
    CObject* made = nullptr;
    if (CErrorTrace* error = createChild(made, getAttrString("timer-tag"), CString("update-timer"), false, &attrs))
        return QEL_SURFACE_PASS(error);
    // The target is bound by the new child's full name, so later resolve() calls find the timer.
    updateTimer.bind(this, made->getFullName(), gEmptyString, nullptr, gEmptyString);
    updateTimer.isRequired = true;
    return nullptr;
}

// --- Timers ---

CErrorTrace* CControlSurfaceEvents::onUpdateTimer() { return QEL_SURFACE_PASS(flushPendingChanges()); }

CErrorTrace* CControlSurfaceEvents::onUnholdTimer() { return QEL_SURFACE_PASS(releaseHeldChanges()); }

CErrorTrace* CControlSurfaceEvents::onFreqNotifyTimer() {
    if (freqNotify != nullptr) {
        // The pointer is cleared after the release request so that a later tick does not release
        // it again.
        freqNotify->requestRelease();
        freqNotify = nullptr;
    }
    return nullptr;
}

// --- Auto-scroll ---

void CControlSurfaceEvents::scrollState(CView* view, int32_t axis, double& offset, double& visible, double& extent) {
    offset = 0.0;
    visible = 1.0;
    extent = 0.0;
    if (view == nullptr || view->area == nullptr) return;
    extent = view->area->value(axis == 0 ? CViewArea::width : CViewArea::height);
    // A view that cannot scroll still reports its pixel extent, but keeps offset 0 and visible 1.
    if (!view->area->isScrollable) return;
    offset = view->area->value(axis == 0 ? CViewArea::scrollX : CViewArea::scrollY);
    visible = view->area->value(axis == 0 ? CViewArea::ratioX : CViewArea::ratioY);
}

void CControlSurfaceEvents::updateScrollOffsets() {
    // Nothing happens before initState 4. Each axis target is reset to the view's current offset.
    // The visible fraction and extent are thrown away.
    if (initState < 4) return;
    double visible = 1.0, extent = 0.0;
    scrollOffsetX = 0.0;
    scrollOffsetY = 0.0;
    if (CView* v = scrollerBaseViewX.resolve()) scrollState(v, 0, scrollOffsetX, visible, extent);
    if (CView* v = scrollerBaseViewY.resolve()) scrollState(v, 1, scrollOffsetY, visible, extent);
    // Setting this flag lets the next auto-scroll tick run its step.
    isScrollOffsetsChanged = true;
}

void CControlSurfaceEvents::setScrollTarget(bool fromCurrent, double x, double y) {
    // x and y are fractions of the area; y counts from the bottom, hence 1 - y. Example: extent
    // 1000, visible 0.5 and offset 0.2 give a window of 200..700 px. A point at x 0.69 gives p =
    // 690, which is above 680, so t = 710/1000 - 0.5 = 0.21. A point at x 0.21 gives p = 210,
    // below 220, so t = 0.19.
    for (int32_t axis = 0; axis < 2; ++axis) {
        CView* view = axis == 0 ? scrollerBaseViewX.resolve() : scrollerBaseViewY.resolve();
        double& target = axis == 0 ? scrollOffsetX : scrollOffsetY;
        if (view == nullptr) continue;
        double offset = 0.0, visible = 1.0, s = 0.0;
        scrollState(view, axis, offset, visible, s);
        // An axis narrower than 0.1 px is skipped, since the extent is used as a divisor.
        if (s < 0.1) continue;
        // With fromCurrent false, the window starts from the target set by an earlier point in the
        // same pass. Several points can therefore each widen the same target.
        const double o = fromCurrent ? offset : target;
        const double p = (axis == 0 ? x : 1.0 - y) * s;
        double t = target;
        if (p > o * s + visible * s - 20.0) t = (p + 20.0) / s - visible;
        else if (p < o * s + 20.0) t = (p - 20.0) / s;
        else continue;
        // The target is clamped so the window stays within [0, 1].
        if (t < 0.0) t = 0.0;
        if (t + visible > 1.0) t = 1.0 - visible;
        target = t;
    }
}

CErrorTrace* CControlSurfaceEvents::stepAutoScroll() {
    bool moved = false;
    for (int32_t axis = 0; axis < 2; ++axis) {
        CView* view = axis == 0 ? scrollerBaseViewX.resolve() : scrollerBaseViewY.resolve();
        if (view == nullptr) continue;
        double offset = 0.0, visible = 1.0, s = 0.0;
        scrollState(view, axis, offset, visible, s);
        const double target = axis == 0 ? scrollOffsetX : scrollOffsetY;
        // Each tick moves 15% of the remaining distance. For example, offset 0.2 and target 0.3
        // give 0.215, then 0.22775 on the next tick. Only the upper bound is clamped here.
        double n = 0.85 * offset + 0.15 * target;
        if (n + visible > 1.0) n = 1.0 - visible;
        const char* name = axis == 0 ? "offset-x" : "offset-y";
        const double current = view->getAttrDouble(name);
        // The write happens only when the new value differs by more than a relative
        // double-precision epsilon, so an offset that has settled stops being rewritten.
        if (std::fabs(n - current) > 2.22e-16 * (std::fabs(n) + std::fabs(current))) {
            if (CErrorTrace* error = view->setAttrDouble(CString(name), n, true)) return QEL_SURFACE_PASS(error);
            moved = true;
        }
    }
    // Once neither axis moves, the flag clears and later ticks return early until
    // updateScrollOffsets sets it again.
    if (!moved) isScrollOffsetsChanged = false;
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onAutoScrollTimer() {
    // Auto-scroll is suspended during slider mode, two-button drags and freeform strokes, and
    // while the area has no size.
    if (isSliderMode || isTwoButtonDrag || isCtrlTwoButtonDrag || isFreeformStroke) return nullptr;
    if (areaRect().width < 0.1 || areaRect().height < 0.1) return nullptr;
    if (isSelectionRectDrag) {
        // The rectangle follows the pointer while the content scrolls under it.
        CPoint p;
        getMousePosition(p, false, true);
        // This branch ignores isScrollOffsetsChanged. It resyncs the targets from the views, aims
        // at the pointer (y flipped to count from the bottom), steps, and then moves the
        // rectangle.
        updateScrollOffsets();
        setScrollTarget(true, p.x / areaRect().width, 1.0 - p.y / areaRect().height);
        if (CErrorTrace* error = stepAutoScroll()) return QEL_SURFACE_PASS(error);
        return QEL_SURFACE_PASS(updateSelectionRect(p.x, p.y));
    }
    if (!isScrollOffsetsChanged) return nullptr;
    // The first selected point starts from the view's real offset and later points build on the
    // target. The current point is applied last.
    bool first = true;
    if (selection != nullptr)
        for (CSurfacePointRef r : selection->selected)
            if (CSurfacePoint* p = getPoint(r)) {
                setScrollTarget(first, p->x, p->y);
                first = false;
            }
    if (CSurfacePoint* p = getPoint(currentPoint)) setScrollTarget(first, p->x, p->y);
    return QEL_SURFACE_PASS(stepAutoScroll());
}

// --- Notifications ---

CErrorTrace* CControlSurfaceEvents::onMinMaxUpdate(CEventParams* params) {
    // A null params gives an empty sender name. A range that does not resolve is only logged and
    // is not returned as an error.
    const CString sender = params != nullptr ? params->getString("sender") : CString();
    CTarget<CMinMax*> probe;
    probe.bind(this, sender, gEmptyString, nullptr, gEmptyString);
    CMinMax* range = probe.resolve();
    if (range == nullptr) {
        writeLogLinef("Unable to find min/max object: %s // %s", sender.narrowed().narrowText(),
                      getFullName().narrowed().narrowText());
        return nullptr;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(layers.size()); ++i) {
        CSurfaceLayerData* l = layers[static_cast<size_t>(i)].get();
        // The XY parameter is refreshed when either range matches, the X parameter only for the X
        // range and the Y parameter only for the Y range. The first failure stops the loop.
        const bool onX = l->minMaxX.resolve() == range, onY = l->minMaxY.resolve() == range;
        if (l->paramXY != nullptr && (onX || onY))
            if (CErrorTrace* error = onLayerParamChanged(i, l->paramXY, 0, 0)) return QEL_SURFACE_PASS(error);
        if (onX && l->paramX != nullptr)
            if (CErrorTrace* error = onLayerParamChanged(i, l->paramX, 0, 0)) return QEL_SURFACE_PASS(error);
        if (onY && l->paramY != nullptr)
            if (CErrorTrace* error = onLayerParamChanged(i, l->paramY, 0, 0)) return QEL_SURFACE_PASS(error);
    }
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onDynamicPaletteUpdated() {
    // The view's own colour refresh still runs: the surface's colour slots come from the palette too.
    if (CErrorTrace* error = CView::onDynamicPaletteUpdated()) return QEL_SURFACE_PASS(error);
    // The exported readouts are requested again after the palette refresh.
    requestExportedReadouts();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onUpdateExportedReadouts() {
    isReadoutsPosted = false;
    return QEL_SURFACE_PASS(updateExportedReadouts());
}

// A filter type chosen in the band pop-up goes to every selected point, one undo step per point; the item
// before the types removes the first selected point that has a type list.
CErrorTrace* CControlSurfaceEvents::onPopupResult(CEventParams* params) {
    if (CErrorTrace* error = CView::onPopupResult(params)) return QEL_SURFACE_PASS(error);
    if (selection == nullptr || params == nullptr) return nullptr;
    const std::vector<CSurfacePointRef> chosen = selection->selected;
    for (CSurfacePointRef r : chosen) {
        if (getPoint(r) == nullptr) continue;
        CSurfaceLayerData* l = layerAt(r.layer);
        auto* list = dynamic_cast<CValueList*>(findObject(l->filterModeValueList));
        if (list == nullptr) continue;
        // The pop-up index is shifted past the list's prefix items. With prefixCount 3, index 1
        // gives i = -2, which removes the point in normal mode. In simple XY mode, removal comes
        // from i = -1 instead (index 2). After a removal the method returns at once.
        const int32_t i = params->getInt("index") - list->prefixCount;
        if (i == (isSimpleXYParamMode ? -1 : -2))
            return QEL_SURFACE_PASS(removePoint(r, false, -1, true, nullptr));
        if (i >= 0 && l->paramFilterMode != nullptr) {
            changeGroup.add(l->paramFilterMode);
            CUIParamValue v;
            // The filter type index goes into the value's first component.
            v[0] = i;
            l->paramFilterMode->setValue(r.point, -1, v);
            changeGroup.commit(CString());
        }
    }
    return nullptr;
}

// --- Commands ---

CErrorTrace* CControlSurfaceEvents::onCopyGroup(CEventParams* params) {
    bool ok = false;
    // The text is a 1-based group number, so "3" selects group 2. Missing params or text that is
    // not a number gives -1.
    const int32_t number = params != nullptr ? params->getString("text").trim().toInt(0, &ok) : 0;
    const int32_t group = ok ? number - 1 : -1;
    for (const auto& l : layers) {
        if (!l->isEditable || l->isInactive) continue;
        // Only the first non-null parameter of each editable, active layer is copied, in the order
        // listed; the break ends the search.
        for (CUIParam* p : {l->paramCount, l->paramXY, l->paramX, l->paramY, l->paramBw, l->paramDyn,
                            l->paramFilterMode, l->paramPrevFilterMode}) {
            if (p == nullptr) continue;
            p->copyToGroup(group);
            break;
        }
    }
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onReset(CEventParams* params) {
    CParamBridgeClient* client = getClient();
    if (client == nullptr) return nullptr;
    const CString title = params != nullptr ? params->getString("title") : CString();
    // Without a title the undo entry keeps this default name. With title "EQ" and group name "B"
    // it becomes "EQ (B) reset".
    CString name("Control surface reset");
    if (!title.isEmpty()) {
        CString group;
        client->getGroupName(group, params->getInt("group"));
        name = title;
        name.append(CString(" ("));
        name.append(group);
        name.append(CString(") reset"));
    }
    // One undo entry collects the resets of every active editable layer and is submitted once,
    // after the loop.
    const int32_t id = client->createUndoData(name, false, -1);
    for (const auto& l : layers)
        if (!l->isInactive && l->isEditable) resetPointParams(*l, -1, id);
    client->submitUndoData(id, CString());
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onSelNext() {
    // Selection stepping is disabled in simple XY parameter mode.
    if (!isSimpleXYParamMode && selection != nullptr) selection->step(1);
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onSelPrev() {
    if (!isSimpleXYParamMode && selection != nullptr) selection->step(-1);
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onToggleFreeformDrawing() {
    CSurfaceLayerData* l = currentLayerData();
    if (l == nullptr) return nullptr;
    // The current layer's freeform flag is inverted; with no current layer nothing happens.
    return QEL_SURFACE_PASS(setFreeformDrawing(currentLayer, !l->isFreeformDrawing));
}

CErrorTrace* CControlSurfaceEvents::onDisableFreeformDrawing() {
    if (currentLayerData() == nullptr) return nullptr;
    return QEL_SURFACE_PASS(setFreeformDrawing(currentLayer, false));
}

}  // namespace qel
