// What the knob draws: the style a set's ranges choose and the images of each step of the draw list (a
// synthetic set whose image n is n + 1 pixels wide, so a drawn item names its image), the zero hairline's
// place, the pointer colour's table against an HSV oracle, and the hover glow on a virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CValueList.h"
#include "UI/CLinearBitmap.h"
#include "UI/CViewArea.h"
#include "UI/CWindowInputClasses.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/ImageSetFileSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ViewClassTestSupport.h"

namespace qel::testing {
namespace {

// Image n: `layers` layers, each (n + 1) x 1 pixels at design scale 1, on colour slot `slot`.
std::string writeKnobProbeSet(const char* tag, const std::vector<std::pair<const char*, std::pair<int, int>>>& ranges,
                              int32_t count, int32_t layers) {
    CImageSet set;
    for (const auto& [name, bounds] : ranges) {
        CImageSetRange& r = set.getOrAddRange(CString(name));
        r.firstIndex = bounds.first;
        r.lastIndex = bounds.second;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto* image = new CImage();
        for (int32_t l = 0; l < layers; ++l) {
            image->addLayer(coverageLayer(std::vector<uint8_t>(size_t(i + 1), 255), 0, i + 1, 1, 0, 0, 1.0));
        }
        set.setImage(i, image);
    }
    return saveTestImageSet(set, std::string("knob_") + tag);
}

// Scale labels over the whole knob, their value list filled by the tests, captions without a font.
const char* const kKnobLabelParts = R"(<?xml version="1.0"?>
<ui>
  <template name="ui:knob-labels"><ui:knob-labels placement="overlay" width="100" height="100" label-radius="38.5"
      label-tag="ui:knob-labels-label"><ui:value-list-manual name="scale"/></ui:knob-labels></template>
  <template name="ui:knob-labels-label"><ui:caption placement="overlay" width="compact" height="compact"/></template>
</ui>
)";

using CKnobPaintPalette = CStandInPalette;

using CKnobPaintWindow = CStandInWindow;

void registerKnobPaintClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {"test:knob-paint-palette", &createObject<CKnobPaintPalette>, &CDynamicPalette::registerEvents},
            {"test:knob-paint-window", &createObject<CKnobPaintWindow>, &CWindowRenderer::registerEvents},
            {"", nullptr, nullptr},
        };
        registerNewClassRows(table);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// A 100 x 100 knob at the window's corner over a parameter of the given display range, drawn from `file`.
struct CKnobPaintFixture {
    CKnobPaintFixture(const std::string& file, double lo, double hi, const char* range = "",
                      const char* knobLabels = "false") {
        registerKnobPaintClasses();
        CErrorTrace* loaded = tree.ui->loadXMLData(CString(compileSchemeText(kKnobLabelParts, "knob-labels").c_str()), false);
        EXPECT_EQ(loaded, nullptr) << takeMessage(loaded);
        tree.build<CObject>(tree.ui, "test:knob-paint-palette", "palette", {});
        settings = tree.build<CGlobalSettings>(tree.ui, "ui:global-settings", "global-settings", {});
        tree.build<CObject>(tree.ui, "imageset", "set", {{"file", file.c_str()}});
        bridge = tree.bridge("p-bridge", "plugin.p");
        makeBridgeInfo(info, "P", "real", lo, hi, false, {lo});
        tree.client->answer("plugin.p", info, {lo});
        window = tree.build<CKnobPaintWindow>(tree.ui, "test:knob-paint-window", "window", {});
        main = tree.build<CView>(tree.ui, "ui:view", "main",
                                 {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "100"}, {"height", "100"}});
        CObject* made = nullptr;
        EXPECT_EQ(main->addChild(made, CString("ui:knob"), CString("knob-base"), false), nullptr);
        for (const auto& [key, value] :
             {std::pair{"placement", "overlay"}, std::pair{"width", "100"}, std::pair{"height", "100"},
              std::pair{"center-x", "0.5"}, std::pair{"center-y", "0.5"}, std::pair{"outer-radius", "0.4"},
              std::pair{"image-set", "ui.set"}, std::pair{"image-set-range", range},
              std::pair{"is-knob-labels", knobLabels}, std::pair{"knob-labels-tag", "ui:knob-labels"},
              std::pair{"knob-label-count", "7"}})
            EXPECT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
        EXPECT_EQ(made->init(), nullptr);
        knob = dynamic_cast<CKnob*>(made);
        tree.param(knob, "ui-param", {{"bridge", "ui.p-bridge"}, {"group-selector", "0"}});
        tree.build<CUIParamController>(knob, "ui:ui-param-controller", "ui-param-controller",
                                       {{"ui-param", "ui.main.knob-base.ui-param"}, {"interface-client", "ui.client"}});
        EXPECT_EQ(knob->initChilds(), nullptr);
        EXPECT_EQ(made->runPendingAttrHandlers(), nullptr);
        CErrorTrace* error = main->updateLayout();
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    // The images of the draw list (by their widths) after preparing a frame at value v.
    std::vector<int32_t> drawn(double v) {
        knob->cachedValue = v;
        knob->prepareRender();
        knob->windowSharedData->prepareScaledLayers(0);
        std::vector<int32_t> out;
        for (const CKnobDrawItem& item : knob->drawList) out.push_back(item.item->width - 1);
        return out;
    }

    CBindingTree tree;
    CAudioParamInfo info;
    CGlobalSettings* settings = nullptr;
    CParamBridge* bridge = nullptr;
    CKnobPaintWindow* window = nullptr;
    CView* main = nullptr;
    CKnob* knob = nullptr;
};

TEST(CKnobPaint, DrawListsOfTheThreeStyles) {
    // Layered: BG 0, Hairlines 1, HairlineZero 2, ColorHover 3, Base 4..13 (ten), LED 14..24, Color 25,
    // Indicator 26..36. Toothed: KnobStatic 0, KnobTeeth 1..3, KnobPointer 4..14, KnobStaticColor 15, KnobLight
    // 16..26. Strip: three layers per image, the current range "Strip" 0..10.
    const std::string layered = writeKnobProbeSet(
        "layered",
        {{"BG", {0, 0}}, {"Hairlines", {1, 1}}, {"HairlineZero", {2, 2}}, {"ColorHover", {3, 3}}, {"Base", {4, 13}},
         {"LED", {14, 24}}, {"Color", {25, 25}}, {"Indicator", {26, 36}}},
        37, 1);
    const std::string toothed = writeKnobProbeSet(
        "toothed",
        {{"KnobStatic", {0, 0}}, {"KnobTeeth", {1, 3}}, {"KnobPointer", {4, 14}}, {"KnobStaticColor", {15, 15}},
         {"KnobLight", {16, 26}}},
        27, 1);
    const std::string strip = writeKnobProbeSet("strip", {{"Strip", {0, 10}}}, 11, 3);
    struct Case {
        const char* what;
        const std::string* file;
        double lo, hi;  // display range (-60..12 puts a zero mark at 0 degrees)
        double v;
        double glow;
        int32_t style;
        std::vector<int32_t> images;
    };
    const Case cases[] = {
        // Hairlines, BG, Base (d 0: (0 + 45) mod 10 = 5 -> 4 + 5), LED, Color, Indicator.
        {"layered at 0", &layered, 0, 100, 0.0, 0.0, CKnob::StyleLayered, {1, 0, 9, 14, 25, 26}},
        {"layered at 1", &layered, 0, 100, 1.0, 0.0, CKnob::StyleLayered, {1, 0, 9, 24, 25, 36}},
        // d 135: (180) mod 10 = 0 -> Base 4; LED and Indicator at half their range.
        {"layered at 0.5", &layered, 0, 100, 0.5, 0.0, CKnob::StyleLayered, {1, 0, 4, 19, 25, 31}},
        {"layered before the first value", &layered, 0, 100, -1.0, 0.0, CKnob::StyleLayered, {1, 0, 9, 14, 25, 26}},
        {"layered with zero mark and glow", &layered, -60, 12, 0.5, 0.4, CKnob::StyleLayered,
         {1, 2, 0, 3, 4, 19, 25, 31}},
        // Static, teeth (n = round(v x 10) mod 3), pointer, static colour, light.
        {"toothed at 0.5", &toothed, 0, 100, 0.5, 0.0, CKnob::StyleToothed, {0, 3, 9, 15, 21}},
        {"toothed at 1", &toothed, 0, 100, 1.0, 0.0, CKnob::StyleToothed, {0, 2, 14, 15, 26}},
        {"toothed before the first value", &toothed, 0, 100, -1.0, 0.0, CKnob::StyleToothed, {0, 1, 4, 15, 16}},
        // Frame by value, its first and second layers, then the range's first image's third layer.
        {"strip at 0.5", &strip, 0, 100, 0.5, 0.0, CKnob::StyleStrip, {5, 5, 0}},
    };
    for (const Case& c : cases) {
        CKnobPaintFixture f(*c.file, c.lo, c.hi, c.file == &strip ? "Strip" : "");
        ASSERT_NE(f.knob, nullptr);
        EXPECT_EQ(f.knob->style, c.style) << c.what;
        f.knob->glowLevel = c.glow;
        EXPECT_EQ(f.drawn(c.v), c.images) << c.what;
    }
}

TEST(CKnobPaint, ZeroMarkOnlyAwayFromTheEndsAndTheTop) {
    const std::string file = writeKnobProbeSet("zero", {{"BG", {0, 0}}}, 1, 1);
    struct Case {
        double lo, hi;
        bool mark;
    };
    const Case cases[] = {{-60, 12, true}, {-12, 12, false}, {0, 100, false}, {-100, 0, false}, {-10, 90, true}};
    for (const Case& c : cases) {
        CKnobPaintFixture f(file, c.lo, c.hi);
        const bool mark = f.knob->zeroMarkX != 0 || f.knob->zeroMarkY != 0;
        EXPECT_EQ(mark, c.mark) << c.lo << ".." << c.hi;
    }
    // -60..12: zero at 5/6 of the sweep, 225 - 225 = 0 degrees: the outer radius (40) right of the image.
    CKnobPaintFixture f(file, -60, 12);
    EXPECT_EQ(f.knob->zeroMarkX, f.knob->imageX + 40);
    EXPECT_EQ(f.knob->zeroMarkY, f.knob->imageY);
    // -10..90: z 0.1, 198 degrees: cos -0.95106, sin -0.30902 -> (-38, +12).
    CKnobPaintFixture g(file, -10, 90);
    EXPECT_EQ(g.knob->zeroMarkX, g.knob->imageX - 38);
    EXPECT_EQ(g.knob->zeroMarkY, g.knob->imageY + 12);
}

TEST(CKnobPaint, PointerColourTable) {
    // Entries computed independently (Python colorsys) for the base colour (0.2, 0.6, 1.0).
    struct Case {
        int entry;
        int r, g, b;
    };
    const Case cases[] = {{0, 0, 0, 0},         {64, 0, 22, 64},     {128, 0, 44, 128}, {193, 0, 66, 193},
                          {220, 0, 127, 255},   {242, 65, 196, 255}, {255, 69, 207, 255}};
    CColor color;
    color.opacity = 0.25;
    const int32_t before = color.changeCount;
    color.buildKnobPointerTable(0.2, 0.6, 1.0);
    EXPECT_EQ(color.changeCount, before + 1);
    EXPECT_DOUBLE_EQ(color.opacity, 1.0);
    for (const Case& c : cases) {
        const uint8_t* e = color.entry(c.entry);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3]}), (std::vector<int>{c.r, c.g, c.b, 255})) << c.entry;
    }
}

uint64_t gKnobClockNanos = 0;

TEST(CKnobPaint, HoverGlowFadesOnTheFrameClock) {
    const std::string file = writeKnobProbeSet("glow", {{"BG", {0, 0}}}, 1, 1);
    uint64_t (*saved)() = CWindowSharedData::clockNanos;
    CWindowSharedData::clockNanos = [] { return gKnobClockNanos; };
    gKnobClockNanos = 10'000'000'000ull;
    {
        CKnobPaintFixture f(file, 0, 100);
        auto move = [&](double x, double y) {
            CEventParams p;
            p.getOrAdd(CString("x"))->value.setDouble(x);
            p.getOrAdd(CString("y"))->value.setDouble(y);
            CErrorTrace* error = f.knob->runEvent(CString("mouse-move"), p);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        };
        auto frame = [&](double seconds) {
            gKnobClockNanos += uint64_t(seconds * 1e9);
            CErrorTrace* error = f.knob->runEvent(CString("window-render"));
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        };
        move(50, 50);  // over the knob: fading in, listening to frames
        EXPECT_TRUE(f.knob->isHover);
        EXPECT_DOUBLE_EQ(f.knob->glowLevel, 0.0);
        EXPECT_TRUE(f.knob->isListeningToRender);
        frame(0.075);
        EXPECT_NEAR(f.knob->glowLevel, 0.5, 1e-9);
        move(99, 99);  // away mid-fade: it turns back from the present level
        EXPECT_NEAR(f.knob->glowLevel, 0.5, 1e-9);
        frame(0.03);
        EXPECT_NEAR(f.knob->glowLevel, 0.3, 1e-9);
        move(50, 50);
        frame(0.03);
        EXPECT_NEAR(f.knob->glowLevel, 0.5, 1e-9);
        ASSERT_EQ(f.knob->runEvent(CString("readout-enter")), nullptr);  // over the read-out: glow goes
        frame(0.2);
        EXPECT_DOUBLE_EQ(f.knob->glowLevel, 0.0);
        EXPECT_FALSE(f.knob->isFadeRunning);
        EXPECT_FALSE(f.knob->isListeningToRender);
        ASSERT_EQ(f.knob->runEvent(CString("readout-exit")), nullptr);
        frame(0.2);
        EXPECT_DOUBLE_EQ(f.knob->glowLevel, 1.0);
    }
    CWindowSharedData::clockNanos = saved;
}

void moveOverKnob(CKnob* knob, double x, double y) {
    CEventParams p;
    p.getOrAdd(CString("x"))->value.setDouble(x);
    p.getOrAdd(CString("y"))->value.setDouble(y);
    CErrorTrace* error = knob->runEvent(CString("mouse-move"), p);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

TEST(CKnobPaint, ScaleLabelsOnHover) {
    const std::string file = writeKnobProbeSet("labels", {{"BG", {0, 0}}}, 1, 1);
    CKnobPaintFixture f(file, 0, 100, "", "true");
    moveOverKnob(f.knob, 50, 50);
    auto* labels = dynamic_cast<CKnobLabels*>(f.knob->knobLabels);
    ASSERT_NE(labels, nullptr);
    EXPECT_TRUE(f.knob->isLabelsShown);
    auto* scale = dynamic_cast<CValueList*>(labels->findObject(CString(".scale")));
    ASSERT_NE(scale, nullptr);
    auto fill = [&](int32_t n) {
        CStringArray items;
        for (int32_t i = 0; i < n; ++i) items.add(CString(std::to_string(i * 10).c_str()));
        ASSERT_EQ(scale->setValues(items), nullptr);
    };
    fill(7);
    ASSERT_EQ(labels->labels.size(), 7u);
    // Centres on a 38.5-pixel circle around (50, 50), each offset rounded to a whole pixel: label 0 at
    // 31.15 left and 22.63 below, label 3 straight above, label 6 mirroring label 0.
    struct Case {
        size_t label;
        double left, top;
    };
    for (const Case& c : {Case{0, 19, 73}, Case{3, 50, 11}, Case{6, 81, 73}}) {
        EXPECT_DOUBLE_EQ(labels->labels[c.label]->area->value(CViewArea::outerLeft), c.left) << c.label;
        EXPECT_DOUBLE_EQ(labels->labels[c.label]->area->value(CViewArea::outerTop), c.top) << c.label;
    }
    EXPECT_EQ(labels->labels[6]->getAttrString("title").compare(CString("60")), 0);
    // Shrinking to five releases the last two; one value sits straight above the centre.
    CCaption* first = labels->labels[0];
    fill(5);
    EXPECT_EQ(labels->labels.size(), 5u);
    EXPECT_EQ(labels->labels[0], first);
    fill(1);
    ASSERT_EQ(labels->labels.size(), 1u);
    EXPECT_DOUBLE_EQ(labels->labels[0]->area->value(CViewArea::outerLeft), 50);
    // Over the read-out the labels stay; away from both they go.
    ASSERT_EQ(f.knob->runEvent(CString("readout-enter")), nullptr);
    EXPECT_EQ(f.knob->knobLabels, labels);
    moveOverKnob(f.knob, 99, 99);
    EXPECT_EQ(f.knob->knobLabels, labels);
    ASSERT_EQ(f.knob->runEvent(CString("readout-exit")), nullptr);
    EXPECT_EQ(f.knob->knobLabels, nullptr);
    EXPECT_FALSE(f.knob->isLabelsShown);
}

TEST(CKnobPaint, NoScaleLabelsWhenNotWanted) {
    const std::string file = writeKnobProbeSet("nolabels", {{"BG", {0, 0}}}, 1, 1);
    CKnobPaintFixture off(file, 0, 100, "", "false");
    moveOverKnob(off.knob, 50, 50);
    EXPECT_EQ(off.knob->knobLabels, nullptr);
    CKnobPaintFixture hidden(file, 0, 100, "", "true");
    hidden.settings->isShowKnobLabels = false;
    moveOverKnob(hidden.knob, 50, 50);
    EXPECT_EQ(hidden.knob->knobLabels, nullptr);
}

}  // namespace
}  // namespace qel::testing
