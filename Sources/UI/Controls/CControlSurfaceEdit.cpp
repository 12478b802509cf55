// Editing operations of the surface: adding, removing and resetting points, freeform drawing mode, filter
// types, and holding parameter notifications for the length of a gesture.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "DSP/CDSPCurveInterpolator.h"
#include "UI/CParamBridge.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

namespace {

// Only element 0 of the value is set; the others keep their default-constructed state.
CUIParamValue single(double v) {
    CUIParamValue out;
    out[0] = v;
    return out;
}

}  // namespace

// Converts the view position to plot-normalized coordinates with y flipped. For example, plotLeft
// 10, plotWidth 400 and vx 210 give x 0.5; plotTop 20, plotHeight 200 and vy 70 give y 0.75.
CErrorTrace* CControlSurfaceBase::addPoint(int32_t layer, bool sweep, int32_t group, double vx, double vy) {
    // Reset first so that every early return leaves addedPoint as noPoint, meaning nothing was
    // added.
    addedPoint = noPoint;
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || (l->paramCount == nullptr && !isSimpleXYParamMode)) return nullptr;
    hoverList.clear();
    hoverPoint = noPoint;
    repaint();
    if (selection != nullptr) selection->clear(true);
    // Pending bulk-loaded edits are written first so the insertion starts from current parameter
    // values.
    if (isSimpleXYParamMode && isBulkLoaded) {
        markLayerDirty(layer);
        if (CErrorTrace* error = flushPendingChanges())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    const double x = (vx - plotLeft) / plotWidth;
    const double y = 1.0 - (vy - plotTop) / plotHeight;
    if (isSimpleXYParamMode && !sweep && l->pointCount > 0) {
        // A point outside the end points (with a 0.001 margin, matching the drag limits) is
        // rejected.
        if (x < l->pointAt(0).x + 0.001 || x > l->pointAt(l->pointCount - 1).x - 0.001) return nullptr;
    }
    int32_t newIndex = -1;
    if (!isSimpleXYParamMode || sweep) {
        if (l->paramCount == nullptr) return nullptr;
        // In count mode the new point takes index n, the current count, and the count is then
        // raised to n + 1.
        const int32_t n = roundToInt32(l->paramCount->getValue(0, group)[0]);
        int32_t dummy = 0, largest = 0;
        if (CErrorTrace* error = getPointCount(layer, dummy, largest, group))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        // The count parameter cannot hold more points than its maximum: a point past it would be written to
        // elements the count never reaches.
        if (n >= largest) return nullptr;
        const double nx = positionToNormalized(0, layer, x);
        bool snapped = false;
        for (CUIParam* p : {l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode, l->paramPrevFilterMode,
                            l->paramCount}) {
            if (p == nullptr) continue;
            if (!sweep) changeGroup.add(p);
            if (p == l->paramCount) {
                p->setValue(0, group, single(n + 1));
            } else if (p == l->paramX) {
                p->setNormalized(n, group, single(nx));
            } else if (p == l->paramY) {
                p->setNormalized(n, group, single(positionToNormalized(1, layer, y)));
            } else if (p == l->paramFilterMode && l->paramX != nullptr) {
                // The filter mode is the sweep's fixed mode when one is set, otherwise the
                // automatic type at x.
                const bool fixed = sweep && this->sweep.tempFilterMode != -1;
                p->setValue(n, group, single(fixed ? this->sweep.tempFilterMode : autoFilterTypeAt(layer, nx)));
            } else if (p == l->paramBw && sweep) {
                p->setValue(n, group, single(this->sweep.rememberedBandwidth));
                snapped = true;
            } else if (p == l->paramBw && isSnapAddBand) {
                p->setValue(n, group, single(snapBandwidth(layer, x, 2.5)));
                snapped = true;
            } else {
                // Any parameter not handled above gets its default normalized value at index n.
                p->setNormalized(n, group, single(p->getDefaultNormalized(n, 0)));
            }
        }
        if (!sweep) {
            changeGroup.commit(CString("Control point add"));
            // Band width and dyn are reset after the commit; band width is skipped when it was
            // snapped or set by the sweep.
            if (l->paramBw != nullptr && !snapped) l->paramBw->resetToDefault(n, false, false, group, -1);
            if (l->paramDyn != nullptr) l->paramDyn->resetToDefault(n, false, false, group, -1);
        }
        newIndex = n;
    } else {
        // Points in the xy list are written sorted, so the new index is unknown; after the reload
        // it is taken as the point nearest the written position.
        int32_t n = 0, largest = 0;
        if (CErrorTrace* error = getPointCount(layer, n, largest, group))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        const double pair[2] = {positionToNormalized(0, layer, x), positionToNormalized(1, layer, y)};
        if (l->paramXY != nullptr) changeGroup.add(l->paramXY);
        if (CErrorTrace* error = writeSortedXYPoints(layer, true, group, pair))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        reloadLayer(layer);
        // The written pair is mapped back to positions and clamped, the same way the layer's
        // points are, so the distance test compares like with like.
        const double px = std::clamp(normalizedToPosition(0, layer, pair[0]), 0.0, 1.0);
        const double py = std::clamp(normalizedToPosition(1, layer, pair[1]), 0.0, 1.0);
        double best = 1e10;
        for (int32_t i = 0; i < l->pointCount; ++i) {
            const CSurfacePoint& p = l->pointAt(i);
            const double d = std::hypot(p.x - px, p.y - py);
            if (d < best) {
                best = d;
                newIndex = i;
            }
        }
    }
    // The xy path has already reloaded its layer.
    if (!isSimpleXYParamMode || sweep) reloadLayer(layer);
    if (!isSimpleXYParamMode && selection != nullptr) selection->syncSelParam(CSurfacePointRef{layer, newIndex});
    if (CErrorTrace* error = layoutPoints()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    addedPoint = CSurfacePointRef{layer, newIndex};
    return nullptr;
}

// Gives the band width as the distance, in octaves, between the value at x and the nearest active
// point. For example, 1000 and 4000 give 2.0, while 1000 and 1100 give about 0.14, which is raised
// to 0.25.
double CControlSurfaceBase::snapBandwidth(int32_t layer, double x, double defaultWidth) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || l->paramX == nullptr || l->paramX->getBridge() == nullptr) return defaultWidth;
    CParamBridge* bridge = l->paramX->getBridge();
    const double f = bridge->normalizedToValue(0, positionToNormalized(0, layer, x));
    // Values below 1 fall back to the default, which keeps the logarithm's argument positive.
    if (f < 1.0) return defaultWidth;
    int32_t nearest = -1;
    double best = 0.0;
    for (int32_t i = 0; i < l->pointCount; ++i) {
        const CSurfacePoint& p = l->pointAt(i);
        // Points with filter mode 0 are not used as neighbours.
        if (p.filterMode == 0) continue;
        const double d = std::fabs(p.x - x);
        if (nearest < 0 || d < best) {
            nearest = i;
            best = d;
        }
    }
    if (nearest < 0) return defaultWidth;
    const double h = bridge->normalizedToValue(0, positionToNormalized(0, layer, l->pointAt(nearest).x));
    if (h < 1.0) return defaultWidth;
    return std::clamp(std::fabs(std::log(h / f)) / std::log(2.0), 0.25, 2.5);
}

CErrorTrace* CControlSurfaceBase::removePoint(CSurfacePointRef ref, bool sweep, int32_t group, bool commit,
                                              const std::vector<int32_t>* groups) {
    CSurfaceLayerData* l = layerAt(ref.layer);
    if (l == nullptr) return nullptr;
    // Without a groups list, only the given group is worked on.
    const std::vector<int32_t> worked = groups != nullptr ? *groups : std::vector<int32_t>{group};
    hoverList.clear();
    hoverPoint = noPoint;
    repaint();
    if (selection != nullptr) selection->clear(true);
    if (isSimpleXYParamMode && isBulkLoaded) {
        markLayerDirty(ref.layer);
        if (CErrorTrace* error = flushPendingChanges())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    const int32_t i = ref.point;
    const bool listMode = isSimpleXYParamMode && ref.layer != this->sweep.tempLayer;
    std::vector<int32_t> counts;
    if (listMode) {
        // End points in list mode are never removed; their y is reset to its default instead.
        if (i == 0 || i == l->pointCount - 1) {
            if (CErrorTrace* error = resetEndPointY(ref))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            return nullptr;
        }
        for (int32_t g : worked) {
            int32_t n = 0, largest = 0;
            if (CErrorTrace* error = getPointCount(ref.layer, n, largest, g))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            counts.push_back(n);
        }
    } else {
        if (l->paramCount == nullptr) return nullptr;
        // In count mode each group's count comes from its own count parameter.
        for (int32_t g : worked) counts.push_back(roundToInt32(l->paramCount->getValue(0, g)[0]));
    }
    if (i < 0) return nullptr;
    // A sweep's temporary point is left alone in groups where its filter mode was changed since.
    std::vector<bool> kept(worked.size(), true);
    if (sweep && this->sweep.tempFilterMode != -1 && l->paramFilterMode != nullptr)
        for (size_t k = 0; k < worked.size(); ++k)
            kept[k] = roundToInt32(l->paramFilterMode->getValue(i, worked[k])[0]) == this->sweep.tempFilterMode;
    for (CUIParam* p : {l->paramXY, l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode,
                        l->paramPrevFilterMode, l->paramCount}) {
        if (p == nullptr) continue;
        if (!sweep) changeGroup.add(p);
        for (size_t k = 0; k < worked.size(); ++k) {
            const int32_t g = worked[k], m = counts[k];
            // A group is skipped when the index is past its count or when it keeps the sweep
            // point.
            if (i >= m || !kept[k]) continue;
            if (listMode) {
                std::vector<CUIParamValue> rest;
                for (int32_t e = 0; e < m; ++e)
                    if (e != i) rest.push_back(p->getNormalized(e, g));
                // List mode shifts the later elements down, preserving order; with a count of 5
                // and i = 1, elements 0, 2, 3 and 4 are rewritten as 0 to 3.
                p->setNormalizedElements(0, m - 1, rest.data(), true, g);
            } else if (p == l->paramCount) {
                p->setValue(0, g, single(std::max(0, m - 1)));
            } else {
                // Count mode copies the last point into slot i, so with a count of 5, removing 1
                // moves element 4 into slot 1 and the order changes.
                p->setNormalized(i, g, p->getNormalized(m - 1, g));
            }
        }
    }
    if (commit && !sweep) changeGroup.commit(CString("Control point remove"));
    reloadLayer(ref.layer);
    return nullptr;
}

CErrorTrace* CControlSurfaceBase::resetEndPointY(CSurfacePointRef ref) {
    if (!isSimpleXYParamMode) return nullptr;
    CSurfaceLayerData* l = layerAt(ref.layer);
    CSurfacePoint* p = getPoint(ref);
    if (p == nullptr || l->paramXY == nullptr) return nullptr;
    // The new y is the default of element 1 of the xy parameter at this index, mapped to a
    // position and clamped to 0..1.
    p->y = p->rawY = std::clamp(normalizedToPosition(1, ref.layer, l->paramXY->getDefaultNormalized(ref.point, 1)), 0.0, 1.0);
    markPointDirty(ref);
    if (CErrorTrace* error = flushPendingChanges())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (selection != nullptr) selection->clear(true);
    hoverList.clear();
    hoverPoint = noPoint;
    repaint();
    queueLayoutUpdate();
    return nullptr;
}

void CControlSurfaceBase::resetPointAt(bool alsoLinked, double vx, double vy) {
    // Only slider mode resets here; the hover state is cleared even when nothing lies under the
    // pointer.
    if (!isSliderMode) return;
    const int32_t mark = findPointMarkAt(true, false, false, vx, vy, 1e10);
    if (mark >= 0) {
        const CSurfacePointRef ref = pointMarks[static_cast<size_t>(mark)]->ref;
        CSurfaceLayerData* l = layerAt(ref.layer);
        resetPointParams(*l, ref.point, -1);
        if (alsoLinked) {
            CSurfaceLayerData* linked = layerAt(findLayerByName(l->linkedLayer));
            // The linked layer is reset only if it has a point at the same index.
            if (linked != nullptr && ref.point < linked->pointCount) resetPointParams(*linked, ref.point, -1);
        }
    }
    hoverList.clear();
    hoverPoint = noPoint;
    hoverSliderPoint = noPoint;
    repaint();
}

void CControlSurfaceBase::resetPointParams(CSurfaceLayerData& layer, int32_t point, int32_t undoId) {
    // Undo is recorded only when no undo id is given. A point of -1 resets the whole layer,
    // including the freeform flag and the count.
    const bool undo = undoId == -1;
    if (point == -1 && layer.paramFreeformDrawing != nullptr)
        layer.paramFreeformDrawing->resetToDefault(0, undo, false, -1, undoId);
    for (CUIParam* p : {layer.paramXY, layer.paramX, layer.paramY, layer.paramBw, layer.paramDyn, layer.paramFilterMode,
                        layer.paramPrevFilterMode})
        if (p != nullptr) p->resetToDefault(point, undo, false, -1, undoId);
    if (point == -1 && layer.paramCount != nullptr) layer.paramCount->resetToDefault(-1, undo, false, -1, undoId);
}

// --- Freeform drawing ---

CErrorTrace* CControlSurfaceBase::setFreeformDrawing(int32_t layer, bool on) {
    // Switching on resamples the xy list to evenly spaced points; switching off thins out points
    // that lie close to a line through their neighbours.
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || l->isFreeformDrawing == on) return nullptr;
    // Resampling needs the xy list and the mode parameter, and a row of at least two points.
    if (l->paramXY == nullptr || l->paramFreeformDrawing == nullptr || (on && l->freeformPointCount < 2)) {
        writeLogLinef("Freeform drawing is not available on layer '%s' // %s", l->name.narrowed().narrowText(),
                      getFullName().narrowed().narrowText());
        return nullptr;
    }
    // The flag is set before the parameters are written.
    l->isFreeformDrawing = on;
    queueLayoutUpdate();
    if (selection != nullptr) selection->clear(true);
    changeGroup.add(l->paramXY);
    changeGroup.add(l->paramFreeformDrawing);
    l->paramFreeformDrawing->setValue(0, -1, single(on ? 1.0 : 0.0));
    int32_t m = 0, largest = 0;
    if (CErrorTrace* error = getPointCount(layer, m, largest, -1))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    std::vector<double> xs, ys;
    for (int32_t i = 0; i < m; ++i) {
        const CUIParamValue v = l->paramXY->getNormalized(i, -1);
        xs.push_back(v[0]);
        ys.push_back(v[1]);
    }
    std::vector<CUIParamValue> out;
    if (on) {
        const int32_t n = l->freeformPointCount;
        CDSPCurveInterpolator curve;
        curve.init(n, false, 0.5);
        std::vector<double> values(static_cast<size_t>(n), 0.0);
        curve.resample(xs.data(), ys.data(), m, values.data(), n, 0.0, 1);
        for (int32_t i = 0; i < n; ++i) {
            CUIParamValue v;
            // Evenly spaced x. For example, n 5 gives 0, 0.25, 0.5, 0.75 and 1; n is at least 2,
            // so n - 1 is never zero.
            v[0] = static_cast<double>(i) / (n - 1);
            v[1] = values[static_cast<size_t>(i)];
            out.push_back(v);
        }
    } else {
        size_t i = 0;
        while (i + 2 < xs.size()) {
            const double dx = xs[i + 2] - xs[i], dy = ys[i + 2] - ys[i];
            // This is the perpendicular distance of the middle point from the line through its two
            // neighbours. For (0,0), (0.5,0.01) and (1,0) it is 0.01, so a threshold of 0.02
            // removes the middle point.
            const double dist = std::fabs((ys[i] - ys[i + 1]) * dx - (xs[i] - xs[i + 1]) * dy) / std::sqrt(dx * dx + dy * dy);
            if (l->freeformDistanceThreshold > dist) {
                // After a removal i is not advanced, so the new triple starting at i is tested
                // again.
                xs.erase(xs.begin() + static_cast<std::ptrdiff_t>(i + 1));
                ys.erase(ys.begin() + static_cast<std::ptrdiff_t>(i + 1));
            } else {
                ++i;
            }
        }
        for (size_t k = 0; k < xs.size(); ++k) {
            CUIParamValue v;
            v[0] = xs[k];
            v[1] = ys[k];
            out.push_back(v);
        }
    }
    l->paramXY->setNormalizedElements(0, static_cast<int32_t>(out.size()), out.data(), true, -1);
    changeGroup.commit(CString("Freeform drawing mode toggle"));
    return nullptr;
}

// --- Filter types ---

CErrorTrace* CControlSurfaceBase::toggleFilterType(CSurfacePointRef ref, bool enableOnly, bool commit, bool& reglue) {
    // With a type set, the type is stored as the previous one and cleared, unless enableOnly is
    // set. Without a type, the previous type is restored if it is non-zero, otherwise the
    // automatic type at the point's x is used. reglue is set only on a restore in glued mode.
    reglue = false;
    CSurfaceLayerData* l = layerAt(ref.layer);
    if (l == nullptr || l->paramFilterMode == nullptr || l->paramPrevFilterMode == nullptr || ref.point < 0) return nullptr;
    const int32_t i = ref.point;
    const double t = l->paramFilterMode->getValue(i, -1)[0];
    const double p = l->paramPrevFilterMode->getValue(i, -1)[0];
    changeGroup.add(l->paramFilterMode);
    if (roundToInt32(t) != 0) {
        if (enableOnly) return nullptr;
        changeGroup.add(l->paramPrevFilterMode);
        l->paramPrevFilterMode->setValue(i, -1, single(t));
        l->paramFilterMode->setValue(i, -1, single(0.0));
    } else if (roundToInt32(p) != 0) {
        l->paramFilterMode->setValue(i, -1, single(p));
        if (CErrorTrace* error = updateCurrentGraphPoint(true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        reglue = isGluedValid;
    } else {
        const double nx = positionToNormalized(0, ref.layer, l->pointAt(i).x);
        l->paramFilterMode->setValue(i, -1, single(autoFilterTypeAt(ref.layer, nx)));
        if (CErrorTrace* error = updateCurrentGraphPoint(true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (commit) changeGroup.commit(CString("Filter type change"));
    // The band-mode-changed event fires with the point's index in every case that reaches this
    // point.
    CEventParams params;
    params.getOrAdd("index")->value.setInt(i);
    return passErrorContext(fireEventArgs(CString("band-mode-changed"), params, false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CControlSurfaceBase::updateCurrentGraphPoint(bool force) {
    // The hovered point wins over the current one; the index stays -1 unless the point has a
    // positive filter mode or force is set.
    const CSurfacePointRef ref = hoverPoint.layer != -1 && hoverPoint.point != -1 ? hoverPoint : currentPoint;
    int32_t index = -1;
    CSurfaceLayerData* l = layerAt(ref.layer);
    if (isValidRef(ref) && l->paramFilterMode != nullptr &&
        (roundToInt32(l->paramFilterMode->getValue(ref.point, -1)[0]) > 0 || force))
        index = ref.point;
    return passErrorContext(setAttrInt(CString("current-graph-point"), index, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CControlSurfaceBase::showBandTypePopup(double vx, double vy) {
    // The band-type popup is only offered outside slider and simple XY modes, and only over a
    // point whose layer has a mode value list.
    if (isSliderMode || isSimpleXYParamMode || selection == nullptr) return nullptr;
    const int32_t mark = findPointMarkAt(true, false, false, vx, vy, 1e10);
    if (mark < 0) return nullptr;
    CSurfaceLayerData* l = layerAt(pointMarks[static_cast<size_t>(mark)]->ref.layer);
    if (l == nullptr || l->filterModeValueList.isEmpty()) return nullptr;
    selection->clear(false);
    // The selection is replaced by the point under the pointer alone.
    selection->selectAt(false, true, true, vx, vy);
    isRebuildSuppressed = true;
    const double scale = displayScale();
    CEventParams params;
    params.getOrAdd("popup-tag")->value.setString(getAttrString("popup-list-tag"));
    params.getOrAdd("is-manual-coords")->value.setBool(true);
    params.getOrAdd("is-popup-toggle-always-create")->value.setBool(true);
    // The popup position is the area origin plus the pointer, divided by the display scale.
    params.getOrAdd("shift-x")->value.setDouble((areaRect().x + vx) / scale);
    params.getOrAdd("shift-y")->value.setDouble((areaRect().y + vy) / scale);
    params.getOrAdd("popup-inner-border")->value.setString(CString("LR6"));
    params.getOrAdd("popup-text-source")->value.setString(l->filterModeValueList);
    if (selection->selected.size() == 1) {
        const CSurfacePointRef only = selection->selected[0];
        CSurfaceLayerData* owner = layerAt(only.layer);
        auto* list = dynamic_cast<CValueList*>(findObject(l->filterModeValueList));
        if (owner != nullptr && owner->paramFilterMode != nullptr && list != nullptr)
            params.getOrAdd("selected-item")->value.setInt(
                list->prefixCount + roundToInt32(owner->paramFilterMode->getValue(only.point, -1)[0]));
    }
    return passErrorContext(runEvent(CString("popup-toggle"), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Holding notifications ---

void CControlSurfaceBase::holdParamChanges() {
    // Only editable layers are held; their count and freeform parameters are not in the list, so
    // their changes are not held.
    for (const auto& l : layers) {
        if (!l->isEditable) continue;
        for (CUIParam* p : {l->paramXY, l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode,
                            l->paramPrevFilterMode})
            if (p != nullptr) p->deferChanges();
    }
}

CErrorTrace* CControlSurfaceBase::startUnholdTimer() {
    // A timer that is already running is released first, sending its held changes, before a new
    // one is made.
    if (holdTimer.resolve() != nullptr)
        if (CErrorTrace* error = releaseHeldChanges())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CAttrMap attrs;
    attrs.getOrAdd("interval")->value.setDouble(getAttrDouble("unhold-time"));
    CObject* made = nullptr;
    CErrorTrace* error = createChild(made, getAttrString("interval-timer-tag"), CString("unhold-timer"), false, &attrs);
    if (error) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The timer's tick is heard as the unhold-timer event.
    holdTimer.addListener(CString("tick"), CString("unhold-timer"));
    holdTimer.bind(this, made->getFullName(), gEmptyString, nullptr, gEmptyString);
    holdTimer.isRequired = true;
    return nullptr;
}

CErrorTrace* CControlSurfaceBase::releaseHeldChanges() {
    if (CObject* timer = holdTimer.resolve()) {
        // The release may run inside the timer's own tick: the timer stops being heard at once and goes
        // later, so the object whose event is running stays valid until that event has returned.
        holdTimer.reset();
        unlistenObject(timer->getFullName(), CString("tick"));
        timer->requestRelease();
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        CSurfaceLayerData* l = layers[i].get();
        if (!l->isEditable) continue;
        for (CUIParam* p : {l->paramXY, l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode,
                            l->paramPrevFilterMode}) {
            if (p == nullptr) continue;
            if (CErrorTrace* error = p->dispatchChanges())
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            // l is read from layers[i] again after each dispatch, so later steps use whatever
            // layer object sits at that index at that point.
            l = layers[i].get();
        }
    }
    return nullptr;
}

}  // namespace qel
