// Pictures, gradients, colour fills and the spotlight on 64-pixel tiles: pixel oracles from the worked
// examples (tiled copies at 25, 15, 5, -5; crop insets; gradient rows; multiplier rows; the light at its
// centre and radius) and the sound behaviour where the values make no sense (no radius, no colour, weights
// and factors past their range).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

// A tree with `views` in a root of `width` x `height` at window scale `scale`, laid out and framed once.
struct COverlayFixture {
    COverlayFixture(int width, int height, const std::string& views, double scale = 1.0)
        : tree(controlsRootXml(width, height, views), "overlay") {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        tree.palette->setColor("Panel", 200, 100, 50);
        tree.palette->setColor("Light", 200, 200, 200);
        if (scale != 1.0) setControlsScale(tree.view("ui.main"), scale);
        tree.frame(0.05);
    }
    CUiTree tree;
};

void fillTile(CControlsTile& tile, uint8_t r, uint8_t g, uint8_t b) {
    for (int32_t y = 0; y < tile.tile.tileHeight; ++y)
        for (int32_t x = 0; x < tile.tile.tileWidth; ++x) {
            uint8_t* p = tile.tile.bitmap.pixelAt(x, y);
            p[0] = r, p[1] = g, p[2] = b;
        }
}

}  // namespace

// Painted columns of row 12 of a picture 10 pixels high at y 10: '#' where the panel colour shows.
TEST(CPicture, AlignmentTilingAndCrop) {
#ifndef QEL_UICONTROLS_SET
    GTEST_SKIP() << "no image-set builder";
#else
    registerControlsTestClasses();
    struct Case {
        const char* name;
        const char* attrs;
        double scale;
        int32_t imageX;                       // window pixels
        std::vector<std::pair<int32_t, bool>> columns;  // x, painted
    } const cases[] = {
        // 35 wide at x 10, right-aligned and tiled: copies at 25, 15, 5, -5 from the left edge; the clear
        // column 8 of each falls at 43, 33, 23, 13; nothing spills past 10 .. 44.
        {"tiled right", R"(outer-border="L10 T10" width="35" pic-alignment-h="right" is-tiling-x="true")", 1.0, 35,
         {{9, false}, {10, true}, {12, true}, {13, false}, {14, true}, {23, false}, {33, false}, {43, false}, {44, true},
          {45, false}}},
        // "Center" is not "center": left.
        {"capital C", R"(outer-border="L10 T10" width="35" pic-alignment-h="Center")", 1.0, 10,
         {{10, true}, {17, true}, {18, false}, {19, true}, {20, false}}},
        {"centred", R"(outer-border="L10 T10" width="35" pic-alignment-h="center")", 1.0, 23,
         {{22, false}, {23, true}, {31, false}, {32, true}, {33, false}}},
        // "LR2" at scale 2: 4 pixels in from both sides of 4 .. 60, the 20-pixel image left-aligned at 8.
        {"crop LR2", R"(outer-border="L2 T5" width="28" crop="LR2")", 2.0, 8,
         {{7, false}, {8, true}, {23, true}, {24, false}, {25, false}, {26, true}, {27, true}, {28, false}}},
        // An empty crop is a crop of nothing: as without one.
        {"empty crop", R"(outer-border="L10 T10" width="35" crop="" pic-alignment-h="right")", 1.0, 35,
         {{34, false}, {35, true}, {44, true}, {45, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COverlayFixture f(64, 64, std::string(R"(<ui:picture name="p" placement="overlay" height="10" image-set="ui.set" )") +
                                       R"(image-set-range="Pic" color="Panel" )" + c.attrs + "/>",
                          c.scale);
        auto* p = dynamic_cast<CPicture*>(f.tree.view("ui.main.p"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->imageX, c.imageX);
        CControlsTile tile(64, 64);
        tile.paint(f.tree, p);
        const int32_t row = int32_t(12 * c.scale);
        for (const auto& [x, painted] : c.columns) EXPECT_EQ(tile.at(x, row)[0] != 0, painted) << "x " << x;
    }
#endif
}

TEST(CPicture, CompactSizeIsTheImageOrNothing) {
#ifndef QEL_UICONTROLS_SET
    GTEST_SKIP() << "no image-set builder";
#else
    registerControlsTestClasses();
    for (const auto& [range, size] : {std::pair{"Pic", 10.0}, std::pair{"Empty", 0.0}}) {
        COverlayFixture f(64, 64, std::string(R"(<ui:picture name="p" width="compact" height="compact" image-set="ui.set" )") +
                                       "image-set-range=\"" + range + "\"/>");
        CView* p = f.tree.view("ui.main.p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getAttrDouble("compact-width"), size) << range;
        EXPECT_EQ(p->getAttrDouble("compact-height"), size) << range;
    }
#endif
}

// Rows of a gradient over a background of (100, 200, 250).
TEST(CGradientBase, RowsInColourAndMultiplierModes) {
    registerControlsTestClasses();
    struct Row {
        int32_t y;
        int r, g, b;
    };
    struct Case {
        const char* name;
        const char* attrs;
        int32_t height;
        std::vector<Row> rows;
    } const cases[] = {
        {"rgb", R"(is-rgb-mode="true" color-top="16711680" color-center="65280" color-bottom="255")", 100,
         {{0, 255, 0, 0}, {25, 128, 128, 0}, {50, 0, 255, 0}, {75, 0, 128, 128}}},
        {"multipliers of 1", R"(mult-top="1" mult-center="1" mult-bottom="1")", 64,
         {{0, 100, 200, 250}, {32, 100, 200, 250}, {63, 100, 200, 250}}},
        {"centre doubled", R"(mult-top="1" mult-center="2.0" mult-bottom="1")", 64,
         {{0, 100, 200, 250}, {32, 200, 255, 255}, {16, 150, 255, 255}}},
        {"draw opacity 0", R"(mult-top="1" mult-center="2.0" mult-bottom="1" draw-opacity="0")", 64,
         {{32, 100, 200, 250}}},
        {"rgb at draw opacity 0", R"(is-rgb-mode="true" color-top="255" draw-opacity="0")", 64, {{0, 100, 200, 250}}},
        // A negative factor darkens to black instead of wrapping round.
        {"negative centre", R"(mult-top="1" mult-center="-1" mult-bottom="1")", 64, {{32, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COverlayFixture f(64, c.height, std::string(R"(<ui:gradient-base name="g" placement="overlay" width="100%" )") +
                                             R"(height="100%" )" + c.attrs + "/>");
        CView* g = f.tree.view("ui.main.g");
        ASSERT_NE(g, nullptr);
        CControlsTile tile(64, c.height);
        fillTile(tile, 100, 200, 250);
        tile.paint(f.tree, g);
        for (const Row& r : c.rows) {
            const uint8_t* p = tile.at(7, r.y);
            EXPECT_EQ(int(p[0]), r.r) << "row " << r.y;
            EXPECT_EQ(int(p[1]), r.g) << "row " << r.y;
            EXPECT_EQ(int(p[2]), r.b) << "row " << r.y;
        }
    }
}

TEST(CColorFill, WhiteUntilSetThenItsColour) {
    registerControlsTestClasses();
    COverlayFixture f(64, 64, R"(<ui:color-fill name="c" placement="overlay" width="20" height="20" outer-border="L4 T4"/>)");
    auto* c = dynamic_cast<CColorFill*>(f.tree.view("ui.main.c"));
    ASSERT_NE(c, nullptr);
    CControlsTile white(64, 64);
    white.paint(f.tree, c);
    EXPECT_EQ(white.at(10, 10)[0], 255);
    EXPECT_EQ(white.at(30, 30)[0], 0);
    c->fillColor.buildShadeTable(10, 20, 30, 1.0, 1.0, 1.0);
    CControlsTile coloured(64, 64);
    coloured.paint(f.tree, c);
    const uint8_t* entry = c->fillColor.entry(255);
    EXPECT_EQ(coloured.at(10, 10)[0], entry[0]);
    EXPECT_EQ(coloured.at(10, 10)[2], entry[2]);
}

// The spotlight's weights: the table's worked values, then pixels over a background of 100.
TEST(CSpotlightBase, WeightsCentreAndRadius) {
    registerControlsTestClasses();
    COverlayFixture f(64, 64, R"(<ui:spotlight-base name="s" placement="overlay" width="100%" height="100%"
        color="Light" brightness="1.0" radius="20" center-x="32" center-y="32"/>)");
    auto* s = dynamic_cast<CSpotlightBase*>(f.tree.view("ui.main.s"));
    ASSERT_NE(s, nullptr);
    // The colour is looked up once, at init, before the fixture named "Light"; take it now.
    CColor* light = &f.tree.palette->fixedColors["Light"];
    ASSERT_EQ(light->entry(255)[0], 200);
    s->color = light;
    ASSERT_TRUE(s->preparePaint());
    EXPECT_EQ(s->weightAt(0.0), 32768);
    EXPECT_NEAR(s->weightAt(10.0) / 32768.0, 0.5, 0.01);
    EXPECT_NEAR(s->weightAt(32.14) / 32768.0, 0.105, 0.002);
    EXPECT_EQ(s->weightAt(150.0), 56);  // 32768 x 0.0017197, truncated
    EXPECT_EQ(s->weightAt(1e300), 56);

    struct Case {
        const char* name;
        const char* radius;
        double brightness;
        bool noColour;
        std::vector<std::pair<std::pair<int32_t, int32_t>, int>> pixels;  // (x, y) -> red byte
    } const cases[] = {
        // Centre: the light colour exactly; at the radius about 10.5 % of the way (100 + 10.5); far: +0.
        {"light", "20", 1.0, false, {{{32, 32}, 200}, {{52, 32}, 110}, {{0, 0}, 100}}},
        {"brightness 0", "20", 0.0, false, {{{32, 32}, 100}}},
        // Twice the weight would move the centre to 300: held at 255.
        {"brightness 2", "20", 2.0, false, {{{32, 32}, 255}}},
        {"radius 0", "0", 1.0, false, {{{32, 32}, 100}, {{40, 40}, 100}}},
        {"radius not a number", "wide", 1.0, false, {{{32, 32}, 100}}},
        {"negative radius", "-5", 1.0, false, {{{32, 32}, 100}}},
        {"no colour", "20", 1.0, true, {{{32, 32}, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(s->setAttrString(CString("radius"), CString(c.radius), true), nullptr);
        s->isGeometryDirty = true;
        s->brightness = c.brightness;
        s->color = c.noColour ? nullptr : light;
        CControlsTile tile(64, 64);
        fillTile(tile, 100, 100, 100);
        tile.paint(f.tree, s);
        for (const auto& [at, red] : c.pixels) EXPECT_EQ(int(tile.at(at.first, at.second)[0]), red) << at.first << ", " << at.second;
    }
}

// Every pixel of a tile away from the window's origin, over a varied background, is the light formula
// worked in doubles with the library's trunc and floor: the table interpolated at k x squared distance,
// truncated, then each byte moved by floor((light - byte) x weight / 32768) and held to 0 .. 255. A centre
// that is not a number takes the far weight everywhere.
TEST(CSpotlightBase, PaintIsTheLightFormulaAtEveryPixel) {
    registerControlsTestClasses();
    const struct {
        const char* name;
        const char* attrs;
        double brightness;
    } cases[] = {
        {"centre inside", R"(radius="20" center-x="30" center-y="25")", 1.0},
        {"bright, small", R"(radius="7.5" center-x="40%" center-y="61%")", 1.7},
        {"centre outside", R"(radius="33" center-x="-20" center-y="90")", 0.6},
        {"centre not a number", R"(radius="20" center-x="nan" center-y="10")", 1.0},
        // Weights past 2^22: the products need more than 32 bits, so a row runs pixel by pixel.
        {"very bright", R"(radius="90" center-x="50" center-y="30")", 200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COverlayFixture f(80, 72, std::string(R"(<ui:spotlight-base name="s" placement="overlay" width="100%" )") +
                                      R"(height="100%" color="Light" brightness="1.0" )" + c.attrs + "/>");
        auto* s = dynamic_cast<CSpotlightBase*>(f.tree.view("ui.main.s"));
        ASSERT_NE(s, nullptr);
        s->color = &f.tree.palette->fixedColors["Light"];
        s->brightness = c.brightness;
        s->isGeometryDirty = true;
        CControlsTile tile(1, 1);
        ASSERT_TRUE(aimTile(tile.tile, 13, 9, 300, 50));  // wider than a step of columns, cut by the window
        std::vector<uint8_t> before;
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 300; ++x) {
                uint8_t* p = tile.tile.bitmap.pixelAt(x, y);
                for (int b = 0; b < 3; ++b) p[b] = uint8_t((x * 7 + y * 13 + b * 91) % 256);
                before.insert(before.end(), p, p + 3);
            }
        tile.paint(f.tree, s);
        const double cx = s->area->totalRect.x + s->centerX, cy = s->area->totalRect.y + s->centerY;
        const double k = (1.5 / s->radius) * (1.5 / s->radius) * 14.285714285714285;
        int changed = 0;
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 300; ++x) {
                const bool inside = x + 13 < 80 && y + 9 < 72;
                const double dx = x + 13 - cx, dy = y + 9 - cy;
                const double v = k * (dx * dx + dy * dy);
                const double i = std::trunc(v);
                const double wd = !(i <= 99) ? s->table[100]
                                             : s->table[int(i)] + (s->table[int(i) + 1] - s->table[int(i)]) * (v - i);
                const int64_t w = int64_t(std::trunc(wd));
                for (int b = 0; b < 3; ++b) {
                    const int p = before[size_t((y * 300 + x) * 3 + b)];
                    const int64_t moved = p + int64_t(std::floor(double((200 - p) * w) / 32768.0));
                    const int expected = inside ? int(std::clamp<int64_t>(moved, 0, 255)) : p;
                    const int got = tile.at(x, y)[b];
                    changed += got != p;
                    ASSERT_EQ(got, expected) << x << ", " << y << " byte " << b;
                }
            }
        EXPECT_GT(changed, 1000);
    }
}

TEST(CSpotlightBase, CentreOffsetAndRadiusValues) {
    registerControlsTestClasses();
    struct Case {
        const char* name;
        int width, height;     // of the window
        const char* attrs;
        double scale;
        double centerX, radius;
    } const cases[] = {
        {"radius 50% of 200 x 100", 300, 200, R"(width="200" height="100" radius="50%")", 1.0, 0.0, 100.0},
        {"window-relative centre", 622, 540, R"(width="100" height="50" center-x="30%" use-window-size-center="true")",
         1.0, 186.6, 0.0},
        {"own-width centre", 622, 540, R"(width="100" height="50" center-x="30%")", 1.0, 30.0, 0.0},
        {"offset -75% at x 400", 622, 540, R"(width="100" height="50" outer-border="L400" offset-x="-75%")", 1.0, -300.0,
         0.0},
        {"offset 10 at scale 2", 311, 270, R"(width="100" height="50" offset-x="10" radius="12")", 2.0, 20.0, 24.0},
        {"not numbers", 100, 100, R"(width="50" height="50" center-x="left" radius="big%")", 1.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COverlayFixture f(c.width, c.height,
                          std::string(R"(<ui:spotlight-base name="s" placement="overlay" color="Light" brightness="1" )") +
                              c.attrs + "/>",
                          c.scale);
        auto* s = dynamic_cast<CSpotlightBase*>(f.tree.view("ui.main.s"));
        ASSERT_NE(s, nullptr);
        s->isGeometryDirty = true;
        ASSERT_TRUE(s->preparePaint());
        EXPECT_NEAR(s->centerX, c.centerX, 1e-9);
        EXPECT_NEAR(s->radius, c.radius, 1e-9);
    }
}

}  // namespace qel::testing
