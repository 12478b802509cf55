// The output meter as the editor shows it, end to end on the off-screen window system: a stereo level meter
// on -48..6 dB with its dB scale ruler on the left and its channel ruler below, labels in the product's
// micro-sm font, drawn by the window renderer at backing scales 1 and 2 for two sets of levels with peaks,
// and a flat, a density and a threshold variant. The frames are compared by checksum; any number of render
// workers gives the same pixels.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there; data/meter-*.png are the frames the checksums
// stand for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/ClassTableTestSupport.h"
#include "Core/CResourceReader.h"
#include "Other/CFontObject.h"
#include "UI/Controls/MeterTestSupport.h"
#include "UI/FrameCheckSupport.h"
#include "UI/RenderScene.h"

namespace qel {
#ifdef QEL_METER_FONTS
// The product's resource table is declared only when QEL_METER_FONTS is defined. SetUp registers
// it so that the font file the scheme names can be found.
extern const CResourceEntry gResourceTable[];
#endif
}  // namespace qel

namespace qel::testing {
namespace {

// The product's output meter fragment (its attributes as the editor gives them), in a 100 x 220 window.
std::string meterWindowXml(const std::string& meterExtra) {
    // Builds the window scheme as XML text. meterExtra is spliced raw into the level meter's
    // opening tag, so it must be empty or hold well-formed attributes such as is-flat="true". The
    // meter and the scale ruler share ui.meter-min-max-out, and the listener's viz-name matches
    // the name that feed passes to onVizDataArrived.
    return R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <font name="font-micro-sm"><core:object name="regular" is-font-style="true" file="../../../Gfx/Fonts/micro-sm.fnt"/></font>
  <ui:value-list-manual name="channel-names"/>
  <ui:min-max name="meter-min-max-out" min="-48" max="6" is-log="false" scale-power="1.0"/>
  <ui:view name="main" is-root-view="true" width="100" height="220" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:scene-view name="background" placement="overlay" width="100" height="220" scene-part="0"/>
    <ui:view name="meter-box" placement="overlay" width="60" height="196" outer-border="L30 T8">
      <ui:ruler name="ruler-scale" placement="left" height="full-simple" ruled-view="^level-meter"
                min-max="ui.meter-min-max-out" font-name="ui.font-micro-sm" label-format="%.0f" label-shift="12"
                label-size="13" ruler-size="30" ruler-stepping="0.5/1/3 1/3/6 3/6/12" hairline-lengths="4 5 6 8"
                is-show-hairlines="true" is-show-labels="true" label-text-align="right" color="Hairline"
                label-area-path=".label-area" hover-update-timer=".hover-update-timer" is-maxed="false">
        <ui:ruler-area name="label-area" placement="window-overlay" text-color="Text" is-decorative="true"/>
      </ui:ruler>
      <ui:ruler name="ruler-channels" placement="bottom" width="full-simple" ruled-view="^level-meter"
                font-name="ui.font-micro-sm" label-format="%.0f" label-shift="1" label-size="13.0" ruler-size="14"
                ruler-stepping="0.5/1/3 1/3/6 3/6/12" hairline-lengths="4 5 6 8" is-show-labels="true"
                is-labels-linear="true" titles="ui.channel-names" label-text-align="center" color="Hairline"
                label-area-path=".label-area" is-export-channels-to-hint="true" hint="Channels on the level meter: %s"
                audio-routing-labels="ui.channel-names" is-maxed="false">
        <ui:ruler-area name="label-area" placement="window-overlay" text-color="Text" is-decorative="true"/>
      </ui:ruler>
      <ui:level-meter name="level-meter" placement="full" width="full-simple" height="full-simple"
                      color="LevelMeter" combo-mode="sum" combo-mode-peak="max" is-vertical="true"
                      is-peak-shown="true" lamp-size="4" zone-yellow="-12" zone-red="0" out-format="%0.1f"
                      min-max="ui.meter-min-max-out" ruler-channels="^ruler-channels" ruler-scale="^ruler-scale"
                      ruler-corr-freqs="" is-update-ruler-scale="true" ruler-label-size="0"
                      use-channel-routing="true" audio-in-channel-labels="ui.channel-names" )" +
           meterExtra + R"(>
        <ui:level-meter-listener name="listener" viz-name="plugin.modMain.modMeterOut" inactive-timeout="0"/>
      </ui:level-meter>
    </ui:view>
  </ui:view>
</ui>
)";
}

// Fixture for both tests. SetUp registers the classes and fonts, open builds a window and finds
// its meter and listener, and feed and paint drive that window.
class CLevelMeterGolden : public ::testing::Test {
protected:
    // Skips every test of the fixture when the fonts are not compiled in, or when the table holds
    // no micro-sm font. Without that font the labels would not be drawn as the checksums expect.
    void SetUp() override {
#ifndef QEL_METER_FONTS
        GTEST_SKIP() << "the product's fonts are not built in this configuration";
#else
        registerResourceTable(gResourceTable);
        // Looked up by the same relative path that the scheme's font style gives in its file
        // attribute.
        if (findResource(CString("../../../Gfx/Fonts/micro-sm.fnt")) == nullptr)
            GTEST_SKIP() << "the product's fonts are not built in this configuration";
#endif
        // A function-local static makes the registration run once per process; later SetUp calls
        // only read the flag.
        static const bool registered = [] {
            registerMeterTestClasses();
            CErrorTrace* error = scene::registerSceneClasses();
            EXPECT_EQ(error, nullptr) << takeText(error);
            static const CClassTableEntry table[] = {
                {"font", &createObject<CFontObject>, &CObject::registerEvents},
                {nullptr, nullptr, nullptr},
            };
            // The font class is added only when no creator for "font" exists, since another test
            // in the same program may have registered it first.
            if (findCreator(CString("font")) == nullptr) EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
            return true;
        }();
        (void)registered;
    }

    // Opens the meter window at a backing scale with the given workers and feeds two channels.
    void open(scene::CSceneWindow& w, double backing, int32_t workers, const std::string& extra,
              const char* name) {
        // Set before open, so the window is opened at this backing scale.
        w.system.backingScale = backing;
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        // The scheme is opened under the bridge object named "ui", which is why every later lookup
        // starts with "ui.".
        CObject* ui = add(root, "ui", "test:bridge");
        CErrorTrace* error = w.open(root, ui, compileSchemeText(meterWindowXml(extra), name));
        ASSERT_EQ(error, nullptr) << takeText(error);
        ASSERT_NE(w.renderer, nullptr);
        // Worker counts are forced on both the renderer and the shared data. Each case runs with 0
        // and with 3 workers and expects identical checksums.
        w.renderer->forcedRenderWorkers = workers;
        w.shared->forcedPrepareWorkers = workers;
        auto* palette = dynamic_cast<CTestPalette*>(root->findObject(CString("ui.palette")));
        // Fixed colours for the meter zones, peaks, threshold, hairlines and text, so every run
        // paints the same pixels for the checksum.
        palette->setColor("LevelMeterZone1", 40, 200, 90);
        palette->setColor("LevelMeterZone2", 230, 210, 60);
        palette->setColor("LevelMeterZone3", 235, 60, 50);
        palette->setColor("LevelMeterPeak", 240, 240, 240);
        palette->setColor("LevelMeterPeakRed", 255, 90, 90);
        palette->setColor("LevelMeterThreshold", 90, 160, 255);
        palette->setColor("Hairline", 150, 160, 175);
        palette->setColor("Text", 220, 225, 230);
        // The two names L and R reach the channel ruler's titles and the meter's channel labels
        // through ui.channel-names.
        auto* names = dynamic_cast<CValueList*>(root->findObject(CString("ui.channel-names")));
        CStringArray items;
        items.add(CString("L"));
        items.add(CString("R"));
        ASSERT_EQ(names->setValues(items), nullptr);
        // The paths follow the nesting of the scheme: main, meter-box, level-meter, listener.
        meter = dynamic_cast<CLevelMeter*>(root->findObject(CString("ui.main.meter-box.level-meter")));
        listener = dynamic_cast<CLevelMeterListener*>(
            root->findObject(CString("ui.main.meter-box.level-meter.listener")));
        ASSERT_NE(meter, nullptr);
        ASSERT_NE(listener, nullptr);
    }
    // Levels arrive in dB and are turned into linear amplitude with 10^(dB/20), because the
    // records carry linear values; for example -20 dB becomes 0.1 and 6 dB about 1.995. Each call
    // sends one record per channel: channel 0 gets l and lPeak, channel 1 gets r and rPeak.
    void feed(double l, double lPeak, double r, double rPeak) {
        for (int32_t c = 0; c < 2; ++c) {
            CAudioVizDataMeter record;
            record.channel = c;
            record.level = std::pow(10.0, (c == 0 ? l : r) / 20.0);
            record.peak = std::pow(10.0, (c == 0 ? lPeak : rPeak) / 20.0);
            listener->onVizDataArrived(CString("plugin.modMain.modMeterOut"), record);
        }
    }
    // Ticks the window up to 40 times. It returns on the first tick that serves a frame once i is
    // above 2, so at least four ticks always run. If no frame is served, it simply stops after 40
    // ticks.
    static void paint(scene::CSceneWindow& w) {
        for (int i = 0; i < 40; ++i)
            if (w.tick() > 0 && i > 2) return;
    }

    // Set by open for the window of the current run; each new run replaces them.
    CLevelMeter* meter = nullptr;
    CLevelMeterListener* listener = nullptr;
};

}  // namespace

TEST_F(CLevelMeterGolden, ProductMeterAtTwoScalesAndTwoLevels) {
    // One frame: backing scale, dB levels and peaks for L and R, extra meter attributes, the
    // frame's name, and the checksum expected with no workers.
    struct Case {
        double backing;
        double l, lPeak, r, rPeak;
        const char* extra;
        const char* name;
        uint64_t checksum;
        int variant;  // 0 plain, 1 thresholds, 2 density history
    } const cases[] = {
        {1.0, -3.0, -1.0, -15.0, -8.0, "", "meter-1x-a", 0x6d50ecd8393fc862ull, 0},
        {1.0, 2.0, 4.0, -30.0, -20.0, "", "meter-1x-b", 0xfaec0637b9e6b88ull, 0},
        {2.0, -3.0, -1.0, -15.0, -8.0, "", "meter-2x-a", 0xfb3ea88d522fffc8ull, 0},
        {2.0, 2.0, 4.0, -30.0, -20.0, "", "meter-2x-b", 0x1d35bc172e1fe02aull, 0},
        {1.0, -3.0, -1.0, -15.0, -8.0, "is-flat=\"true\"", "meter-1x-flat", 0x322756233a2a3b7bull, 0},
        {1.0, -3.0, -1.0, -15.0, -8.0, "threshold-bridge=\"ui.none\"", "meter-1x-threshold", 0x36f05c065cb796bfull, 1},
        {2.0, -6.0, -1.0, -20.0, -8.0, "is-density-mode=\"true\"", "meter-2x-density", 0x150ac0e363c44ea0ull, 2},
    };
    // Each case opens a fresh window twice, with 0 and with 3 workers. The first run is checked
    // against the table, and the second must give the same checksum. In meter-1x-b the left level
    // of 2 dB and peak of 4 dB lie above zone-red at 0, while the right level of -30 dB lies below
    // zone-yellow at -12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t first = 0;
        for (int32_t workers : {0, 3}) {
            scene::CSceneWindow w;
            open(w, c.backing, workers, c.extra, c.name);
            paint(w);
            feed(c.l, c.lPeak, c.r, c.rPeak);
            paint(w);  // the new channels re-lay the lamps (which also clears a density history)
            // Variant 1 writes two thresholds, -9 and -24 dB, straight into the meter.
            if (c.variant == 1) {
                meter->thresholds[0] = -9.0;
                meter->thresholds[1] = -24.0;
            } else if (c.variant == 2) {
                // A level swinging between two values for two seconds: both ends and the sweep glow.
                for (int i = 0; i < 80; ++i)
                    for (int32_t ch = 0; ch < 2; ++ch) {
                        // Even steps use the case's level and odd steps a level 9 dB lower. In
                        // meter-2x-density the left channel alternates between -6 and -15 dB and
                        // the right between -20 and -29 dB.
                        const double level = (ch == 0 ? c.l : c.r) - (i % 2 == 0 ? 0.0 : 9.0);
                        meter->updateDensity(ch, true, level);
                        // The channel time grows by 0.025 s per step, so the 80 steps end at 2.0
                        // s.
                        meter->updateChannelTime(ch, 0.025 * (i + 1));
                    }
            }
            // Forces a full repaint, so the final frame shows whatever the thresholds or the
            // density history add.
            meter->invalidate();
            paint(w);
            // The checksum covers the whole window, rulers and background included.
            const uint64_t sum = frames::checksum(w.window);
            // Only the run without workers writes the frame (when QEL_WRITE_FRAMES asks), checks
            // the read-out and compares with the table.
            if (workers == 0) {
                first = sum;
                frames::writeIfAsked(w.window, c.name);
                // The sum-value read-out must be the meter's own formatting of sumValue. Since
                // every case feeds finite dB levels, it must never read "-inf".
                EXPECT_EQ(str(meter->getAttrString("sum-value")), str(meter->formatLevel(meter->sumValue)));
                EXPECT_NE(str(meter->getAttrString("sum-value")), "-inf");
                // On a mismatch, the actual checksum is printed in hex so that it can be compared
                // with the table.
                EXPECT_EQ(sum, c.checksum) << std::hex << " 0x" << sum;
            } else {
                EXPECT_EQ(sum, first) << workers << " workers";
            }
        }
    }
}

}  // namespace qel::testing

namespace qel::testing {

// Channel names as "long;short": which form a ruler shows, measured in the product's font.
TEST_F(CLevelMeterGolden, ChannelNamesLongOrShort) {
    // Each case: ruler placement, label-size, the font attribute (or none), names joined by '|',
    // and the captions expected, each followed by a space. Only the bottom ruler with label size
    // 40 and a font shows the long names; a size of 10, a left ruler or no font gives the short
    // ones.
    struct Case {
        const char* placement;
        const char* labelSize;
        const char* fontAttr;
        const char* names;
        const char* shown;
    } const cases[] = {
        {"bottom", "40", "font-name=\"ui.font\"", "Left;L|Right;R", "Left Right "},
        {"bottom", "10", "font-name=\"ui.font\"", "Left;L|Right;R", "L R "},
        {"left", "40", "font-name=\"ui.font\"", "Left;L|Right;R", "L R "},
        {"bottom", "40", "", "Left;L|Right;R", "L R "},
        // Long names of one character do not ask for the short form; names without ';' show whole.
        {"left", "40", "font-name=\"ui.font\"", "A;x|B;y", "A B "},
        {"left", "40", "font-name=\"ui.font\"", "Left|Right", "Left Right "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.placement) + " " + c.labelSize + " " + c.names);
        // A left ruler is a column 14 wide and a bottom one a row 14 high, matching ruler-size.
        const std::string size = std::string(c.placement) == "left" ? "width=\"14\" height=\"full-simple\""
                                                                     : "width=\"full-simple\" height=\"14\"";
        // The fragment is compiled into a tree, with the placement, size, label-size and font
        // attribute of the case spliced in. titles and is-use-in-channel-labels point the ruler at
        // ui.names.
        CUiTree tree(std::string(R"(<font name="font"><core:object name="regular" is-font-style="true"
                      file="../../../Gfx/Fonts/micro-sm.fnt"/></font>
            <ui:value-list-manual name="names"/>
            <ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="300" height="200">
              <ui:view name="box" placement="overlay" width="200" height="100" outer-border="L50 T20">
                <ui:ruler name="r" placement=")") + c.placement + "\" " + size +
                         R"( ruled-view="^plot" hairline-lengths="1 2 3 4" is-show-labels="true"
                          is-labels-linear="true" is-hide-overlapping-labels="false" titles="ui.names"
                          is-use-in-channel-labels="true" label-area-path=".label-area" label-size=")" +
                         c.labelSize + "\" ruler-size=\"14\" " + c.fontAttr + R"(>
                  <ui:ruler-area name="label-area" placement="window-overlay" text-color="Text"/>
                </ui:ruler>
                <ui:view name="plot" placement="full" width="full-simple" height="full-simple"/>
              </ui:view>
            </ui:view>)",
                     "ruler-names");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        auto* names = dynamic_cast<CValueList*>(tree.root->findObject(CString("ui.names")));
        auto* area = dynamic_cast<CRulerArea*>(tree.root->findObject(CString("ui.main.box.r.label-area")));
        ASSERT_NE(area, nullptr);
        CStringArray items;
        // Splits "Left;L|Right;R" at '|' into items such as "Left;L". The ruler then shows one
        // half or the other of each item.
        CString(c.names).split(items, '|', true, true);
        ASSERT_EQ(names->setValues(items), nullptr);
        // Laying out the root view is enough to create the captions; nothing is painted.
        ASSERT_EQ(tree.view("ui.main")->updateLayout(), nullptr);
        std::string shown;
        // Each caption is followed by a space, so the captions "L" and "R" give "L R ".
        for (const auto& caption : area->captions) shown += str(caption->text) + " ";
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace qel::testing
