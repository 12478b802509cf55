// The view class: set-up of a root with two children (sector map, palette, colour tables, first layout,
// "content-ready", "view-ready"), failures of the set-up, geometry delivery (snapping, records, window
// bounds, "view-area-update", automatic scroll ratios), window access and teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "Platform/CPlatformInput.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

// The root is 200 x 100. "a" spans the full width and is 30 high, and "b" is 50 x 20. "b" names
// "^a" in shared-color, so it uses a's colour table.
const char* const kTwoChildren =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="200" height="100">
      <ui:view name="a" placement="top" width="full-simple" height="30"/>
      <ui:view name="b" placement="top" width="50" height="20" shared-color="^a"/>
    </ui:view>)";

// The tree's constructor receives this function, so the watches are set before the "view-ready"
// events are recorded.
void watchAll(CUiTree& t) {
    for (const char* name : {"ui.main", "ui.main.a", "ui.main.b"}) t.watchEvent(name, "view-ready");
}

TEST(CView, ARootMakesItsMapFindsThePaletteLaysOutThenReportsContentReady) {
    CUiTree tree(kTwoChildren, "setup", watchAll);
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* main = tree.view("ui.main");
    CView* a = tree.view("ui.main.a");
    CView* b = tree.view("ui.main.b");
    // Children finish before their parent; the root's first layout delivers its bounds, then content-ready.
    EXPECT_EQ(CUiTree::events(), (Lines{"view-ready ui.main.a", "view-ready ui.main.b", "view-ready ui.main"}));
    EXPECT_EQ(takeRequests(tree.renderer), (Lines{"update-window-bounds", "content-ready"}));
    // Only the root has a sector map. Children reach the root through `rootView`.
    ASSERT_NE(main->sectorMap, nullptr);
    EXPECT_EQ(a->sectorMap, nullptr);
    EXPECT_EQ(main->rootView, main);
    EXPECT_EQ(a->rootView, main);
    EXPECT_EQ(a->parentView, main);
    EXPECT_EQ(main->colorTable->palette, tree.palette);
    EXPECT_EQ(a->colorTable->rootTable, main->colorTable);
    EXPECT_EQ(b->colorTable, a->colorTable);
    EXPECT_TRUE(b->isColorTableShared);
    EXPECT_EQ(str(a->colorTable->baseColorName), "Panel");
    // Clip record 1 is linked to record 0 as its parent.
    ASSERT_EQ(a->clipRects.size(), 2u);
    EXPECT_EQ(a->clipRects[1]->parent, a->clipRects[0]);
    EXPECT_EQ(a->clipRects[1]->clippedRect, (CPixelRect{0, 0, 200, 30}));
    // "b" is centred: (200 - 50) / 2 = 75. Its y of 30 is because "a", placed at the top first, is
    // 30 high.
    EXPECT_EQ(b->clipRects[1]->clippedRect, (CPixelRect{75, 30, 50, 20}));  // centred
}

TEST(CView, SetUpFailures) {
    struct Case {
        const char* body;
        const char* message;
    } const cases[] = {
        {R"(<ui:view name="main" is-root-view="true" width="10" height="10">
              <ui:view name="a" shared-color="^missing"/></ui:view>)",
         "Unable to find shared color."},
        {R"(<ui:view name="main" is-root-view="true" width="10" height="10">
              <ui:view name="a" shared-color="ui.palette"/></ui:view>)",
         "Unable to find shared color."},
        {R"(<core:object name="holder"><ui:view name="a"/></core:object>)", "Unable to locate parent view."},
    };
    // Both a name that resolves to nothing and the name of the palette give "Unable to find shared
    // color." A view inside a non-view object finds no parent view.
    for (const Case& c : cases) {
        CUiTree tree(c.body, "failures");
        ASSERT_NE(tree.error, nullptr) << c.body;
        EXPECT_EQ(takeMessage(tree.error), c.message) << c.body;
    }
    // A root ignores "shared-color" and owns its table.
    CUiTree tree(R"(<ui:view name="main" is-root-view="true" shared-color="ui.palette" width="10" height="10"/>)",
                 "rootshared");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    EXPECT_FALSE(tree.view("ui.main")->isColorTableShared);
}

// Each edge is first rounded to 1/128 and then to a whole pixel, away from zero at .5. The width
// and height are taken from the snapped edges. For example, the right edge 10.4999 + 10.0002 =
// 20.5001 becomes 20.5 and then 21, so the width is 21 - 11 = 10. For the bottom edges: -0.5 + 1 =
// 0.5 becomes 1, so the height is 1 - (-1) = 2, and 0.9 becomes 1, so the height is 1 - 1 = 0.
TEST(CView, SnappingRoundsEachEdgeToOneHundredTwentyEighthsThenToWholePixels) {
    struct Case {
        CRect in;
        CPixelRect out;
    } const cases[] = {
        {{10.4999, 0, 1, 1}, {11, 0, 1, 1}},   // 10.5 after the first step, then away from zero
        {{10.49, 0, 1, 1}, {10, 0, 1, 1}},
        {{10.4999, 2, 10.0002, 3}, {11, 2, 10, 3}},
        {{-10.4999, -0.5, 1, 1}, {-11, -1, 1, 2}},
        {{0.2, 0.7, 99.6, 0.2}, {0, 1, 100, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapToPixelRect(c.in), c.out) << c.in.x << " " << c.in.y << " " << c.in.width << " " << c.in.height;
}

TEST(CView, GeometryDeliveryRecordsSnapsAndReportsOnlyRequestedChanges) {
    CUiTree tree(kTwoChildren, "geometry");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* main = tree.view("ui.main");
    CView* a = tree.view("ui.main.a");
    // The requests made during set-up are drained, so each step sees only its own.
    takeRequests(tree.renderer);
    tree.watchEvent("ui.main", "view-area-update");
    tree.watchEvent("ui.main.a", "view-area-update");
    struct Step {
        CView* view;
        CRect total;
        CRect clip;
        bool request;
        Lines requests;
        Lines events;
    } const steps[] = {
        // Unchanged: bounds still run on the root, nothing fired.
        {main, {0, 0, 200, 100}, {0, 0, 200, 100}, false, {"update-window-bounds"}, {}},
        // Changed but not requested: still nothing fired.
        {a, {0, 0, 120, 30}, {0, 0, 120, 30}, false, {}, {}},
        // Requested and changed: fired once; unchanged again: not fired.
        {a, {0.4, 0, 120, 30}, {0.4, 0, 120, 30}, true, {}, {"view-area-update ui.main.a"}},
        {a, {0.4, 0, 120, 30}, {0.4, 0, 120, 30}, true, {}, {}},
        {main, {0, 0, 210, 100}, {0, 0, 210, 100}, true, {"update-window-bounds"}, {"view-area-update ui.main"}},
    };
    for (const Step& s : steps) {
        if (s.request) {
            // The request enables "view-area-update" for the view. The fourth step shows that a
            // request alone does not fire the event; the area must also change.
            CErrorTrace* error = s.view->runEvent(CString("request-view-area-updates"));
            EXPECT_EQ(error, nullptr) << takeText(error);
        }
        CErrorTrace* error = s.view->handleViewAreaUpdate(s.total, s.clip);
        EXPECT_EQ(error, nullptr) << takeText(error);
        // The root asks for "update-window-bounds" on every delivery, changed or not.
        EXPECT_EQ(takeRequests(tree.renderer), s.requests);
        EXPECT_EQ(CUiTree::events(), s.events);
    }
    // Record 1 cut by record 0; a record of a control outside record 0 stays empty; indices 0 and 1 ignored.
    CErrorTrace* error = a->handleViewAreaUpdate(CRect{-5, 0, 100, 40}, CRect{0, 0, 95, 30});
    EXPECT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(a->clipRects[1]->clippedRect, (CPixelRect{0, 0, 95, 30}));
    // A new record is added after the two set-up records and is addressed by the returned index.
    const int32_t index = a->addClipRect();
    // Snapping moves x from 4.6 to 5.
    a->setClipRect(index, CRect{4.6, 2, 10, 5});  // moved by the laid-out origin (0, 0)
    EXPECT_EQ(a->clipRects[size_t(index)]->clippedRect, (CPixelRect{5, 2, 10, 5}));
    // x 200 lies beyond record 0, which ends at 95, so the new record is empty.
    a->setClipRect(index, CRect{200, 0, 10, 10});
    EXPECT_EQ(a->clipRects[size_t(index)]->clippedRect.width, 0);
    EXPECT_EQ(a->clipRects[size_t(index)]->clippedRect.height, 0);
    // Record 1 is kept by the view itself, so setClipRect leaves it as it was.
    a->setClipRect(1, CRect{1, 1, 1, 1});
    EXPECT_EQ(a->clipRects[1]->clippedRect, (CPixelRect{0, 0, 95, 30}));
}

// The ratio is clip / content, counted as 1 when the content is below one pixel or the quotient
// reaches 0.995. The offset is then kept at or below 1 - ratio. For example, 100 / 200 = 0.5, so
// an offset of 0.8 drops to 0.5, while 0.2 stays.
TEST(CView, AutomaticScrollRatios) {
    struct Case {
        double content;  // compact width of the content
        double clip;
        double offset;
        double ratio;
        double offsetAfter;
    } const cases[] = {
        {0.5, 100, 0.3, 1.0, 0.0},    // content below one pixel
        {100.5, 100, 0.0, 1.0, 0.0},  // 0.995 counts as 1
        {200, 100, 0.8, 0.5, 0.5},    // offset lowered to 1 - ratio
        {200, 100, 0.2, 0.5, 0.2},
    };
    for (const Case& c : cases) {
        CUiTree tree(R"(<ui:view name="main" is-root-view="true" width="300" height="100">
              <ui:view name="list" is-scrollable="true" is-auto-ratio-x="true" width="100" height="50"/>
            </ui:view>)",
                     "ratio");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        CView* list = tree.view("ui.main.list");
        ASSERT_NE(list, nullptr);
        tree.watchEvent("ui.main.list", "update-scroller");
        CErrorTrace* error = list->setAttrDouble(CString("offset-x"), c.offset, true);
        ASSERT_EQ(error, nullptr) << takeText(error);
        // The compact width and clip width are written directly, so the delivery below computes
        // the ratio from these numbers rather than from a layout.
        list->area->varNodes[CViewArea::compactWidth]->value = c.content;
        list->area->clipRect.width = c.clip;
        error = list->handleViewAreaUpdate(CRect{0, 0, c.clip, 50}, CRect{0, 0, c.clip, 50});
        ASSERT_EQ(error, nullptr) << takeText(error);
        EXPECT_DOUBLE_EQ(list->getAttrDouble("ratio-x"), c.ratio) << c.content;
        EXPECT_DOUBLE_EQ(list->getAttrDouble("offset-x"), c.offsetAfter) << c.content;
        // Each case fires "update-scroller" once.
        EXPECT_EQ(CUiTree::events(), Lines{"update-scroller ui.main.list"});
    }
}

TEST(CView, WindowAccessGoesThroughTheRenderer) {
    CUiTree tree(kTwoChildren, "window");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* a = tree.view("ui.main.a");
    takeRequests(tree.renderer);
    // Scripted pointer: screen (105.5, 12.004) over a window whose content starts at (100, 10).
    tree.renderer->actualPos = CPoint{100, 10};
    tree.renderer->isPointerInside = true;
    tree.shared->inputState.x = 300.005;
    tree.shared->inputState.y = 12;
    CPoint p;
    EXPECT_TRUE(a->getMousePosition(p, false, false));
    // 300.005 - 100 = 200.005. The window x of 100 is subtracted from the input x.
    EXPECT_DOUBLE_EQ(p.x, 200.005);
    // "a" is 200 wide, so 200.005 lies 0.005 beyond its edge and is still accepted.
    EXPECT_TRUE(a->getMousePosition(p, false, true));  // 0.005 beyond the right edge still counts
    tree.shared->inputState.x = 300.02;
    // At 300.02 the point is 0.02 beyond the edge, which is more than is accepted.
    EXPECT_FALSE(a->getMousePosition(p, false, true));
    tree.renderer->isWindowCreated = false;
    // Once the window is no longer created, the position lookup fails and writes -1, -1. The
    // window position falls back to 0 and the system scale to 1.
    EXPECT_FALSE(a->getMousePosition(p, false, false));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);
    EXPECT_EQ(a->getWindowPosition().x, 0.0);
    EXPECT_EQ(a->getSystemScale(), 1.0);

    CErrorTrace* error = tree.renderer->setAttrDouble(CString("actual-x"), 400.0, true);
    EXPECT_EQ(error, nullptr) << takeText(error);
    platform::offscreenPointer().calls.clear();
    // A view point is offset by the window x: 5 + 400 = 405. A screen point is passed on as it is,
    // and only the view-point move asks the renderer to update the window origin.
    a->moveMouseCursor(CPoint{5, 6});
    a->moveMouseCursorToScreenPoint(CPoint{1, 2});
    EXPECT_EQ(takeRequests(tree.renderer), Lines{"update-window-origin"});
    EXPECT_EQ(platform::offscreenPointer().calls, (Lines{"warp 405 6", "warp 1 2"}));
    EXPECT_EQ(a->getTopRootView(), nullptr);  // the stand-in renderer knows no root view
    tree.renderer->rootView = tree.view("ui.main");
    EXPECT_EQ(a->getTopRootView(), tree.view("ui.main"));

    CCollectingConsole console;
    // A hide followed by a show balances and logs nothing. The extra show below is unbalanced and
    // logs the mismatch error.
    a->showCursor(false);
    a->showCursor(true);
    EXPECT_TRUE(console.lines.empty());
    a->showCursor(true);
    EXPECT_GE(indexOf(console, "ERROR: Number of cursor hide/show calls mismatch"), 0);

    // A view that is not scrollable never forwards the wheel.
    EXPECT_EQ(a->findScrollerV(), nullptr);
    CEventParams wheel;
    error = a->forwardMouseWheel(&wheel);
    EXPECT_EQ(error, nullptr) << takeText(error);
    error = a->dropKeyFocus();
    EXPECT_EQ(error, nullptr) << takeText(error);
}

// Whether any sector of the map lists the view.
bool isRegistered(const CSectorMap* map, const CViewBasePlacement* view) {
    // Every level of every tile is searched, since a view can be listed in several sectors.
    for (const CRenderTile* t : map->tiles)
        for (const auto& level : t->levels)
            for (const CViewBasePlacement* v : level.second)
                if (v == view) return true;
    return false;
}

TEST(CView, ADestroyedViewIsGoneFromTheSectorMapAndItsPlaceIsRepainted) {
    CUiTree tree(kTwoChildren, "teardown");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* main = tree.view("ui.main");
    CView* a = tree.view("ui.main.a");
    CSectorMap* map = main->sectorMap;
    // Sizing the map and laying out registers the views in their sectors, which the check below
    // relies on.
    map->resize(main, 200, 100, 1.0);
    CErrorTrace* error = main->updateLayout();
    ASSERT_EQ(error, nullptr) << takeText(error);
    ASSERT_TRUE(isRegistered(map, a));
    // The dirty area is emptied first, so afterwards it holds only the area that the removal made
    // dirty: a's 200 x 30.
    map->dirtyUnion = CRect{};
    a->destroy();
    EXPECT_FALSE(isRegistered(map, a));
    EXPECT_EQ(map->dirtyUnion.width, 200.0);
    EXPECT_EQ(map->dirtyUnion.height, 30.0);
    // Destroying the view also removes it from the object tree.
    EXPECT_EQ(tree.root->findObject(CString("ui.main.a")), nullptr);
}

}  // namespace
}  // namespace qel::testing
