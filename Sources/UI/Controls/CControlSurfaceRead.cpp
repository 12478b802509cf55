// Reading a layer's parameters into its points: count changes, element ranges, the selection parameter,
// declared points, layer activity and attributes, and the slider repaint cache.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "UI/CColorSwatch.h"
#include "UI/CParamBridge.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

// A null param reads every bound parameter; otherwise only the matching one is read. Indices
// outside 0..pointCount-1 are ignored. rawX and rawY keep the unclamped position, while x and y
// are clamped, so 1.2 gives x 1.0. Only X-bearing reads set xChanged, which the caller uses to
// decide whether to re-glue.
void CControlSurfaceBase::readPointFromParams(CSurfacePointRef ref, CUIParam* param, bool& xChanged) {
    CSurfaceLayerData* l = layerAt(ref.layer);
    if (l == nullptr || ref.point < 0 || ref.point >= l->pointCount) return;
    CSurfacePoint& p = l->pointAt(ref.point);
    const int32_t i = ref.point;
    auto wants = [param](CUIParam* bound) { return bound != nullptr && (param == nullptr || param == bound); };
    if (wants(l->paramXY)) {
        const CUIParamValue v = l->paramXY->getNormalized(i, -1);
        p.rawX = normalizedToPosition(0, ref.layer, v[0]);
        p.x = std::clamp(p.rawX, 0.0, 1.0);
        p.rawY = normalizedToPosition(1, ref.layer, v[1]);
        p.y = std::clamp(p.rawY, 0.0, 1.0);
        xChanged = true;
    }
    if (wants(l->paramX)) {
        p.rawX = normalizedToPosition(0, ref.layer, l->paramX->getNormalized(i, -1)[0]);
        p.x = std::clamp(p.rawX, 0.0, 1.0);
        xChanged = true;
    }
    if (wants(l->paramY)) {
        p.rawY = normalizedToPosition(1, ref.layer, l->paramY->getNormalized(i, -1)[0]);
        p.y = std::clamp(p.rawY, 0.0, 1.0);
    }
    // Bandwidth and dynamics are stored as normalized values, without position mapping.
    if (wants(l->paramBw)) p.bw = l->paramBw->getNormalized(i, -1)[0];
    if (wants(l->paramDyn)) p.dyn = l->paramDyn->getNormalized(i, -1)[0];
}

// Reads the stored point lists of an xy parameter when the current group holds none: the first group with
// elements is shown until the first edit writes it into the current group.
// Groups a parameter may hold; the bridge answers 0 elements past its last group.
constexpr int32_t kBulkLoadGroupLimit = 256;

// The caller ensures that paramXY and its bridge are non-null. isBulkLoaded is set even when no
// group has elements. pointCount is written directly rather than through setLayerPointCount, so no
// parameter is re-read.
static void bulkLoad(CControlSurfaceBase& s, int32_t layer, CSurfaceLayerData& l) {
    CParamBridge* bridge = l.paramXY->getBridge();
    s.isBulkLoaded = true;
    for (int32_t g = 0; g < kBulkLoadGroupLimit; ++g) {
        const int32_t n = bridge->getElementCount(g);
        if (n <= 0) continue;
        l.pointCount = n;
        for (int32_t i = 0; i < n; ++i) {
            const CUIParamValue v = bridge->getValues(g, i);
            CSurfacePoint& p = l.pointAt(i);
            // Unlike readPointFromParams, values are neither mapped through normalizedToPosition
            // nor clamped, and raw and shown positions are equal.
            p.rawX = p.x = bridge->valueToNormalized(0, v[0]);
            p.rawY = p.y = bridge->valueToNormalized(1, v[1]);
        }
        s.rebuildPointOrder(layer);
        s.queueLayoutUpdate();
        return;
    }
}

CErrorTrace* CControlSurfaceBase::onLayerParamChanged(int32_t layer, CUIParam* param, int32_t first, int32_t count) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || param == nullptr) return nullptr;
    // A hover parameter change never alters the points or the layout.
    if (param == l->paramHover) return nullptr;
    if (param == l->paramFreeformDrawing) {
        // The flag is on when the value exceeds 0.5.
        l->isFreeformDrawing = param->getValue(0, -1)[0] > 0.5;
        queueLayoutUpdate();
        return nullptr;
    }
    if (param == l->paramHidePoints) {
        l->isPointsHidden = param->getValue(0, -1)[0] > 0.5;
        // Hiding points clears the whole selection.
        if (l->isPointsHidden && selection != nullptr) selection->clear(true);
        queueLayoutUpdate();
        return nullptr;
    }
    CUIParam* axis = isSimpleXYParamMode ? l->paramXY : l->paramX;
    // The key has the form "Group=<group>,Bridge=<full name>". It is recorded before the count and
    // value handling, for every change except hover, freeform and hide-points.
    if (l->isEditable && layer == currentLayer && axis != nullptr && axis->getBridge() != nullptr) {
        CString key("Group=");
        key.append(CString(axis->getCurrentGroup()));
        key.append(CString(",Bridge="));
        key.append(axis->getBridge()->getFullName());
        wantedSelectionKey = key;
    }
    if (param == l->paramCount) {
        // The count is clamped to what the parameter allows: a NaN, negative or oversized value would make
        // the surface read and lay out elements the parameter does not have.
        int32_t c = roundToInt32(param->getValue(0, -1)[0]);
        // With a value of 12.6 and a maximum of 8, 13 is clamped to 8. A negative maximum gives 0.
        const int32_t largest = roundToInt32(param->getMaxValue(0));
        c = std::clamp(c, 0, std::max(0, largest));
        if (CErrorTrace* error = setLayerPointCount(layer, c))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        // The selection parameter is re-read through this same method right after the count is
        // applied.
        if (l->paramSel != nullptr)
            if (CErrorTrace* error = onLayerParamChanged(layer, l->paramSel, 0, 0))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        return nullptr;
    }
    // In simple XY mode, every change below this point first updates the count from getPointCount.
    if (isSimpleXYParamMode) {
        int32_t n = 0, largest = 0;
        if (CErrorTrace* error = getPointCount(layer, n, largest, -1))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (CErrorTrace* error = setLayerPointCount(layer, n))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (param == l->paramSel) {
        // The value is 1-based: 3 queues a selection of point 2. A value of 0 clears the current
        // point only when that point is on this layer.
        const int32_t v = roundToInt32(param->getValue(0, -1)[0]);
        if (selection == nullptr) return nullptr;
        if (v != 0) {
            selection->setPendingSelect(CSurfacePointRef{layer, v - 1});
        } else if (currentPoint.layer == layer) {
            if (CErrorTrace* error = selection->setCurrentPoint(noPoint, true))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        return nullptr;
    }
    // With count below 1, the range covers the larger of pointCount and the parameter's element
    // count: 4 and 6 give 0..6, and readPointFromParams ignores indices 4 and 5. A range outside
    // the points falls back to 0..pointCount.
    int32_t begin = 0, end = l->pointCount;
    if (count < 1) {
        end = std::max(l->pointCount, param->getElementCount(-1));
    } else if (first >= 0 && first + count <= l->pointCount) {
        begin = first;
        end = first + count;
    }
    // The graph point is updated before the per-point modes are written. That loop is bounded by
    // pointCount.
    if (param == l->paramFilterMode) {
        logAndFree(updateCurrentGraphPoint(false));
        for (int32_t i = begin; i < end && i < l->pointCount; ++i)
            l->pointAt(i).filterMode = roundToInt32(param->getValue(i, -1)[0]);
    }
    // An empty range in simple XY mode, with an active, bridged xy parameter, shows the first
    // stored group instead of reading points.
    if (begin == 0 && end == 0 && isSimpleXYParamMode && l->paramXY != nullptr && l->paramXY->isActive() &&
        l->paramXY->getBridge() != nullptr) {
        bulkLoad(*this, layer, *l);
        return nullptr;
    }
    bool xChanged = false;
    for (int32_t i = begin; i < end; ++i) {
        // Reading any point drops the bulk-loaded state.
        isBulkLoaded = false;
        readPointFromParams(CSurfacePointRef{layer, i}, param, xChanged);
    }
    requestExportedReadouts();
    refreshSliderCache();
    rebuildPointOrder(layer);
    if (xChanged)
        if (CErrorTrace* error = glueToGraph()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // warpCursor is consumed once. With x 0.5, plotWidth 201 and plotLeft 10, the cursor goes to x
    // 110, using the glued y when it is valid. The point then becomes the only selection.
    for (int32_t i = begin; i < end && i < l->pointCount; ++i) {
        CSurfacePoint& p = l->pointAt(i);
        if (!p.warpCursor) continue;
        p.warpCursor = false;
        const double y = isGluedValid ? p.gluedY : p.y;
        moveMouseCursor(CPoint{(plotWidth - 1.0) * p.x + plotLeft, (1.0 - y) * plotHeight + plotTop});
        if (selection != nullptr) selection->selectOnly(CSurfacePointRef{layer, i});
    }
    queueLayoutUpdate();
    updateScrollOffsets();
    return nullptr;
}

// An unchanged count does nothing. pointCount is set before the reads so that the range check in
// onLayerParamChanged accepts the new elements: going from 3 to 5 reads first 3, count 2 from each
// bound value parameter. Shrinking reads nothing.
CErrorTrace* CControlSurfaceBase::setLayerPointCount(int32_t layer, int32_t count) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || l->pointCount == count) return nullptr;
    const int32_t old = l->pointCount;
    l->pointCount = count;
    if (count > old) {
        for (CUIParam* p : {l->paramXY, l->paramX, l->paramY, l->paramBw, l->paramDyn}) {
            if (p == nullptr) continue;
            if (CErrorTrace* error = onLayerParamChanged(layer, p, old, count - old))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
    }
    rebuildPointOrder(layer);
    queueLayoutUpdate();
    return nullptr;
}

void CControlSurfaceBase::installLayerPoints(int32_t layer, std::vector<CSurfacePoint>& declared) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return;
    // The old records are kept so their state can be carried over by index.
    std::vector<std::unique_ptr<CSurfacePoint>> old = std::move(l->points);
    l->points.clear();
    for (const CSurfacePoint& d : declared) l->points.push_back(std::make_unique<CSurfacePoint>(d));
    const size_t common = std::min(old.size(), l->points.size());
    // For the shared leading indices, positions carry over only on axes the new point does not
    // fix. Filter mode and drag item always carry over.
    for (size_t i = 0; i < common; ++i) {
        CSurfacePoint& n = *l->points[i];
        const CSurfacePoint& o = *old[i];
        if (!n.isFixedX) {
            n.x = o.x;
            n.rawX = o.rawX;
        }
        if (!n.isFixedY) {
            n.y = o.y;
            n.rawY = o.rawY;
        }
        n.filterMode = o.filterMode;
        n.dragItem = o.dragItem;
    }
    hoverList.clear();
    hoverPoint = noPoint;
    repaint();
    // The current point is re-added to the selection after the hover state is cleared, and the
    // layer is then re-read from its parameters.
    if (isValidRef(currentPoint) && selection != nullptr) selection->add(currentPoint, false);
    reloadLayer(layer);
}

void CControlSurfaceBase::reloadLayer(int32_t layer) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return;
    rebuildPointOrder(layer);
    // The count is read first, so the later full-range reads (count 0) see the new point count.
    for (CUIParam* p : {l->paramCount, l->paramXY, l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode,
                        l->paramPrevFilterMode}) {
        if (p != nullptr) logAndFree(onLayerParamChanged(layer, p, 0, 0));
        l = layerAt(layer);
    }
    queueLayoutUpdate();
}

// Returns the new layer's index: the first call returns 0.
int32_t CControlSurfaceBase::addLayer(const CString& name) {
    auto record = std::make_unique<CSurfaceLayerData>();
    record->name = name;
    layers.push_back(std::move(record));
    return static_cast<int32_t>(layers.size()) - 1;
}

void CControlSurfaceBase::updateLayerActivity(int32_t layer) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return;
    // The flag is cleared first, so the layer becomes active again once all its bound parameters
    // are active.
    l->isInactive = false;
    for (CUIParam* p : {l->paramXY, l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode,
                        l->paramPrevFilterMode})
        if (p != nullptr && !p->isActive()) l->isInactive = true;
    queueLayoutUpdate();
}

void CControlSurfaceBase::deactivateLayer(int32_t layer) {
    if (CSurfaceLayerData* l = layerAt(layer)) l->isInactive = true;
    // A layout update is queued even when the layer does not exist.
    queueLayoutUpdate();
}

// The cache holds one entry per point mark. When the sizes match, only entries whose position,
// hover or selection changed are updated. Their slider strip is invalidated (full height for a
// vertical layer, full width otherwise), and the layout is marked dirty. A size mismatch rebuilds
// the cache from the marks without invalidating anything.
void CControlSurfaceBase::refreshSliderCache() {
    if (isSliderMode) {
        auto isHovered = [this](CSurfacePointRef r) {
            return std::find(hoverList.begin(), hoverList.end(), r) != hoverList.end();
        };
        auto isChosen = [this](CSurfacePointRef r) { return selection != nullptr && selection->contains(r); };
        if (sliderCache.size() == pointMarks.size()) {
            for (CSliderCacheEntry& e : sliderCache) {
                CSurfacePoint* p = getPoint(e.ref);
                if (p == nullptr) continue;
                const bool hovered = isHovered(e.ref), chosen = isChosen(e.ref);
                if (!pointsDiffer(e.x, e.y, p->x, p->y) && hovered == e.isHighlighted && chosen == e.isSelected) continue;
                e.x = p->x;
                e.y = p->y;
                e.isHighlighted = hovered;
                e.isSelected = chosen;
                // Only points below sliderCount have a slider rectangle. sliderRects is indexed by
                // point index.
                if (e.ref.point < sliderCount) {
                    CRect r = sliderRects[static_cast<size_t>(e.ref.point)];
                    if (layerAt(e.ref.layer)->isVertical) {
                        r.y = 0.0;
                        r.height = areaRect().height;
                    } else {
                        r.x = 0.0;
                        r.width = areaRect().width;
                    }
                    invalidateRect(r);
                }
                isLayoutDirty = true;
            }
        } else {
            sliderCache.clear();
            for (const auto& m : pointMarks) {
                CSliderCacheEntry e;
                e.ref = m->ref;
                if (CSurfacePoint* p = getPoint(m->ref)) {
                    e.x = p->x;
                    e.y = p->y;
                }
                e.isHighlighted = isHovered(m->ref);
                e.isSelected = isChosen(m->ref);
                sliderCache.push_back(e);
            }
        }
    }
    queueLayoutUpdate();
}

// --- Layer attributes ---

void CControlSurfaceBase::setLayerColorSwatch(int32_t layer, CObject* swatch) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return;
    const CString name = swatch != nullptr ? swatch->getFullName() : CString();
    // Rebinding is skipped only when this object already owns the binding and both the name's
    // content and its length match.
    if (l->colorSwatch.getOwner() == this && l->colorSwatch.getBoundName().compare(name) == 0 &&
        l->colorSwatch.getBoundName().length == name.length)
        return;
    l->colorSwatch.bind(this, name, gEmptyString, nullptr, gEmptyString);
    queueLayoutUpdate();
}

void CControlSurfaceBase::setFreeformThreshold(int32_t layer, double value) {
    if (CSurfaceLayerData* l = layerAt(layer)) l->freeformDistanceThreshold = value;
}

void CControlSurfaceBase::setFreeformPointCount(int32_t layer, int32_t value) {
    if (CSurfaceLayerData* l = layerAt(layer)) l->freeformPointCount = value;
}

void CControlSurfaceBase::setLayerDragSegments(int32_t layer, bool value) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || l->isDragSegments == value) return;
    l->isDragSegments = value;
    queueLayoutUpdate();
}

void CControlSurfaceBase::setLayerEditable(int32_t layer, bool value) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || l->isEditable == value) return;
    l->isEditable = value;
    queueLayoutUpdate();
}

void CControlSurfaceBase::setLayerSorted(int32_t layer, bool value) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || l->isSorted == value) return;
    l->isSorted = value;
    // The order is rebuilt only when sorting is turned on.
    if (value) rebuildPointOrder(layer);
}

void CControlSurfaceBase::setLayerVertical(int32_t layer, bool value) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || l->isVertical == value) return;
    l->isVertical = value;
    // A change of orientation reorders only sorted layers.
    if (l->isSorted) rebuildPointOrder(layer);
}

void CControlSurfaceBase::setLayerVisible(int32_t layer, bool value) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return;
    // The value is always stored, but a layout update is queued only on a change.
    const bool changed = l->isVisible != value;
    l->isVisible = value;
    if (changed) queueLayoutUpdate();
}

}  // namespace qel
