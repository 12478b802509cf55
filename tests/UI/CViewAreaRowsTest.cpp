// Inline rows and automatic compact sizes, on fixtures of at most four areas.
#include <gtest/gtest.h>

#include "LayoutTestSupport.h"

namespace qel::testing {
namespace {

using A = CViewArea;

// A child with a fixed size, outer borders 1 (left) and 2 (right), 3 (top) and 4 (bottom).
A* sized(CAreaTree& t, const char* name, int32_t placement, double w, double h) {
    A* c = t.add(name, t.root());
    c->setPlacement(placement);
    c->setWidth(w);
    c->setHeight(h);
    c->setOuterBorderLeft(1);
    c->setOuterBorderRight(2);
    c->setOuterBorderTop(3);
    c->setOuterBorderBottom(4);
    return c;
}

struct RowCase {
    const char* name;
    void (*build)(CAreaTree&);
    int32_t rows;
    double compactWidth;
    double compactHeight;
};

TEST(CViewAreaRows, RowsAndCompactSizesFollowTheChildren) {
    const RowCase cases[] = {
        {"no children", [](CAreaTree&) {}, 0, 0, 0},
        {"third child starts a row",
         [](CAreaTree& t) {
             sized(t, "a", A::kPlaceInline, 10, 20);
             sized(t, "b", A::kPlaceInline, 30, 5);
             sized(t, "c", A::kPlaceInline, 50, 8)->setNewInlineRow(true);
         },
         // rows 13 + 33 = 46 and 53 wide; 27 and 15 high
         2, 53, 42},
        {"new-row on a hidden child passes on",
         [](CAreaTree& t) {
             sized(t, "a", A::kPlaceInline, 10, 20)->setNewInlineRow(true);
             A* h = sized(t, "h", A::kPlaceInline, 99, 99);
             h->setNewInlineRow(true);
             h->setVisible(false);
             sized(t, "b", A::kPlaceInline, 30, 5);
         },
         2, 33, 27 + 12},
        {"a balanced child counts nowhere on its axis",
         [](CAreaTree& t) { sized(t, "a", A::kPlaceInline, 10, 20)->setWidthBalanced(); }, 1, 0, 27},
        {"top, left, bottom: the bottom child closes",
         [](CAreaTree& t) {
             sized(t, "top", A::kPlaceTop, 10, 20);
             sized(t, "left", A::kPlaceLeft, 30, 50);
             sized(t, "bottom", A::kPlaceBottom, 40, 6);
         },
         // width max(33 + 43, 13, 43); height max(27 + 13, 57)
         0, 76, 57},
        {"full-simple counts content and inner borders",
         [](CAreaTree& t) {
             A* c = sized(t, "a", A::kPlaceFull, 10, 20);
             c->setWidthFullSimple();
             c->setCompactWidth(40);
             c->setInnerBorderLeft(5);
         },
         0, 48, 27},
        {"a docked child between inline children",
         [](CAreaTree& t) {
             sized(t, "a", A::kPlaceInline, 10, 20);
             sized(t, "top", A::kPlaceTop, 5, 5);
             sized(t, "b", A::kPlaceInline, 30, 5);
         },
         // one row 46 wide, 27 high; the top child's height adds to the rows, its width stands beside them
         1, 46, 39},
    };
    for (const RowCase& c : cases) {
        CAreaTree t;
        c.build(t);
        t.layout();
        A* r = t.root();
        EXPECT_EQ(r->inlineRowCount, c.rows) << c.name;
        EXPECT_EQ(r->value(A::compactWidth), c.compactWidth) << c.name;
        EXPECT_EQ(r->value(A::compactHeight), c.compactHeight) << c.name;
    }
}

TEST(CViewAreaRows, EmptyAreaHasConstantCompactSizes) {
    CAreaTree t;
    t.layout();
    EXPECT_TRUE(t.engine().node(t.root()->varId(A::compactWidth))->program.isEmpty());
    EXPECT_TRUE(t.engine().node(t.root()->varId(A::compactHeight))->program.isEmpty());
}

TEST(CViewAreaRows, BalancedChildStillCountsInTheRowSum) {
    CAreaTree t;
    A* a = sized(t, "a", A::kPlaceInline, 10, 20);
    a->setWidthBalanced();
    t.root()->setWidth(200);
    t.layout();
    ASSERT_EQ(t.root()->inlineRowCount, 1);
    EXPECT_EQ(t.root()->inlineRows[0].sumAllNode->value, a->value(A::width) + 3);
    EXPECT_EQ(a->value(A::width), 197);
}

TEST(CViewAreaRows, CompactSizesFollowChildrenWithoutARebuild) {
    CAreaTree t;
    A* a = sized(t, "a", A::kPlaceInline, 10, 20);
    sized(t, "b", A::kPlaceInline, 30, 5);
    t.root()->setWidthCompact();
    t.layout();
    EXPECT_EQ(t.root()->value(A::width), 46);
    a->setWidth(20);
    EXPECT_EQ(t.root()->value(A::width), 56);
    EXPECT_FALSE(t.engine().hasWork(CLayoutExprEngine::kRebuildList));
}

TEST(CViewAreaRows, ThreeHundredInlineChildren) {
    CAreaTree t;
    for (int i = 0; i < 300; ++i) {
        A* c = t.add("c", t.root());
        c->setPlacement(A::kPlaceInline);
        c->setWidth(2);
        c->setHeight(i == 150 ? 9 : 1);
    }
    t.root()->setWidth(1000);
    t.root()->setHeight(50);
    t.layout();
    EXPECT_EQ(t.root()->value(A::compactWidth), 600);
    EXPECT_EQ(t.root()->value(A::compactHeight), 9);
    EXPECT_EQ(t.areas[300]->value(A::x), 200 + 598);
}

}  // namespace
}  // namespace qel::testing
