// The sector map: tiling at the window scales, registration of views as they move, hide and go, the dirty
// bookkeeping and the hit test.
#include <gtest/gtest.h>

#include "UI/CSectorMap.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

// A root view with children whose area rectangles the test sets directly.
struct Scene {
    CViewTree tree;
    CTestView* root = nullptr;

    Scene() { root = tree.rootView(); }
    CTestView* add(const char* name, CRect rect, int64_t z = 0, CTestView* parent = nullptr)
    {
        CTestView* v = tree.view(parent ? parent : root, name);
        place(v, rect);
        v->zIndex = z;
        return v;
    }
    static void place(CViewBasePlacement* v, CRect rect)
    {
        v->area->clipRect = rect;
        v->area->isEffectivelyVisible = true;
    }
};

int registrations(const CSectorMap& map, const CViewBasePlacement* v)
{
    int n = 0;
    for (const CRenderTile* t : map.tiles)
        for (const auto& level : t->levels)
            n += int(std::count(level.second.begin(), level.second.end(), v));
    return n;
}

}  // namespace

TEST(CSectorMap, TilingAtTheWindowScales)
{
    struct Case {
        double w, h, scale;
        int32_t step, tileW, tileH, columns, rows, lastW, lastH;
    } cases[] = {
        {622, 540, 1.0, 1, 240, 144, 3, 4, 142, 108},
        {1244, 1080, 2.0, 2, 240, 144, 6, 8, 44, 72},
        {540, 622, 1.0, 1, 144, 240, 4, 3, 108, 142},
        {500, 500, 1.0, 1, 240, 144, 3, 4, 20, 68},
        {933, 810, 1.5, 15, 240, 150, 4, 6, 213, 60},
        {777.5, 675, 1.25, 125, 250, 250, 4, 3, 28, 175},
        {684.2, 594, 1.1, 11, 242, 154, 3, 4, 200, 132},
    };
    for (const Case& c : cases) {
        CSectorMap map;
        map.resize(nullptr, c.w, c.h, c.scale);
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " at " << c.scale);
        EXPECT_EQ(map.scaleStep, c.step);
        EXPECT_EQ(map.tileWidth, c.tileW);
        EXPECT_EQ(map.tileHeight, c.tileH);
        ASSERT_EQ(map.columns, c.columns);
        ASSERT_EQ(map.rows, c.rows);
        EXPECT_EQ(map.tileAt(c.columns - 1, 0)->localRect.width, c.lastW);
        EXPECT_EQ(map.tileAt(0, c.rows - 1)->localRect.height, c.lastH);
        EXPECT_EQ(map.tileAt(c.columns - 1, c.rows - 1)->tileRect,
                  (CPixelRect{(c.columns - 1) * c.tileW, (c.rows - 1) * c.tileH, c.tileW, c.tileH}));
        EXPECT_EQ(map.tileAt(1, 0)->bitmap.width, c.tileW);
        EXPECT_EQ(map.tileAt(1, 0)->bitmap.scaleStep, c.step);
        EXPECT_EQ(int(map.dirtySectors.size()), c.columns * c.rows);
        EXPECT_EQ(map.pixelBounds.width % c.step, 0);
    }
}

TEST(CSectorMap, RangesAndDirtyPixels)
{
    CSectorMap map;
    map.resize(nullptr, 1244, 1080, 2.0);
    map.dirtyUnion = {3, 3, 2, 2};
    EXPECT_EQ(map.getDirtyPixelRect(), (CPixelRect{2, 2, 4, 4}));
    CSectorRange r = map.getSectorRange({-100, 10, 50, 200});
    EXPECT_EQ(r.firstColumn, 0);
    EXPECT_EQ(r.lastColumn, 0);
    EXPECT_EQ(r.lastRow, 1);
    r = map.getSectorRange({100, 100, 0.000001, 10});
    EXPECT_GT(r.firstColumn, r.lastColumn);
    CRect before = map.dirtyUnion;
    map.invalidateRect({100, 100, 0.000001, 10}, nullptr);
    EXPECT_EQ(map.dirtyUnion.width, before.width);
    r = map.getSectorRange({240, 0, 240, 1});  // ends exactly on a tile border
    EXPECT_EQ(r.firstColumn, 1);
    EXPECT_EQ(r.lastColumn, 1);
}

TEST(CSectorMap, KeepingTheGridRepaintsOnlyTheChangedEdge)
{
    CSectorMap map;
    map.resize(nullptr, 622, 540, 1.0);
    CRenderTile* kept = map.tileAt(1, 1);
    map.dirtySectors.clear();
    map.dirtyUnion = {};
    map.resize(nullptr, 630, 540, 1.0);
    EXPECT_EQ(map.tileAt(1, 1), kept);
    EXPECT_EQ(map.tileAt(2, 0)->localRect.width, 150);
    EXPECT_EQ(int(map.dirtySectors.size()), 4);
    EXPECT_EQ(map.dirtyUnion.x, 480);
    EXPECT_EQ(map.dirtyUnion.width, 150);
    // A larger grid of the same tile size keeps the records by column and row.
    map.resize(nullptr, 900, 540, 1.0);
    EXPECT_EQ(map.tileAt(1, 1), kept);
    EXPECT_EQ(map.columns, 4);
}

TEST(CSectorMap, RegistrationFollowsMovesHidesAndDetaches)
{
    Scene s;
    Scene::place(s.root, {0, 0, 622, 540});
    CTestView* a = s.add("a", {10, 10, 300, 20});  // columns 0-1, row 0
    CSectorMap map;
    map.resize(s.root, 622, 540, 1.0);
    EXPECT_EQ(registrations(map, s.root), 12);
    EXPECT_EQ(registrations(map, a), 2);

    map.dirtySectors.clear();
    map.moveView(a, {10, 10, 300, 20}, {10, 150, 300, 20});  // to row 1
    Scene::place(a, {10, 150, 300, 20});
    EXPECT_EQ(registrations(map, a), 2);
    EXPECT_EQ(map.tileAt(0, 1)->levels[0].back(), a);
    EXPECT_EQ(int(map.dirtySectors.size()), 4);
    map.moveView(a, {10, 150, 300, 20}, {});
    EXPECT_EQ(registrations(map, a), 0);
    map.moveView(a, {}, {10, 150, 300, 20});
    EXPECT_EQ(registrations(map, a), 2);

    // Hiding repaints the view's rectangle; the view stays registered.
    map.dirtySectors.clear();
    map.dirtyUnion = {};
    map.tileAt(0, 1)->backgroundViews.push_back(a);
    map.hideView({10, 150, 300, 20}, a);
    EXPECT_TRUE(map.tileAt(0, 1)->backgroundViews.empty());
    EXPECT_EQ(map.dirtyUnion.y, 150);
    EXPECT_EQ(map.tileAt(1, 1)->dirtyRect.width, 300);
    EXPECT_EQ(registrations(map, a), 2);

    // Detaching with a rectangle other than the registered one still leaves no pointer behind; the hit
    // test after the view is gone must not touch it (caught by the address sanitizer otherwise).
    map.detachView(a, {500, 500, 10, 10});
    EXPECT_EQ(registrations(map, a), 0);
    a->destroy();
    EXPECT_EQ(map.findViewAt(false, false, 20, 155), s.root);
}

TEST(CSectorMap, InvalidationDropsOnlyStaticBackgrounds)
{
    Scene s;
    Scene::place(s.root, {0, 0, 622, 540});
    CTestView* still = s.add("still", {0, 0, 50, 50});
    CTestView* moving = s.add("moving", {0, 0, 50, 50});
    moving->isDynamic = true;
    CSectorMap map;
    map.resize(s.root, 622, 540, 1.0);
    CRenderTile* t = map.tileAt(0, 0);
    t->backgroundViews = {s.root, moving};
    map.invalidateRect({0, 0, 5, 5}, moving);
    EXPECT_FALSE(t->backgroundViews.empty());
    map.invalidateRect({0, 0, 5, 5}, still);
    EXPECT_FALSE(t->backgroundViews.empty());  // not part of this background
    map.invalidateRect({0, 0, 5, 5}, s.root);
    EXPECT_TRUE(t->backgroundViews.empty());
}

TEST(CSectorMap, HitTestOrderHintsAndClickThrough)
{
    Scene s;
    Scene::place(s.root, {0, 0, 622, 540});
    CTestView* low = s.add("low", {0, 0, 100, 100}, 5);
    CTestView* first = s.add("first", {0, 0, 100, 100}, 1);
    CTestView* second = s.add("second", {0, 0, 100, 100}, 1);
    CTestView* deco = s.add("deco", {0, 0, 50, 50}, 9);
    CTestView* hinted = s.add("hinted", {60, 60, 20, 20}, 9);
    deco->isDecorative = true;
    ASSERT_EQ(CViewTree::set(hinted, "is-click-through", "1"), "");
    CSectorMap map;
    map.resize(s.root, 622, 540, 1.0);
    EXPECT_EQ(map.findViewAt(false, false, 10, 10), low);
    low->effectiveOpacity = 0.0;
    EXPECT_EQ(map.findViewAt(false, false, 10, 10), second);
    EXPECT_EQ(map.findViewAt(false, false, 65, 65), hinted);
    EXPECT_EQ(map.findViewAt(false, true, 65, 65), second);
    EXPECT_EQ(map.findViewAt(true, false, 10, 10), nullptr);  // nobody has a hint yet
    ASSERT_EQ(CViewTree::set(deco, "hint", "Deco"), "");
    EXPECT_EQ(map.findViewAt(true, false, 10, 10), deco);
    ASSERT_EQ(CViewTree::set(s.root, "hint", "Root"), "");
    EXPECT_EQ(map.findViewAt(true, false, 65, 65), hinted->getAttrString("hint").isEmpty() ? s.root : hinted);
    EXPECT_EQ(map.findViewAt(false, false, -100, 10), nullptr);
    EXPECT_EQ(map.findViewAt(false, false, 700, 10), nullptr);
    (void)first;
}
