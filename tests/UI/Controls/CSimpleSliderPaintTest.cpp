// The slider drawn from an image set made here (handle and dragged handle discs, track caps and middle,
// a shadow disc), at window scales 1 and 2: where the handle, the track and the shadow land, the hover and
// dragged looks, and golden frames (checksums of data/slider-1x.png and data/slider-2x.png).
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there, to look at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/ClassTableTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CRenderTile.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"
#include "UI/CWindowInputClasses.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/ImageSetFileSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/FrameCheckSupport.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/RenderTileTestSupport.h"

namespace qel::testing {
namespace {

// One alpha layer of a set at design scale 2, offset so that the point it is drawn at is (cx, cy) of it.
CImageLayer* sliderLayer(int32_t w, int32_t h, int32_t cx, int32_t cy, bool disc, int alpha) {
    std::vector<uint8_t> a(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double cover = 1.0;
            if (disc) {  // 4 x 4 samples against the inscribed circle
                int inside = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double px = x + (sx + 0.5) / 4 - w / 2.0, py = y + (sy + 0.5) / 4 - h / 2.0;
                        inside += px * px + py * py <= (w / 2.0) * (w / 2.0);
                    }
                cover = inside / 16.0;
            }
            a[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::lround(cover * alpha));
        }
    return coverageLayer(a, 0, w, h, -cx, -cy, 2.0);
}

// The range "HSlider": 0 handle (16 px disc), 1 dragged handle (fainter), 2 left cap and 4 right cap (4 x 6),
// 3 the track's middle (from its start, 200 px long), 5 the shadow (18 px disc, 1 px lower). Sizes at scale 1.
std::string writeSliderSet() {
    const std::vector<CImageLayer*> layers = {
        sliderLayer(32, 32, 16, 16, true, 255), sliderLayer(32, 32, 16, 16, true, 160),
        sliderLayer(8, 12, 4, 6, false, 255),   sliderLayer(400, 12, 0, 6, false, 255),
        sliderLayer(8, 12, 4, 6, false, 255),   sliderLayer(36, 36, 18, 16, true, 255),
    };
    return saveOneLayerImageSet("HSlider", layers, "slider");
}

// A palette answering the slider's colours by name.
using CSliderPaintPalette = CNamedColorPalette;

void registerSliderPaintClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {"test:slider-paint-palette", &createObject<CSliderPaintPalette>, &CDynamicPalette::registerEvents},
            {"", nullptr, nullptr},
        };
        registerNewClassRows(table);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// A 120 x 40 window; the slider 100 x 20 at (10, 10), value 0.3.
struct CSliderPaint {
    explicit CSliderPaint(double scale, bool vertical = false) {
        registerSliderPaintClasses();
        palette = tree.build<CSliderPaintPalette>(tree.ui, "test:slider-paint-palette", "palette", {});
        palette->set("CSSliderBarPit", 70, 80, 100);
        palette->set("CSSliderBar", 230, 180, 60);
        palette->set("CSSliderBar_Hover", 255, 230, 150);
        palette->set("Shadow", 40, 40, 200);
        const std::string file = writeSliderSet();
        tree.build<CObject>(tree.ui, "imageset", "set", {{"file", file.c_str()}});
        tree.build<CObject>(tree.ui, "ui:global-settings", "global-settings", {});
        main = tree.build<CView>(
            tree.ui, "ui:view", "main",
            {{"is-root-view", "true"}, {"width", vertical ? "40" : "120"}, {"height", vertical ? "120" : "40"}});
        CObject* made = nullptr;
        EXPECT_EQ(main->addChild(made, CString("ui:simple-slider"), CString("slider"), false), nullptr);
        for (const auto& [key, value] :
             {std::pair{"placement", "overlay"}, std::pair{"width", vertical ? "20" : "100"},
              std::pair{"height", vertical ? "100" : "20"}, std::pair{"outer-border", "L10 T10"},
              std::pair{"is-vertical", vertical ? "true" : "false"}, std::pair{"image-set", "ui.set"},
              std::pair{"image-set-range", "HSlider"}})
            EXPECT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
        EXPECT_EQ(made->init(), nullptr);
        slider = dynamic_cast<CSimpleSlider*>(made);
        tree.param(slider, "ui-param", {{"is-simple-attr", "true"}, {"shared-attribute-value", "0.3"}});
        tree.build<CUIParamController>(slider, "ui:ui-param-controller", "ui-param-controller",
                                       {{"ui-param", "ui.main.slider.ui-param"},
                                        {"is-vertical", "false"},
                                        {"is-param-min-max-enabled", "true"},
                                        {"sensitivity", "1.0"}});
        EXPECT_EQ(slider->initChilds(), nullptr);
        EXPECT_EQ(made->runPendingAttrHandlers(), nullptr);
        if (scale != 1.0) {
            *main->area->scaleRecord = {scale, 1.0 / scale, scale, 1.0 / scale};
            main->area->setScale(scale, scale);
        }
        CErrorTrace* error = main->updateLayout();
        EXPECT_EQ(error, nullptr) << takeText(error);
        width = int32_t(std::lround(120 * scale));
        height = int32_t(std::lround(40 * scale));
    }
    // Paints the slider into a black frame of the window's size.
    void paint() {
        slider->prepareRender();
        slider->windowSharedData->prepareScaledLayers(0);
        tile.~CRenderTile();
        new (&tile) CRenderTile();
        ASSERT_TRUE(aimTile(tile, 0, 0, width, height));
        CPixelRect paintRect;
        ASSERT_TRUE(intersectClipWithTile(*slider->clipRects[1], tile, paintRect));
        tile.paintRect = paintRect;
        slider->paintView(&tile);
    }
    const uint8_t* at(int32_t x, int32_t y) { return tile.bitmap.pixelAt(x, y); }
    void write(const std::string& name) {
        const char* folder = std::getenv("QEL_WRITE_FRAMES");
        if (folder == nullptr) return;
        std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) out.write(reinterpret_cast<const char*>(at(x, y)), 3);
    }

    CBindingTree tree;
    CSliderPaintPalette* palette = nullptr;
    CView* main = nullptr;
    CSimpleSlider* slider = nullptr;
    CRenderTile tile;
    int32_t width = 0, height = 0;
};

TEST(CSimpleSliderPaint, GoldenFramesAtScalesOneAndTwo) {
    struct Case {
        double scale;
        // Window pixels. An image's extent is its offset plus its size, so the centred 16-pixel handle counts 8
        // wide: 10 + round(4 + 0.3 x 92) at scale 1, 20 + round(8 + 0.3 x 184) at scale 2; 10 + 10 down.
        int32_t handleX, handleY;
        uint64_t checksum;
        const char* name;
    };
    const Case cases[] = {
        {1.0, 42, 20, 0x8ffeebbb149e9c11ull, "slider-1x"},
        {2.0, 83, 40, 0xcef6228dd52adff9ull, "slider-2x"},
    };
    for (const Case& c : cases) {
        CSliderPaint f(c.scale);
        ASSERT_NE(f.slider, nullptr);
        ASSERT_NE(f.slider->imageSet, nullptr);
        f.paint();
        EXPECT_EQ(f.slider->handleX, c.handleX) << c.name;
        EXPECT_EQ(f.slider->handleY, c.handleY) << c.name;
        f.write(c.name);
        // The handle's centre in the handle colour, the track's middle and both ends in the pit colour, the
        // shadow's lower rim below the handle, nothing outside the slider.
        const int32_t s = int32_t(c.scale);
        EXPECT_EQ(f.at(c.handleX, c.handleY)[0], 230) << c.name;
        EXPECT_EQ(f.at(80 * s, 20 * s)[0], 70) << c.name;
        EXPECT_EQ(f.at(11 * s, 20 * s)[0], 70) << c.name;
        EXPECT_EQ(f.at(109 * s, 20 * s)[0], 70) << c.name;
        EXPECT_EQ(f.at(c.handleX, c.handleY + 8 * s)[2], 200) << c.name;
        EXPECT_EQ(f.at(5 * s, 20 * s)[0], 0) << c.name;
        EXPECT_EQ(frames::checksum(f.tile.bitmap, f.width, f.height), c.checksum)
            << c.name << std::hex << " 0x" << frames::checksum(f.tile.bitmap, f.width, f.height);
    }
}

// Hover brightens the handle; while the engine drags, the fainter dragged handle is drawn and no shadow.
TEST(CSimpleSliderPaint, HoverAndDraggedLooks) {
    struct Case {
        bool hover, drag;
        int handleRed;   // at the handle's centre, over the track: 230 x 160/255 + 70 x 95/255 = 170 when dragged
        int shadowBlue;  // at the shadow's lower rim
    };
    const Case cases[] = {{false, false, 230, 200}, {true, false, 255, 200}, {false, true, 170, 0}};
    for (const Case& c : cases) {
        CSliderPaint f(1.0);
        ASSERT_NE(f.slider, nullptr);
        f.slider->isHover = c.hover;
        if (c.drag) f.slider->getController()->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
        f.paint();
        EXPECT_NEAR(f.at(42, 20)[0], c.handleRed, 1) << c.hover << c.drag;
        EXPECT_EQ(f.at(42, 28)[2], c.shadowBlue) << c.hover << c.drag;
        if (c.drag) f.slider->getController()->onRelease();
    }
}

// A vertical slider 20 x 100 at (10, 10): the handle centred across, from the top along; the caps' points at
// half a cap (3 pixels of extent) from either end, the middle at the track's start.
TEST(CSimpleSliderPaint, VerticalGeometry) {
    CSliderPaint f(1.0, true);
    ASSERT_NE(f.slider, nullptr);
    f.paint();
    EXPECT_EQ(f.slider->handleX, 20);
    EXPECT_EQ(f.slider->handleY, 10 + 4 + 28);  // round(4 + 0.3 x 92) = 32
    EXPECT_DOUBLE_EQ(f.slider->travel, 92.0);
    EXPECT_EQ(f.slider->trackX[1], 20);
    EXPECT_EQ(f.slider->trackY[0], 12);  // 10 + round(1.5)
    EXPECT_EQ(f.slider->trackY[1], 10);
    EXPECT_EQ(f.slider->trackY[2], 109);  // 10 + round(100 - 1.5)
}

}  // namespace
}  // namespace qel::testing
