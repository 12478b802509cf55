// Geometry delivery and clipping: total and clip rectangles against hand-computed values, the change test,
// hidden areas, ancestors delivered first and the trace line.
#include <gtest/gtest.h>

#include <algorithm>

#include "LayoutTestSupport.h"

namespace qel::testing {
namespace {

using A = CViewArea;

// Root 400 x 300; child at (10, 20, 100, 50) with inner borders 5; grandchild at (90, 60, 50, 30).
struct Fixture {
    CAreaTree t;
    A* child;
    A* grand;
    explicit Fixture(int32_t grandPlacement = A::kPlaceFull) {
        t.root()->setWidth(400);
        t.root()->setHeight(300);
        child = t.add("child", t.root());
        child->setPlacement(A::kPlaceFull);
        place(child, 10, 20, 100, 50);
        for (auto set : {&A::setInnerBorderLeft, &A::setInnerBorderTop, &A::setInnerBorderRight,
                         &A::setInnerBorderBottom})
            (child->*set)(5);
        grand = t.add("grand", child);
        grand->setPlacement(grandPlacement);
        // Inside the inner border (15, 25) for docked children, the outer box (10, 20) for overlays.
        const double inset = grandPlacement == A::kPlaceOverlay ? 0 : 5;
        place(grand, 80 - inset, 40 - inset, 50, 30);
    }
    static void place(A* a, double left, double top, double w, double h) {
        a->setAlignmentH(-1);
        a->setAlignmentV(-1);
        a->setOuterBorderLeft(left);
        a->setOuterBorderTop(top);
        a->setWidth(w);
        a->setHeight(h);
    }
    CDelivery& last(A* a) { return t.owner(a)->last; }
};

TEST(CViewAreaDelivery, ClipsAgainstTheAncestors) {
    struct Case {
        const char* name;
        int32_t placement;
        void (*setUp)(Fixture&);
        CRect clip;
    };
    const Case cases[] = {
        {"inside the inner border", A::kPlaceFull, [](Fixture&) {}, {90, 60, 15, 5}},
        {"overlay ignores the inner border", A::kPlaceOverlay, [](Fixture&) {}, {90, 60, 20, 10}},
        {"unclip level 1", A::kPlaceFull, [](Fixture& f) { f.grand->setUnclipLevel(1); }, {90, 60, 50, 30}},
        {"unclip level -1 without scrolling ancestors", A::kPlaceFull,
         [](Fixture& f) { f.grand->setUnclipLevel(-1); }, {90, 60, 50, 30}},
        {"unclip level -2", A::kPlaceFull, [](Fixture& f) { f.grand->setUnclipLevel(-2); }, {90, 60, 50, 30}},
        {"parent spread", A::kPlaceFull,
         [](Fixture& f) {
             f.child->setSpreadBottom(1);
             f.child->setSpreadLeft(2);
             f.child->setSpreadRight(3);
             f.child->setSpreadTop(4);
         },
         {90, 60, 18, 6}},
        {"no overlap keeps x and y", A::kPlaceFull, [](Fixture& f) { f.grand->setOuterBorderLeft(200); },
         {215, 60, 0, 0}},
    };
    for (const Case& c : cases) {
        Fixture f(c.placement);
        c.setUp(f);
        f.t.layout();
        const CDelivery& d = f.last(f.grand);
        expectRect(d.clip, c.clip.x, c.clip.y, c.clip.width, c.clip.height, c.name);
        if (c.clip.width > 0) expectRect(d.total, 90, 60, 50, 30, c.name);
    }
}

TEST(CViewAreaDelivery, SpreadGrowsBothRectangles) {
    Fixture f;
    f.child->setSpreadBottom(1);
    f.child->setSpreadLeft(2);
    f.child->setSpreadRight(3);
    f.child->setSpreadTop(4);
    f.t.layout();
    expectRect(f.last(f.child).total, 8, 16, 105, 55, "total");
    expectRect(f.last(f.child).clip, 8, 16, 105, 55, "clip");
    // At scale 1.5 each side is rounded on its own: 3, 6, 4.5 -> 5 (away from zero), 1.5 -> 2.
    f.t.root()->setScale(1.5, 1);
    f.t.layout();
    const CDelivery& d = f.last(f.child);
    EXPECT_EQ(d.total.x, f.child->value(A::x) - 3);
    EXPECT_EQ(d.total.width, f.child->value(A::width) + 3 + 5);
    EXPECT_EQ(d.total.height, f.child->value(A::height) + 6 + 2);
}

TEST(CViewAreaDelivery, ScrollableContentAndScrollBars) {
    CAreaTree t;
    t.root()->setWidth(400);
    t.root()->setHeight(300);
    A* s = t.add("scroll", t.root(), true);
    s->setPlacement(A::kPlaceFull);
    Fixture::place(s, 10, 20, 100, 50);
    s->setScrollerWidth(8);
    s->setScrollerHeight(6);
    s->setRatioX(0.5);
    s->setRatioY(0.25);
    s->setScrollX(0.1);
    s->setScrollY(0.2);
    A* bar = t.add("bar", s);
    bar->setPlacement(A::kPlaceScrollerH);
    bar->setWidthFullSimple();
    bar->setHeight(6);
    // Clipped only by scrolling ancestors: the scrolled content box, then the viewport.
    A* item = t.add("item", s);
    item->setPlacement(A::kPlaceTop);
    item->setWidth(50);
    item->setHeight(300);
    item->setUnclipLevel(-1);
    t.layout();
    expectRect(t.owner(item)->last.total, 59, -15, 50, 300, "item total");
    expectRect(t.owner(item)->last.clip, 59, 20, 43, 44, "item clip");
    const CDelivery& d = t.owner(s)->last;
    expectRect(d.total, -8.4, -15.2, 184, 176, "scrolled total");
    expectRect(d.clip, 10, 20, 92, 44, "viewport");
    expectRect(t.owner(bar)->last.total, 10, 64, 92, 6, "bar total");
    expectRect(t.owner(bar)->last.clip, 10, 64, 92, 6, "bar clip");
}

TEST(CViewAreaDelivery, OnlyChangesAreDelivered) {
    Fixture f;
    f.t.layout();
    const int before = f.t.owner(f.grand)->deliveries;
    f.t.engine().queueAreaUpdate(f.grand);
    f.t.layout();
    EXPECT_EQ(f.t.owner(f.grand)->deliveries, before);
    f.grand->forceDelivery = true;
    f.t.engine().queueAreaUpdate(f.grand);
    f.t.layout();
    EXPECT_EQ(f.t.owner(f.grand)->deliveries, before + 1);
    EXPECT_FALSE(f.grand->forceDelivery);
    EXPECT_TRUE(onList(f.t.engine(), CLayoutExprEngine::kRedrawList, f.grand));
}

TEST(CViewAreaDelivery, HiddenAreasGetEmptyRectanglesEveryTime) {
    Fixture f;
    f.t.layout();
    const CRect clipBefore = f.grand->clipRect;
    delete f.t.engine().detachList(CLayoutExprEngine::kRedrawList);
    f.child->setVisible(false);
    f.t.layout();
    const int after = f.t.owner(f.grand)->deliveries;
    expectRect(f.last(f.grand).total, 0, 0, 0, 0, "hidden total");
    expectRect(f.last(f.grand).clip, 0, 0, 0, 0, "hidden clip");
    expectRect(f.grand->clipRect, clipBefore.x, clipBefore.y, clipBefore.width, clipBefore.height, "kept");
    EXPECT_FALSE(onList(f.t.engine(), CLayoutExprEngine::kRedrawList, f.grand));
    f.t.engine().queueAreaUpdate(f.grand);
    f.t.layout();
    EXPECT_EQ(f.t.owner(f.grand)->deliveries, after + 1);
}

TEST(CViewAreaDelivery, PendingAncestorIsDeliveredFirst) {
    Fixture f;
    f.t.layout();
    f.t.deliveries.clear();
    f.t.dropWork();
    // The grandchild stands first on the list, its parent later: the parent's clip must be current first.
    f.t.engine().queueAreaUpdate(f.grand);
    f.child->setWidth(30);
    f.t.layout();
    ASSERT_GE(f.t.deliveries.size(), 2u);
    EXPECT_EQ(f.t.deliveries[0].name, "child");
    EXPECT_EQ(f.t.deliveries[1].name, "grand");
    expectRect(f.last(f.grand).clip, 90, 60, 0, 0, "outside the narrowed parent");
    EXPECT_EQ(std::count_if(f.t.deliveries.begin(), f.t.deliveries.end(),
                            [](const CDelivery& d) { return d.name == "child"; }),
              1);
}

TEST(CViewAreaDelivery, TraceLineAndRectangleText) {
    EXPECT_EQ(str(formatLayoutRect(CRect{10, 20.5, 100, 50})), "(10.00 20.50; 100.00 x 50.00)");
    EXPECT_EQ(str(formatLayoutRect(CRect{-0.005, 0, 0, 1.234})), "(-0.01 0.00; 0.00 x 1.23)");
    CViewAreaUpdateHandler handler;
    handler.traceName = CString("ui.main.knob");
    CCollectingConsole console;
    EXPECT_EQ(handler.handleViewAreaUpdate(CRect{1, 2, 3, 4}, CRect{1, 2, 3, 4}), nullptr);
    EXPECT_TRUE(console.lines.empty());
    handler.traceFlag = true;
    EXPECT_EQ(handler.handleViewAreaUpdate(CRect{1, 2, 3, 4}, CRect{1, 2, 3, 4}), nullptr);
    EXPECT_EQ(handler.handleViewAreaUpdate(CRect{1, 2, 3, 4}, CRect{1, 2, 3, 3}), nullptr);
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], "handleViewAreaUpdate \"ui.main.knob\" Total=(1.00 2.00; 3.00 x 4.00) Clip=no");
    EXPECT_EQ(console.lines[1],
              "handleViewAreaUpdate \"ui.main.knob\" Total=(1.00 2.00; 3.00 x 4.00) Clip=(1.00 2.00; 3.00 x 3.00)");
}

}  // namespace
}  // namespace qel::testing
