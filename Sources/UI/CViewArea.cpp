#include "UI/CViewArea.h"

#include <cmath>
#include <new>

#include "Core/CPoolAllocator.h"
#include "UI/CViewAreaAxis.h"

namespace qel {

namespace {

constexpr double kEpsilon = kLayoutEpsilon;

bool isRatioOne(double r) { return std::fabs(r - 1.0) <= (std::fabs(r) + 1.0) * kEpsilon; }
double nonNegative(double v) { return v > 0 ? v : 0.0; }
double unitClamped(double v) { return v > 1 ? 1.0 : (v > 0 ? v : 0.0); }

const CViewAreaAxis kAxes[2] = {
    {CViewArea::x, CViewArea::width, CViewArea::compactWidth, CViewArea::innerLeft, CViewArea::innerRight,
     CViewArea::outerLeft, CViewArea::outerRight, CViewArea::minWidth, CViewArea::maxWidth, CViewArea::spanWidth,
     CViewArea::placeX, CViewArea::placeWidth, CViewArea::scrollerWidth},
    {CViewArea::y, CViewArea::height, CViewArea::compactHeight, CViewArea::innerTop, CViewArea::innerBottom,
     CViewArea::outerTop, CViewArea::outerBottom, CViewArea::minHeight, CViewArea::maxHeight, CViewArea::spanHeight,
     CViewArea::placeY, CViewArea::placeHeight, CViewArea::scrollerHeight},
};

}  // namespace

const CViewAreaAxis& CViewAreaAxis::of(int axis) { return kAxes[axis]; }

// --- Construction ---

CViewArea::CViewArea(CViewAreaUpdateHandler* ownerHandler, CViewArea* parentArea, bool scrollable)
    : owner(ownerHandler), parent(parentArea), isScrollable(scrollable) {
    if (parent != nullptr) {
        root = parent->root;
        scaleRecord = parent->scaleRecord;
        engine = parent->engine;
        scaleVar = root->scaleVar;
        pixelVar = root->pixelVar;
        scaleNode = root->scaleNode;
        pixelNode = root->pixelNode;
        parent->children.add(parent->childCount, this);
        if (parent->rebuildBatch == nullptr) engine->queueLayoutRebuild(parent);
        isScroller = parent->isScroller;
        isEffectivelyVisible = parent->isEffectivelyVisible;
    } else {
        placement = kPlaceFull;
        root = this;
        scaleRecord = new (poolAllocate(sizeof(ScaleRecord))) ScaleRecord();
        engine = new CLayoutExprEngine();
        scaleVar = engine->allocNode(this, &scaleNode);
        pixelVar = engine->allocNode(this, &pixelNode);
        engine->setValue(scaleVar, 1.0);
        engine->setValue(pixelVar, 1.0);
    }
    for (int32_t i = 0; i < varCount(); ++i) varIds[i] = engine->allocNode(this, &varNodes[i]);
    setScaledConstant(maxWidth, true, true, 999999);
    setScaledConstant(maxHeight, true, true, 999999);
    maxWidthMode = kSizeFixed;
    maxHeightMode = kSizeFixed;
    if (isScrollable) {
        engine->setValue(varIds[ratioX], minRatioX > 1 ? minRatioX : 1.0);
        engine->setValue(varIds[ratioY], minRatioY > 1 ? minRatioY : 1.0);
    }
}

CViewArea::~CViewArea() {
    if (rebuildBatch != nullptr) rebuildBatch->remove(this);
    if (compactBatch != nullptr) compactBatch->remove(this);
    if (deliveryBatch != nullptr) deliveryBatch->remove(this);
    rebuildBatch = compactBatch = deliveryBatch = nullptr;
    engine->forgetArea(this);
    setMatchTarget(nullptr);
    for (int32_t i = 0; i < matcherCount; ++i) {
        CViewArea* m = matchers[i];
        m->matchTarget = nullptr;
        if (m->parent != nullptr && m->parent != this && m->parent->rebuildBatch == nullptr)
            engine->queueLayoutRebuild(m->parent);
    }
    if (parent != nullptr) {
        for (int32_t i = 0; i < parent->childCount; ++i) {
            if (parent->children[i] != this) continue;
            for (int32_t k = i + 1; k < parent->childCount; ++k) parent->children[k - 1] = parent->children[k];
            --parent->childCount;
            break;
        }
        if (parent->rebuildBatch == nullptr) engine->queueLayoutRebuild(parent);
    }
    // Children that outlive their parent (not the normal order) must not reach back to it.
    for (int32_t i = 0; i < childCount; ++i) children[i]->parent = nullptr;
    freeInlineRows();
    for (int32_t i = 0; i < varCount(); ++i) engine->freeNode(varIds[i]);
    if (root == this) {
        delete engine;
        scaleRecord->~ScaleRecord();
        poolFree(scaleRecord);
    }
}

void CViewArea::freeInlineRows() {
    for (int32_t i = 0; i < inlineRowCount; ++i) {
        CInlineRow& row = inlineRows[i];
        engine->freeNode(row.sumAll);
        engine->freeNode(row.maxAll);
        engine->freeNode(row.sumFixed);
        engine->freeNode(row.maxFixed);
    }
    inlineRowCount = 0;
}

// --- Queueing helpers ---

void CViewArea::queueParentRebuild() {
    if (parent != nullptr && parent->rebuildBatch == nullptr) engine->queueLayoutRebuild(parent);
}

void CViewArea::queueOwnRebuild() {
    if (rebuildBatch == nullptr) engine->queueLayoutRebuild(this);
}

// --- Scaled constants and size programs ---

void CViewArea::setScaledConstant(LayoutVar v, bool round, bool divide, double length) {
    if (!(std::fabs(length) > std::fabs(length) * kEpsilon)) {
        engine->setValue(varIds[v], 0.0);
        return;
    }
    CLayoutProgram p;
    p.pushConst(engine, divide ? length / scaleValue() : length);
    p.pushVar(scaleVar);
    p.op(CLayoutProgram::kMultiply);
    if (round) p.op(CLayoutProgram::kRound);
    engine->setProgram(varIds[v], p);
}

namespace {

void clampToLimits(CLayoutProgram& p, const CViewArea* a, const CViewAreaAxis& ax) {
    p.pushVar(a->varIds[ax.min]);
    p.pushVar(a->varIds[ax.max]);
    p.op(CLayoutProgram::kClamp);
}

void snapToPixels(CLayoutProgram& p, const CViewArea* a) {
    p.pushVar(a->pixelVar);
    p.op(CLayoutProgram::kDivide);
    p.op(CLayoutProgram::kRound);
    p.pushVar(a->pixelVar);
    p.op(CLayoutProgram::kMultiply);
}

void subtractOuter(CLayoutProgram& p, const CViewArea* a, const CViewAreaAxis& ax) {
    p.pushVar(a->varIds[ax.outerStart]);
    p.op(CLayoutProgram::kSubtract);
    p.pushVar(a->varIds[ax.outerEnd]);
    p.op(CLayoutProgram::kSubtract);
}

// The balanced share: the span divided among the parent's placed children (whole when there are none),
// less the outer borders.
void balancedShare(CLayoutProgram& p, const CViewArea* a, const CViewAreaAxis& ax) {
    p.pushVar(a->varIds[ax.span]);
    p.pushVar(a->parent->varIds[CViewArea::placedCount]);
    p.pushVar(a->varIds[ax.span]);
    p.op(CLayoutProgram::kDivideOr);
    subtractOuter(p, a, ax);
}

// Content size plus inner borders, plus the scroll bar on a scrollable area.
void compactTerm(CLayoutProgram& p, const CViewArea* a, const CViewAreaAxis& ax) {
    p.pushVar(a->varIds[ax.compact]);
    p.pushVar(a->varIds[ax.innerStart]);
    p.op(CLayoutProgram::kAdd);
    p.pushVar(a->varIds[ax.innerEnd]);
    p.op(CLayoutProgram::kAdd);
    if (a->isScrollable) {
        p.pushVar(a->varIds[ax.scroller]);
        p.op(CLayoutProgram::kAdd);
    }
}

}  // namespace

void CViewArea::setFixedSize(int axis, double length) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    const double l = nonNegative(length);
    CLayoutProgram p;
    p.pushConst(engine, l / scaleValue());
    p.pushVar(scaleVar);
    p.op(CLayoutProgram::kMultiply);
    clampToLimits(p, this, ax);
    if (parent == nullptr) snapToPixels(p, this);
    p.op(CLayoutProgram::kRound);
    engine->setProgram(varIds[ax.size], p);
    CViewAreaAxis::sizeMode(this, axis) = kSizeFixed;
    if (parent == nullptr) (axis == 0 ? clipRect.width : clipRect.height) = length;
}

void CViewArea::setBalancedSize(int axis) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    CLayoutProgram p;
    if (parent != nullptr) balancedShare(p, this, ax);
    else p.pushConst(engine, 0.0);
    clampToLimits(p, this, ax);
    p.op(CLayoutProgram::kRound);
    engine->setProgram(varIds[ax.size], p);
    CViewAreaAxis::sizeMode(this, axis) = kSizeBalanced;
}

void CViewArea::setCompactSize(int axis) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    CLayoutProgram p;
    compactTerm(p, this, ax);
    clampToLimits(p, this, ax);
    if (parent == nullptr) snapToPixels(p, this);
    p.op(CLayoutProgram::kRound);
    engine->setProgram(varIds[ax.size], p);
    CViewAreaAxis::sizeMode(this, axis) = kSizeCompact;
}

void CViewArea::setCompactRatioSize(int axis, double r) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    // The root has no parent whose content it could follow: it follows its own.
    const CViewArea* source = parent != nullptr ? parent : this;
    const bool one = isRatioOne(r);
    CLayoutProgram p;
    p.pushVar(source->varIds[ax.compact]);
    p.pushVar(varIds[ax.span]);
    subtractOuter(p, this, ax);
    p.op(CLayoutProgram::kMax);
    if (!one) {
        p.pushConst(engine, r);
        p.op(CLayoutProgram::kMultiply);
    }
    clampToLimits(p, this, ax);
    if (one) p.op(CLayoutProgram::kRound);
    engine->setProgram(varIds[ax.size], p);
    CViewAreaAxis::sizeMode(this, axis) = kSizeCompactRatio;
}

void CViewArea::setFullSimpleSize(int axis) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    CLayoutProgram p;
    p.pushVar(varIds[ax.span]);
    subtractOuter(p, this, ax);
    if (isScrollable) {
        p.pushVar(varIds[ax.scroller]);
        p.op(CLayoutProgram::kAdd);
    }
    clampToLimits(p, this, ax);
    p.op(CLayoutProgram::kRound);
    engine->setProgram(varIds[ax.size], p);
    CViewAreaAxis::sizeMode(this, axis) = kSizeFullSimple;
}

void CViewArea::setRatioSize(int axis, double ratio) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    const double r = unitClamped(ratio);
    CLayoutProgram p;
    p.pushVar(varIds[ax.span]);
    if (!isRatioOne(r)) {
        p.pushConst(engine, r);
        p.op(CLayoutProgram::kMultiply);
    }
    subtractOuter(p, this, ax);
    clampToLimits(p, this, ax);
    p.op(CLayoutProgram::kRound);
    engine->setProgram(varIds[ax.size], p);
    CViewAreaAxis::sizeMode(this, axis) = kSizeRatio;
}

namespace {

// The limit programs: none clamps or rounds.
void limitProgram(CLayoutProgram& p, CViewArea* a, const CViewAreaAxis& ax, int mode, double r) {
    if (mode == CViewArea::kSizeBalanced) {
        if (a->parent != nullptr) balancedShare(p, a, ax);
    } else if (mode == CViewArea::kSizeCompact) {
        compactTerm(p, a, ax);
    } else {
        p.pushVar(a->varIds[ax.span]);
        p.pushConst(a->engine, unitClamped(r));
        p.op(CLayoutProgram::kMultiply);
        subtractOuter(p, a, ax);
    }
}

}  // namespace

void CViewArea::setMinSize(int axis, int mode, double value) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    if (mode == kSizeFixed) {
        setScaledConstant(ax.min, true, true, nonNegative(value));
    } else {
        CLayoutProgram p;
        limitProgram(p, this, ax, mode, value);
        engine->setProgram(varIds[ax.min], p);
    }
    CViewAreaAxis::minMode(this, axis) = mode;
}

void CViewArea::setMaxSize(int axis, int mode, double value) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    if (mode == kSizeFixed) {
        setScaledConstant(ax.max, true, true, nonNegative(value));
    } else {
        CLayoutProgram p;
        limitProgram(p, this, ax, mode, value);
        engine->setProgram(varIds[ax.max], p);
    }
    CViewAreaAxis::maxMode(this, axis) = mode;
}

void CViewArea::setFixedCompactSize(int axis, double length) {
    CViewAreaAxis::autoCompact(this, axis) = false;
    setScaledConstant(CViewAreaAxis::of(axis).compact, true, true, nonNegative(length));
}

void CViewArea::setWidth(double length) { setFixedSize(0, length); }
void CViewArea::setHeight(double length) { setFixedSize(1, length); }
void CViewArea::setWidthBalanced() { setBalancedSize(0); }
void CViewArea::setHeightBalanced() { setBalancedSize(1); }
void CViewArea::setWidthCompact() { setCompactSize(0); }
void CViewArea::setHeightCompact() { setCompactSize(1); }
void CViewArea::setWidthCompactRatio(double r) { setCompactRatioSize(0, r); }
void CViewArea::setHeightCompactRatio(double r) { setCompactRatioSize(1, r); }
void CViewArea::setWidthFullSimple() { setFullSimpleSize(0); }
void CViewArea::setHeightFullSimple() { setFullSimpleSize(1); }
void CViewArea::setWidthRatio(double r) { setRatioSize(0, r); }
void CViewArea::setHeightRatio(double r) { setRatioSize(1, r); }
void CViewArea::setMinWidth(double length) { setMinSize(0, kSizeFixed, length); }
void CViewArea::setMinHeight(double length) { setMinSize(1, kSizeFixed, length); }
void CViewArea::setMinWidthBalanced() { setMinSize(0, kSizeBalanced, 0); }
void CViewArea::setMinHeightBalanced() { setMinSize(1, kSizeBalanced, 0); }
void CViewArea::setMinWidthCompact() { setMinSize(0, kSizeCompact, 0); }
void CViewArea::setMinHeightCompact() { setMinSize(1, kSizeCompact, 0); }
void CViewArea::setMinWidthRatio(double r) { setMinSize(0, kSizeRatio, r); }
void CViewArea::setMinHeightRatio(double r) { setMinSize(1, kSizeRatio, r); }
void CViewArea::setMaxWidth(double length) { setMaxSize(0, kSizeFixed, length); }
void CViewArea::setMaxHeight(double length) { setMaxSize(1, kSizeFixed, length); }
void CViewArea::setMaxWidthRatio(double r) { setMaxSize(0, kSizeRatio, r); }
void CViewArea::setMaxHeightRatio(double r) { setMaxSize(1, kSizeRatio, r); }
void CViewArea::setCompactWidth(double length) { setFixedCompactSize(0, length); }
void CViewArea::setCompactHeight(double length) { setFixedCompactSize(1, length); }

// --- Scrolling ---

void CViewArea::setScrollerWidth(double length) {
    if (isScrollable) setScaledConstant(scrollerWidth, true, true, length);
}
void CViewArea::setScrollerHeight(double length) {
    if (isScrollable) setScaledConstant(scrollerHeight, true, true, length);
}
void CViewArea::setScrollX(double v) {
    if (isScrollable) engine->setValue(varIds[scrollX], v);
}
void CViewArea::setScrollY(double v) {
    if (isScrollable) engine->setValue(varIds[scrollY], v);
}
void CViewArea::setRatioX(double v) {
    if (isScrollable) engine->setValue(varIds[ratioX], v > minRatioX ? v : minRatioX);
}
void CViewArea::setRatioY(double v) {
    if (isScrollable) engine->setValue(varIds[ratioY], v > minRatioY ? v : minRatioY);
}
void CViewArea::setMinRatioX(double v) {
    const double c = unitClamped(v);
    minRatioX = c > 1e-4 ? c : 1e-4;
}
void CViewArea::setMinRatioY(double v) {
    const double c = unitClamped(v);
    minRatioY = c > 1e-4 ? c : 1e-4;
}

// --- Arrangement settings ---

void CViewArea::setAlignmentH(int32_t a) {
    if (a == alignmentH) return;
    alignmentH = a;
    queueParentRebuild();
}

void CViewArea::setAlignmentV(int32_t a) {
    if (a == alignmentV) return;
    alignmentV = a;
    queueParentRebuild();
}

void CViewArea::setInlineAlignmentH(int32_t a) {
    inlineAlignmentH = a;
    queueOwnRebuild();
}

void CViewArea::setInlineAlignmentV(int32_t a) {
    inlineAlignmentV = a;
    queueOwnRebuild();
}

void CViewArea::setInlineVertical(bool flag) {
    isInlineVertical = flag;
    queueOwnRebuild();
}

void CViewArea::setNewInlineRow(bool flag) {
    isNewInlineRow = flag;
    queueParentRebuild();
}

void CViewArea::setPlacement(int32_t code) {
    if (parent == nullptr) return;
    placement = code;
    if (code >= kPlaceScrollerH && code <= kPlaceScrollerP) {
        isScroller = true;
        if (!parent->isScrollable) {
            writeLogLinef("Invalid placement %i, parent view does not support scrolling", code);
            placement = kPlaceInline;
        }
    }
    if (code == kPlaceFull) autoCompactWidth = false;
    queueParentRebuild();
}

void CViewArea::setVisible(bool flag) {
    if (parent == nullptr) return;
    isVisible = flag;
    updateVisibility();
}

void CViewArea::updateVisibility() {
    const bool effective = parent->isEffectivelyVisible ? isVisible : false;
    if (effective == isEffectivelyVisible) return;
    isEffectivelyVisible = effective;
    for (int32_t i = 0; i < childCount; ++i) children[i]->updateVisibility();
    queueParentRebuild();
}

void CViewArea::setOpaqueBorder(bool flag, double left, double top, double right, double bottom) {
    hasOpaqueBorder = flag;
    opaqueBorder[0] = bottom;
    opaqueBorder[1] = left;
    opaqueBorder[2] = right;
    opaqueBorder[3] = top;
}

void CViewArea::setSpread(int side, double length) {
    spread[side] = length / scaleValue();
    engine->queueAreaUpdate(this);
}
void CViewArea::setSpreadBottom(double length) { setSpread(0, length); }
void CViewArea::setSpreadLeft(double length) { setSpread(1, length); }
void CViewArea::setSpreadRight(double length) { setSpread(2, length); }
void CViewArea::setSpreadTop(double length) { setSpread(3, length); }

void CViewArea::setUnclipLevel(int32_t level) {
    unclipLevel = level;
    forceDelivery = true;
    engine->queueAreaUpdate(this);
}

void CViewArea::setMatchTarget(CViewArea* target) {
    if (matchTarget != nullptr) {
        CViewArea* old = matchTarget;
        for (int32_t i = 0; i < old->matcherCount; ++i) {
            if (old->matchers[i] != this) continue;
            old->matchers[i] = old->matchers[--old->matcherCount];
            break;
        }
    }
    matchTarget = target;
    if (target != nullptr) target->matchers.add(target->matcherCount, this);
}

void CViewArea::setScale(double f, double e) {
    if (!(f > 0) || !std::isfinite(f) || !(e > 0) || !std::isfinite(e)) {
        writeLogLinef("Layout scale %g (backing %g) refused; the scale stays %g", f, e, scaleValue());
        return;
    }
    engine->setValue(scaleVar, f);
    engine->setValue(pixelVar, e);
}

// --- Readers ---

void CViewArea::applyOpaqueBorder(CRect& r) const {
    const double s = scaleValue();
    r.x += opaqueBorder[1] * s;
    r.y += opaqueBorder[3] * s;
    r.width -= (opaqueBorder[1] + opaqueBorder[2]) * s;
    r.height -= (opaqueBorder[3] + opaqueBorder[0]) * s;
}

void CViewArea::dumpLayout(const char* prefix) const {
    writeLogLinef("%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", prefix, value(compactWidth), value(compactHeight),
                  int(autoCompactWidth), int(autoCompactHeight));
    writeLogLinef("%s* CLIP-AREA: %.1f %.1f %.1f %.1f", prefix, value(x), value(y), value(width), value(height));
    writeLogLinef("%s* INNER-BORDER: %.1f %.1f %.1f %.1f", prefix, value(innerTop), value(innerRight),
                  value(innerBottom), value(innerLeft));
    writeLogLinef("%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", prefix, value(outerTop), value(outerRight),
                  value(outerBottom), value(outerLeft));
    writeLogLinef("%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", prefix, value(placeX), value(placeY),
                  value(placeWidth), value(placeHeight), value(spanWidth), value(spanHeight));
}

}  // namespace qel
