// The product's knob sets drawn by the knob: a row of six knobs per set (value 0, 0.5 and 1, a zero hairline
// at 0 dB of -60..12, half the hover glow, disabled) at window scales 1 and 2, as golden frames (checksums of
// data/knob3-1x.png, knob3-2x.png, knob4-1x.png, knob4-2x.png), and the same frame painted by four threads
// at once, a quarter each, from one preparation.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there, to look at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Other/CImageSetObject.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CRenderTile.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"
#include "UI/CWindowInputClasses.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/FrameCheckSupport.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/RenderTileTestSupport.h"

#include "Core/CResourceReader.h"

#ifdef QEL_UICONTROLS_RESOURCES
namespace qel {
// Declared only when the product's resources are linked in; otherwise each test below skips before
// it uses them.
extern const CResourceEntry gResourceTable[];
}  // namespace qel
#endif

namespace qel::testing {
namespace {

using CKnobGoldenPalette = CNamedColorPalette;

// The static local makes the registration run once per process, however many rows or tests call
// this.
void registerKnobGoldenClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {"test:knob-golden-palette", &createObject<CKnobGoldenPalette>, &CDynamicPalette::registerEvents},
            {"test:knob-golden-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {"", nullptr, nullptr},
        };
        registerNewClassRows(table);
        registerViewAndInputClasses();
#ifdef QEL_UICONTROLS_RESOURCES
        registerResourceTable(gResourceTable);  // the product's image sets by their resource names
#endif
        return true;
    }();
    (void)done;
}

// Six knobs of one set side by side, each `size` pixels square, with the product's geometry attributes.
struct CKnobRow {
    // Builds the palette, a swatch reading "Accent", the settings, the image set loaded from a
    // path relative to the working directory, and two bridges: "plain" over 0..100 and "gain" over
    // -60..12, both answered at 0.
    CKnobRow(const char* set, int32_t size, double scale) : scale(scale), size(size) {
        registerKnobGoldenClasses();
        palette = tree.build<CKnobGoldenPalette>(tree.ui, "test:knob-golden-palette", "palette", {});
        palette->set("Knob", 96, 100, 112);
        palette->set("KnobIndicator", 240, 240, 240);
        palette->set("Accent", 60, 150, 255);
        palette->set("RulerLabelText", 150, 150, 150);
        palette->set("KnobHoverGlow", 255, 200, 80);
        palette->set("Disabled", 70, 70, 70);
        auto* swatch = tree.build<CColorSwatch>(tree.ui, "test:knob-golden-swatch", "swatch", {});
        swatch->colorNames[0] = CString("Accent");
        tree.build<CObject>(tree.ui, "ui:global-settings", "global-settings", {});
        const std::string file = std::string("../../../Gfx/Imagesets/") + set + ".is";
        tree.build<CObject>(tree.ui, "imageset", "set", {{"file", file.c_str()}});
        plain = tree.bridge("plain-bridge", "plugin.plain");
        makeBridgeInfo(plainInfo, "Plain", "real", 0.0, 100.0, false, {0.0});
        tree.client->answer("plugin.plain", plainInfo, {0.0});
        gain = tree.bridge("gain-bridge", "plugin.gain");
        makeBridgeInfo(gainInfo, "Gain", "real", -60.0, 12.0, false, {0.0});
        tree.client->answer("plugin.gain", gainInfo, {0.0});
        // The root view is six knobs wide and one knob high in design pixels, for example 528 x 88
        // for knob3.
        const std::string w = std::to_string(6 * size), h = std::to_string(size);
        main = tree.build<CView>(tree.ui, "ui:view", "main",
                                 {{"is-root-view", "true"}, {"width", w.c_str()}, {"height", h.c_str()}});
        // knob3 is drawn layered, with its own centre and radii; other sets get the toothed
        // geometry.
        const bool layered = std::string(set) == "knob3";
        for (int32_t i = 0; i < 6; ++i) {
            CObject* made = nullptr;
            // Each knob sits at its own left offset; for example, knob 2 of an 88-pixel row gets
            // "L176".
            const std::string name = "k" + std::to_string(i), border = "L" + std::to_string(i * size);
            EXPECT_EQ(main->addChild(made, CString("ui:knob"), CString(name.c_str()), false), nullptr);
            for (const auto& [key, value] :
                 {std::pair{"placement", "overlay"}, std::pair{"width", h.c_str()}, std::pair{"height", h.c_str()},
                  std::pair{"outer-border", border.c_str()}, std::pair{"color", "Knob"},
                  std::pair{"disabled-color", "Disabled"}, std::pair{"image-set", "ui.set"},
                  std::pair{"color-swatch", "ui.swatch"}, std::pair{"center-x", "0.5"},
                  std::pair{"center-y", layered ? "0.4" : "0.4527027027027027"},
                  std::pair{"inner-radius", layered ? "0.20" : "0.27"},
                  std::pair{"outer-radius", layered ? "0.38" : "0.44"}})
                EXPECT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
            EXPECT_EQ(made->init(), nullptr);
            auto* knob = dynamic_cast<CKnob*>(made);
            const std::string full = "ui.main." + name + ".ui-param";
            // Only knob 3 uses the gain bridge, whose -60..12 range holds 0 away from both ends,
            // so it alone can show the zero hairline.
            tree.param(knob, "ui-param", {{"bridge", i == 3 ? "ui.gain-bridge" : "ui.plain-bridge"}, {"group-selector", "0"}});
            // Ties the controller to this knob's ui-param by its full path, for example
            // "ui.main.k3.ui-param".
            tree.build<CUIParamController>(knob, "ui:ui-param-controller", "ui-param-controller",
                                           {{"ui-param", full.c_str()}});
            // Children are initialised only after the param and controller exist, and the pending
            // attribute handlers run last so they see them.
            EXPECT_EQ(knob->initChilds(), nullptr);
            EXPECT_EQ(made->runPendingAttrHandlers(), nullptr);
            knobs.push_back(knob);
        }
        // At scale 1 the area is left as built; otherwise the scale record gets the scale and its
        // inverse before setScale.
        if (scale != 1.0) {
            *main->area->scaleRecord = {scale, 1.0 / scale, scale, 1.0 / scale};
            main->area->setScale(scale, scale);
        }
        CErrorTrace* error = main->updateLayout();
        EXPECT_EQ(error, nullptr) << takeText(error);
        // Values 0, 0.5, 1; the zero hairline (at 0.5 of -60..12); half the glow at 0.3; disabled at 0.7.
        const double values[6] = {0.0, 0.5, 1.0, 0.5, 0.3, 0.7};
        // Values are written straight into the cache, so the frame depends only on this table and
        // not on the bridges' answers.
        for (int32_t i = 0; i < 6; ++i) knobs[size_t(i)]->cachedValue = values[i];
        knobs[4]->glowLevel = 0.5;
        EXPECT_EQ(knobs[5]->setDisabled(true), nullptr);
        // Frame size in device pixels: knob3 at scale 2 gives 1056 x 176, and knob4 at scale 1
        // gives 444 x 74.
        width = int32_t(std::lround(6 * size * scale));
        height = int32_t(std::lround(size * scale));
        // Each knob is prepared first, then the shared scaled layers once through the first knob;
        // painting only reads what this step built.
        for (CKnob* knob : knobs) knob->prepareRender();
        knobs[0]->windowSharedData->prepareScaledLayers(0);
    }
    // Paints every knob into the part (x0, y0, w, h) of a black frame.
    void paint(CRenderTile& tile, int32_t x0, int32_t y0, int32_t w, int32_t h) {
        ASSERT_TRUE(aimTile(tile, x0, y0, w, h));
        for (CKnob* knob : knobs) {
            tile.paintRect = {0, 0, w, h};
            CPixelRect rect;
            if (!intersectClipWithTile(*knob->clipRects[1], tile, rect)) continue;
            tile.paintRect = rect;
            knob->paintView(&tile);
        }
    }
    // Does nothing unless the variable is set. Otherwise it writes a binary PPM with the first
    // three bytes of each pixel, row by row.
    void write(const CRenderTile& tile, const std::string& name) {
        const char* folder = std::getenv("QEL_WRITE_FRAMES");
        if (folder == nullptr) return;
        std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) out.write(reinterpret_cast<const char*>(tile.bitmap.pixelAt(x, y)), 3);
    }

    // Design size and scale as given; width and height below are the scaled pixel size of the
    // whole row.
    double scale;
    int32_t size;
    CBindingTree tree;
    CAudioParamInfo plainInfo, gainInfo;
    CKnobGoldenPalette* palette = nullptr;
    CParamBridge* plain = nullptr;
    CParamBridge* gain = nullptr;
    CView* main = nullptr;
    std::vector<CKnob*> knobs;
    // Filled at the end of the constructor; paint and write rely on them.
    int32_t width = 0, height = 0;
};

struct CKnobGoldenCase {
    const char* set;
    int32_t size;
    double scale;
    uint64_t checksum;
    const char* name;
};

// Each product set at window scales 1 and 2, with its design knob size and the expected frame
// checksum; the name also names the written file.
const CKnobGoldenCase kKnobGoldenCases[] = {
    {"knob3", 88, 1.0, 0xc3e20df9ece1d664ull, "knob3-1x"},
    {"knob3", 88, 2.0, 0xada853864022c348ull, "knob3-2x"},
    {"knob4", 74, 1.0, 0x77ba69e14786d195ull, "knob4-1x"},
    {"knob4", 74, 2.0, 0x99db4d6c1f8632beull, "knob4-2x"},
};

TEST(CKnobGolden, ProductSetsAtScalesOneAndTwo) {
#ifndef QEL_UICONTROLS_RESOURCES
    // Skipping returns from the test, so the loop below runs only when the resources are linked
    // in.
    GTEST_SKIP() << "the product's image sets are not linked in";
#endif
    for (const CKnobGoldenCase& c : kKnobGoldenCases) {
        CKnobRow row(c.set, c.size, c.scale);
        // A null image set would mean the set file was not found from the working directory.
        ASSERT_NE(row.knobs[0]->imageSet, nullptr) << c.name;
        // The style is chosen from the set's ranges: knob3 gives layered and knob4 gives toothed.
        EXPECT_EQ(row.knobs[0]->style, std::string(c.set) == "knob3" ? CKnob::StyleLayered : CKnob::StyleToothed);
        CRenderTile tile;
        row.paint(tile, 0, 0, row.width, row.height);
        row.write(tile, c.name);
        // On a mismatch the actual checksum is printed in hex beside the case name.
        EXPECT_EQ(frames::checksum(tile.bitmap, row.width, row.height), c.checksum)
            << c.name << std::hex << " 0x" << frames::checksum(tile.bitmap, row.width, row.height);
    }
}

// Render workers paint tiles of one frame at once; the knob only reads what the preparation built.
TEST(CKnobGolden, FourThreadsPaintTheSameFrame) {
#ifndef QEL_UICONTROLS_RESOURCES
    GTEST_SKIP() << "the product's image sets are not linked in";
#endif
    // Each case builds one row and paints it through the callback, in the regions the helper
    // gives; the frame must match everywhere, so the count it returns must be zero.
    for (const CKnobGoldenCase& c : kKnobGoldenCases) {
        CKnobRow row(c.set, c.size, c.scale);
        const int32_t differing = quarterTilesDiffer(
            row.width, row.height,
            [&row](CRenderTile& tile, int32_t x0, int32_t y0, int32_t w, int32_t h) { row.paint(tile, x0, y0, w, h); });
        EXPECT_EQ(differing, 0) << c.name;
    }
}

// The product's "csurface" set carries the slider's "HSlider" range with the geometry of the slider's own
// test set (its track's middle longer, clipped alike), so the slider draws the same frame from it (the
// checksum of data/slider-1x.png).
TEST(CKnobGolden, SliderRangeOfTheControlSurfaceSet) {
#ifndef QEL_UICONTROLS_RESOURCES
    GTEST_SKIP() << "the product's image sets are not linked in";
#endif
    // A single 100 x 20 slider, 10 pixels in from the top left of a 120 x 40 view, takes its
    // images from the "HSlider" range of the product's control surface set.
    registerKnobGoldenClasses();
    CBindingTree tree;
    auto* palette = tree.build<CKnobGoldenPalette>(tree.ui, "test:knob-golden-palette", "palette", {});
    palette->set("CSSliderBarPit", 70, 80, 100);
    palette->set("CSSliderBar", 230, 180, 60);
    palette->set("Shadow", 40, 40, 200);
    tree.build<CObject>(tree.ui, "imageset", "set", {{"file", "../../../Gfx/Imagesets/csurface.is"}});
    tree.build<CObject>(tree.ui, "ui:global-settings", "global-settings", {});
    auto* main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", "120"}, {"height", "40"}});
    CObject* made = nullptr;
    ASSERT_EQ(main->addChild(made, CString("ui:simple-slider"), CString("slider"), false), nullptr);
    for (const auto& [key, value] : {std::pair{"placement", "overlay"}, std::pair{"width", "100"}, std::pair{"height", "20"},
                                     std::pair{"outer-border", "L10 T10"}, std::pair{"image-set", "ui.set"},
                                     std::pair{"image-set-range", "HSlider"}})
        ASSERT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
    ASSERT_EQ(made->init(), nullptr);
    auto* slider = dynamic_cast<CSimpleSlider*>(made);
    // A simple-attribute param holding 0.3 gives the slider its value without any bridge.
    tree.param(slider, "ui-param", {{"is-simple-attr", "true"}, {"shared-attribute-value", "0.3"}});
    tree.build<CUIParamController>(slider, "ui:ui-param-controller", "ui-param-controller",
                                   {{"ui-param", "ui.main.slider.ui-param"}, {"is-vertical", "false"}});
    ASSERT_EQ(slider->initChilds(), nullptr);
    ASSERT_EQ(made->runPendingAttrHandlers(), nullptr);
    CErrorTrace* error = main->updateLayout();
    ASSERT_EQ(error, nullptr) << takeText(error);
    // Preparation follows layout and comes before painting, as for the knobs.
    slider->prepareRender();
    slider->windowSharedData->prepareScaledLayers(0);
    CRenderTile tile;
    // The tile is set up by hand to cover the whole view, instead of through aimTile.
    ASSERT_EQ(tile.bitmap.resize(120, 40, true), nullptr);
    tile.tileWidth = 120;
    tile.tileHeight = 40;
    tile.tileRect = {0, 0, 120, 40};
    tile.paintRect = {0, 0, 120, 40};
    CPixelRect rect;
    // The slider's clip must reach the tile; the paint rectangle is then narrowed to it.
    ASSERT_TRUE(intersectClipWithTile(*slider->clipRects[1], tile, rect));
    tile.paintRect = rect;
    slider->paintView(&tile);
    // On a mismatch the actual checksum is printed in hex.
    EXPECT_EQ(frames::checksum(tile.bitmap, 120, 40), 0x8ffeebbb149e9c11ull)
        << std::hex << "0x" << frames::checksum(tile.bitmap, 120, 40);
}

}  // namespace
}  // namespace qel::testing
