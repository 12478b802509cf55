// The paint pass on 64 x 64 tiles against pixels computed here: plain fills, the opacity layer below 0.99,
// the state cross-fade with its passes above 0.01, the debug mark, line weights, the repeat grid, the
// curve-routine choice, and a morphing view over four tiles painted alone and by four threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Other/CBrush.h"
#include "UI/CBitmapEffect.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

// A 64 x 64 window; "box" covers (8, 8, 32, 32) and cross-fades to its hover colours.
const char* const kPaint =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="64" height="64">
      <test:painted-view name="box" placement="overlay" width="32" height="32" outer-border="L8 T8"
                         has-view-states="true">
        <ui:view-state name="s1" state-name="hover" state-attrs="color-state" color-state="Hover"
                       morph-duration="1"/>
      </test:painted-view>
    </ui:view>)";

struct Tile {
    Tile(int32_t x, int32_t y) {
        CErrorTrace* error = tile.bitmap.resize(64, 64, true);
        EXPECT_EQ(error, nullptr) << takeText(error);
        tile.originX = x;
        tile.originY = y;
        tile.tileWidth = tile.tileHeight = 64;
        tile.tileRect = {x, y, 64, 64};
        tile.paintRect = {0, 0, 64, 64};
    }
    // Paints the view as the renderer does: the paint rectangle is the view's total record cut by the tile.
    void paint(CView* v) {
        CPixelRect rect;
        if (!intersectClipWithTile(*v->clipRects[1], tile, rect)) return;
        tile.paintRect = rect;
        v->paintView(&tile);
    }
    std::vector<int> at(int32_t x, int32_t y) {
        const uint8_t* p = tile.bitmap.pixelAt(x, y);
        return {p[0], p[1], p[2]};
    }
    CRenderTile tile;
};

void expectNear(const std::vector<int>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1.0) << what << " channel " << c;
}

class CViewPaint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        tree.palette->setColor("Panel", 200, 40, 40);
        tree.palette->setColor("Panel_Hover", 40, 40, 200);
        box = tree.view("ui.main.box");
        ASSERT_NE(box, nullptr);
        tree.frame(0.05);  // start-up morphs end
    }
    CUiTree tree{kPaint, "paint"};
    CView* box = nullptr;
};

TEST_F(CViewPaint, OpacityLayerBelowPointNineNineOnly) {
    struct Case {
        double opacity;
        double red;
    } const cases[] = {{1.0, 200}, {0.99, 200}, {0.989, 200 * 0.989}, {0.5, 100}};
    for (const Case& c : cases) {
        box->setOpacity(c.opacity);
        box->prepareRender();
        Tile t(0, 0);
        t.paint(box);
        expectNear(t.at(8, 8), {c.red, c.red * 0.2, c.red * 0.2}, "opacity " + std::to_string(c.opacity));
        expectNear(t.at(39, 39), {c.red, c.red * 0.2, c.red * 0.2}, "corner");
        expectNear(t.at(7, 8), {0, 0, 0}, "outside");
        expectNear(t.at(40, 39), {0, 0, 0}, "outside");
    }
}

TEST_F(CViewPaint, TheHoverCrossFadePaintsBothLooksAboveOnePercent) {
    tree.shared->uiClock = 1.0;
    CErrorTrace* error = box->runEvent(CString("mouse-enter"));
    ASSERT_EQ(error, nullptr) << takeText(error);
    ASSERT_TRUE(box->stateTable->isLookMorphRunning);
    struct Case {
        double time;  // since the hover began; the morph runs 1 s
    } const cases[] = {{0.0}, {0.045}, {0.5}, {0.9}, {0.95}};
    for (const Case& c : cases) {
        tree.frame(1.0 + c.time);
        const double m = box->stateTable->lookMorphPosition;
        box->prepareRender();
        Tile t(0, 0);
        t.paint(box);
        // Old look over the background with 1 - m, then the new look over that with m.
        auto look = [](const CString& state) {
            return state.isEmpty() ? std::vector<double>{200, 40, 40} : std::vector<double>{40, 40, 200};
        };
        const std::vector<double> from = look(box->stateTable->fromLook.colorState);
        const std::vector<double> to = look(box->stateTable->toLook.colorState);
        std::vector<double> want(3, 0.0);
        for (size_t i = 0; i < 3; ++i) {
            if (1 - m > 0.01) want[i] = from[i] * (1 - m);
            if (m > 0.01) want[i] = want[i] * (1 - m) + to[i] * m;
        }
        expectNear(t.at(20, 20), want, "m = " + std::to_string(m));
    }
    // After the hand-over the hover look is painted alone.
    for (double t = 1.0; t < 4 && box->isMorphRunning(); t += 0.1) tree.frame(1.0 + t);
    box->prepareRender();
    Tile t(0, 0);
    t.paint(box);
    expectNear(t.at(20, 20), {40, 40, 200}, "hover");
}

TEST_F(CViewPaint, DebugMarkLinesAndFills) {
    CErrorTrace* error = box->setAttrString(CString("debug-area"), CString("true"), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    box->prepareRender();
    Tile t(0, 0);
    t.paint(box);
    // R and G inverted, B with bit 64 flipped: (200, 40, 40) -> (55, 215, 104).
    expectNear(t.at(10, 10), {55, 215, 104}, "debug");

    CColor white;
    white.buildLinearTable(255, 255, 255);
    struct Line {
        int32_t ax, ay, bx, by;
        double weight;
        int32_t px, py;  // a pixel that must be drawn, or -1
    } const lines[] = {
        {3, 50, 10, 58, 0.0039, -1, -1},  // alpha 128: nothing
        {3, 50, 10, 58, 0.004, 6, 50},    // alpha 131: a horizontal run at y 50 (b.y unused)
        {60, 2, 60, 40, 1.0, 60, 30},     // vertical
    };
    for (const Line& l : lines) {
        Tile lt(0, 0);
        box->drawStraightLine(&lt.tile, l.ax, l.ay, l.bx, l.by, &white, 255, l.weight);
        int drawn = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) drawn += lt.at(x, y)[0] != 0;
        if (l.px < 0) EXPECT_EQ(drawn, 0) << l.weight;
        else EXPECT_NE(lt.at(l.px, l.py)[0], 0) << l.weight;
    }
    // An index outside the colour's table draws white.
    Tile ft(0, 0);
    ft.tile.paintRect = {0, 0, 4, 4};
    box->fillClipRect(&ft.tile, 1, box->getPaintColor(nullptr, 0), 300);
    expectNear(ft.at(1, 1), {255, 255, 255}, "gradient index out of range");
    // A disabled view fills with "Disabled" whatever it is given.
    tree.palette->setColor("Disabled", 90, 90, 90);
    box->colorTable->isDirty = true;
    error = box->setAttrString(CString("is-disabled"), CString("true"), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    box->prepareRender();
    Tile dt(0, 0);
    dt.tile.paintRect = {0, 0, 4, 4};
    box->fillClipRect(&dt.tile, 1, &white, 255);
    expectNear(dt.at(1, 1), {90, 90, 90}, "disabled");
}

TEST(CViewPaintGrid, RepeatsStartOnTheGridThroughThePosition) {
    struct Case {
        int32_t p, step, low, first;
    } const cases[] = {{5, 20, 0, -15}, {-70, 20, 0, -10}, {0, 20, 0, 0}, {64, 20, 64, 64}, {130, 20, 64, 50}};
    for (const Case& c : cases) EXPECT_EQ(firstRepeatPosition(c.p, c.step, c.low), c.first) << c.p;
}

TEST_F(CViewPaint, CurveRoutineChoice) {
    box->setDrawOpacity(0.5);
    using Routine = CBitmapEffect::Routine;
    struct Case {
        int32_t points;
        bool brush, brushless, perColumn, fill;
        Routine routine;
        double opacity;
    } const cases[] = {
        {1, true, true, true, true, &CLinearBitmap::drawCurveNone, 0.8},
        {5, false, false, false, false, &CLinearBitmap::drawCurveNone, 0.4},
        {5, true, false, false, false, &CLinearBitmap::drawBrushCurve, 0.4},
        {5, true, false, true, false, &CLinearBitmap::drawBrushCurveColumns, 0.4},
        {5, false, true, false, false, &CLinearBitmap::drawPolyline, 0.4},
        {5, false, true, true, false, &CLinearBitmap::drawColumnCurve, 0.4},
        {5, false, true, true, true, &CLinearBitmap::drawFilledCurve, 0.4},
    };
    CBrush brush;
    for (const Case& c : cases) {
        CBitmapEffect e;
        e.pointCount = c.points;
        e.opacity = 0.8;
        e.brush = c.brush ? &brush : nullptr;
        box->selectEffect(e, c.brushless, c.perColumn, c.fill, true, 0.1, 0.2, 0.3);
        EXPECT_TRUE(e.routine == c.routine) << c.points << c.brush << c.brushless << c.perColumn << c.fill;
        EXPECT_DOUBLE_EQ(e.opacity, c.opacity);
        if (c.routine == &CLinearBitmap::drawFilledCurve) {
            EXPECT_EQ(e.gradientTop, box->area->totalRect.y);
            EXPECT_EQ(e.gradientHeight, 32.0);
            EXPECT_TRUE(e.alphaGradient);
            EXPECT_EQ(e.kneePosition, 0.3);
        }
    }
}

TEST_F(CViewPaint, AMorphingViewOverFourTilesPaintsTheSameWithFourThreads) {
    // The box straddles four tiles of 32 x 32 window pixels each (the tiles are larger than that; only
    // their origins matter).
    box->area->totalRect = box->area->clipRect = CRect{20, 20, 24, 24};
    CErrorTrace* error = box->handleViewAreaUpdate(CRect{20, 20, 24, 24}, CRect{20, 20, 24, 24});
    ASSERT_EQ(error, nullptr) << takeText(error);
    box->setOpacity(0.7);
    tree.shared->uiClock = 1.0;
    error = box->runEvent(CString("mouse-enter"));
    ASSERT_EQ(error, nullptr) << takeText(error);
    tree.frame(1.4);
    ASSERT_TRUE(box->stateTable->isLookMorphRunning);
    box->prepareRender();
    const int32_t origins[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
    std::vector<std::vector<uint8_t>> alone, together;
    auto bytes = [](Tile& t) {
        return std::vector<uint8_t>(t.tile.bitmap.pixels, t.tile.bitmap.pixels + 64 * 64 * 4);
    };
    for (const auto& o : origins) {
        Tile t(o[0], o[1]);
        t.paint(box);
        alone.push_back(bytes(t));
    }
    std::vector<Tile*> tiles;
    for (const auto& o : origins) tiles.push_back(new Tile(o[0], o[1]));
    std::vector<std::thread> workers;
    for (Tile* t : tiles) workers.emplace_back([t, this] { t->paint(box); });
    for (std::thread& w : workers) w.join();
    for (Tile* t : tiles) {
        together.push_back(bytes(*t));
        delete t;
    }
    EXPECT_EQ(alone, together);
    // Something was painted in each tile.
    for (const auto& b : alone) {
        bool any = false;
        for (size_t i = 0; i < b.size(); i += 4) any = any || b[i] != 0;
        EXPECT_TRUE(any);
    }
}

}  // namespace
}  // namespace qel::testing
