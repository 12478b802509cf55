// The layout variables of one axis of a CViewArea, so that the X and Y twins of the setters and of the
// layout pass share one body. Internal to the layout area's sources.
#pragma once
#include "UI/CViewArea.h"

namespace qel {

struct CViewAreaAxis {
    CViewArea::LayoutVar pos, size, compact, innerStart, innerEnd, outerStart, outerEnd, min, max, span, place,
        placeSize, scroller;

    static const CViewAreaAxis& of(int axis);
    static int32_t& sizeMode(CViewArea* a, int axis) { return axis == 0 ? a->widthMode : a->heightMode; }
    static int32_t& minMode(CViewArea* a, int axis) { return axis == 0 ? a->minWidthMode : a->minHeightMode; }
    static int32_t& maxMode(CViewArea* a, int axis) { return axis == 0 ? a->maxWidthMode : a->maxHeightMode; }
    static bool& autoCompact(CViewArea* a, int axis) {
        return axis == 0 ? a->autoCompactWidth : a->autoCompactHeight;
    }
    // Extent of a child on this axis: size, + start border, + end border.
    void pushExtent(CLayoutProgram& p, const CViewArea* c) const {
        p.pushVar(c->varIds[size]);
        p.pushVar(c->varIds[outerStart]);
        p.op(CLayoutProgram::kAdd);
        p.pushVar(c->varIds[outerEnd]);
        p.op(CLayoutProgram::kAdd);
    }
};

}  // namespace qel
