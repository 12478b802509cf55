// Image-set drawing with a real set made by the image-set builder: a view paints image 0 of its set (offset
// by its "image-set-range"), once or repeated on the grid through its corner, in its colour; the pixels are
// checked against the masks the recipe draws (tests/UI/data/paintset.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Other/CImageSetObject.h"
#include "ViewClassTestSupport.h"
#include "RenderTileTestSupport.h"

namespace qel::testing {
namespace {

// Prepares image 0 before the frame (so the renderer can scale its layers first) and paints it at its
// top-left corner; "is-repeat" repeats it over the view in both directions.
class CPictureView : public CView {
public:
    static CObject* create() { return createObject<CPictureView>(); }
    bool preparePaint() override {
        prepareImage(prepared, 0, true, false, nullptr, 1.0);
        return true;
    }
    void paint(CRenderTile* tile) override {
        const CPixelRect& r = clipRects[1]->requestedRect;
        const bool repeat = getAttrBool("is-repeat");
        drawImage(tile, prepared, r.x, r.y, 1, repeat, repeat);
    }
    CPreparedImage prepared;
};

void registerPictureClasses() {
    static const bool registered = [] {
        registerViewClassTables();
        static const CClassTableEntry table[] = {
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {"test:picture-view", &CPictureView::create, &CView::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

TEST(CViewImageSet, ImagesOfARealSetDrawnOnceAndOnTheRepeatGrid) {
#ifndef QEL_UI_IMAGESET
    GTEST_SKIP() << "no image-set builder (libpng missing)";
#else
    registerPictureClasses();
    struct Case {
        const char* range;
        bool repeat;
    };
    const Case cases[] = {{"", false}, {"", true}, {"Pushed", false}, {"Pushed", true}};
    for (const Case& c : cases) {
        const std::string body = std::string(R"(<imageset name="set" file=")") + QEL_UI_IMAGESET + R"("/>
            <ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="64" height="64">
              <test:picture-view name="pic" placement="overlay" width="16" height="16" outer-border="L8 T8"
                                 image-set="ui.set" image-set-range=")" + c.range + R"(" is-repeat=")" +
                                 (c.repeat ? "true" : "false") + R"("/>
            </ui:view>)";
        CUiTree tree(body, "imageset");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        tree.palette->setColor("Panel", 200, 40, 40);
        CView* pic = tree.view("ui.main.pic");
        ASSERT_NE(pic, nullptr);
        ASSERT_NE(pic->imageSet, nullptr);
        tree.frame(0.05);
        pic->prepareRender();
        tree.shared->prepareScaledLayers(0);  // as the renderer does before any tile is drawn
        CRenderTile tile;
        ASSERT_TRUE(aimTile(tile, 0, 0, 64, 64));
        CPixelRect paintRect;
        ASSERT_TRUE(intersectClipWithTile(*pic->clipRects[1], tile, paintRect));
        tile.paintRect = paintRect;
        pic->paintView(&tile);

        // The masks: image 0 is 4 x 3 opaque; image 1 ("Pushed") covers (1, 1)..(2, 2) of a 3 x 3 cell at
        // alpha 128. Repeats start on the grid through the view's corner (8, 8) and stop at its edges.
        const bool pushed = *c.range != 0;
        const int32_t cellW = pushed ? 3 : 4, cellH = 3;
        const double alpha = pushed ? 128.0 / 255.0 : 1.0;
        int mismatches = 0;
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                const bool inView = x >= 8 && x < 24 && y >= 8 && y < 24;
                const int32_t cx = x - 8, cy = y - 8;
                const bool inCell = c.repeat || (cx < cellW && cy < cellH);
                const int32_t ix = ((cx % cellW) + cellW) % cellW, iy = ((cy % cellH) + cellH) % cellH;
                const bool covered = inView && inCell && (!pushed || (ix >= 1 && iy >= 1));
                const double want[3] = {covered ? 200 * alpha : 0, covered ? 40 * alpha : 0, covered ? 40 * alpha : 0};
                const uint8_t* p = tile.bitmap.pixelAt(x, y);
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(p[k] - want[k]) <= 1.0) continue;
                    if (++mismatches <= 5)
                        ADD_FAILURE() << "range '" << c.range << "' repeat " << c.repeat << " at (" << x << ", " << y
                                      << ") channel " << k << ": " << int(p[k]) << " instead of " << want[k];
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "range '" << c.range << "' repeat " << c.repeat;
    }
#endif
}

}  // namespace
}  // namespace qel::testing
