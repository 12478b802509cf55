// Preparing the drags of the selected points: the selection or zoom rectangle that follows the pointer, the
// main drag that moves every selected point together (limited so that their bounding box keeps overlapping
// the plot), and the two-button drags that scale band widths or dyn values. The gestures themselves belong
// to the mouse handlers.
#include <algorithm>
#include <cmath>
#include <set>

#include "Core/CErrorTraceMacros.h"
#include "UI/CInputState.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

// Image indices of the selection rectangle's corners in the surface's image set.
constexpr int32_t kSelectionCornerH = 60;
constexpr int32_t kSelectionCornerV = 50;

// The end corner is pushed one pixel past the pointer only when the pointer is right of or below
// the start, so the pixel under the pointer is inside the rect. For example, start 10 and pointer
// 20 give end 21, x 10 and width 11, while pointer 5 gives end 5, x 5 and width 5.
CErrorTrace* CControlSurfaceEvents::updateSelectionRect(double x, double y) {
    rectEndX = x > rectStartX ? x + 1.0 : x;
    rectEndY = y > rectStartY ? y + 1.0 : y;
    // Taking the minimum corner and the absolute extents gives a non-negative width and height for
    // a drag in any direction.
    selectionRect = CRect{std::min(rectStartX, rectEndX), std::min(rectStartY, rectEndY), std::fabs(rectEndX - rectStartX),
                          std::fabs(rectEndY - rectStartY)};
    // A negative clip id means no clip record exists, so the clip and the four corner images are
    // left as they were.
    if (selectionRectClipId >= 0) {
        setClipRect(selectionRectClipId, selectionRect);  // view pixels: the record adds the area's origin
        auto& e = selectionRectEdges;
        // Entries 0 and 2 take the horizontal corner image and entries 1 and 3 the vertical one;
        // the -1,-1 and 1,1 arguments place each pair at opposite alignments.
        getAlignedImageCoords(kSelectionCornerH, false, -1, -1, selectionRectClipId, e[0].first, e[0].second);
        getAlignedImageCoords(kSelectionCornerV, false, -1, -1, selectionRectClipId, e[1].first, e[1].second);
        getAlignedImageCoords(kSelectionCornerH, false, 1, 1, selectionRectClipId, e[2].first, e[2].second);
        getAlignedImageCoords(kSelectionCornerV, false, 1, 1, selectionRectClipId, e[3].first, e[3].second);
    }
    // Only a zoom rectangle carries the label, so a plain selection rectangle returns success
    // here.
    if (!isZoomRect) return nullptr;
    CView* label = zoomInLabel.resolve();
    if (label == nullptr) return nullptr;
    // The label stays hidden while the rect's diagonal is under 10 pixels. A 6 by 8 rect has a
    // diagonal of exactly 10 and shows the label; a 6 by 7 rect (about 9.2) hides it.
    const bool hidden = std::hypot(selectionRect.width, selectionRect.height) < 10.0;
    if (CErrorTrace* error = label->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The label is moved only while visible and only if it has an area; its offset from the rect's
    // top-left corner grows with the window scale.
    if (!hidden && label->area != nullptr) {
        label->area->setOuterBorderLeft(selectionRect.x + 4.0 * windowScale());
        label->area->setOuterBorderTop(selectionRect.y + 1.0 * windowScale());
    }
    return nullptr;
}

// Builds the per-drag state that dragPoints reads: one start position and one drag item per
// selected point, plus the overlap limits for the drag.
bool CControlSurfaceEvents::prepareSelectionDrag(bool fromPress) {
    double gx = 0.0, gy = 0.0;
    // The grab offset is the gap between the press and the current point's position, used only for
    // a press when that position can be read; otherwise the point follows the pointer with no
    // offset.
    if (fromPress && getCurrentPointPosition(gx, gy)) {
        dragGrabOffsetX = pressX - gx;
        dragGrabOffsetY = pressY - gy;
    } else {
        dragGrabOffsetX = dragGrabOffsetY = 0.0;
    }
    // Every point's drag item is reset before the selected points are numbered below.
    for (const auto& l : layers)
        for (const auto& p : l->points) p->dragItem = 0;
    // dragStarts runs parallel to selection->selected: an entry is pushed even when the point
    // cannot be resolved (it stays 0,0), so index i means the same point in both. beginPointDrag
    // and dragPoints index them together.
    dragStarts.clear();
    // Minimums start above maximums so that the first resolved point sets both bounds.
    double minX = 1.0, maxX = 0.0, minY = 1.0, maxY = 0.0;
    if (selection != nullptr)
        for (CSurfacePointRef r : selection->selected) {
            dragStarts.emplace_back(0.0, 0.0);
            CSurfacePoint* p = getPoint(r);
            if (p == nullptr) continue;
            double x = std::clamp(p->x, 0.0, 1.0);
            // In glued mode the start uses rawY rather than y, so the drag begins from the point's
            // value before gluing.
            double y = isGluedValid ? p->rawY : p->y;
            clampPosition(x, y);
            dragStarts.back() = {x, y};
            drag.addItem();
            // Items are appended one per resolved point, so each point's dragItem is the index of
            // the item just added.
            p->dragItem = static_cast<int32_t>(drag.items.size()) - 1;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            // Vertical bounds use 1 - y because the plot's y grows upward while view y grows
            // downward. A point at y 0.8 lies 0.2 of the height below the plot top.
            minY = std::min(minY, 1.0 - y);
            maxY = std::max(maxY, 1.0 - y);
        }
    // The normalized box is mapped to view pixels. For example, minX 0.25, maxX 0.5, plotLeft 10
    // and plotWidth 400 give x 110 and width 100.
    const CRect dragged{minX * plotWidth + plotLeft, minY * plotHeight + plotTop, (maxX - minX) * plotWidth,
                        (maxY - minY) * plotHeight};
    const CRect container{plotLeft, plotTop, plotWidth, plotHeight};
    // The limits come from the start positions, so they must be rebuilt whenever those positions
    // change, as dragPoints does after regluing a point.
    drag.setOverlapLimits(container, dragged);
    return true;
}

CErrorTrace* CControlSurfaceEvents::beginTwoButtonDrag() {
    // Repeated calls during one gesture are no-ops; the flag is cleared only by endTwoButtonDrag.
    if (isTwoButtonDrag) return nullptr;
    isTwoButtonDrag = true;
    if (CErrorTrace* error = drag2.startDrag(this, nullptr, false, true, false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    drag2Starts.clear();
    // Only points that resolve get a start band width.
    if (selection != nullptr)
        for (CSurfacePointRef r : selection->selected)
            if (CSurfacePoint* p = getPoint(r)) drag2Starts.push_back(p->bw);
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::beginCtrlTwoButtonDrag() {
    // Same as the band width drag, but drag3 records each point's dyn value, and
    // endCtrlTwoButtonDrag clears the flag.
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

// --- The main drag ---

namespace {

// Relative tolerance used to tell a distance from zero in the scaling tests.
constexpr double kSurfaceDragEpsilon = 2.2204461e-16;

// Group scaling: a vertical drag scales every selected point's distance from 0.5 instead of moving them.
bool isSurfaceGroupScaling(const CControlSurfaceEvents& s) {
    // Group scaling needs at least two selected points, the scale-multiple flag, and is never used
    // in simple XY parameter mode.
    return s.isScaleMultiplePoints && !s.isSimpleXYParamMode && s.selection != nullptr && s.selection->selected.size() >= 2;
}

}  // namespace

// Picks the point or segment being grabbed, records the start positions and, for group scaling,
// chooses the anchor point and scale direction.
CErrorTrace* CControlSurfaceEvents::beginPointDrag(const CSurfacePointRef* ref, double x, double y, double startX,
                                                   double startY) {
    // The drag measures from the start point, which may lie away from the pointer (an add armed at the press).
    CInputState* input = getInputState();
    const double savedX = input != nullptr ? input->refX : 0.0, savedY = input != nullptr ? input->refY : 0.0;
    if (input != nullptr) {
        const CPoint o = getWindowPosition();
        const double s = area != nullptr ? area->scaleRecord->backing : 1.0;
        const double t = area != nullptr ? area->scaleRecord->invBacking : 1.0;
        // The saved reference is made window-relative, scaled by s, shifted by the start point
        // minus the pointer, scaled back by t, then made absolute again. With origin 0, saved 100,
        // s 2, t 0.5, x 150 and startX 130, the result is (200 - 150 + 130) * 0.5 = 90.
        input->refX = ((savedX - o.x) * s - x + startX) * t + o.x;
        input->refY = ((savedY - o.y) * s - y + startY) * t + o.y;
    }
    CErrorTrace* error = drag.startDrag(this, nullptr, lastVertical != 0, true, false);
    // The reference is restored whether or not startDrag failed, so the shared input state is
    // never left shifted.
    if (input != nullptr) {
        input->refX = savedX;
        input->refY = savedY;
    }
    if (error != nullptr) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isDragSegmentReordered = false;
    isDragMoving = false;
    dragSegment = -1;
    dragSegmentFraction = 0.0;
    // The grab source is chosen in this order: the sweep's main point, then the given ref, then
    // the point mark under the pointer, then the segment under the pointer.
    const bool sweeping = isSweepRunning();
    if (sweeping) {
        dragPoint = sweep.mainPoint;
    } else if (ref != nullptr) {
        dragPoint = *ref;
    } else {
        const int32_t m = findPointMarkAt(true, false, false, x, y, 1e10);
        if (m >= 0) {
            dragPoint = pointMarks[static_cast<size_t>(m)]->ref;
        } else {
            dragPoint = noPoint;
            const int32_t seg = findSegmentAt(true, x, y);
            if (seg >= 0 && seg < static_cast<int32_t>(segments.size())) {
                double length = 0.0;
                dragSegment = seg;
                // dragSegmentFraction receives where the pointer projects along the segment; the
                // length output is not used.
                projectOnSegment(*segments[static_cast<size_t>(seg)], x, y, dragSegmentFraction, length);
            }
        }
    }
    // The grab offset is kept only when the point was found under the pointer, not when it came
    // from a ref or from the sweep.
    prepareSelectionDrag(ref == nullptr && !sweeping);

    scaleAnchor = noPoint;
    scaleDirection = 1.0;
    // The anchor is the selected point whose start y lies farthest from 0.5. With starts 0.3 and
    // 0.9 the distances are 0.2 and 0.4, so the point at 0.9 is the anchor. If all starts sit at
    // 0.5, no anchor is set and anchorY stays 0.5.
    if (isSurfaceGroupScaling(*this)) {
        const auto& sel = selection->selected;
        double best = 0.0;
        double anchorY = 0.5;
        for (size_t i = 0; i < sel.size() && i < dragStarts.size(); ++i) {
            const double d = std::fabs(dragStarts[i].second - 0.5);
            if (d > best) {
                best = d;
                scaleAnchor = sel[i];
                anchorY = dragStarts[i].second;
            }
        }
        const bool sideA = anchorY < 0.5;
        // The reference point is the pending selection when both of its indices are set, otherwise
        // the current point.
        const CSurfacePointRef reference =
            pendingSelect.layer >= 0 && pendingSelect.point >= 0 ? pendingSelect : currentPoint;
        bool sideB = false;
        for (size_t i = 0; i < sel.size() && i < dragStarts.size(); ++i) {
            if (sel[i] != reference) continue;
            const double ry = dragStarts[i].second;
            // A reference lying on the centre (within tolerance) counts as being on the anchor's
            // side; otherwise its own side is used.
            sideB = std::fabs(ry - 0.5) <= (std::fabs(ry) + 0.5) * kSurfaceDragEpsilon ? sideA : ry < 0.5;
        }
        // The direction is -1 when the reference and the anchor lie on opposite sides of 0.5. With
        // the anchor at 0.9 and the reference at 0.3, dragging inverts so the scaling follows the
        // grabbed point.
        scaleDirection = sideA == sideB ? 1.0 : -1.0;
    }
    hoverList = selection != nullptr ? selection->selected : std::vector<CSurfacePointRef>{};
    // A selection-rect drag leaves isGrabActive false, so endPointDrag keeps dragPoint and
    // dragSegment.
    isGrabActive = !isSelectionRectDrag;
    return nullptr;
}

void CControlSurfaceEvents::endPointDrag() {
    dragParams.clear();
    // The parameter list is cleared on every end; the grabbed point and segment are cleared only
    // when a grab was active.
    drag.endDrag();
    if (isGrabActive) {
        isGrabActive = false;
        dragPoint = noPoint;
        dragSegment = -1;
    }
}

// Runs on each pointer move while the main drag is active. It moves every selected point from its
// recorded start, not from its current position, so errors do not pile up across moves.
CErrorTrace* CControlSurfaceEvents::dragPoints(bool linked, bool fine) {
    // A plot narrower or shorter than one pixel would make the pixel-to-normalized divisions below
    // meaningless.
    if (plotWidth < 1.0 || plotHeight < 1.0 || selection == nullptr) return nullptr;
    const auto sel = selection->selected;  // a toggle below may rewrite the selection's parameter
    // In glued mode each item's x factor is the current point's glue weight and its y factor is 1.
    if (isGluedValid)
        if (CSurfacePoint* current = getPoint(currentPoint))
            for (CSurfacePointRef r : sel)
                if (CSurfacePoint* p = getPoint(r))
                    if (p->dragItem >= 0 && p->dragItem < static_cast<int32_t>(drag.items.size())) {
                        drag.items[static_cast<size_t>(p->dragItem)].factorX = current->glueWeight;
                        drag.items[static_cast<size_t>(p->dragItem)].factorY = 1.0;
                    }
    drag.update(fine, false);
    // Movement below one unit is ignored, so a click without motion does not start moving points.
    if (drag.getDistance() < 1.0) return nullptr;
    drag.wrapCursor();
    if (drag.items.empty()) return nullptr;

    // On the first real move each valid selected point's filter type is enabled. Only the last
    // toggle commits, so all toggles form one change.
    if (!isDragMoving && (isValidRef(dragPoint) || dragSegment >= 0)) {
        isDragMoving = true;
        for (size_t i = 0; i < sel.size(); ++i) {
            if (!isValidRef(sel[i])) continue;
            bool reglue = false;
            if (CErrorTrace* error = toggleFilterType(sel[i], true, i + 1 == sel.size(), reglue))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            CSurfaceLayerData* l = layerAt(sel[i].layer);
            // A reglued point has its y parameter set to 0.5, and the starts and limits are
            // rebuilt because that position changed.
            if (reglue && l != nullptr && l->paramY != nullptr) {
                changeGroup.add(l->paramY);
                l->paramY->setNormalized(sel[i].point, -1, CUIParamValue{0.5});
                if (CSurfacePoint* p = getPoint(sel[i])) p->y = p->rawY = 0.5;
                prepareSelectionDrag(true);
                markPointDirty(sel[i]);
            }
        }
        CSurfaceLayerData* target = nullptr;
        if (dragSegment >= 0 && dragSegment < static_cast<int32_t>(segments.size()))
            target = layerAt(segments[static_cast<size_t>(dragSegment)]->from.layer);
        else
            target = layerAt(dragPoint.layer);
        if (target != nullptr) {
            dragParams.clear();
            // Each parameter is added once even if one object fills several slots; the grabbed
            // layer's parameters join the change group for the whole drag.
            for (CUIParam* p : {target->paramXY, target->paramX, target->paramY, target->paramBw, target->paramDyn})
                if (p != nullptr && std::find(dragParams.begin(), dragParams.end(), p) == dragParams.end()) {
                    dragParams.push_back(p);
                    changeGroup.add(p);
                }
        }
    }

    const double scale = drag.valueScale;
    const CDragItem& first = drag.items[0];
    // Normalized vertical offset. For example, posY 40, scale 1 and plotHeight 400 give 0.1, which
    // is subtracted from each start y because view y grows downward.
    const double dy = scale * first.posY / plotHeight;
    double g = 1.0;
    const bool scaling = isSurfaceGroupScaling(*this);
    if (scaling)
        for (size_t i = 0; i < sel.size() && i < dragStarts.size(); ++i) {
            if (sel[i] != scaleAnchor || getPoint(sel[i]) == nullptr) continue;
            const double h = dragStarts[i].second - 0.5;
            // The gain rescales distances from 0.5. With the anchor at 0.9 (h 0.4), a movement of
            // 0.1 and direction 1, g is 0.75: the anchor goes to 0.8 and a point at 0.3 goes to
            // 0.35. g stays 1 when h is zero.
            if (std::fabs(h) > std::fabs(h) * kSurfaceDragEpsilon) g = (h - first.rawY * scale / plotHeight * scaleDirection) / h;
        }

    bool segmentsDragged = false;
    for (size_t i = 0; i < sel.size(); ++i) {
        const CSurfacePointRef r = sel[i];
        CSurfacePoint* p = getPoint(r);
        CSurfaceLayerData* l = layerAt(r.layer);
        if (p == nullptr || l == nullptr) continue;
        const bool hasStart = i < dragStarts.size();
        bool fixedX = p->isFixedX;
        // In simple XY mode the first and last points of any layer other than the sweep's
        // temporary one never move along x.
        if (isSimpleXYParamMode && r.layer != sweep.tempLayer && (r.point == 0 || r.point == l->pointCount - 1))
            fixedX = true;
        if (!fixedX) {
            double x = p->x;
            if (hasStart) {
                // Glued points each follow their own item; otherwise every point follows item 0.
                const int32_t item = isGluedValid ? p->dragItem : 0;
                const double acc =
                    item >= 0 && item < static_cast<int32_t>(drag.items.size()) ? drag.items[static_cast<size_t>(item)].posX : 0.0;
                x = dragStarts[i].first + scale * acc / plotWidth;
            }
            // Outside a sweep, simple XY mode keeps x at least 0.001 inside the layer's end
            // points.
            if (isSimpleXYParamMode && !isSweepRunning() && l->pointCount > 0) {
                x = std::max(x, l->pointAt(0).x + 0.001);
                x = std::min(x, l->pointAt(l->pointCount - 1).x - 0.001);
            }
            // Horizontal layers keep minDistance from their neighbours' current x; points earlier
            // in the selection have already moved.
            if (!l->isVertical && l->minDistance > 0.0) {
                if (r.point > 0) x = std::max(x, l->pointAt(r.point - 1).x + l->minDistance);
                if (r.point < l->pointCount - 1) x = std::min(x, l->pointAt(r.point + 1).x - l->minDistance);
            }
            x = std::clamp(x, 0.0, 1.0);
            // lo and hi are the positions of the parameter's normalized 0 and 1, so x stays within
            // what the parameter can represent.
            const double lo = normalizedToPosition(0, r.layer, 0.0), hi = normalizedToPosition(0, r.layer, 1.0);
            if (lo > x) x = lo;
            else if (x > hi) x = hi;
            p->x = p->rawX = x;
            // Gluing runs after every x change, before the next point is processed.
            if (CErrorTrace* error = glueToGraph()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            markPointDirty(r);
        }
        if (!p->isFixedY) {
            double y = p->y;
            if (hasStart) y = scaling ? (dragStarts[i].second - 0.5) * g + 0.5 : dragStarts[i].second - dy;
            if (l->isVertical && l->minDistance > 0.0) {
                if (r.point > 0) y = std::max(y, l->pointAt(r.point - 1).y + l->minDistance);
                if (r.point < l->pointCount - 1) y = std::min(y, l->pointAt(r.point + 1).y - l->minDistance);
            }
            // Glued y values are left unclamped.
            if (!isGluedValid) {
                y = std::clamp(y, 0.0, 1.0);
                const double lo = normalizedToPosition(1, r.layer, 0.0), hi = normalizedToPosition(1, r.layer, 1.0);
                if (lo > y) y = lo;
                else if (y > hi) y = hi;
            }
            p->y = p->rawY = y;
            markPointDirty(r);
        }
        // For a linked layer, a pending move is kept per point index; every selected point adds
        // the negated displacement of item 0 to it.
        if (linked) {
            const int32_t k = findLayerByName(l->linkedLayer);
            const CSurfacePointRef target{k, r.point};
            auto it = std::find_if(pendingMoves.begin(), pendingMoves.end(), [&](const CPendingMove& m) { return m.ref == target; });
            if (it == pendingMoves.end()) {
                pendingMoves.push_back(CPendingMove{});
                pendingMoves.back().ref = target;
                it = pendingMoves.end() - 1;
            }
            if (!p->isFixedX) it->moveX = true;
            if (!p->isFixedY) it->moveY = true;
            it->dx -= first.dx * scale / plotWidth;
            it->dy -= first.dy * scale / plotHeight;
        }
        if (l->isDragSegments) segmentsDragged = true;
    }
    std::set<int32_t> touched;
    // Each layer with dirty layer or point entries is reordered once.
    for (const auto& [layer, dirty] : dirtyLayers) touched.insert(layer);
    for (const auto& [layer, dirty] : dirtyPoints) touched.insert(layer);
    for (int32_t layer : touched) rebuildPointOrder(layer);
    updateScrollOffsets();
    // In simple XY mode, layers that drag segments have their changes written at once instead of
    // later.
    if (isSimpleXYParamMode && segmentsDragged)
        if (CErrorTrace* error = flushPendingChanges()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// --- The two-button adjustments of band widths and dynamics ---

namespace {

// One step of an adjustment: every selected point's value follows the horizontal displacement; past either
// end the drag stops accumulating in that direction, so reversing reacts at once.
void stepSurfaceAdjustment(CControlSurfaceEvents& s, CDragInfo& d, const std::vector<double>& starts, bool dynamics,
                           bool fine) {
    // The value is the start value plus valueScale * posX / plotWidth. With start 0.4, scale 1,
    // posX 100 and plotWidth 400 it becomes 0.65.
    d.update(fine, true);
    d.wrapCursor();
    if (s.selection == nullptr || s.selection->selected.empty() || d.items.empty()) return;
    const double delta = d.valueScale * d.items[0].posX / s.plotWidth;
    const auto& sel = s.selection->selected;
    for (size_t i = 0; i < sel.size() && i < starts.size(); ++i) {
        CSurfacePoint* p = s.getPoint(sel[i]);
        if (p == nullptr) continue;
        const double v = starts[i] + delta;
        // A small tolerance keeps a value that lands exactly on an end from triggering the limit.
        if (v < -1e-4 || v > 1.0001) d.limitToCurrentValue();
        (dynamics ? p->dyn : p->bw) = std::clamp(v, 0.0, 1.0);
        s.markPointDirty(sel[i]);
    }
}

}  // namespace

CErrorTrace* CControlSurfaceEvents::moveTwoButtonDrag(bool fine) {
    // The adjustment starts lazily on its first move, recording the start band widths.
    if (!isTwoButtonDrag)
        if (CErrorTrace* error = beginTwoButtonDrag()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    stepSurfaceAdjustment(*this, drag2, drag2Starts, false, fine);
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::moveCtrlTwoButtonDrag(bool fine) {
    // Same lazy start, here recording the start dyn values.
    if (!isCtrlTwoButtonDrag)
        if (CErrorTrace* error = beginCtrlTwoButtonDrag())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    stepSurfaceAdjustment(*this, drag3, drag3Starts, true, fine);
    return nullptr;
}

void CControlSurfaceEvents::endTwoButtonDrag() {
    if (!isTwoButtonDrag) return;
    isTwoButtonDrag = false;
    drag2.endDrag();
    // The cursor is restored through the main drag object, not drag2.
    drag.restoreCursor();
}

void CControlSurfaceEvents::endCtrlTwoButtonDrag() {
    if (!isCtrlTwoButtonDrag) return;
    isCtrlTwoButtonDrag = false;
    // As above, the cursor is restored through the main drag object.
    drag3.endDrag();
    drag.restoreCursor();
}

}  // namespace qel
