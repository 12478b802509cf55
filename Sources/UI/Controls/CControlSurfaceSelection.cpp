/*
 * Keeps the selection lists as vectors that are used like sets: add goes through addUnique, and
 * removal takes out only the first match. Each method that changes state checks owner first, and
 * most do nothing without one. selectOnly and step empty both lists, repaint, then add one point
 * and write the selection parameters through syncSelParam. selectAt turns a click into a point
 * mark or, failing that, a segment whose two ends are added and kept in segmentEnds until
 * endSegmentSelection puts back beforePress. save and restore copy the selected list together with
 * the owner's current point.
 */
#include "UI/Controls/CControlSurfaceSelection.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Core/CErrorTraceMacros.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

namespace {

// Only the first equal entry is removed; add keeps the lists free of duplicates, so that is
// enough.
void removeFirst(CControlSurfaceSelection::CRefList& list, CSurfacePointRef ref) {
    auto it = std::find(list.begin(), list.end(), ref);
    if (it != list.end()) list.erase(it);
}

void addUnique(CControlSurfaceSelection::CRefList& list, CSurfacePointRef ref) {
    if (std::find(list.begin(), list.end(), ref) == list.end()) list.push_back(ref);
}

}  // namespace

void CControlSurfaceSelection::repaint() {
    if (owner != nullptr) owner->repaint();
}

bool CControlSurfaceSelection::contains(CSurfacePointRef ref) const {
    return std::find(selected.begin(), selected.end(), ref) != selected.end();
}

bool CControlSurfaceSelection::isSelectable(CSurfacePointRef ref) const {
    if (owner == nullptr || !owner->isValidRef(ref)) return false;
    const CSurfaceLayerData* l = owner->layerAt(ref.layer);
    // isValidRef is checked before layerAt, so the layer pointer used here comes from a reference
    // already found valid.
    return !l->isInactive && !l->isPointsHidden && !l->isFreeformDrawing;
}

void CControlSurfaceSelection::add(CSurfacePointRef ref, bool isPicked) {
    if (!isSelectable(ref)) return;
    addUnique(selected, ref);
    // A point added as not picked leaves the picked list but stays selected.
    if (isPicked) addUnique(picked, ref);
    else removeFirst(picked, ref);
}

void CControlSurfaceSelection::remove(CSurfacePointRef ref) {
    removeFirst(selected, ref);
    removeFirst(picked, ref);
}

void CControlSurfaceSelection::clear(bool syncParam) {
    selected.clear();
    picked.clear();
    // Writing noPoint clears the selection parameter of the current point's layer.
    if (syncParam && owner != nullptr) syncSelParam(owner->noPoint);
    repaint();
}

void CControlSurfaceSelection::selectOnly(CSurfacePointRef ref) {
    selected.clear();
    picked.clear();
    repaint();
    // add may refuse the point, leaving the selection empty, while syncSelParam below still writes
    // ref.
    add(ref, false);
    syncSelParam(ref);
}

void CControlSurfaceSelection::syncSelParam(CSurfacePointRef ref) {
    if (owner == nullptr) return;
    const CSurfaceLayerData* current = owner->layerAt(owner->currentPoint.layer);
    const CSurfaceLayerData* target = owner->layerAt(ref.layer);
    CUIParam* a = current != nullptr ? current->paramSel : nullptr;
    CUIParam* b = target != nullptr ? target->paramSel : nullptr;
    CUIParamValue v;
    // The current layer's parameter is reset only when it is bridged and the target uses a
    // different bridge; on the same bridge, the write below replaces it.
    if (a != nullptr && a->getBridge() != nullptr && (b == nullptr || a->getBridge() != b->getBridge()))
        a->setValue(0, -1, v);
    if (b != nullptr) {
        // The parameter holds the point 1-based, so point 0 is written as 1.
        v[0] = ref.point + 1;
        b->setValue(0, -1, v);
    }
}

bool CControlSurfaceSelection::isSelected(CUIParam* param, int32_t element) const {
    // An empty selection counts every element as selected.
    if (selected.empty()) return true;
    if (owner == nullptr || param == nullptr) return false;
    for (int32_t l = 0; l < static_cast<int32_t>(owner->layers.size()); ++l) {
        const CSurfaceLayerData& layer = *owner->layers[static_cast<size_t>(l)];
        // element is a point index, matched on each layer whose XY or Y parameter is param.
        if ((layer.paramXY == param || layer.paramY == param) && contains(CSurfacePointRef{l, element})) return true;
    }
    return false;
}

bool CControlSurfaceSelection::isSelectedPointAt(double x, double y) const {
    if (owner == nullptr) return false;
    for (const auto& m : owner->pointMarks) {
        const CRect& r = m->hitRect;
        // Hit rectangles are half-open: the right and bottom edges lie outside.
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height && contains(m->ref)) return true;
    }
    return false;
}

void CControlSurfaceSelection::save() {
    if (owner != nullptr) owner->savedCurrentPoint = owner->currentPoint;
    // Only selected is saved; picked is not.
    saved = selected;
}

void CControlSurfaceSelection::restore() {
    selected = saved;
    // saved is emptied, so a second restore leaves the selection empty.
    saved.clear();
    if (owner != nullptr) syncSelParam(owner->savedCurrentPoint);
}

void CControlSurfaceSelection::endSegmentSelection() {
    if (selectedSegment == -1) return;
    // Returns the selection to what beforePress held; without a selected segment the call does
    // nothing.
    selected = beforePress;
    selectedSegment = -1;
    segmentEnds.clear();
}

void CControlSurfaceSelection::purge() {
    // Without an owner, every reference counts as invalid and both lists are emptied.
    auto invalid = [this](CSurfacePointRef r) { return owner == nullptr || !owner->isValidRef(r); };
    selected.erase(std::remove_if(selected.begin(), selected.end(), invalid), selected.end());
    picked.erase(std::remove_if(picked.begin(), picked.end(), invalid), picked.end());
}

void CControlSurfaceSelection::selectAt(bool toggle, bool editableOnly, bool allowSegment, double x, double y) {
    repaint();
    if (owner == nullptr || owner->pointMarks.empty()) return;
    const int32_t mark = owner->findPointMarkAt(editableOnly, false, false, x, y, 1e10);
    if (mark >= 0) {
        const CSurfacePointRef p = owner->pointMarks[static_cast<size_t>(mark)]->ref;
        if (toggle && contains(p)) {
            // Removing the current point first clears its selection parameter.
            if (p == owner->currentPoint) syncSelParam(owner->noPoint);
            remove(p);
            owner->refreshSliderCache();
            return;
        }
        syncSelParam(p);
        add(p, true);
    } else if (allowSegment) {
        selectedSegment = owner->findSegmentAt(editableOnly, x, y);
        if (selectedSegment >= 0) {
            // A grabbed segment moves vertically only.
            owner->drag.setLockX(true, false);
            const CSurfaceSegment& s = *owner->segments[static_cast<size_t>(selectedSegment)];
            add(s.from, false);
            add(s.to, false);
            segmentEnds = {s.from, s.to};
        }
    }
    owner->refreshSliderCache();
}

void CControlSurfaceSelection::step(int32_t direction) {
    if (owner == nullptr || owner->layers.empty()) return;
    CSurfacePointRef target;
    if (owner->currentPoint.isNone()) {
        target = CSurfacePointRef{owner->currentLayer, 0};
    } else if (owner->pointMarks.empty()) {
        target = owner->currentPoint;
    } else {
        // Screen points ordered by pixel column; points in one column keep their drawing order.
        std::map<int64_t, CSurfacePointRef> byColumn;
        for (const auto& m : owner->pointMarks) {
            // Keys are the truncated pixel column times 1000, raised until free, so marks at 12.2
            // and 12.7 get 12000 and 12001 in mark order.
            int64_t key = static_cast<int64_t>(m->pixelX) * 1000;
            while (byColumn.count(key) != 0) ++key;
            byColumn.emplace(key, m->ref);
        }
        std::vector<CSurfacePointRef> ordered;
        for (const auto& [key, ref] : byColumn) ordered.push_back(ref);
        const int32_t n = static_cast<int32_t>(ordered.size());
        int32_t p = -1;
        for (int32_t i = 0; i < n; ++i)
            if (ordered[static_cast<size_t>(i)] == owner->currentPoint) p = i;
        // A current point that is not on screen leaves p at -1, so +1 goes to the first mark and
        // -1 wraps to the last.
        int32_t t = p + direction;
        if (t < 0) t = n - 1;
        if (t >= n) t = 0;
        target = ordered[static_cast<size_t>(t)];
        if (!owner->isValidRef(target)) {
            // An invalid target keeps its layer and falls back to point 0 going forward, or to the
            // current layer's last point going back.
            const CSurfaceLayerData* current = owner->currentLayerData();
            if (direction > 0) target.point = 0;
            else if (current != nullptr) target.point = current->pointCount - 1;
        }
    }
    selected.clear();
    picked.clear();
    repaint();
    add(target, false);
    syncSelParam(target);
}

CErrorTrace* CControlSurfaceSelection::setCurrentPoint(CSurfacePointRef ref, bool clearPending) {
    if (owner == nullptr) return nullptr;
    if (clearPending) owner->pendingSelect = owner->noPoint;
    // In simple XY parameter mode the pending point is still cleared, but the current point does
    // not change.
    if (owner->isSimpleXYParamMode) return nullptr;
    const CSurfacePointRef old = owner->currentPoint;
    if (!owner->isValidRef(ref)) {
        // An invalid reference writes -1 to the attribute and sets the current point to none.
        if (CErrorTrace* error = owner->setAttrInt(CString("curpos-band-sel"), -1, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, owner->getFullName());
        owner->currentPoint = owner->noPoint;
    } else {
        owner->currentPoint = ref;
        if (CErrorTrace* error = owner->setAttrInt(CString("curpos-band-sel"), ref.point, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, owner->getFullName());
        add(ref, false);
    }
    // The layout update is queued only when the current point actually changed.
    if (owner->currentPoint != old) owner->queueLayoutUpdate();
    return nullptr;
}

void CControlSurfaceSelection::setPendingSelect(CSurfacePointRef ref) {
    if (owner != nullptr) owner->pendingSelect = ref;
}

// Returns a pointer into the owner, or null when none is attached.
CSurfacePointRef* CControlSurfaceSelection::getCurrentPoint() { return owner != nullptr ? &owner->currentPoint : nullptr; }

}  // namespace qel
