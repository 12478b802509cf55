// The layout update loop: the order in which queued work is done, work that arises during a pass, the cap
// on passes and failures that lose no area.
#include <gtest/gtest.h>

#include <unistd.h>

#include "../Core/OwnProcessTestSupport.h"
#include "LayoutTestSupport.h"

namespace qel::testing {
namespace {

using A = CViewArea;
using E = CLayoutExprEngine;

std::vector<std::string> names(const std::vector<CDelivery>& log) {
    std::vector<std::string> out;
    for (const CDelivery& d : log) out.push_back(d.name);
    return out;
}

TEST(CViewAreaPass, NothingQueuedCallsNoView) {
    CAreaTree t;
    t.add("a", t.root());
    t.layout();
    t.deliveries.clear();
    t.layout();
    EXPECT_TRUE(t.deliveries.empty());
    EXPECT_TRUE(t.compacts.empty());
}

TEST(CViewAreaPass, StepsTakeTheirListsInTheirOrder) {
    CAreaTree t;
    t.root()->setWidth(100);
    A* a = t.add("a", t.root());
    A* b = t.add("b", t.root());
    A* a1 = t.add("a1", a);
    A* b1 = t.add("b1", b);
    a1->setWidth(5);
    b1->setWidth(5);
    t.layout();
    t.deliveries.clear();
    t.dropWork();
    // Rebuilds run last requested first: b's children are reset (and queued) before a's.
    t.engine().queueLayoutRebuild(a);
    t.engine().queueLayoutRebuild(b);
    b1->forceDelivery = a1->forceDelivery = true;
    // Compact-size requests also run last requested first.
    t.engine().queueCompactSizeUpdate(a);
    t.engine().queueCompactSizeUpdate(b);
    t.layout();
    EXPECT_EQ(names(t.deliveries), (std::vector<std::string>{"b1", "a1"}));
    EXPECT_EQ(t.compacts, (std::vector<std::string>{"b", "a"}));
    // Deliveries run first requested first.
    t.deliveries.clear();
    a->forceDelivery = b->forceDelivery = true;
    t.engine().queueAreaUpdate(a);
    t.engine().queueAreaUpdate(b);
    t.layout();
    EXPECT_EQ(names(t.deliveries), (std::vector<std::string>{"a", "b"}));
}

TEST(CViewAreaPass, WorkArisingInAPass) {
    CAreaTree t;
    t.root()->setWidth(100);
    t.root()->setHeight(100);
    A* a = t.add("a", t.root());
    a->setPlacement(A::kPlaceTop);
    a->setWidthCompact();
    a->setHeight(10);
    A* b = t.add("b", t.root());
    b->setPlacement(A::kPlaceTop);
    b->setHeight(10);
    t.layout();
    // A compact size that changes queues deliveries: the next pass of the same update handles them.
    t.owner(a)->onCompact = [a] {
        a->setCompactWidth(40);
        return nullptr;
    };
    t.engine().queueCompactSizeUpdate(a);
    t.layout();
    EXPECT_EQ(t.owner(a)->last.total.width, 40);
    // A compact-size handler that asks for a rebuild has it done in the same update.
    t.owner(a)->onCompact = [b] {
        b->setVisible(false);
        return nullptr;
    };
    t.engine().queueCompactSizeUpdate(a);
    t.layout();
    EXPECT_FALSE(t.engine().hasWork(E::kRebuildList));
    EXPECT_EQ(t.root()->value(A::placedCount), 1);
    // A delivery that only asks for a rebuild leaves it for the next update.
    t.owner(a)->onCompact = nullptr;
    t.owner(a)->onDeliver = [b] {
        b->setVisible(true);
        return nullptr;
    };
    a->setHeight(12);
    t.layout();
    EXPECT_TRUE(t.engine().hasWork(E::kRebuildList));
    t.owner(a)->onDeliver = nullptr;
    t.layout();
    EXPECT_EQ(t.root()->value(A::placedCount), 2);
    // A delivery that queues another delivery and a compact request: both handled in the same update.
    A* c = t.add("c", t.root());
    t.layout();
    t.compacts.clear();
    t.owner(a)->onDeliver = [&t, c] {
        c->forceDelivery = true;
        t.engine().queueAreaUpdate(c);
        t.engine().queueCompactSizeUpdate(c);
        return nullptr;
    };
    const int before = t.owner(c)->deliveries;
    a->setHeight(14);
    t.layout();
    EXPECT_EQ(t.owner(c)->deliveries, before + 1);
    EXPECT_EQ(t.compacts, (std::vector<std::string>{"c"}));
}

TEST(CViewAreaPass, RebuildRequestsForAnAreaInTheBatchAreNotRepeated) {
    CAreaTree t;
    A* a = t.add("a", t.root());
    A* a1 = t.add("a1", a);
    t.dropWork();
    CLayoutAreaList batch;
    a->rebuildBatch = &batch;
    a1->setAlignmentH(1);
    a1->setNewInlineRow(true);
    a->setInlineVertical(true);
    EXPECT_FALSE(t.engine().hasWork(E::kRebuildList));
    a->rebuildBatch = nullptr;
    a1->setAlignmentH(-1);
    EXPECT_TRUE(onList(t.engine(), E::kRebuildList, a));
}

TEST(CViewAreaPass, AViewThatNeverSettlesStopsAtTheCap) {
    CAreaTree t;
    A* a = t.add("a", t.root());
    a->setWidthCompact();
    t.layout();
    int calls = 0;
    t.owner(a)->onCompact = [&] {
        a->setCompactWidth(++calls);
        return nullptr;
    };
    t.owner(a)->onDeliver = [&] {
        t.engine().queueCompactSizeUpdate(a);
        return nullptr;
    };
    t.engine().queueCompactSizeUpdate(a);
    CErrorTrace* error = t.root()->updateLayout();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(takeMessage(error), "Layout did not settle after 64 passes (pending 'a').");
    EXPECT_EQ(calls, A::kMaxPasses);
    EXPECT_TRUE(onList(t.engine(), E::kCompactList, a) || onList(t.engine(), E::kDeliveryList, a));
}

// A view whose delivery asks for another one every time: only delivery work arises, pass after pass, and
// the loop still stops at the cap with the view named.
TEST(CViewAreaPass, AGeometryThatNeverSettlesStopsAtTheCap) {
    CAreaTree t;
    A* a = t.add("a", t.root());
    t.layout();
    int calls = 0;
    t.owner(a)->onDeliver = [&] {
        ++calls;
        a->forceDelivery = true;
        t.engine().queueAreaUpdate(a);
        return nullptr;
    };
    a->forceDelivery = true;
    t.engine().queueAreaUpdate(a);
    CErrorTrace* error = t.root()->updateLayout();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(takeMessage(error), "Layout did not settle after 64 passes (pending 'a').");
    EXPECT_EQ(calls, A::kMaxPasses);
}

// A handler that runs a whole update of its own (as a text view opening its edit box does when it takes the
// keyboard focus) while the outer pass still holds areas that were queued again meanwhile: the nested update
// delivers them, and the outer pass, finding them already done, returns instead of spinning on them. Run in
// a copy of the program under an alarm, so that a spinning pass fails the test instead of hanging it.
TEST(CViewAreaPass, ANestedUpdateInADeliveryLeavesTheOuterPassToEnd) {
    inOwnProcess([] {
        alarm(30);
        CAreaTree t;
        A* a = t.add("a", t.root());
        A* b = t.add("b", t.root());
        A* c = t.add("c", t.root());
        t.layout();
        t.deliveries.clear();
        bool nested = false;
        t.owner(a)->onDeliver = [&]() -> CErrorTrace* {
            if (nested) return nullptr;
            nested = true;
            // b waits in the outer batch and is queued again; c only now.
            b->forceDelivery = c->forceDelivery = true;
            t.engine().queueAreaUpdate(b);
            t.engine().queueAreaUpdate(c);
            return t.root()->updateLayout();
        };
        a->forceDelivery = b->forceDelivery = true;
        t.engine().queueAreaUpdate(a);
        t.engine().queueAreaUpdate(b);
        CErrorTrace* error = t.root()->updateLayout();
        alarm(0);
        ASSERT_EQ(error, nullptr) << takeText(error);
        EXPECT_EQ(names(t.deliveries), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_FALSE(t.engine().hasWork(E::kDeliveryList));
        for (A* area : {a, b, c}) EXPECT_EQ(area->deliveryBatch, nullptr);
    });
}

TEST(CViewAreaPass, AFailingHandlerLosesNoArea) {
    CAreaTree t;
    A* c = t.add("c", t.root());
    A* d = t.add("d", t.root());
    t.layout();
    t.owner(c)->onDeliver = [] {
        return addErrorContext(nullptr, CString("test"), 1, CString("c"), CString("refused"));
    };
    c->forceDelivery = d->forceDelivery = true;
    t.engine().queueAreaUpdate(c);
    t.engine().queueAreaUpdate(d);
    CErrorTrace* error = t.root()->updateLayout();
    ASSERT_NE(error, nullptr);
    const std::vector<std::string> lines = linesOf(error);
    freeErrorTrace(error);
    EXPECT_EQ(lines[0], "refused");
    EXPECT_GE(lines.size(), 4u);
    EXPECT_EQ(d->deliveryBatch, nullptr);
    EXPECT_TRUE(onList(t.engine(), E::kDeliveryList, d));
    t.owner(c)->onDeliver = nullptr;
    const int before = t.owner(d)->deliveries;
    t.layout();
    EXPECT_EQ(t.owner(d)->deliveries, before + 1);
    // The same for a compact-size handler.
    t.owner(c)->onCompact = [] { return addErrorContext(nullptr, CString("test"), 1, CString("c"), CString("no")); };
    t.engine().queueCompactSizeUpdate(d);
    t.engine().queueCompactSizeUpdate(c);
    t.engine().queueCompactSizeUpdate(d);
    EXPECT_EQ(takeMessage(t.root()->updateLayout()), "no");
    EXPECT_EQ(d->compactBatch, nullptr);
    EXPECT_TRUE(onList(t.engine(), E::kCompactList, d));
}

}  // namespace
}  // namespace qel::testing
