// The scroller bar drawn from a set made here: the thumb's start cap, body and end cap where offset and
// ratio put them, in the bar's colour and its "Edge" companion, the hover look, and the inverted mark of
// the true range under a thumb drawn longer than it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Core/ClassTableTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderTile.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/ImageSetFileSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/RenderTileTestSupport.h"

namespace qel::testing {
namespace {

using CScrollerPaintPalette = CNamedColorPalette;

// An opaque w x h layer (design scale 2) on a colour slot.
CImageLayer* scrollerLayer(int32_t w, int32_t h, int32_t slot) {
    return coverageLayer(std::vector<uint8_t>(size_t(w) * size_t(h), 255), slot, w, h, 0, 0, 2.0);
}

// "HBar": body (1 x 10 px, slot 0), end and start caps (2 x 10 px, slot 1), handles (3 x 10 px, slot 1).
std::string writeScrollerSet() {
    return saveOneLayerImageSet("HBar",
                                {scrollerLayer(2, 20, 0), scrollerLayer(4, 20, 1), scrollerLayer(4, 20, 1),
                                 scrollerLayer(6, 20, 1), scrollerLayer(6, 20, 1)},
                                "scroller");
}

void registerScrollerPaintClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {"test:scroller-paint-palette", &createObject<CScrollerPaintPalette>, &CDynamicPalette::registerEvents},
            {"ui:view", &CView::create, &CView::registerEvents},
            {"", nullptr, nullptr},
        };
        registerNewClassRows(table);
        registerControlsClassTable();
        return true;
    }();
    (void)done;
}

// A horizontal bar 200 x 10 at (0, 0) of its window, its strip inside a scrollable list.
struct CScrollerPaint {
    explicit CScrollerPaint(const char* showRealRange) {
        registerScrollerPaintClasses();
        palette = tree.build<CScrollerPaintPalette>(tree.ui, "test:scroller-paint-palette", "palette", {});
        palette->set("ScrollerBar", 100, 150, 200);
        palette->set("ScrollerBarEdge", 250, 250, 250);
        palette->set("ScrollerBar_Hilite", 150, 200, 250);
        palette->set("ScrollerBarEdge_Hilite", 240, 240, 240);
        const std::string file = writeScrollerSet();
        tree.build<CObject>(tree.ui, "imageset", "set", {{"file", file.c_str()}});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}});
        list = tree.build<CView>(main, "ui:view", "list", {{"is-scrollable", "true"}});
        CView* strip = tree.build<CView>(list, "ui:view", "scroller", {{"scrolled-view", "^"}});
        bar = tree.build<CScrollerBar>(strip, "ui:scroller-bar", "bar",
                                       {{"image-set", "ui.set"},
                                        {"image-set-range", "HBar"},
                                        {"color", "ScrollerBar"},
                                        {"is-show-real-range", showRealRange},
                                        {"scroll-step-size", "0.1"},
                                        {"scroll-frame-size", "0.9"},
                                        {"scroll-fast-fps", "8"}});
        const CRect r{0, 0, 200, 10};
        bar->area->totalRect = r;
        CErrorTrace* error = bar->handleViewAreaUpdate(r, r);
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    void place(double offset, double ratio) {
        EXPECT_EQ(list->setAttrDouble(CString("ratio-x"), ratio, true), nullptr);
        EXPECT_EQ(list->setAttrDouble(CString("offset-x"), offset, true), nullptr);
        EXPECT_EQ(list->updateScroller(), nullptr);
    }
    // Paints the bar into a black 200 x 10 frame.
    void paint() {
        bar->prepareRender();
        bar->windowSharedData->prepareScaledLayers(0);
        tile.~CRenderTile();
        new (&tile) CRenderTile();
        ASSERT_TRUE(aimTile(tile, 0, 0, 200, 10));
        CPixelRect paintRect;
        ASSERT_TRUE(intersectClipWithTile(*bar->clipRects[1], tile, paintRect));
        tile.paintRect = paintRect;
        bar->paintView(&tile);
    }
    int red(int32_t x, int32_t y) { return tile.bitmap.pixelAt(x, y)[0]; }

    CBindingTree tree;
    CScrollerPaintPalette* palette = nullptr;
    CView* main = nullptr;
    CView* list = nullptr;
    CScrollerBar* bar = nullptr;
    CRenderTile tile;
};

TEST(CScrollerBarPaint, ThumbPiecesWhereOffsetAndRatioPutThem) {
    struct Case {
        const char* what;
        int32_t hover;
        std::vector<std::pair<int32_t, int>> pixels;  // x on row 5 -> red channel
    };
    // Offset 0.5, ratio 0.25: the thumb covers 100..150; caps of 2 pixels at both ends in the edge colour.
    const Case cases[] = {
        {"plain",
         CScrollerBar::kPartNone,
         {{99, 0}, {100, 250}, {101, 250}, {102, 100}, {147, 100}, {148, 250}, {149, 250}, {150, 0}}},
        {"hover", CScrollerBar::kPartThumb, {{101, 240}, {125, 150}, {150, 0}}},
    };
    for (const Case& c : cases) {
        CScrollerPaint f("false");
        f.place(0.5, 0.25);
        f.bar->hoverPart = c.hover;
        f.paint();
        for (const auto& [x, r] : c.pixels) EXPECT_EQ(f.red(x, 5), r) << c.what << " at " << x;
    }
}

TEST(CScrollerBarPaint, TrueRangeMarkUnderALongerThumb) {
    CScrollerPaint f("true");
    f.place(0.5, 0.05);
    f.paint();
    // The drawn thumb is 40 pixels; the mark inverts the true 10 pixels (100..110) in the middle fifth.
    const int body = 100;
    EXPECT_EQ(f.red(105, 1), body);
    EXPECT_EQ(f.red(105, 5), 255 - body);
    EXPECT_EQ(f.red(115, 5), body);
}

}  // namespace
}  // namespace qel::testing
