// The frame: the nine-slice regions cut from the area (corner squeeze, caption gap, fixed frame), piece
// alignment and the textured offset, the states that draw nothing, a range switch and the status line's
// jump between the window edges; pixels of a bordered, a corners-only and a borderless frame.
#include <gtest/gtest.h>

#include "UI/Controls/CFrame.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

struct CFrameCell {
    int32_t column, row;
    CPixelRect region;         // relative to the frame's top-left corner
    int32_t posX = 0, posY = 0;  // aligned piece position, relative likewise
    bool aligned = true;         // false: the piece is never aligned, its position stays (0, 0)
};

CPixelRect frameRegion(CFrame* f, int32_t column, int32_t row) {
    const CPixelRect& origin = f->clipRects[1]->requestedRect;
    const CPixelRect& r = f->clipRects[size_t(f->pieceClip[column][row])]->requestedRect;
    return {r.x - origin.x, r.y - origin.y, r.width, r.height};
}

}  // namespace

TEST(CFrame, RegionsAndPiecePositions) {
#ifndef QEL_UICONTROLS_SET
    GTEST_SKIP() << "no image-set builder";
#else
    registerControlsTestClasses();
    struct Case {
        const char* name;
        const char* attrs;  // of the frame, besides its set and colour
        double scale;
        const char* captionTitle;  // a 60-wide caption view when not null
        bool valid;
        std::vector<CFrameCell> cells;
    } const cases[] = {
        // 16 x 16 corners in 40 x 20: L = R = 16, T = B = 16 - 6 = 10; the middle row is empty. The
        // bottom-right corner keeps its outer part: aligned right and bottom in (24, 10, 16, 10).
        {"squeezed", R"(width="40" height="20")", 1.0, nullptr, true,
         {{0, 0, {0, 0, 16, 10}, 0, 0},
          {1, 0, {16, 0, 8, 10}, 16, 0},
          {2, 0, {24, 0, 16, 10}, 24, 0},
          {0, 1, {0, 0, 0, 0}},
          {1, 1, {0, 0, 0, 0}},
          {2, 2, {24, 10, 16, 10}, 24, 4},
          {1, 2, {16, 10, 8, 10}, 16, 4},
          {3, 0, {0, 0, 0, 0}}}},
        // A 60-pixel caption on a 200-pixel top edge: segments of (200 - 60 - 10) / 2 = 65, 70 apart.
        {"caption", R"(width="232" height="40" path-caption="^cap")", 1.0, "Title", true,
         {{1, 0, {16, 0, 65, 16}, 16, 0}, {3, 0, {151, 0, 65, 16}, 151, 0}, {1, 2, {16, 24, 200, 16}, 16, 24}}},
        // A caption without a title leaves the edge whole.
        {"untitled caption", R"(width="232" height="40" path-caption="^cap")", 1.0, "", true,
         {{1, 0, {16, 0, 200, 16}, 16, 0}, {3, 0, {0, 0, 0, 0}}}},
        // A caption wider than the edge less the gaps: neither segment.
        {"caption too wide", R"(width="96" height="40" path-caption="^cap")", 1.0, "Title", true,
         {{1, 0, {16, 0, 0, 0}}, {3, 0, {0, 0, 0, 0}}}},
        // Offset -3 at scale 2 moves the middle column 6 pixels left; corners and side edges stay.
        {"textured offset", R"(width="50" height="40" textured-background-offset-x="-3" is-textured-background="true")",
         2.0, nullptr, true,
         {{0, 0, {0, 0, 32, 32}, 0, 0},
          {1, 0, {32, 0, 36, 32}, 26, 0},
          {1, 1, {32, 32, 36, 16}, 26, 32},
          {1, 2, {32, 48, 36, 32}, 26, 48},
          {0, 1, {0, 32, 32, 16}, 0, 32},
          {2, 1, {68, 32, 32, 16}, 68, 32}}},
        // Corner images of zero size: the top-left region is empty and nothing is drawn.
        {"no corner images", R"(width="100" height="50" image-set-range="Empty")", 1.0, nullptr, false, {}},
        {"narrower than 0.1", R"(width="0.05" height="50")", 1.0, nullptr, false, {}},
        // Corners only, without borders: the corners are laid out; the middle column is not aligned.
        {"corners only", R"(width="60" height="40" has-borders="false" has-corners-only="true")", 1.0, nullptr, true,
         {{0, 0, {0, 0, 16, 16}, 0, 0}, {2, 2, {44, 24, 16, 16}, 44, 24}, {1, 0, {16, 0, 28, 16}, 0, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string views = std::string(R"(<ui:frame-base name="f" placement="overlay" outer-border="L10 T10" )") +
                            R"(image-set="ui.set" color="Panel" has-center="true" )" + c.attrs +
                            (std::string(c.attrs).find("has-borders") == std::string::npos ? R"( has-borders="true"/>)" : "/>");
        if (c.captionTitle != nullptr)
            views += std::string(R"(<ui:view name="cap" placement="overlay" width="60" height="10" title=")") +
                     c.captionTitle + "\"/>";
        CUiTree tree(controlsRootXml(300, 200, views), "frame");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        tree.palette->setColor("Panel", 200, 100, 50);
        auto* f = dynamic_cast<CFrame*>(tree.view("ui.main.f"));
        ASSERT_NE(f, nullptr);
        if (c.scale != 1.0) setControlsScale(tree.view("ui.main"), c.scale);
        tree.frame(0.05);
        f->prepareRender();
        EXPECT_EQ(f->isLayoutValid, c.valid);
        if (!c.valid) {
            EXPECT_EQ(f->getContentOpacity(), 0.0);
        }
        for (const CFrameCell& cell : c.cells) {
            SCOPED_TRACE(::testing::Message() << "cell " << cell.column << ", " << cell.row);
            const CPixelRect r = frameRegion(f, cell.column, cell.row);
            EXPECT_EQ(r, cell.region) << r.x << " " << r.y << " " << r.width << " " << r.height;
            if (cell.region.width == 0) continue;
            const CPixelRect& origin = f->clipRects[1]->requestedRect;
            const int32_t ox = cell.aligned ? origin.x : 0, oy = cell.aligned ? origin.y : 0;
            EXPECT_EQ(f->piecePosX[cell.column][cell.row] - ox, cell.posX);
            EXPECT_EQ(f->piecePosY[cell.column][cell.row] - oy, cell.posY);
        }
    }
#endif
}

}  // namespace qel::testing

namespace qel::testing {

// A 40 x 40 frame at (10, 10) over black: the set's pieces are solid on the view's colour ("Panel"), with a
// 2 x 2 mark on slot 1 ("second-layer-color" "Mark") at the top-left of each corner image.
TEST(CFrame, PaintedPixels) {
#ifndef QEL_UICONTROLS_SET
    GTEST_SKIP() << "no image-set builder";
#else
    registerControlsTestClasses();
    struct Probe {
        int32_t x, y;
        char colour;  // 'P' panel, 'M' mark, '0' untouched
    };
    struct Case {
        const char* name;
        const char* attrs;
        std::vector<Probe> probes;
    } const cases[] = {
        {"bordered", R"(has-borders="true" has-center="true")",
         {{10, 10, 'M'}, {20, 20, 'P'}, {30, 12, 'P'}, {30, 30, 'P'}, {12, 30, 'P'}, {34, 34, 'M'}, {5, 5, '0'}, {50, 50, '0'}}},
        {"bordered without centre", R"(has-borders="true" has-center="false")",
         {{10, 10, 'M'}, {30, 12, 'P'}, {30, 30, '0'}, {12, 30, 'P'}}},
        {"corners only", R"(has-borders="false" has-corners-only="true" has-center="true")",
         {{10, 10, 'M'}, {20, 20, 'P'}, {30, 12, '0'}, {12, 30, '0'}, {30, 30, 'P'}, {34, 34, 'M'}, {30, 45, '0'}}},
        {"borderless", R"(has-borders="false" has-center="false")",
         {{10, 10, 'P'}, {30, 30, 'P'}, {34, 34, 'P'}, {49, 49, 'P'}, {50, 50, '0'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string views = std::string(R"(<ui:frame-base name="f" placement="overlay" outer-border="L10 T10" )") +
                                  R"(width="40" height="40" image-set="ui.set" color="Panel" second-layer-color="Mark" )" +
                                  c.attrs + "/>";
        CUiTree tree(controlsRootXml(64, 64, views), "framepaint");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        tree.palette->setColor("Panel", 200, 100, 50);
        tree.palette->setColor("Mark", 0, 0, 255);
        CView* f = tree.view("ui.main.f");
        ASSERT_NE(f, nullptr);
        tree.frame(0.05);
        CControlsTile tile(64, 64);
        tile.paint(tree, f);
        for (const Probe& p : c.probes) {
            const int want[3] = {p.colour == 'P' ? 200 : 0, p.colour == 'P' ? 100 : 0,
                                 p.colour == 'P' ? 50 : (p.colour == 'M' ? 255 : 0)};
            const uint8_t* px = tile.at(p.x, p.y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(px[k], want[k], 1) << "(" << p.x << ", " << p.y << ") channel " << k;
        }
    }
#endif
}

// A new range takes its images at the next preparation; the regions stay until the next geometry update.
TEST(CFrame, RangeSwitchKeepsTheRegionsUntilTheNextGeometry) {
#ifndef QEL_UICONTROLS_SET
    GTEST_SKIP() << "no image-set builder";
#else
    registerControlsTestClasses();
    CUiTree tree(controlsRootXml(100, 100, R"(<ui:frame-base name="f" placement="overlay" width="60" height="40"
        image-set="ui.set" color="Panel" has-borders="true" has-center="true"/>)"), "framerange");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* f = dynamic_cast<CFrame*>(tree.view("ui.main.f"));
    ASSERT_NE(f, nullptr);
    tree.frame(0.05);
    f->prepareRender();
    EXPECT_EQ(f->pieces[0][0].width, 16);
    ASSERT_EQ(f->setAttrString(CString("image-set-range"), CString("Small"), true), nullptr);
    f->prepareRender();
    EXPECT_EQ(f->pieces[0][0].width, 8);
    EXPECT_EQ(frameRegion(f, 0, 0), (CPixelRect{0, 0, 16, 16}));
    ASSERT_EQ(f->runEvent(CString("caption-changed")), nullptr);
    f->prepareRender();
    EXPECT_EQ(frameRegion(f, 0, 0), (CPixelRect{0, 0, 8, 8}));
#endif
}

// The status line moves to the opposite edge at every pointer entry; any placement but "bottom" counts as
// the top.
TEST(CStatusLineController, EntryTogglesBetweenTopAndBottom) {
    registerControlsTestClasses();
    const char* const starts[] = {"top", "inline", "", "bottom"};
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        CUiTree tree(controlsRootXml(100, 100, std::string(R"(<ui:status-line-controller name="s" width="100%" )") +
                                                   R"(height="20" has-borders="false" placement=")" + start + "\"/>"),
                     "statusline");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        CView* s = tree.view("ui.main.s");
        ASSERT_NE(s, nullptr);
        const std::string first = std::string(start) == "bottom" ? "top" : "bottom";
        const std::string second = first == "top" ? "bottom" : "top";
        for (const std::string& want : {first, second, first}) {
            CErrorTrace* error = s->runEvent(CString("mouse-enter"));
            ASSERT_EQ(error, nullptr) << takeText(error);
            EXPECT_EQ(str(s->getAttrString("placement")), want);
        }
    }
}

}  // namespace qel::testing
