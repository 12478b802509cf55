// The arrangement of an area's children: a dock layout followed by inline flow, written as engine programs.
// Children placed top, bottom, left or right take strips off a free rectangle in list order, full children
// are aligned in what is free at their turn, inline children flow in rows through what the docked children
// leave, and overlays, window overlays, match-placed children and scroll bars are placed against fixed
// rectangles. Nothing is computed here: the engine keeps every position current until the next rebuild.
#include "UI/CViewArea.h"
#include "UI/CViewAreaAxis.h"

namespace qel {

namespace {

using P = CLayoutProgram;

void pushVar(P& p, const CViewArea* a, CViewArea::LayoutVar v) { p.pushVar(a->varIds[v]); }

// Adds the offset that an alignment gives to the free amount on the stack: nothing at the start, half in
// the centre, all of it at the end. The amount is pushed only when it is used.
template <typename PushAmount>
void addAlignedOffset(P& p, int32_t alignment, PushAmount pushAmount) {
    if (alignment == -1) return;
    pushAmount();
    if (alignment == 0) p.op(P::kHalve);
    p.op(P::kAdd);
}

// A docked child's position on one axis: at the start or end edge of the free rectangle when it is docked
// on that axis, else placed by its alignment in the free length.
void dockedPosition(P& p, CViewArea* c, int axis) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    const int32_t pl = c->placement;
    const int32_t startSide = axis == 0 ? CViewArea::kPlaceLeft : CViewArea::kPlaceTop;
    const int32_t endSide = axis == 0 ? CViewArea::kPlaceRight : CViewArea::kPlaceBottom;
    pushVar(p, c, ax.place);
    pushVar(p, c, ax.outerStart);
    p.op(P::kAdd);
    if (pl == endSide) {
        pushVar(p, c, ax.placeSize);
        ax.pushExtent(p, c);
        p.op(P::kRound);
        p.op(P::kSubtract);
        p.op(P::kAdd);
    } else if (pl != startSide) {
        addAlignedOffset(p, axis == 0 ? c->alignmentH : c->alignmentV, [&] {
            pushVar(p, c, ax.placeSize);
            ax.pushExtent(p, c);
            p.op(P::kSubtract);
        });
    }
    p.op(P::kRound);
}

}  // namespace

void CViewArea::rebuildLayout() {
    buildInlineRows();
    if (autoCompactWidth) buildCompactWidth();
    if (autoCompactHeight) buildCompactHeight();
    updatePlacedCount();
    buildContentPrograms(true);
    resetChildPlacements();
    arrangeDocked();
    arrangeInlineRows();
    buildContentPrograms(false);
    arrangeOverlays();
}

void CViewArea::buildContentPrograms(bool inner) {
    P* box = contentPrograms;
    for (int i = 0; i < 4; ++i) box[i].clear();
    if (!isScrollable) {
        pushVar(box[0], this, x);
        pushVar(box[1], this, y);
        pushVar(box[2], this, width);
        pushVar(box[3], this, height);
        if (inner) {
            pushVar(box[0], this, innerLeft);
            box[0].op(P::kAdd);
            pushVar(box[1], this, innerTop);
            box[1].op(P::kAdd);
            pushVar(box[2], this, innerLeft);
            box[2].op(P::kSubtract);
            pushVar(box[2], this, innerRight);
            box[2].op(P::kSubtract);
            pushVar(box[3], this, innerTop);
            box[3].op(P::kSubtract);
            pushVar(box[3], this, innerBottom);
            box[3].op(P::kSubtract);
        }
        for (int i = 0; i < 4; ++i) box[i].op(P::kRound);
        return;
    }
    // A scrolled content box keeps its fractions; children round their own positions.
    for (int axis = 0; axis < 2; ++axis) {
        const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
        const LayoutVar scroll = axis == 0 ? scrollX : scrollY;
        const LayoutVar ratio = axis == 0 ? ratioX : ratioY;
        P& origin = box[axis];
        pushVar(origin, this, ax.pos);
        pushVar(origin, this, scroll);
        pushVar(origin, this, ax.size);
        pushVar(origin, this, ax.scroller);
        origin.op(P::kSubtract);
        origin.op(P::kMultiply);
        pushVar(origin, this, ratio);
        origin.op(P::kDivide);
        origin.op(P::kSubtract);
        P& size = box[2 + axis];
        pushVar(size, this, ax.size);
        pushVar(size, this, ax.scroller);
        size.op(P::kSubtract);
        pushVar(size, this, ratio);
        size.op(P::kDivide);
        if (inner) {
            pushVar(origin, this, ax.innerStart);
            origin.op(P::kAdd);
            pushVar(size, this, ax.innerStart);
            size.op(P::kSubtract);
            pushVar(size, this, ax.innerEnd);
            size.op(P::kSubtract);
        }
    }
}

void CViewArea::resetChildPlacements() {
    static const LayoutVar kReset[] = {x, y, placeX, placeY, placeWidth, placeHeight, spanWidth, spanHeight};
    for (int32_t i = 0; i < childCount; ++i) {
        CViewArea* c = children[i];
        for (LayoutVar v : kReset) engine->clearProgram(c->varIds[v]);
        engine->queueAreaUpdate(c);
    }
}

void CViewArea::arrangeDocked() {
    P* free = contentPrograms;  // the free rectangle F
    int runAxis = 0;            // 0 none, 1 vertical (top, bottom), 2 horizontal (left, right)
    int32_t runWidthMode = 0, runHeightMode = 0;
    P spanW, spanH;
    const CViewAreaAxis& ax = CViewAreaAxis::of(0);
    const CViewAreaAxis& ay = CViewAreaAxis::of(1);
    for (int32_t i = 0; i < childCount; ++i) {
        CViewArea* c = children[i];
        const int32_t pl = c->placement;
        if (!c->isEffectivelyVisible || pl < kPlaceFull || pl > kPlaceRight) continue;
        // Consecutive children of one axis with equal size modes share one span, so that two children of
        // 50 % split the space evenly instead of the second taking half of the rest.
        if (pl == kPlaceFull) {
            spanW = free[2];
            spanH = free[3];
        } else {
            const int axis = (pl == kPlaceTop || pl == kPlaceBottom) ? 1 : 2;
            if (axis != runAxis || c->widthMode != runWidthMode || c->heightMode != runHeightMode) {
                spanW = free[2];
                spanH = free[3];
                runAxis = axis;
                runWidthMode = c->widthMode;
                runHeightMode = c->heightMode;
            }
        }
        engine->setProgram(c->varIds[placeX], free[0]);
        engine->setProgram(c->varIds[placeY], free[1]);
        engine->setProgram(c->varIds[placeWidth], free[2]);
        engine->setProgram(c->varIds[placeHeight], free[3]);
        engine->setProgram(c->varIds[spanWidth], spanW);
        engine->setProgram(c->varIds[spanHeight], spanH);

        P px, py;
        dockedPosition(px, c, 0);
        dockedPosition(py, c, 1);
        engine->setProgram(c->varIds[x], px);
        engine->setProgram(c->varIds[y], py);

        // The rest of the free rectangle, written through this child's slot so later programs stay short.
        for (int k = 0; k < 4; ++k) free[k].clear();
        pushVar(free[0], c, placeX);
        pushVar(free[1], c, placeY);
        pushVar(free[2], c, placeWidth);
        pushVar(free[3], c, placeHeight);
        if (pl == kPlaceTop || pl == kPlaceBottom) {
            if (pl == kPlaceTop) {
                ay.pushExtent(free[1], c);
                free[1].op(P::kAdd);
            }
            ay.pushExtent(free[3], c);
            free[3].op(P::kSubtract);
        } else if (pl == kPlaceLeft || pl == kPlaceRight) {
            if (pl == kPlaceLeft) {
                ax.pushExtent(free[0], c);
                free[0].op(P::kAdd);
            }
            ax.pushExtent(free[2], c);
            free[2].op(P::kSubtract);
        }
    }
}

void CViewArea::alignInlineBlock() {
    if (inlineRowCount == 0) return;
    const int cross = isInlineVertical ? 0 : 1;
    const int32_t alignment = isInlineVertical ? inlineAlignmentH : inlineAlignmentV;
    if (alignment == -1) return;
    P& origin = contentPrograms[cross];
    origin.append(contentPrograms[2 + cross]);
    for (int32_t r = 0; r < inlineRowCount; ++r) {
        origin.pushVar(inlineRows[r].maxAll);
        origin.op(P::kSubtract);
    }
    if (alignment == 0) {
        origin.op(P::kHalve);
        origin.op(P::kRound);
    }
    origin.op(P::kAdd);
}

void CViewArea::arrangeInlineRows() {
    alignInlineBlock();
    const int mainAxis = isInlineVertical ? 1 : 0;
    const int crossAxis = 1 - mainAxis;
    const CViewAreaAxis& main = CViewAreaAxis::of(mainAxis);
    const CViewAreaAxis& cross = CViewAreaAxis::of(crossAxis);
    const int32_t rowAlignment = isInlineVertical ? inlineAlignmentV : inlineAlignmentH;
    const P* free = contentPrograms;
    P crossOrigin, crossSize;
    for (int32_t r = 0; r < inlineRowCount; ++r) {
        const CInlineRow& row = inlineRows[r];
        crossOrigin.clear();
        crossSize.clear();
        if (r == 0) {
            crossOrigin = free[crossAxis];
            crossSize = free[2 + crossAxis];
        } else {
            // Each further row starts one previous row's height further on.
            const CInlineRow& prev = inlineRows[r - 1];
            const CViewArea* lead = children[prev.first];
            pushVar(crossOrigin, lead, cross.place);
            crossOrigin.pushVar(prev.maxAll);
            crossOrigin.op(P::kAdd);
            pushVar(crossSize, lead, cross.placeSize);
            crossSize.pushVar(prev.maxAll);
            crossSize.op(P::kSubtract);
        }
        const CViewArea* previous = nullptr;
        for (int32_t i = row.first; i <= row.last; ++i) {
            CViewArea* c = children[i];
            if (!c->isEffectivelyVisible || c->placement != kPlaceInline) continue;
            engine->setProgram(c->varIds[main.place], free[mainAxis]);
            engine->setProgram(c->varIds[main.placeSize], free[2 + mainAxis]);
            engine->setProgram(c->varIds[cross.place], crossOrigin);
            engine->setProgram(c->varIds[cross.placeSize], crossSize);
            engine->setProgram(c->varIds[spanWidth], free[2]);
            engine->setProgram(c->varIds[spanHeight], free[3]);

            P pm;
            if (previous == nullptr) {
                pushVar(pm, c, main.place);
                addAlignedOffset(pm, rowAlignment, [&] {
                    pushVar(pm, c, main.placeSize);
                    pm.pushVar(row.sumAll);
                    pm.op(P::kSubtract);
                });
            } else {
                pushVar(pm, previous, main.pos);
                pushVar(pm, previous, main.size);
                pm.op(P::kAdd);
                pushVar(pm, previous, main.outerEnd);
                pm.op(P::kAdd);
            }
            pushVar(pm, c, main.outerStart);
            pm.op(P::kAdd);
            pm.op(P::kRound);
            engine->setProgram(c->varIds[main.pos], pm);

            P pc;
            pushVar(pc, c, cross.place);
            pushVar(pc, c, cross.outerStart);
            pc.op(P::kAdd);
            addAlignedOffset(pc, isInlineVertical ? c->alignmentH : c->alignmentV, [&] {
                pc.pushVar(row.maxAll);
                cross.pushExtent(pc, c);
                pc.op(P::kSubtract);
            });
            pc.op(P::kRound);
            engine->setProgram(c->varIds[cross.pos], pc);
            previous = c;
        }
    }
}

void CViewArea::arrangeOverlays() {
    for (int32_t i = 0; i < childCount; ++i) {
        CViewArea* c = children[i];
        const int32_t pl = c->placement;
        if (!c->isEffectivelyVisible || pl < kPlaceOverlay || pl > kPlaceScrollerP) continue;
        P place[4];
        if (pl == kPlaceOverlay) {
            for (int k = 0; k < 4; ++k) place[k] = contentPrograms[k];
        } else {
            const CViewArea* box = (pl == kPlaceWindowOverlay || pl == kPlaceMatch) ? root : this;
            pushVar(place[0], box, x);
            pushVar(place[1], box, y);
            pushVar(place[2], box, width);
            pushVar(place[3], box, height);
            if (pl == kPlaceScrollerH) {
                pushVar(place[2], this, scrollerWidth);
                place[2].op(P::kSubtract);
            } else if (pl == kPlaceScrollerV) {
                pushVar(place[3], this, scrollerHeight);
                place[3].op(P::kSubtract);
            }
        }
        engine->setProgram(c->varIds[placeX], place[0]);
        engine->setProgram(c->varIds[placeY], place[1]);
        engine->setProgram(c->varIds[placeWidth], place[2]);
        engine->setProgram(c->varIds[placeHeight], place[3]);
        engine->setProgram(c->varIds[spanWidth], place[2]);
        engine->setProgram(c->varIds[spanHeight], place[3]);

        P px, py;
        if (pl == kPlaceMatch) {
            if (c->matchTarget == nullptr) continue;
            const CViewArea* t = c->matchTarget;
            pushVar(px, t, x);
            pushVar(py, t, y);
            P pw, ph;
            pushVar(pw, t, width);
            pushVar(ph, t, height);
            engine->setProgram(c->varIds[width], pw);
            engine->setProgram(c->varIds[height], ph);
        } else if (pl == kPlaceOverlay || pl == kPlaceWindowOverlay) {
            pushVar(px, c, placeX);
            pushVar(px, c, outerLeft);
            px.op(P::kAdd);
            pushVar(py, c, placeY);
            pushVar(py, c, outerTop);
            py.op(P::kAdd);
        } else {
            // Scroll bars sit at the far edge of their strip.
            pushVar(px, c, placeX);
            if (pl != kPlaceScrollerH) {
                pushVar(px, c, placeWidth);
                px.op(P::kAdd);
                pushVar(px, c, width);
                px.op(P::kSubtract);
            }
            pushVar(py, c, placeY);
            if (pl != kPlaceScrollerV) {
                pushVar(py, c, placeHeight);
                py.op(P::kAdd);
                pushVar(py, c, height);
                py.op(P::kSubtract);
            }
        }
        engine->setProgram(c->varIds[x], px);
        engine->setProgram(c->varIds[y], py);
    }
}

}  // namespace qel
