// Inline rows and automatic compact sizes: the first steps of every rebuild of an area. Rows break only
// where a child asks for a new row; the compact size of an area is an engine program over its rows and its
// docked children, so the natural size of every view follows its children bottom-up without further code.
#include <cmath>

#include "UI/CViewArea.h"
#include "UI/CViewAreaAxis.h"

namespace qel {

namespace {

bool isVisibleInline(const CViewArea* c) {
    return c->isEffectivelyVisible && c->placement == CViewArea::kPlaceInline;
}

// Sized by the parent on the axis: balanced or ratio.
bool sizedByParent(CViewArea* c, int axis) {
    const int32_t mode = CViewAreaAxis::sizeMode(c, axis);
    return mode == CViewArea::kSizeBalanced || mode == CViewArea::kSizeRatio;
}

}  // namespace

void CViewArea::buildInlineRows() {
    freeInlineRows();
    bool newRow = true;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t i = 0; i < childCount; ++i) {
        CViewArea* c = children[i];
        if (c->placement != kPlaceInline) continue;
        // A hidden child's request for a new row passes to the next visible inline child.
        if (c->isNewInlineRow) newRow = true;
        if (!c->isEffectivelyVisible) continue;
        if (newRow && first >= 0) {
            buildInlineRow(first, last);
            first = i;
        } else if (first < 0) {
            first = i;
        }
        last = i;
        newRow = false;
    }
    if (first >= 0) buildInlineRow(first, last);
}

void CViewArea::buildInlineRow(int32_t first, int32_t last) {
    const int mainAxis = isInlineVertical ? 1 : 0;
    const int crossAxis = 1 - mainAxis;
    const CViewAreaAxis& main = CViewAreaAxis::of(mainAxis);
    const CViewAreaAxis& cross = CViewAreaAxis::of(crossAxis);
    CInlineRow& row = inlineRows.addNew(inlineRowCount);
    row = CInlineRow();
    row.first = first;
    row.last = last;
    row.sumAll = engine->allocNode(this, &row.sumAllNode);
    row.maxAll = engine->allocNode(this, &row.maxAllNode);
    row.sumFixed = engine->allocNode(this, &row.sumFixedNode);
    row.maxFixed = engine->allocNode(this, &row.maxFixedNode);

    CLayoutProgram sumAll, sumFixed, maxAll, maxFixed;
    int32_t allCount = 0, fixedCount = 0, crossAll = 0, crossFixed = 0;
    for (int32_t i = first; i <= last; ++i) {
        CViewArea* c = children[i];
        if (!isVisibleInline(c)) continue;
        // A running sum: the first child's extent, then each further term added on.
        auto addMain = [&](CLayoutProgram& p, int32_t& n) {
            p.pushVar(c->varIds[main.size]);
            if (n > 0) p.op(CLayoutProgram::kAdd);
            p.pushVar(c->varIds[main.outerStart]);
            p.op(CLayoutProgram::kAdd);
            p.pushVar(c->varIds[main.outerEnd]);
            p.op(CLayoutProgram::kAdd);
            ++n;
        };
        addMain(sumAll, allCount);
        if (!sizedByParent(c, mainAxis)) addMain(sumFixed, fixedCount);
        cross.pushExtent(maxAll, c);
        ++crossAll;
        if (!sizedByParent(c, crossAxis)) {
            cross.pushExtent(maxFixed, c);
            ++crossFixed;
        }
    }
    maxAll.appendMaxOf(engine, crossAll);
    maxFixed.appendMaxOf(engine, crossFixed);
    engine->setProgram(row.sumAll, sumAll);
    engine->setProgram(row.sumFixed, sumFixed);
    engine->setProgram(row.maxAll, maxAll);
    engine->setProgram(row.maxFixed, maxFixed);
}

bool CViewArea::appendRowsSum(CLayoutProgram& p) {
    if (inlineRowCount == 0) {
        p.pushConst(engine, 0.0);
        return false;
    }
    for (int32_t i = 0; i < inlineRowCount; ++i) {
        p.pushVar(inlineRows[i].maxFixed);
        if (i > 0) p.op(CLayoutProgram::kAdd);
    }
    return true;
}

bool CViewArea::appendRowsMax(CLayoutProgram& p) {
    if (inlineRowCount == 0) {
        p.pushConst(engine, 0.0);
        return false;
    }
    for (int32_t i = 0; i < inlineRowCount; ++i) p.pushVar(inlineRows[i].sumFixed);
    p.appendMaxOf(engine, inlineRowCount);
    return true;
}

void CViewArea::buildCompactWidth() { buildCompactSize(0); }
void CViewArea::buildCompactHeight() { buildCompactSize(1); }

void CViewArea::buildCompactSize(int axis) {
    const CViewAreaAxis& ax = CViewAreaAxis::of(axis);
    if (childCount == 0) {
        engine->setValue(varIds[ax.compact], 0.0);
        return;
    }
    const int mainAxis = isInlineVertical ? 1 : 0;
    CLayoutProgram p;
    const bool hasRows = axis == mainAxis ? appendRowsMax(p) : appendRowsSum(p);

    // Children docked across this axis add up; those docked along it stand beside the sum as maxima.
    const int32_t sideA = axis == 0 ? kPlaceLeft : kPlaceTop;
    const int32_t sideB = axis == 0 ? kPlaceRight : kPlaceBottom;
    const int32_t alongA = axis == 0 ? kPlaceTop : kPlaceLeft;
    const int32_t alongB = axis == 0 ? kPlaceBottom : kPlaceRight;
    CViewArea* closing = nullptr;
    if (!hasRows) {
        for (int32_t i = 0; i < childCount; ++i) {
            CViewArea* c = children[i];
            if (c->isEffectivelyVisible && c->placement >= kPlaceFull && c->placement <= kPlaceRight) closing = c;
        }
    }
    // The child's term: content plus inner borders for compact-ratio and full-simple sizes, nothing for
    // sizes that follow the parent, else its size; then its outer borders. False when it adds nothing.
    auto pushTerm = [&](CViewArea* c) {
        const int32_t mode = CViewAreaAxis::sizeMode(c, axis);
        if (mode == kSizeBalanced || mode == kSizeRatio) return false;
        if (mode == kSizeCompactRatio || mode == kSizeFullSimple) {
            p.pushVar(c->varIds[ax.compact]);
            p.pushVar(c->varIds[ax.innerStart]);
            p.op(CLayoutProgram::kAdd);
            p.pushVar(c->varIds[ax.innerEnd]);
            p.op(CLayoutProgram::kAdd);
        } else {
            p.pushVar(c->varIds[ax.size]);
        }
        p.pushVar(c->varIds[ax.outerStart]);
        p.op(CLayoutProgram::kAdd);
        p.pushVar(c->varIds[ax.outerEnd]);
        p.op(CLayoutProgram::kAdd);
        return true;
    };
    for (int32_t i = 0; i < childCount; ++i) {
        CViewArea* c = children[i];
        if (!c->isEffectivelyVisible) continue;
        if (c->placement == kPlaceFull || c->placement == sideA || c->placement == sideB || c == closing)
            if (pushTerm(c)) p.op(CLayoutProgram::kAdd);
    }
    int32_t separate = 0;
    for (int32_t i = 0; i < childCount; ++i) {
        CViewArea* c = children[i];
        if (!c->isEffectivelyVisible) continue;
        if ((c->placement == alongA || c->placement == alongB) && pushTerm(c)) ++separate;
    }
    p.appendMaxOf(engine, 1 + separate);
    engine->setProgram(varIds[ax.compact], p);
}

void CViewArea::updatePlacedCount() {
    int32_t n = 0;
    for (int32_t i = 0; i < childCount; ++i) {
        const CViewArea* c = children[i];
        if (c->isEffectivelyVisible && c->placement >= kPlaceInline && c->placement <= kPlaceRight) ++n;
    }
    engine->setValue(varIds[placedCount], n);
}

}  // namespace qel
