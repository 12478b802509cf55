// The arrangement of children: docked runs, alignment, inline rows, scrolled content and overlays, on
// fixtures of at most four areas under a 400 x 300 root.
#include <gtest/gtest.h>

#include "LayoutTestSupport.h"

namespace qel::testing {
namespace {

using A = CViewArea;

A* child(CAreaTree& t, A* parent, const char* name, int32_t placement, double w, double h) {
    A* c = t.add(name, parent);
    c->setPlacement(placement);
    c->setWidth(w);
    c->setHeight(h);
    return c;
}

void rootSize(CAreaTree& t, double w = 400, double h = 300) {
    t.root()->setWidth(w);
    t.root()->setHeight(h);
}

void expectAt(A* a, double x, double y, const char* what) {
    EXPECT_EQ(a->value(A::x), x) << what;
    EXPECT_EQ(a->value(A::y), y) << what;
}

TEST(CViewAreaArrange, DockedChildrenTakeStripsInOrder) {
    CAreaTree t;
    rootSize(t);
    A* top = child(t, t.root(), "top", A::kPlaceTop, 100, 20);
    A* bottom = child(t, t.root(), "bottom", A::kPlaceBottom, 100, 30);
    A* left = child(t, t.root(), "left", A::kPlaceLeft, 50, 40);
    A* right = child(t, t.root(), "right", A::kPlaceRight, 60, 40);
    A* full = child(t, t.root(), "full", A::kPlaceFull, 80, 60);
    t.layout();
    expectAt(top, 150, 0, "top");
    expectAt(bottom, 150, 270, "bottom");
    expectAt(left, 0, 125, "left");
    EXPECT_EQ(left->value(A::placeHeight), 250);
    expectAt(right, 340, 125, "right");
    EXPECT_EQ(right->value(A::placeHeight), 250);
    expectAt(full, 155, 115, "full");
    // A right child's x is the free rectangle's right edge less its width and outer right border.
    right->setOuterBorderRight(7);
    EXPECT_EQ(right->value(A::x), 333);
}

TEST(CViewAreaArrange, RunsShareTheirSpan) {
    CAreaTree t;
    rootSize(t);
    A* a = child(t, t.root(), "a", A::kPlaceTop, 100, 0);
    A* b = child(t, t.root(), "b", A::kPlaceTop, 100, 0);
    A* c = child(t, t.root(), "c", A::kPlaceTop, 100, 20);
    A* d = child(t, t.root(), "d", A::kPlaceBottom, 100, 10);
    a->setHeightRatio(0.25);
    b->setHeightRatio(0.25);
    t.layout();
    EXPECT_EQ(a->value(A::height), 75);
    EXPECT_EQ(b->value(A::height), 75);
    EXPECT_EQ(b->value(A::y), 75);
    EXPECT_EQ(c->value(A::spanHeight), 150);
    EXPECT_EQ(d->value(A::spanHeight), 150);
    EXPECT_EQ(d->value(A::y), 290);
}

TEST(CViewAreaArrange, AxisChangesStartNewRuns) {
    CAreaTree t;
    rootSize(t);
    A* a = child(t, t.root(), "a", A::kPlaceTop, 100, 20);
    A* b = child(t, t.root(), "b", A::kPlaceLeft, 30, 10);
    A* c = child(t, t.root(), "c", A::kPlaceTop, 100, 20);
    t.layout();
    EXPECT_EQ(a->value(A::spanHeight), 300);
    EXPECT_EQ(b->value(A::spanHeight), 280);
    EXPECT_EQ(c->value(A::spanWidth), 370);
    EXPECT_EQ(c->value(A::spanHeight), 280);
}

TEST(CViewAreaArrange, AlignmentOfATopChild) {
    struct Case {
        int32_t alignment;
        double x;
    };
    // Free width 401, child 100 wide with outer left 4: start 4, centre 4 + 148.5 rounded away from 0.
    for (const Case& c : {Case{-1, 4}, Case{0, 153}, Case{1, 301}}) {
        CAreaTree t;
        rootSize(t, 401, 300);
        A* a = child(t, t.root(), "a", A::kPlaceTop, 100, 20);
        a->setOuterBorderLeft(4);
        a->setAlignmentH(c.alignment);
        t.layout();
        EXPECT_EQ(a->value(A::x), c.x) << c.alignment;
    }
}

TEST(CViewAreaArrange, InlineRowsFlowAfterDockedChildren) {
    CAreaTree t;
    rootSize(t);
    t.root()->setInlineAlignmentH(-1);
    t.root()->setInlineAlignmentV(1);
    A* a = child(t, t.root(), "a", A::kPlaceInline, 40, 30);
    A* top = child(t, t.root(), "top", A::kPlaceTop, 400, 50);
    A* b = child(t, t.root(), "b", A::kPlaceInline, 60, 10);
    A* c = child(t, t.root(), "c", A::kPlaceInline, 70, 20);
    c->setNewInlineRow(true);
    t.layout();
    expectAt(top, 0, 0, "top");
    // Rows of 30 and 20 sit at the bottom of the 250 left below the top child; b is centred in its row.
    expectAt(a, 0, 250, "a");
    expectAt(b, 40, 260, "b");
    expectAt(c, 0, 280, "c");
    EXPECT_EQ(c->value(A::placeHeight), 250 - 30);
}

TEST(CViewAreaArrange, VerticalFlowStacksDownwards) {
    CAreaTree t;
    rootSize(t);
    t.root()->setInlineVertical(true);
    t.root()->setInlineAlignmentV(-1);
    t.root()->setInlineAlignmentH(-1);
    A* a = child(t, t.root(), "a", A::kPlaceInline, 40, 30);
    A* b = child(t, t.root(), "b", A::kPlaceInline, 20, 10);
    b->setAlignmentH(1);
    t.layout();
    expectAt(a, 0, 0, "a");
    expectAt(b, 20, 30, "b");
    EXPECT_EQ(t.root()->value(A::compactWidth), 40);
    EXPECT_EQ(t.root()->value(A::compactHeight), 40);
}

TEST(CViewAreaArrange, ScrolledContentKeepsFractionsChildrenDoNot) {
    CAreaTree t;
    rootSize(t);
    A* s = t.add("scroll", t.root(), true);
    s->setPlacement(A::kPlaceFull);
    s->setAlignmentH(-1);
    s->setAlignmentV(-1);
    s->setWidth(100);
    s->setHeight(50);
    s->setScrollerWidth(8);
    s->setRatioX(0.5);
    s->setScrollX(0.1);
    A* c = child(t, s, "content", A::kPlaceFull, 10, 10);
    c->setAlignmentH(-1);
    c->setOuterBorderLeft(1);
    A* bar = child(t, s, "bar", A::kPlaceScrollerV, 8, 20);
    t.layout();
    EXPECT_EQ(c->value(A::placeWidth), 184);
    EXPECT_DOUBLE_EQ(c->value(A::placeX), -18.4);
    EXPECT_EQ(c->value(A::x), -17);
    expectAt(bar, 92, 0, "scroll bar");
    EXPECT_EQ(bar->value(A::placeHeight), 50);
}

TEST(CViewAreaArrange, HiddenAndUnplacedChildrenKeepTheirPositions) {
    CAreaTree t;
    rootSize(t);
    A* a = child(t, t.root(), "a", A::kPlaceTop, 100, 20);
    A* b = child(t, t.root(), "b", A::kPlaceTop, 100, 20);
    A* none = child(t, t.root(), "none", A::kPlaceNone, 5, 5);
    t.layout();
    expectAt(b, 150, 20, "b");
    EXPECT_TRUE(t.engine().node(none->varId(A::x))->program.isEmpty());
    b->setVisible(false);
    t.layout();
    a->setHeight(40);
    t.layout();
    expectAt(b, 150, 20, "hidden b");
    EXPECT_TRUE(t.engine().node(b->varId(A::y))->program.isEmpty());
}

TEST(CViewAreaArrange, OverlaysAndMatchedChildren) {
    CAreaTree t;
    rootSize(t);
    t.root()->setInnerBorderLeft(10);
    A* target = child(t, t.root(), "target", A::kPlaceTop, 100, 20);
    A* overlay = child(t, t.root(), "overlay", A::kPlaceOverlay, 10, 10);
    overlay->setOuterBorderTop(3);
    A* match = child(t, t.root(), "match", A::kPlaceMatch, 1, 1);
    match->setMatchTarget(target);
    A* lost = child(t, t.root(), "lost", A::kPlaceMatch, 1, 1);
    t.layout();
    expectAt(overlay, 0, 3, "overlay ignores the inner border");
    expectAt(match, 155, 0, "match");
    EXPECT_EQ(match->value(A::width), 100);
    EXPECT_EQ(match->value(A::height), 20);
    EXPECT_EQ(lost->value(A::placeWidth), 400);
    EXPECT_TRUE(t.engine().node(lost->varId(A::x))->program.isEmpty());
    // A target destroyed first leaves its matcher without a target, and the next layout is safe.
    t.areas[1].reset();
    EXPECT_EQ(match->matchTarget, nullptr);
    t.layout();
    EXPECT_EQ(match->value(A::width), 100);
}

}  // namespace
}  // namespace qel::testing
