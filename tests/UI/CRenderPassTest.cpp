// The render pass on a small scene of static, dynamic, opaque and translucent views: the frame is the same
// byte for byte with 0 and with several workers, the background is reused, opaque views hide what lies
// below them up to the first dynamic view, and preparePaint runs once per view and pass.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "Core/ClassTableTestSupport.h"
#include "Other/CColor.h"
#include "UI/CRenderPass.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

struct Look {
    CColor color;
    double opacity = 1.0;
    bool opaque = false;
    std::atomic<int> paints{0};
    int prepares = 0;
};

struct Painter : CRenderPainter {
    std::map<CViewBasePlacement*, std::unique_ptr<Look>> looks;
    std::set<CViewBasePlacement*> refuse;

    bool preparePaint(CViewBasePlacement* v) override
    {
        ++looks[v]->prepares;
        return !refuse.count(v);
    }
    void paintView(CViewBasePlacement* v, CRenderTile* t) override
    {
        Look& l = *looks.at(v);
        ++l.paints;
        t->target->fillRect(t->paintRect, &l.color, 200 - 3 * (t->paintRect.x % 7), l.opacity);
    }
    void getClipRecord(CViewBasePlacement* v, CPixelRect& clip, CPixelRect& opaque, bool& hasOpaque) override
    {
        CRect r = viewAreaRect(v);
        clip = {int32_t(r.x), int32_t(r.y), int32_t(r.width), int32_t(r.height)};
        opaque = clip;
        hasOpaque = looks.at(v)->opaque;
    }
};

// A test view whose content is fully opaque, so views with an opaque rectangle hide what lies below.
struct COpaqueView : CTestView {
    static CObject* create() { return createObject<COpaqueView>(); }
    double getContentOpacity() override { return 1.0; }
};

struct Scene {
    CViewTree tree;
    CTestView* root = nullptr;
    Painter painter;

    Scene()
    {
        static const bool registered = [] {
            static const CClassTableEntry table[] = {
                {"test:opaque-view", &COpaqueView::create, &CTestView::registerEvents},
                {"", nullptr, nullptr},
            };
            CErrorTrace* error = qel::testing::registerClassTableOnce(table);
            EXPECT_EQ(error, nullptr);
            return true;
        }();
        (void)registered;
        root = tree.rootView();
        setUp(root, {0, 0, 622, 540}, 40, 40, 40, 1.0, true);
    }
    CTestView* add(const char* name, CRect r, int rgb, double opacity, bool opaque, bool dynamic = false, int64_t z = 0)
    {
        CObject* child = nullptr;
        EXPECT_EQ(root->addChild(child, CString("test:opaque-view"), CString(name), false), nullptr);
        EXPECT_EQ(child->init(), nullptr);
        CTestView* v = dynamic_cast<CTestView*>(child);
        setUp(v, r, rgb, 255 - rgb, (rgb * 7) & 255, opacity, opaque);
        v->isDynamic = dynamic;
        v->zIndex = z;
        return v;
    }
    void setUp(CTestView* v, CRect r, int red, int green, int blue, double opacity, bool opaque)
    {
        v->area->clipRect = r;
        v->area->isEffectivelyVisible = true;
        v->effectiveOpacity = opacity;  // a translucent view never counts as opaque
        auto look = std::make_unique<Look>();
        look->color.buildLinearTable(red, green, blue);
        look->opacity = opacity;
        look->opaque = opaque;
        painter.looks[v] = std::move(look);
    }
    int paints(CViewBasePlacement* v) { return painter.looks.at(v)->paints; }
};

// Runs one pass and composes the tiles into a window-sized bitmap.
void renderPass(CSectorMap& map, CRenderPass& pass, int32_t number, int32_t workers, CLinearBitmap& frame)
{
    pass.buildDrawLists(number);
    CErrorTrace* e = pass.drawQueued(workers);
    ASSERT_EQ(e, nullptr);
    ASSERT_EQ(frame.resize(map.pixelBounds.width, map.pixelBounds.height, true), nullptr);
    for (CRenderTile* t : map.tiles)
        frame.copyRectAt(t->bitmap, t->tileRect.x, t->tileRect.y, t->localRect);
}

}  // namespace

TEST(CRenderPass, SubtractLeavesLeftRightTopBottom)
{
    std::vector<CPixelRect> out;
    subtractPixelRect({0, 0, 10, 10}, {3, 4, 2, 2}, out);
    EXPECT_EQ(out, (std::vector<CPixelRect>{{0, 0, 3, 10}, {5, 0, 5, 10}, {3, 0, 2, 4}, {3, 6, 2, 4}}));
    out.clear();
    subtractPixelRect({0, 0, 10, 10}, {10, 0, 5, 5}, out);
    EXPECT_EQ(out, (std::vector<CPixelRect>{{0, 0, 10, 10}}));
    out.clear();
    subtractPixelRect({0, 0, 10, 10}, {-1, -1, 20, 20}, out);
    EXPECT_TRUE(out.empty());
}

TEST(CRenderPass, SameFrameWithAnyNumberOfWorkers)
{
    Scene s;
    for (int i = 0; i < 40; ++i) {
        double x = (i * 53) % 560, y = (i * 97) % 480;
        s.add(("v" + std::to_string(i)).c_str(), {x, y, 30.0 + (i * 13) % 90, 20.0 + (i * 29) % 70}, (i * 37) % 256,
              i % 3 ? 0.6 : 1.0, i % 4 == 0, i % 5 == 0, i % 3);
    }
    CLinearBitmap frames[3];
    int32_t workers[3] = {0, 1, 4};
    for (int k = 0; k < 3; ++k) {
        CSectorMap map;
        map.resize(s.root, 622, 540, 1.0);
        CRenderPass pass(map, s.painter);
        renderPass(map, pass, 10 + k, workers[k], frames[k]);
        // A second pass after moving a dynamic view reuses backgrounds and must match as well.
        map.invalidateRect({100, 100, 300, 200}, nullptr);
        renderPass(map, pass, 20 + k, workers[k], frames[k]);
    }
    for (int k = 1; k < 3; ++k)
        for (int32_t i = 0; i < frames[0].stride * frames[0].height; ++i)
            if (frames[0].pixels[i] != frames[k].pixels[i]) {
                ADD_FAILURE() << "k " << k << " first difference at x " << (i % frames[0].stride) / 4 << " y "
                              << i / frames[0].stride;
                break;
            }
    for (int k = 1; k < 3; ++k)
        ASSERT_EQ(0, std::memcmp(frames[0].pixels, frames[k].pixels, size_t(frames[0].stride) * frames[0].height))
            << workers[k] << " workers";
}

TEST(CRenderPass, BackgroundReuseAndOcclusion)
{
    Scene s;
    CTestView* under = s.add("under", {10, 10, 50, 50}, 90, 1.0, false);
    CTestView* cover = s.add("cover", {0, 0, 100, 100}, 150, 1.0, true);
    CTestView* meter = s.add("meter", {20, 20, 30, 30}, 200, 0.5, false, true);
    CTestView* above = s.add("above", {300, 10, 20, 20}, 60, 1.0, false);
    CTestView* lower = s.add("lower", {300, 10, 20, 20}, 70, 1.0, false, false, -1);
    CTestView* knob = s.add("knob", {280, 0, 60, 60}, 10, 1.0, false, true, -1);
    CTestView* lid = s.add("lid", {290, 0, 50, 50}, 110, 1.0, true);
    CSectorMap map;
    map.resize(s.root, 622, 540, 1.0);
    CRenderPass pass(map, s.painter);
    CLinearBitmap first, second, fresh;
    renderPass(map, pass, 1, 0, first);
    EXPECT_EQ(s.paints(under), 0);  // hidden by the opaque cover, no dynamic view between
    EXPECT_EQ(s.paints(cover), 1);
    EXPECT_EQ(s.paints(meter), 1);
    EXPECT_EQ(s.paints(lower), 1);  // covered only by an opaque view above a dynamic one
    EXPECT_EQ(s.paints(above), 0);  // under the lid
    EXPECT_EQ(s.paints(lid), 1);
    EXPECT_FALSE(map.tileAt(0, 0)->backgroundViews.empty());

    // Repainting the dynamic meter restores the background and paints only the meter and what lies above.
    int rootPaints = s.paints(s.root), coverPaints = s.paints(cover);
    map.invalidateRect({20, 20, 30, 30}, meter);
    renderPass(map, pass, 2, 0, second);
    EXPECT_EQ(s.paints(s.root), rootPaints);
    EXPECT_EQ(s.paints(cover), coverPaints);
    EXPECT_EQ(s.paints(meter), 2);
    EXPECT_EQ(0, std::memcmp(first.pixels, second.pixels, size_t(first.stride) * first.height));
    (void)knob;

    // A view whose preparePaint refuses is left out everywhere, asked once per pass.
    Scene t;
    CTestView* wide = t.add("wide", {0, 0, 600, 100}, 77, 1.0, false);
    t.painter.refuse.insert(wide);
    CSectorMap other;
    other.resize(t.root, 622, 540, 1.0);
    CRenderPass otherPass(other, t.painter);
    renderPass(other, otherPass, 1, 0, fresh);
    EXPECT_EQ(t.painter.looks.at(wide)->prepares, 1);
    EXPECT_EQ(t.paints(wide), 0);
    EXPECT_EQ(t.painter.looks.at(t.root)->prepares, 1);
}
