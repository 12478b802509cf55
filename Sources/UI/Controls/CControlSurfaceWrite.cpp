// Writing points to parameters: dirty marks, the flush that writes one run of consecutive elements per
// parameter and run, the sorted write of an xy parameter in simple-xy mode, and the point count of a layer.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

// In simple-xy mode after a bulk load, a single point is promoted to its whole layer. A layer
// already marked whole needs no point entry, and a repeated point is kept once by the set.
void CControlSurfaceBase::markPointDirty(CSurfacePointRef ref) {
    if (isSimpleXYParamMode && isBulkLoaded) {
        markLayerDirty(ref.layer);
        return;
    }
    if (dirtyLayers.count(ref.layer) != 0) return;
    dirtyPoints[ref.layer].insert(ref.point);
}

// The layer's point entries are dropped because the flush rewrites all of the layer's points.
void CControlSurfaceBase::markLayerDirty(int32_t layer) {
    dirtyLayers[layer] = true;
    dirtyPoints.erase(layer);
}

// The point's raw, unclamped position is converted to normalized values and queued in pending
// under each parameter the layer has. Layers with an xy or x parameter are queued for sorting.
// Copies of the sweep's main point in other groups are written straight to the parameters, not
// through pending.
void CControlSurfaceBase::collectPointValues(int32_t layer, int32_t point, CPendingValues& pending,
                                             std::set<int32_t>& toSort) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return;
    const CSurfacePoint& p = l->pointAt(point);
    const double x = positionToNormalized(0, layer, p.rawX);
    const double y = positionToNormalized(1, layer, p.rawY);
    if (l->paramXY != nullptr) {
        // pending's operator[] creates the element on first use, so later writers for the same
        // parameter and index overwrite it.
        CUIParamValue& v = pending[l->paramXY][point];
        v[0] = x;
        v[1] = y;
        toSort.insert(layer);
    }
    if (l->paramX != nullptr) {
        pending[l->paramX][point][0] = x;
        toSort.insert(layer);
    }
    if (l->paramY != nullptr) pending[l->paramY][point][0] = y;
    if (l->paramBw != nullptr) pending[l->paramBw][point][0] = p.bw;
    if (l->paramDyn != nullptr) pending[l->paramDyn][point][0] = p.dyn;
    // The sweep's main temporary point stands for its copies in the other groups: they move with it.
    if (sweep.mainPoint != CSurfacePointRef{layer, point}) return;
    const int32_t own = getLayerGroup(layer);
    for (const auto& [group, ref] : sweep.groupPoints) {
        if (group == own) continue;
        CUIParamValue v;
        if (l->paramXY != nullptr) {
            v[0] = x;
            v[1] = y;
            l->paramXY->setNormalized(ref.point, group, v);
            toSort.insert(layer);
        }
        // v is cleared so the single-value writes do not carry the y left in v[1].
        v = CUIParamValue();
        const std::pair<CUIParam*, double> singles[4] = {{l->paramX, x}, {l->paramY, y}, {l->paramBw, p.bw}, {l->paramDyn, p.dyn}};
        for (const auto& [param, value] : singles) {
            if (param == nullptr) continue;
            v[0] = value;
            param->setNormalized(ref.point, group, v);
        }
        if (l->paramX != nullptr) toSort.insert(layer);
    }
}

// Three sources are gathered into pending. Relative moves are applied to the current normalized
// values, then whole dirty layers, then dirty points, and a later source overwrites the same
// element. Each run of consecutive indices is then written in one call per parameter. Example:
// indices 2, 3, 4 and 7, in that order, give a write at 2 of three values and a write at 7 of one.
CErrorTrace* CControlSurfaceBase::flushPendingChanges() {
    CPendingValues pending;
    std::set<int32_t> toSort;
    for (const CPendingMove& m : pendingMoves) {
        CSurfaceLayerData* l = layerAt(m.ref.layer);
        // Moves whose point lies outside the layer's point count are dropped.
        if (l == nullptr || m.ref.point < 0 || m.ref.point >= l->pointCount) continue;
        const int32_t i = m.ref.point;
        if ((m.moveX || m.moveY) && l->paramXY != nullptr) {
            // Each axis moves only under its own flag, so a linked point fixed on one axis keeps it.
            CUIParamValue v = l->paramXY->getNormalized(i, -1);
            if (m.moveX) v[0] = std::clamp(v[0] + m.dx, 0.0, 1.0);
            if (m.moveY) v[1] = std::clamp(v[1] + m.dy, 0.0, 1.0);
            pending[l->paramXY][i] = v;
        }
        if (m.moveX && l->paramX != nullptr)
            pending[l->paramX][i][0] = std::clamp(l->paramX->getNormalized(i, -1)[0] + m.dx, 0.0, 1.0);
        if (m.moveY && l->paramY != nullptr)
            pending[l->paramY][i][0] = std::clamp(l->paramY->getNormalized(i, -1)[0] + m.dy, 0.0, 1.0);
    }
    pendingMoves.clear();
    for (const auto& [layer, flag] : dirtyLayers) {
        CSurfaceLayerData* l = layerAt(layer);
        if (l == nullptr) continue;
        for (int32_t i = 0; i < l->pointCount; ++i) collectPointValues(layer, i, pending, toSort);
    }
    dirtyLayers.clear();
    for (const auto& [layer, points] : dirtyPoints) {
        if (layerAt(layer) == nullptr) continue;
        for (int32_t i : points) collectPointValues(layer, i, pending, toSort);
    }
    dirtyPoints.clear();
    std::vector<CUIParamValue> run;
    for (auto& [param, elements] : pending) {
        auto it = elements.begin();
        while (it != elements.end()) {
            const int32_t first = it->first;
            run.clear();
            int32_t next = first;
            while (it != elements.end() && it->first == next) {
                run.push_back(it->second);
                ++next;
                ++it;
            }
            // The parameter joins the change group before every run is written.
            changeGroup.add(param);
            param->setNormalizedElements(first, static_cast<int32_t>(run.size()), run.data(), false, -1);
        }
    }
    // The dirty sets are already cleared, so an error here leaves only the sort unfinished.
    if (isSimpleXYParamMode)
        for (int32_t layer : toSort)
            if (CErrorTrace* error = writeSortedXYPoints(layer, true, -1, nullptr))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// Rewrites a layer's xy points in ascending x order and moves every stored reference from each
// point's former index to its new one. extra appends a new point that has no former index (-1).
// Nothing happens unless simple-xy mode is on, the layer has an xy parameter and sort is true.
CErrorTrace* CControlSurfaceBase::writeSortedXYPoints(int32_t layer, bool sort, int32_t group, const double* extra) {
    CSurfaceLayerData* l = layerAt(layer);
    if (!isSimpleXYParamMode || l == nullptr || l->paramXY == nullptr || !sort) return nullptr;
    int32_t n = 0, largest = 0;
    if (CErrorTrace* error = getPointCount(layer, n, largest, group))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    struct Entry {
        double x, y;
        int32_t former;
    };
    std::map<int64_t, Entry> byKey;
    auto insert = [&byKey](double x, double y, int32_t former) {
        // The key is x scaled by 10000 and rounded. Equal keys are bumped upward, so points that
        // tie keep their loop order. Example: x 0.12344 and 0.12341 both round to 1234, and the
        // second takes 1235.
        int64_t key = static_cast<int64_t>(roundToInt32(x * 10000.0));
        while (byKey.count(key) != 0) ++key;
        byKey.emplace(key, Entry{x, y, former});
    };
    for (int32_t i = 0; i < n; ++i) {
        double x, y;
        // During a drag the positions come from the surface points, which may hold moves not yet
        // written to the parameter.
        if (isDragMoving) {
            const CSurfacePoint& p = l->pointAt(i);
            x = positionToNormalized(0, layer, p.rawX);
            y = positionToNormalized(1, layer, p.rawY);
        } else {
            const CUIParamValue v = l->paramXY->getNormalized(i, group);
            x = v[0];
            y = v[1];
        }
        insert(x, y, i);
    }
    if (extra != nullptr) {
        insert(extra[0], extra[1], -1);
        ++n;
    }
    std::vector<CSurfacePointRef> hovers = hoverList;
    std::vector<CSurfacePointRef> chosen = selection != nullptr ? selection->selected : std::vector<CSurfacePointRef>{};
    std::vector<CSurfacePointRef> ends = selection != nullptr ? selection->segmentEnds : std::vector<CSurfacePointRef>{};
    // The done flags stop an entry from being moved twice in one pass. Without them, point 1 moved
    // to 2 could then be moved again by a later 2 to 3.
    std::vector<bool> hoverDone(hovers.size()), chosenDone(chosen.size()), endDone(ends.size());
    auto repoint = [layer](std::vector<CSurfacePointRef>& list, std::vector<bool>& done, int32_t from, int32_t to,
                           bool firstOnly) {
        for (size_t j = 0; j < list.size(); ++j) {
            if (done[j] || list[j].layer != layer || list[j].point != from) continue;
            list[j].point = to;
            done[j] = true;
            if (firstOnly) return;
        }
    };
    std::vector<CUIParamValue> values;
    bool changed = false;
    int32_t k = 0;
    for (const auto& [key, e] : byKey) {
        CUIParamValue v;
        v[0] = e.x;
        v[1] = e.y;
        values.push_back(v);
        CSurfacePoint& p = l->pointAt(k);
        p.x = p.rawX = normalizedToPosition(0, layer, e.x);
        p.y = p.rawY = normalizedToPosition(1, layer, e.y);
        if (e.former != k) changed = true;
        // The extra point counts as a change but has no former index to repoint.
        if (e.former != -1 && e.former != k) {
            // The drag and hover points are repointed only while a drag is active.
            if (drag.isActive) {
                if (dragPoint.layer == layer && dragPoint.point == e.former) dragPoint.point = k;
                if (hoverPoint.layer == layer && hoverPoint.point == e.former) hoverPoint.point = k;
            }
            repoint(hovers, hoverDone, e.former, k, true);
            repoint(chosen, chosenDone, e.former, k, true);
            // Segment ends are repointed only when there are exactly two, and both are checked in
            // case they name the same point.
            if (ends.size() == 2) repoint(ends, endDone, e.former, k, false);
        }
        ++k;
    }
    // When the order is unchanged the parameter is not written, although the surface points above
    // were already reset from the normalized values.
    if (!changed) return nullptr;
    hoverList = hovers;
    if (selection != nullptr) {
        selection->selected = chosen;
        selection->segmentEnds = ends;
        if (dragSegment >= 0 && dragSegment < static_cast<int32_t>(segments.size()) && ends.size() == 2) {
            const CSurfaceSegment& s = *segments[static_cast<size_t>(dragSegment)];
            // The dragged segment counts as reordered when the repointed ends no longer match its
            // from and to points.
            isDragSegmentReordered = !(s.from == ends[0] && s.to == ends[1]);
        }
    }
    l->paramXY->setNormalizedElements(0, n, values.data(), true, group);
    return nullptr;
}

// count and largest are zeroed first, so every early return leaves them 0. With a count parameter,
// count is element 0 of the value rounded and largest is its rounded maximum. Without one, a layer
// outside simple-xy mode is an error, and in simple-xy mode the element count of the xy, x or y
// parameter is used, in that order.
CErrorTrace* CControlSurfaceBase::getPointCount(int32_t layer, int32_t& count, int32_t& largest, int32_t group) {
    count = 0;
    largest = 0;
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return nullptr;
    if (l->paramCount != nullptr) {
        count = roundToInt32(l->paramCount->getValue(0, group)[0]);
        largest = roundToInt32(l->paramCount->getMaxValue(0));
        return nullptr;
    }
    if (!isSimpleXYParamMode)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CControlSurfaceBase_getPointCount_NoUIParamCount UIParamCount not "
                                       "defined."));
    CUIParam* p = l->paramXY != nullptr ? l->paramXY : l->paramX != nullptr ? l->paramX : l->paramY;
    if (p == nullptr) return nullptr;
    count = p->getElementCount(group);
    largest = 999;
    return nullptr;
}

}  // namespace qel
