// The view placement base: initialisation, z-index, invalidation, opacities, the disabled state and
// hiding.
#include <gtest/gtest.h>

#include <cstdint>

#include "ViewTestSupport.h"

namespace qel::testing {
namespace {

TEST(CViewBasePlacement, InitTiesTheViewToItsAreaAndRoot) {
    CViewTree t;
    CTestView* root = t.rootView();
    CTestView* child = t.view(root, "child", {{"is-scrollable", "true"}, {"debug", "true"}});
    EXPECT_EQ(root->rootView, root);
    EXPECT_EQ(root->parentView, nullptr);
    EXPECT_EQ(root->area->parent, nullptr);
    EXPECT_EQ(child->parentView, root);
    EXPECT_EQ(child->rootView, root);
    EXPECT_EQ(child->area->parent, root->area);
    EXPECT_TRUE(child->area->isScrollable);
    EXPECT_TRUE(child->traceFlag);
    EXPECT_EQ(str(child->traceName), "ui.main.child");
    EXPECT_EQ(child->area->owner, static_cast<CViewAreaUpdateHandler*>(child));
}

TEST(CViewBasePlacement, InitFailures) {
    {
        CViewTree t;
        CTestView* v = nullptr;
        CErrorTrace* error = t.makeView(t.ui, "orphan", {}, v);
        EXPECT_EQ(takeMessage(error), "Unable to locate parent view.");
    }
    {
        registerViewClasses();
        CTestRoot bare;
        CObject* ui = add(bare.root, "ui");
        CTestView* v = nullptr;
        CErrorTrace* error = CViewTree::makeView(ui, "main", {{"is-root-view", "true"}}, v);
        EXPECT_EQ(takeMessage(error), "Unable to find object 'ui.window-shared-data' ('ui.window-shared-data') at ui.main.");
    }
}

TEST(CViewBasePlacement, UnclipLevelsAreInherited) {
    CViewTree t;
    CTestView* root = t.rootView();
    CTestView* a = t.view(root, "a", {{"unclip-level", "2"}});
    CTestView* b = t.view(a, "b");
    CTestView* c = t.view(root, "c", {{"unclip-level", "-1"}});
    CTestView* d = t.view(c, "d");
    CTestView* e = t.view(root, "e");
    EXPECT_EQ(b->area->unclipLevel, 3);
    EXPECT_EQ(d->area->unclipLevel, -1);
    EXPECT_EQ(e->area->unclipLevel, 0);
}

TEST(CViewBasePlacement, ZIndexRules) {
    struct Case {
        const char* z;
        int64_t expected;
    };
    // The parent is the second child of the root: 0 + 0 + 2 + 1000 + 200000.
    const int64_t parentZ = 201002;
    const Case cases[] = {
        {"", parentZ + 1 + 1000},
        {"7", parentZ + 7 + 1 + 1000},
        {"-1 ^", parentZ - 1},
        {"topmost 1", 900100000},
        {"topmost", parentZ + 1 + 1000},
        {"topmost 20000", 2900000000LL},
        {"5 nowhere", parentZ + 1 + 1000},
    };
    for (const Case& c : cases) {
        CViewTree t;
        CTestView* root = t.rootView();
        t.view(root, "first");
        CTestView* parent = t.view(root, "parent");
        CCollectingConsole console;
        CTestView* v = t.view(parent, "v", {{"z-index", c.z}});
        EXPECT_EQ(root->zIndex, 0);
        EXPECT_EQ(parent->zIndex, parentZ);
        EXPECT_EQ(v->zIndex, c.expected) << c.z;
        if (std::string(c.z) == "5 nowhere") {
            ASSERT_EQ(console.lines.size(), 1u);
            EXPECT_EQ(console.lines[0], "Z-index target not found: nowhere // ui.main.parent.v");
        }
    }
    // The third static child of the root, and dynamic children with a base of the parent's.
    CViewTree t;
    CTestView* root = t.rootView();
    t.view(root, "a");
    t.view(root, "b");
    EXPECT_EQ(t.view(root, "c")->zIndex, 301003);
    CTestView* dyn = t.view(root, "d", {{"is-dynamic", "true"}, {"z-index-dynamic-childs", "50"}});
    EXPECT_EQ(dyn->zIndex, 4 + 1500 + 400000);
    EXPECT_TRUE(dyn->isDynamic);
    CTestView* inner = t.view(dyn, "inner");
    EXPECT_TRUE(inner->isDynamic);
    EXPECT_EQ(inner->zIndex, 50 + 1 + 1500);
    EXPECT_FALSE(t.view(dyn, "forced", {{"is-force-non-dynamic", "true"}})->isDynamic);
}

TEST(CViewBasePlacement, Invalidation) {
    CViewTree t;
    CTestView* root = t.rootView({{"width", "100"}, {"height", "100"}});
    CTestView* v = t.view(root, "v", {{"placement", "full"}, {"width", "20"}, {"height", "20"}});
    ASSERT_EQ(v->updateLayout(), nullptr);
    CLayoutExprEngine& e = *root->area->engine;
    delete e.detachList(CLayoutExprEngine::kRedrawList);
    v->redrawState = 5;

    v->invalidateRect(CRect{1, 2, 3, 4});
    ASSERT_EQ(v->dirtyRectCount, 1);
    EXPECT_EQ(v->dirtyRects[0].x, 41);
    EXPECT_EQ(v->dirtyRects[0].y, 42);
    EXPECT_EQ(v->redrawState, 0);
    v->invalidateRect(CRect{1, 2, 0.000001, 4});
    EXPECT_EQ(v->dirtyRectCount, 1);
    v->invalidate();
    EXPECT_TRUE(v->fullRedraw);
    v->invalidateRect(CRect{1, 2, 3, 4});
    EXPECT_EQ(v->dirtyRectCount, 1);
    EXPECT_EQ(e.list(CLayoutExprEngine::kRedrawList)->size(), 1);

    // While the render pass prepares the view, invalidations are dropped.
    CViewTree t2;
    CTestView* r2 = t2.rootView();
    CTestView* w = t2.view(r2, "w");
    delete r2->area->engine->detachList(CLayoutExprEngine::kRedrawList);
    w->redrawState = -1;
    w->invalidate();
    w->invalidateRect(CRect{0, 0, 5, 5});
    EXPECT_FALSE(r2->area->engine->hasWork(CLayoutExprEngine::kRedrawList));
    // A hidden view ignores invalidate but still records a rectangle.
    w->redrawState = 0;
    w->area->setVisible(false);
    w->invalidate();
    EXPECT_FALSE(w->fullRedraw);
    w->invalidateRect(CRect{0, 0, 5, 5});
    EXPECT_EQ(w->dirtyRectCount, 1);
    EXPECT_TRUE(r2->area->engine->hasWork(CLayoutExprEngine::kRedrawList));
}

TEST(CViewBasePlacement, EffectiveOpacitiesMultiplyDownTheTree) {
    CViewTree t;
    CTestView* root = t.rootView();
    CTestView* a = t.view(root, "a", {{"opacity", "0.5"}});
    CTestView* b = t.view(a, "b", {{"opacity", "50%"}, {"draw-opacity", "0.25"}});
    EXPECT_EQ(b->effectiveOpacity, 0.25);
    EXPECT_EQ(b->effectiveDrawOpacity, 0.25);
    a->setOpacity(1.0);
    EXPECT_EQ(b->effectiveOpacity, 0.5);
    delete root->area->engine->detachList(CLayoutExprEngine::kRedrawList);
    b->fullRedraw = false;
    b->setOpacity(0.5000000000000001);
    EXPECT_EQ(b->opacity, 0.5);
    EXPECT_FALSE(root->area->engine->hasWork(CLayoutExprEngine::kRedrawList));
}

TEST(CViewBasePlacement, DisablingRunsMouseExitOnceAndReachesChildren) {
    CViewTree t;
    CTestView* root = t.rootView();
    CTestView* v = t.view(root, "v");
    CTestView* c = t.view(v, "c");
    EXPECT_EQ(CViewTree::set(v, "is-disabled", "true"), "");
    EXPECT_EQ(CViewTree::set(v, "is-disabled", "true"), "");
    EXPECT_TRUE(v->isDisabled);
    EXPECT_EQ(v->mouseExits, 1);
    EXPECT_EQ(c->disabledChanges, 1);
    EXPECT_TRUE(c->fullRedraw);
}

TEST(CViewBasePlacement, HidingAndShowing) {
    CViewTree t;
    CTestView* root = t.rootView({{"width", "100"}, {"height", "80"}});
    CTestView* v = t.view(root, "v", {{"placement", "full"}, {"width", "20"}, {"height", "10"}});
    CTestView* dyn = t.view(root, "dyn", {{"is-dynamic", "true"}});
    CTestView* weak = t.view(root, "weak", {{"is-weak-hide", "true"}});
    ASSERT_EQ(root->updateLayout(), nullptr);

    EXPECT_EQ(CViewTree::set(v, "is-visible", "false"), "");
    EXPECT_EQ(v->getAttrInt("is-hidden"), 1);
    ASSERT_EQ(root->removed.size(), 1u);
    EXPECT_EQ(root->removed[0].second, v);
    EXPECT_EQ(root->removed[0].first.width, 20);
    EXPECT_EQ(v->layoutUpdates, 1);
    EXPECT_FALSE(v->area->isEffectivelyVisible);
    EXPECT_EQ(v->area->totalRect.width, 0);  // the layout ran: the hidden view got an empty rectangle
    EXPECT_EQ(CViewTree::set(v, "is-hidden", "true"), "");
    EXPECT_EQ(v->layoutUpdates, 1);  // no change, nothing done
    EXPECT_EQ(CViewTree::set(v, "is-hidden", "false"), "");
    EXPECT_EQ(v->area->totalRect.width, 20);

    EXPECT_EQ(CViewTree::set(dyn, "is-hidden", "true"), "");
    EXPECT_EQ(root->removed.size(), 1u);
    EXPECT_EQ(CViewTree::set(weak, "is-hidden", "1"), "");
    EXPECT_EQ(weak->layoutUpdates, 0);
    EXPECT_FALSE(weak->area->isVisible);
}

}  // namespace
}  // namespace qel::testing
