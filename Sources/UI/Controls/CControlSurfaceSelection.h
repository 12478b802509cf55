// CControlSurfaceSelection: the selected points of one control surface for one selection key (a parameter
// group and bridge), with the points picked by clicks, the saved copy and the selected segment. It also
// moves the surface's current point and writes the layers' selection parameters ("ui-param-sel", the
// selected point 1-based, 0 = none) and the surface attribute "curpos-band-sel".
//
// A point may be selected only while its reference is valid and its layer is active, shows its points and
// is not in freeform drawing; add ignores every other point.
//
// Threads: UI thread only; owned by the surface, one record per key.
#pragma once
#include <vector>

#include "UI/Controls/CControlSurfaceStructs.h"

namespace qel {

class CControlSurfaceBase;

class CControlSurfaceSelection {
public:
    using CRefList = std::vector<CSurfacePointRef>;

    void attach(CControlSurfaceBase* surface) { owner = surface; }

    void add(CSurfacePointRef ref, bool picked);
    void remove(CSurfacePointRef ref);
    void clear(bool syncParam);
    void selectOnly(CSurfacePointRef ref);
    void syncSelParam(CSurfacePointRef ref);
    bool isSelected(CUIParam* param, int32_t element) const;
    bool isSelectedPointAt(double x, double y) const;
    void save();
    void restore();
    void endSegmentSelection();
    void purge();
    void selectAt(bool toggle, bool editableOnly, bool allowSegment, double x, double y);
    void step(int32_t direction);
    [[nodiscard]] CErrorTrace* setCurrentPoint(CSurfacePointRef ref, bool clearPending);
    void setPendingSelect(CSurfacePointRef ref);
    CSurfacePointRef* getCurrentPoint();

    bool contains(CSurfacePointRef ref) const;
    bool isSelectable(CSurfacePointRef ref) const;

    CRefList selected;
    CRefList segmentEnds;
    CRefList picked;
    CRefList beforePress;
    CRefList saved;
    int32_t selectedSegment = -1;
    CControlSurfaceBase* owner = nullptr;

private:
    void repaint();
};

}  // namespace qel
