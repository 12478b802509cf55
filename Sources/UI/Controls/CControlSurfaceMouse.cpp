// The left button and the pointer's presence on the control surface: which gesture a press starts (select,
// drag points, add a point by dragging, rectangle selection, zoom rectangle, freeform stroke, double-click
// actions), where each move goes, and the release that closes the gesture with one undo record.
//
// A release always finishes its gesture, even when a step of it fails: the drags end, the pointer shows
// again, the update timer is left, the change group is committed (or cancelled after a sweep) and the held
// notifications are released, so the surface keeps following undo and automation. The first error is
// returned afterwards.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CGlobalSettings.h"
#include "UI/CInputState.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

// Wraps an error with this source path, the current line and the object's full name.
#define QEL_MOUSE_PASS(expr) passErrorContext((expr), QEL_SOURCE_PATH, __LINE__, getFullName())

namespace {

constexpr int32_t kLeftButtonCode = 76;  // 'L'

// The modifier predicates of a pointer event.
struct CSurfaceMouseKeys {
    // Raw modifier keys as reported by the event.
    bool alt = false, ctrl = false, shift = false;
    // Derived gestures. fine is a precise drag; the others are only possible outside simple XY
    // mode or while a sweep runs.
    bool fine = false, twoButton = false, altDrag = false, twoButtonCtrl = false;
};

// twoButton needs both buttons down with the event's button being the left one. altDrag is left
// only, with alt and without ctrl. fine comes from shift, or in slider mode from the right button
// held during a left event.
CSurfaceMouseKeys readSurfaceMouseKeys(const CControlSurfaceEvents& s, const CEventParams* params) {
    CSurfaceMouseKeys k;
    const bool l = readEventBool(params, "is-button-l"), r = readEventBool(params, "is-button-r");
    const bool left = params != nullptr && params->getInt("button") == kLeftButtonCode;
    k.alt = readEventBool(params, "is-alt");
    k.ctrl = readEventBool(params, "is-ctrl");
    k.shift = readEventBool(params, "is-shift");
    const bool free = !s.isSimpleXYParamMode || s.isSweepRunning();
    k.fine = k.shift || (s.isSliderMode && left && r);
    k.twoButton = l && r && left && free;
    k.altDrag = l && k.alt && left && !r && !k.ctrl && free;
    k.twoButtonCtrl = l && r && k.ctrl && free;
    return k;
}

// Keeps the first error of a sequence that must run to its end; later ones are logged.
void keepFirstSurfaceError(CErrorTrace*& first, CErrorTrace* error) {
    // Takes ownership of error. The first one is kept for the caller; later ones are logged and
    // freed at once. A null error changes nothing.
    if (error == nullptr) return;
    if (first == nullptr) {
        first = error;
        return;
    }
    logErrorTrace(error);
    freeErrorTrace(error);
}

}  // namespace

// Runs the scheme command bound to this event name with the same parameters.
CErrorTrace* CControlSurfaceEvents::surfaceCommands(const char* eventName, CEventParams* params) {
    return runCommand(CString(eventName), params);
}

// Subscribes to the update timer's "tick" under the handler name "update-timer", or drops that
// subscription. Without a resolvable timer it does nothing.
void CControlSurfaceEvents::listenUpdateTimer(bool on) {
    CObject* timer = updateTimer.resolve();
    if (timer == nullptr) return;
    if (on)
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    else
        unlistenObject(timer->getFullName(), CString("tick"));
}

// --- Presence ---

CErrorTrace* CControlSurfaceEvents::onMouseEnter() {
    isMouseOutside = false;
    requestExportedReadouts();
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::onMouseExit() {
    hoverList.clear();
    hoverPoint = noPoint;
    hoverSegment = -1;
    hoverSliderPoint = noPoint;
    // Hover is cleared and the surface is marked for rebuild, so no highlight or add marker
    // remains after the pointer leaves.
    needsRebuild = true;
    invalidate();
    addMarkerX = addMarkerY = 0.0;
    isMouseOutside = true;
    requestExportedReadouts();
    refreshSliderCache();
    return nullptr;
}

// --- Moves ---

CErrorTrace* CControlSurfaceEvents::onMouseMove(CEventParams* params) {
    // The bound "mouse-move" command runs first. If it fails, the move does nothing else.
    if (CErrorTrace* error = surfaceCommands("mouse-move", params)) return QEL_MOUSE_PASS(error);
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    const CSurfaceMouseKeys k = readSurfaceMouseKeys(*this, params);
    if (isPanning) {
        drag.update(k.fine, false);
        drag.wrapCursor();
        if (drag.items.empty()) return nullptr;
        const CDragItem& item = drag.items[0];
        // Drag deltas are pixels scaled by valueScale. Dividing by the plot size turns them into
        // fractions of the plot.
        return QEL_MOUSE_PASS(panBy(item.dx * drag.valueScale / plotWidth, item.dy * drag.valueScale / plotHeight));
    }
    if (!isSliderMode && !isSweepRunning()) {
        // Ctrl locks x and ctrl+alt locks y. A segment drag locks and zeroes x unless ctrl is
        // held. A simple XY drag of two or more points on a layer with at least three marks locks
        // and zeroes y unless ctrl is held.
        bool lockX = k.ctrl && !k.alt, lockY = k.ctrl && k.alt;
        bool zeroX = false, zeroY = false;
        if (drag.isActive) {
            if (dragSegment >= 0) {
                if (!k.ctrl) lockX = zeroX = true;
            } else if (isSimpleXYParamMode && isDrawSegments && selection != nullptr && selection->selected.size() >= 2) {
                const int32_t layer = selection->selected[0].layer;
                const auto shared = std::count_if(pointMarks.begin(), pointMarks.end(),
                                                  [layer](const auto& m) { return m->ref.layer == layer; });
                if (shared >= 3 && !k.ctrl) lockY = zeroY = true;
            }
        }
        if (lockX != drag.isLockX) drag.setLockX(lockX, zeroX);
        if (lockY != drag.isLockY) drag.setLockY(lockY, zeroY);
    }
    bool needsSliderRefresh = isPointsPressed;
    // A two-button drag ends as soon as its key combination is no longer held.
    if (isTwoButtonDrag && !k.twoButton && !k.altDrag) endTwoButtonDrag();
    if (isCtrlTwoButtonDrag && !k.twoButtonCtrl) endCtrlTwoButtonDrag();
    const bool linked = isSliderMode && k.ctrl;
    // Branch order sets precedence: ctrl two-button, then two-button or alt drag, then freeform
    // stroke, armed add, rectangle selection, point drag, and plain hover last.
    if (!isSliderMode && k.twoButtonCtrl && !hoverList.empty()) {
        if (CErrorTrace* error = moveCtrlTwoButtonDrag(k.shift)) return QEL_MOUSE_PASS(error);
    } else if (!isSliderMode && (k.twoButton || k.altDrag) && !hoverList.empty()) {
        if (CErrorTrace* error = moveTwoButtonDrag(k.shift)) return QEL_MOUSE_PASS(error);
    } else if (isTwoButtonDrag || isCtrlTwoButtonDrag) {
    } else if (isFreeformStroke) {
        if (CErrorTrace* error = drawFreeformStroke(k.ctrl, x, y)) return QEL_MOUSE_PASS(error);
        needsSliderRefresh = true;
    } else if (isAddArmed && std::hypot(x - pressX, y - pressY) > 1.0) {
        isAddArmed = false;
        CSurfaceLayerData* l = currentLayerData();
        if (l != nullptr && !l->isPointsHidden) {
            endPointDrag();
            // Simple XY mode places the new point at the marker's height (flipped to view y);
            // other modes use mid-height.
            const double vy = isSimpleXYParamMode ? (1.0 - addMarkerY) * viewHeight() : viewHeight() / 2.0;
            if (CErrorTrace* error = addPoint(currentLayer, false, -1, addMarkerX * viewWidth(), vy))
                return QEL_MOUSE_PASS(error);
            addMarkerX = addMarkerY = 0.0;
            if (selection != nullptr) {
                selection->clear(true);
                selection->add(addedPoint, false);
            }
            hoverList.assign(1, addedPoint);
            hoverPoint = addedPoint;
            const CSurfacePointRef added = addedPoint;
            if (CErrorTrace* error = beginPointDrag(&added, x, y, pressX, pressY)) return QEL_MOUSE_PASS(error);
            if (CErrorTrace* error = dragPoints(linked, k.fine)) return QEL_MOUSE_PASS(error);
        }
    } else if (isSelectionRectDrag) {
        if (CErrorTrace* error = updateSelectionRect(x, y)) return QEL_MOUSE_PASS(error);
    } else if (isPointsPressed) {
        if (CErrorTrace* error = dragPoints(linked, k.fine)) return QEL_MOUSE_PASS(error);
    } else {
        // Without a gesture only the hover changes, so the slider cache is left alone.
        updateHover(x, y);
        needsSliderRefresh = false;
    }
    if (needsSliderRefresh) refreshSliderCache();
    requestExportedReadouts();
    return nullptr;
}

// --- Presses ---

CErrorTrace* CControlSurfaceEvents::onMousePress(CEventParams* params) {
    // The bound "mouse-press" command runs first. If it fails, the press does nothing else.
    if (CErrorTrace* error = surfaceCommands("mouse-press", params)) return QEL_MOUSE_PASS(error);
    const CSurfaceMouseKeys k = readSurfaceMouseKeys(*this, params);
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    pressX = x;
    pressY = y;
    isDoubleClick = readEventBool(params, "is-double-click");
    // Alt double-click resets the zoom and starts no gesture.
    if (isDoubleClick && k.alt && isZoomingEnabled) {
        isZoomRect = false;
        return QEL_MOUSE_PASS(resetZoom());
    }
    CSurfaceLayerData* current = currentLayerData();
    // A freeform layer in simple XY mode starts a stroke on a plain press. This skips selection,
    // holding and dragging entirely.
    if (isSimpleXYParamMode && current != nullptr && current->isFreeformDrawing && !k.ctrl && !k.shift) {
        if (CErrorTrace* error = beginFreeformStroke(false, x, y)) return QEL_MOUSE_PASS(error);
        listenUpdateTimer(true);
        return nullptr;
    }
    if (isDoubleClick) {
        bool handled = false;
        if (CErrorTrace* error = handleDoubleClick(k.ctrl, handled, x, y)) return QEL_MOUSE_PASS(error);
        if (handled) return nullptr;
    }
    // Without a selection object the press starts nothing, so nothing is held either.
    if (selection == nullptr) return nullptr;
    selection->save();
    hadSelectionAtPress = !selection->selected.empty();
    isSelectionRectDrag = false;
    // On an already selected point: without shift and with two or more selected, the selection is
    // not cleared first. With a single selection it is cleared, and clear's flag is true only when
    // no mark lies under the pointer.
    if (selection->isSelectedPointAt(x, y)) {
        if (!k.shift && selection->selected.size() >= 2) {
            selection->selectAt(false, true, true, x, y);
        } else if (!k.shift) {
            const int32_t m = findPointMarkAt(true, false, false, x, y, 1e10);
            selection->clear(m == -1);
            selection->selectAt(false, true, true, x, y);
        } else {
            selection->selectAt(true, true, true, x, y);
        }
    } else {
        pressBesideSelection(k.shift, x, y);
    }
    // Parameter changes stay held from here until the release starts the unhold timer.
    holdParamChanges();
    isPointsPressed = true;
    pressState = k.shift;
    // A press that selected nothing arms an add when a snapped add marker is showing. Otherwise it
    // starts a rectangle, or a sweep on ctrl outside slider mode, except in simple XY mode with
    // tempFilterMode -1.
    if (selection->selected.empty()) {
        if (isSnapAddBand && (addMarkerX != 0.0 || addMarkerY != 0.0)) {
            isAddArmed = true;
        } else {
            isSelectionRectDrag = true;
            if (k.ctrl && isSweepingEnabled && !isSliderMode && !(isSimpleXYParamMode && sweep.tempFilterMode == -1)) {
                isSelectionRectDrag = false;
                if (CErrorTrace* error = sweep.begin(x, y)) return QEL_MOUSE_PASS(error);
            }
        }
    }
    selectionRect = CRect{};
    rectStartX = x;
    rectStartY = y;
    clearClipRect(selectionRectClipId);
    // A rectangle is refused unless selection areas are enabled or alt zooming applies.
    if (isSelectionRectDrag && !isSelectionAreaEnabled && !(k.alt && isZoomingEnabled)) {
        isSelectionRectDrag = false;
        // Refused rectangle: no drag was begun for this press, so no move may run one.
        isPointsPressed = false;
        return nullptr;
    }
    // The drag begins with no specific point, using the press position both as the current
    // position and as the start.
    if (CErrorTrace* error = beginPointDrag(nullptr, x, y, x, y)) return QEL_MOUSE_PASS(error);
    if (isSelectionRectDrag && k.alt && isZoomingEnabled) {
        isZoomRect = true;
        // The zoom rectangle's start is stored as a fraction of the plot.
        zoomStartX = x / plotWidth;
        zoomStartY = y / plotHeight;
    }
    listenUpdateTimer(true);
    requestExportedReadouts();
    return nullptr;
}

void CControlSurfaceEvents::pressBesideSelection(bool shift, double x, double y) {
    const size_t count = selection->selected.size();
    const int32_t m = findPointMarkAt(true, false, false, x, y, 1e10);
    const bool onSegment = findSegmentAt(false, x, y) >= 0;
    // A plain press remembers the selection in beforePress and clears it, unless the press lands
    // on a segment.
    if (!shift) {
        selection->beforePress = selection->selected;
        if (!onSegment) selection->clear(m == -1);
    }
    // A segment press with a single selected point clears that point.
    if (onSegment && selection->selected.size() == 1) selection->clear(true);
    selection->selectAt(shift, true, true, x, y);
    // A shift press that adds nothing turns the gesture into a rectangle selection.
    if (shift && selection->selected.size() == count) isSelectionRectDrag = true;
}

CErrorTrace* CControlSurfaceEvents::handleDoubleClick(bool ctrl, bool& handled, double x, double y) {
    handled = false;
    // Cases are tried in order: slider reset, ctrl reset of Y, point removal in simple XY mode,
    // filter toggle on a point, and adding a point on empty space.
    if (isSliderMode) {
        resetPointAt(ctrl, x, y);
        handled = true;
        return nullptr;
    }
    if (ctrl) {
        // Ctrl resets the Y parameter of each selected point to its default within one change
        // group. It also consumes the coming release, so that release does nothing.
        const auto copy = selection != nullptr ? selection->selected : std::vector<CSurfacePointRef>{};
        for (CSurfacePointRef r : copy) {
            if (isSimpleXYParamMode) {
                if (CErrorTrace* error = resetEndPointY(r)) return QEL_MOUSE_PASS(error);
                continue;
            }
            CSurfaceLayerData* l = layerAt(r.layer);
            if (l == nullptr || l->paramY == nullptr) continue;
            changeGroup.add(l->paramY);
            l->paramY->resetToDefault(r.point, false, false, -1, changeGroup.getUndoId());
        }
        changeGroup.commit(CString());
        isReleaseConsumed = true;
        handled = true;
        return nullptr;
    }
    const int32_t m = findPointMarkAt(true, false, false, x, y, 1e10);
    if (m >= 0 && isSimpleXYParamMode) {
        auto copy = selection != nullptr ? selection->selected : std::vector<CSurfacePointRef>{};
        // Points are removed from the highest layer and index down. Keys are layer * 10000 +
        // point; for example (0,3), (1,0), (0,7) give 3, 10000, 7, so the order is (1,0), (0,7),
        // (0,3). Only the last removal passes true.
        std::sort(copy.begin(), copy.end(), [](CSurfacePointRef a, CSurfacePointRef b) {
            return int64_t(a.layer) * 10000 + a.point > int64_t(b.layer) * 10000 + b.point;
        });
        for (size_t i = 0; i < copy.size(); ++i)
            if (CErrorTrace* error = removePoint(copy[i], false, -1, i + 1 == copy.size(), nullptr))
                return QEL_MOUSE_PASS(error);
        handled = true;
        return nullptr;
    }
    if (m >= 0 && isValidRef(pointMarks[static_cast<size_t>(m)]->ref)) {
        const CSurfacePointRef clicked = pointMarks[static_cast<size_t>(m)]->ref;
        // Only selected points whose on/off state (filter mode 0) matches the clicked point are
        // toggled, so a mixed selection moves toward one state.
        const bool off = getFilterModeOfPoint(clicked) == 0;
        const auto copy = selection != nullptr ? selection->selected : std::vector<CSurfacePointRef>{};
        for (CSurfacePointRef r : copy) {
            if ((getFilterModeOfPoint(r) == 0) != off) continue;
            bool reglue = false;
            if (CErrorTrace* error = toggleFilterType(r, false, false, reglue)) return QEL_MOUSE_PASS(error);
        }
        // In glued mode the clicked point is flagged so the cursor is warped to it.
        if (isGluedMode)
            if (CSurfacePoint* p = getPoint(clicked)) {
                p->warpCursor = true;
                markPointDirty(clicked);
            }
        handled = true;
        return nullptr;
    }
    if (m < 0 && isDblclickAddPoint && !layers.empty()) {
        CSurfaceLayerData* l = currentLayerData();
        // Hidden points or a layer already at its largest count consume the double-click without
        // adding anything.
        if (l == nullptr || l->isPointsHidden) {
            handled = true;
            return nullptr;
        }
        int32_t count = 0, largest = 0;
        if (CErrorTrace* error = getPointCount(currentLayer, count, largest, -1)) return QEL_MOUSE_PASS(error);
        if (count >= largest) {
            handled = true;
            return nullptr;
        }
        // In glued mode a new point starts at mid-height.
        if (CErrorTrace* error = addPoint(currentLayer, false, -1, x, isGluedValid ? viewHeight() / 2.0 : y))
            return QEL_MOUSE_PASS(error);
        handled = addedPoint != noPoint;
    }
    return nullptr;
}

// --- The release ---

// Without this the gesture would never end when the pointer (hidden while a bar is dragged) is let go over
// another view: the parameters' changes stay held, so the surface shows no later value, and the undo
// record stays open.
CErrorTrace* CControlSurfaceEvents::onMouseCancel() {
    // The synthetic release happens at the press position, so it counts as a click without
    // movement.
    CEventParams params;
    params.setDouble("x", pressX);
    params.setDouble("y", pressY);
    return onMouseRelease(&params);
}

CErrorTrace* CControlSurfaceEvents::onMouseRelease(CEventParams* params) {
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    const bool alt = readEventBool(params, "is-alt");
    // The freeform stroke ends here even when the release is consumed.
    isFreeformStroke = false;
    // A consumed release skips the entire finishing sequence below.
    if (isReleaseConsumed) {
        isReleaseConsumed = false;
        return nullptr;
    }
    bool restorePointer = false;
    double restoreX = 0.0, restoreY = 0.0;
    CGlobalSettings* settings = globalSettings.resolve();
    CInputState* input = getInputState();
    // When the pointer was hidden (outside tablet mode), it is put back at the dragged point's
    // position plus the grab offset.
    if ((settings == nullptr || !settings->isTabletMode) && input != nullptr && input->isPointerHidden &&
        getCurrentPointPosition(restoreX, restoreY)) {
        restoreX += dragGrabOffsetX;
        restoreY += dragGrabOffsetY;
        restorePointer = true;
    }
    const bool sweepRan = isSweepRunning();
    CErrorTrace* first = nullptr;
    if (sweepRan) keepFirstSurfaceError(first, QEL_MOUSE_PASS(sweep.end()));

    // The gesture's own result: a click's selection, a rectangle, a shift click's new point.
    const double moved = drag.items.empty() ? 0.0 : std::hypot(drag.items[0].posX, drag.items[0].posY) * drag.valueScale;
    if (selection != nullptr && !pressState && moved < 1.0 && !isTwoButtonDrag && !isCtrlTwoButtonDrag) {
        const int32_t m = findPointMarkAt(true, false, false, x, y, 1e10);
        // A click clears the selection unless it landed on an already selected mark. In simple XY
        // mode a point added during this gesture stays as selected.
        if (m < 0 || !selection->contains(pointMarks[static_cast<size_t>(m)]->ref)) selection->clear(true);
        if (!(isSimpleXYParamMode && addedPoint != noPoint)) selection->selectAt(false, true, false, x, y);
        const bool thin = selectionRect.width < 1e-5 || selectionRect.height < 1e-5;
        // A plain click on empty space with nothing selected before the press sets the layer's
        // reset parameter to 0.
        if (!alt && !isDoubleClick && !hadSelectionAtPress && thin && selection->selected.empty() && !layers.empty() &&
            !isAddArmed)
            if (CSurfaceLayerData* l = currentLayerData())
                if (l->paramReset != nullptr) l->paramReset->setValue(0, -1, CUIParamValue{0.0});
    }
    hadSelectionAtPress = false;
    if (selection != nullptr && isSelectionRectDrag) {
        if (isZoomRect) {
            keepFirstSurfaceError(first, QEL_MOUSE_PASS(zoomToRect(x / plotWidth, y / plotHeight)));
        } else {
            CRect r = selectionRect;
            // Marks of editable layers inside the rectangle, widened by 7 pixels per side and with
            // edges inclusive, join the selection.
            if (r.width >= 1e-5 && r.height >= 1e-5) r = CRect{r.x - 7.0, r.y - 7.0, r.width + 14.0, r.height + 14.0};
            for (const auto& mark : pointMarks) {
                CSurfaceLayerData* l = layerAt(mark->ref.layer);
                if (l == nullptr || !l->isEditable) continue;
                if (mark->x >= r.x && mark->x <= r.x + r.width && mark->y >= r.y && mark->y <= r.y + r.height)
                    selection->add(mark->ref, false);
            }
            // A single selected point is synced to the selection parameter only when no current
            // point is set.
            if (selection->selected.size() == 1 && !isValidRef(currentPoint))
                selection->syncSelParam(selection->selected[0]);
        }
    } else if (selection != nullptr) {
        selection->endSegmentSelection();
    }
    // A shift click that stays within 1 pixel of the press and hits no mark adds a point, if the
    // layer is below its largest count. This is skipped after an earlier error and in slider mode.
    if (first == nullptr && isDblclickAddPoint && !isSliderMode && pressState && !layers.empty() &&
        findPointMarkAt(true, false, false, x, y, 1e10) < 0 && std::hypot(x - pressX, y - pressY) < 1.0) {
        int32_t count = 0, largest = 0;
        CErrorTrace* error = getPointCount(currentLayer, count, largest, -1);
        if (error == nullptr && count < largest) error = addPoint(currentLayer, false, -1, x, y);
        keepFirstSurfaceError(first, QEL_MOUSE_PASS(error));
    }
    // The count is taken before slider mode clears the selection, because it chooses the undo
    // record's name.
    const size_t selectedNow = selection != nullptr ? selection->selected.size() : 0;
    if (isSliderMode && selection != nullptr) selection->clear(true);

    // Finishing the gesture runs whatever failed above.
    if (isGrabActive && restorePointer) moveMouseCursor(CPoint{restoreX, restoreY});
    endPointDrag();
    endTwoButtonDrag();
    endCtrlTwoButtonDrag();
    isPointsPressed = false;
    pressState = false;
    isSelectionRectDrag = false;
    isDragSegmentReordered = false;
    isAddArmed = false;
    addMarkerX = addMarkerY = 0.0;
    if (isZoomRect) {
        isZoomRect = false;
        if (CView* label = zoomInLabel.resolve())
            keepFirstSurfaceError(first, QEL_MOUSE_PASS(label->setAttrInt(CString("is-hidden"), 1, true)));
    }
    if (restorePointer) updateHover(restoreX, restoreY);
    keepFirstSurfaceError(first, QEL_MOUSE_PASS(dropKeyFocus()));
    keepFirstSurfaceError(first, QEL_MOUSE_PASS(flushPendingChanges()));
    // A sweep's changes are cancelled. Otherwise one undo record is committed, named for a single
    // point when fewer than two are selected.
    if (sweepRan)
        changeGroup.cancel();
    else
        changeGroup.commit(CString(selectedNow < 2 ? "Control point position change" : "Control points group position change"));
    listenUpdateTimer(false);
    // Releases the changes held since the press.
    keepFirstSurfaceError(first, QEL_MOUSE_PASS(startUnholdTimer()));
    requestExportedReadouts();
    refreshSliderCache();
    // Sorted XY points are written layer by layer, stopping at the first error.
    if (isSimpleXYParamMode)
        for (int32_t i = 0; i < static_cast<int32_t>(layers.size()) && first == nullptr; ++i)
            keepFirstSurfaceError(first, QEL_MOUSE_PASS(writeSortedXYPoints(i, true, -1, nullptr)));
    addedPoint = noPoint;
    // A sweep restores the selection saved at the press.
    if (sweepRan && selection != nullptr) selection->restore();
    if (first != nullptr) return first;
    // The bound "mouse-release" command runs last, and only when the release met no error.
    return QEL_MOUSE_PASS(surfaceCommands("mouse-release", params));
}

}  // namespace qel
