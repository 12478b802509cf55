// Layout areas: construction, scaled constants, the size and limit programs, placement, visibility,
// destruction and the scale.
#include <gtest/gtest.h>

#include <cmath>

#include "LayoutTestSupport.h"

namespace qel::testing {
namespace {

using A = CViewArea;

bool hasMultiply(A* a, A::LayoutVar v) {
    const CLayoutProgram& p = a->engine->node(a->varId(v))->program;
    for (int32_t i = 0; i < p.size(); ++i) {
        if (p[i] == CLayoutProgram::kPushConst || p[i] == CLayoutProgram::kPushVar) ++i;
        else if (p[i] == CLayoutProgram::kMultiply) return true;
    }
    return false;
}

TEST(CViewArea, FreshChildHasItsConstructionState) {
    CAreaTree t;
    t.root()->setScale(2, 2);
    t.dropWork();
    A* child = t.add("child", t.root());
    EXPECT_EQ(child->value(A::width), 0);
    EXPECT_EQ(child->value(A::height), 0);
    // The maximum is a length in scaled units: stored divided by the scale of the moment, it follows it.
    EXPECT_EQ(child->value(A::maxWidth), 999999);
    EXPECT_EQ(child->value(A::maxHeight), 999999);
    EXPECT_EQ(child->value(A::minWidth), 0);
    EXPECT_EQ(child->placement, A::kPlaceNone);
    EXPECT_TRUE(child->autoCompactWidth && child->autoCompactHeight);
    EXPECT_EQ(child->maxWidthMode, A::kSizeFixed);
    EXPECT_TRUE(onList(t.engine(), CLayoutExprEngine::kDeliveryList, child));
    EXPECT_TRUE(onList(t.engine(), CLayoutExprEngine::kRebuildList, t.root()));
    EXPECT_EQ(t.root()->placement, A::kPlaceFull);
    EXPECT_EQ(t.root()->childCount, 1);
    t.root()->setScale(4, 2);
    EXPECT_EQ(child->value(A::maxWidth), 999999 * 2);
}

TEST(CViewArea, LengthsFollowTheScale) {
    CAreaTree t;
    A* child = t.add("child", t.root());
    t.root()->setScale(2, 2);
    child->setWidth(200);
    EXPECT_EQ(child->value(A::width), 200);
    EXPECT_EQ(t.engine().constantAt(t.engine().node(child->varId(A::width))->program[1]), 100);
    t.root()->setScale(3, 2);
    EXPECT_EQ(child->value(A::width), 300);
    // The root snaps to whole device pixels: 100.5 x 2 = 201, / 2 rounds to 101, x 2.
    t.root()->setScale(2, 2);
    t.root()->setWidth(201);
    EXPECT_EQ(t.root()->value(A::width), 202);
    EXPECT_EQ(t.root()->clipRect.width, 201);
    // Outer borders are scaled lengths; inner borders are multiplied by the scale.
    child->setOuterBorderLeft(3);
    child->setInnerBorderLeft(3);
    EXPECT_EQ(child->value(A::outerLeft), 3);
    EXPECT_EQ(child->value(A::innerLeft), 6);
}

TEST(CViewArea, ScaleMustBePositiveAndFinite) {
    CAreaTree t;
    A* child = t.add("child", t.root());
    t.root()->setScale(2, 1);
    child->setWidth(100);
    CCollectingConsole console;
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) t.root()->setScale(bad, 1);
    t.root()->setScale(2, 0);
    EXPECT_EQ(console.lines.size(), 5u);
    EXPECT_EQ(child->scaleValue(), 2);
    child->setWidth(50);
    EXPECT_EQ(child->value(A::width), 50);
}

TEST(CViewArea, SizeProgramsGiveTheirWorkedValues) {
    struct Case {
        const char* name;
        void (*set)(A*);
        double expected;
        bool multiplies;
    };
    // span 400, outer borders 10 and 6, compact 50 with inner borders 2 and 3, parent compact 120.
    const Case cases[] = {
        {"ratio 1.5 acts as 1", [](A* a) { a->setWidthRatio(1.5); }, 384, false},
        {"ratio 0.5", [](A* a) { a->setWidthRatio(0.5); }, 184, true},
        {"compact ratio 1 rounds", [](A* a) { a->setWidthCompactRatio(1); }, 384, false},
        {"compact ratio 0.3333 unrounded", [](A* a) { a->setWidthCompactRatio(0.3333); }, 384 * 0.3333, true},
        {"full-simple", [](A* a) { a->setWidthFullSimple(); }, 384, false},
        {"compact", [](A* a) { a->setWidthCompact(); }, 55, false},
        {"balanced over 4 placed", [](A* a) { a->setWidthBalanced(); }, 84, false},
    };
    for (const Case& c : cases) {
        CAreaTree t;
        A* child = t.add("child", t.root());
        CLayoutExprEngine& e = t.engine();
        e.setValue(child->varId(A::spanWidth), 400);
        e.setValue(child->varId(A::outerLeft), 10);
        e.setValue(child->varId(A::outerRight), 6);
        e.setValue(child->varId(A::compactWidth), 50);
        e.setValue(child->varId(A::innerLeft), 2);
        e.setValue(child->varId(A::innerRight), 3);
        e.setValue(t.root()->varId(A::compactWidth), 120);
        e.setValue(t.root()->varId(A::placedCount), 4);
        c.set(child);
        EXPECT_DOUBLE_EQ(child->value(A::width), c.expected) << c.name;
        EXPECT_EQ(hasMultiply(child, A::width), c.multiplies) << c.name;
    }
}

TEST(CViewArea, SizeProgramEdgeCases) {
    CAreaTree t;
    A* child = t.add("child", t.root());
    A* scroll = t.add("scroll", t.root(), true);
    CLayoutExprEngine& e = t.engine();
    // Balanced with no placed children takes the span whole.
    e.setValue(child->varId(A::spanWidth), 400);
    child->setWidthBalanced();
    EXPECT_EQ(child->value(A::width), 400);
    // A compact ratio of 1.5 is not clamped and not rounded.
    e.setValue(t.root()->varId(A::compactWidth), 101);
    e.setValue(child->varId(A::spanWidth), 0);
    child->setWidthCompactRatio(1.5);
    EXPECT_EQ(child->value(A::width), 151.5);
    // Compact reads the scroll bar only on a scrollable area.
    e.setValue(child->varId(A::compactWidth), 40);
    child->setWidthCompact();
    EXPECT_EQ(child->value(A::width), 40);
    e.setValue(scroll->varId(A::compactWidth), 40);
    scroll->setScrollerWidth(8);
    scroll->setWidthCompact();
    EXPECT_EQ(scroll->value(A::width), 48);
    // Constant minima of 0 or below are plain constants.
    child->setMinWidth(0);
    EXPECT_TRUE(e.node(child->varId(A::minWidth))->program.isEmpty());
    child->setMinWidth(-5);
    EXPECT_TRUE(e.node(child->varId(A::minWidth))->program.isEmpty());
    EXPECT_EQ(child->value(A::minWidth), 0);
    // Limits clamp the size; a negative length is 0.
    child->setMinWidth(30);
    child->setMaxWidth(60);
    child->setWidth(100);
    EXPECT_EQ(child->value(A::width), 60);
    child->setWidth(-7);
    EXPECT_EQ(child->value(A::width), 30);
    EXPECT_EQ(child->widthMode, A::kSizeFixed);
    // Ratio limits read the span.
    e.setValue(child->varId(A::spanWidth), 200);
    child->setMaxWidthRatio(0.25);
    EXPECT_EQ(child->value(A::maxWidth), 50);
    EXPECT_EQ(child->value(A::width), 30);
    EXPECT_EQ(child->maxWidthMode, A::kSizeRatio);
    // The root follows its own compact size in compact-ratio mode.
    e.setValue(t.root()->varId(A::compactWidth), 77);
    t.root()->setWidthCompactRatio(1);
    EXPECT_EQ(t.root()->value(A::width), 77);
}

TEST(CViewArea, PlacementRules) {
    CAreaTree t;
    A* plain = t.add("plain", t.root());
    A* scroll = t.add("scroll", t.root(), true);
    A* bar = t.add("bar", scroll);
    A* misplaced = t.add("misplaced", plain);
    {
        CCollectingConsole console;
        misplaced->setPlacement(A::kPlaceScrollerV);
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0], "Invalid placement 11, parent view does not support scrolling");
    }
    EXPECT_EQ(misplaced->placement, A::kPlaceInline);
    EXPECT_TRUE(misplaced->isScroller);
    bar->setPlacement(A::kPlaceScrollerV);
    EXPECT_EQ(bar->placement, A::kPlaceScrollerV);
    plain->setPlacement(A::kPlaceFull);
    EXPECT_FALSE(plain->autoCompactWidth);
    EXPECT_TRUE(plain->autoCompactHeight);
    t.root()->setPlacement(A::kPlaceTop);
    EXPECT_EQ(t.root()->placement, A::kPlaceFull);
    // A new child takes its parent's scroller mark.
    A* inner = t.add("inner", bar);
    EXPECT_TRUE(inner->isScroller);
}

TEST(CViewArea, VisibilityPropagatesAndQueuesParents) {
    CAreaTree t;
    A* parent = t.add("parent", t.root());
    A* hidden = t.add("hidden", parent);
    A* sibling = t.add("sibling", parent);
    parent->setVisible(false);
    t.dropWork();
    hidden->setVisible(false);
    EXPECT_FALSE(t.engine().hasWork(CLayoutExprEngine::kRebuildList));
    EXPECT_FALSE(hidden->isEffectivelyVisible);
    parent->setVisible(true);
    EXPECT_FALSE(hidden->isEffectivelyVisible);
    EXPECT_TRUE(sibling->isEffectivelyVisible);
    const CLayoutAreaList* rebuild = t.engine().list(CLayoutExprEngine::kRebuildList);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_EQ(rebuild->size(), 2);
    EXPECT_TRUE(rebuild->contains(parent));
    EXPECT_TRUE(rebuild->contains(t.root()));
    t.root()->setVisible(false);
    EXPECT_TRUE(t.root()->isVisible);
}

TEST(CViewArea, DestroyingAChildLeavesEveryList) {
    CAreaTree t;
    A* a = t.add("a", t.root());
    t.add("b", t.root());
    t.engine().queueRedraw(a);
    t.engine().queueCompactSizeUpdate(a);
    t.dropWork();
    t.engine().queueRedraw(a);
    t.engine().queueAreaUpdate(a);
    t.areas[1].reset();
    EXPECT_EQ(t.root()->childCount, 1);
    EXPECT_EQ(t.root()->children[0], t.areas[2].get());
    EXPECT_FALSE(t.engine().hasWork(CLayoutExprEngine::kRedrawList));
    EXPECT_FALSE(t.engine().hasWork(CLayoutExprEngine::kDeliveryList));
    EXPECT_TRUE(onList(t.engine(), CLayoutExprEngine::kRebuildList, t.root()));
}

TEST(CViewArea, ScalingQueuesEachOwnerOnce) {
    CAreaTree t;
    A* child = t.add("child", t.root());
    child->setWidth(10);
    child->setHeight(20);
    t.dropWork();
    t.root()->setScale(2, 1);
    EXPECT_EQ(child->value(A::width), 20);
    EXPECT_EQ(child->value(A::height), 40);
    const CLayoutAreaList* list = t.engine().list(CLayoutExprEngine::kDeliveryList);
    ASSERT_NE(list, nullptr);
    int count = 0;
    list->forEach([&](CViewArea* area) { count += area == child; });
    EXPECT_EQ(count, 1);
}

TEST(CViewArea, DumpWritesFiveLines) {
    CAreaTree t;
    A* child = t.add("child", t.root());
    CCollectingConsole console;
    child->dumpLayout("  ");
    ASSERT_EQ(console.lines.size(), 5u);
    EXPECT_EQ(console.lines[1], "  * CLIP-AREA: 0.0 0.0 0.0 0.0");
    EXPECT_EQ(console.lines[0], "  * COMPACT-SIZE: 0.0 0.0 (AUTO 1 1)");
}

TEST(CViewArea, OpaqueBorderAndSpreadFollowTheScale) {
    CAreaTree t;
    A* child = t.add("child", t.root());
    t.root()->setScale(2, 1);
    child->setOpaqueBorder(true, 1, 2, 3, 4);
    CRect r{10, 10, 100, 100};
    child->applyOpaqueBorder(r);
    expectRect(r, 12, 14, 92, 88, "opaque part");
    child->setSpreadLeft(6);
    t.root()->setScale(4, 1);
    EXPECT_EQ(child->getSpreadLeft(), 12);
}

}  // namespace
}  // namespace qel::testing
