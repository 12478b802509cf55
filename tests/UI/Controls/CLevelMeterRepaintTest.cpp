// The level meter repaints only the part of itself that a new level changes. Whatever that part leaves out
// stays on the screen from the frame before, so the test compares what the incremental repaints leave with a
// full repaint of the same levels: a stereo meter, vertical and horizontal, at backing scales 1 and 2, with
// flat lamps and in density mode, fed random levels and peaks (some beyond either end of the scale) and then
// levels that move by whole lamps (where only the places of items change), on the off-screen window system.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Platform/CSanitizerBuild.h"
#include "UI/Controls/MeterTestSupport.h"
#include "UI/RenderScene.h"

namespace qel::testing {
namespace {

// A meter on -48..6 dB with its scale ruler (no labels) beside it, over a scene background: vertical in a
// 100 x 220 window, or horizontal in a 220 x 100 one.
std::string repaintMeterWindowXml(bool vertical, const std::string& meterExtra) {
    const std::string w = vertical ? "100" : "220", h = vertical ? "220" : "100";
    const std::string box = vertical ? R"(width="40" height="196" outer-border="L40 T8")"
                                     : R"(width="196" height="40" outer-border="L8 T30")";
    const std::string ruler = vertical ? R"(placement="left" height="full-simple")" : R"(placement="bottom" width="full-simple")";
    return R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <ui:min-max name="mm" min="-48" max="6" is-log="false" scale-power="1.0"/>
  <ui:view name="main" is-root-view="true" width=")" + w + R"(" height=")" + h + R"(" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:scene-view name="background" placement="overlay" width=")" + w + R"(" height=")" + h + R"(" scene-part="0"/>
    <ui:view name="box" placement="overlay" )" + box + R"(>
      <ui:ruler name="scale" )" + ruler + R"( ruler-size="12" ruled-view="^meter" min-max="ui.mm"
                label-size="13" ruler-stepping="0.5/1/3 1/3/6 3/6/12" hairline-lengths="4 5 6 8"
                is-show-hairlines="true" color="Hairline"/>
      <ui:level-meter name="meter" placement="full" width="full-simple" height="full-simple" color="LevelMeter"
                      combo-mode="sum" combo-mode-peak="max" is-vertical=")" + (vertical ? "true" : "false") + R"("
                      is-peak-shown="true" lamp-size="4" zone-yellow="-12" zone-red="0" out-format="%0.1f"
                      min-max="ui.mm" ruler-scale="^scale" is-update-ruler-scale="true" )" + meterExtra + R"(>
        <ui:level-meter-listener name="listener" viz-name="meter" inactive-timeout="0"/>
      </ui:level-meter>
    </ui:view>
  </ui:view>
</ui>
)";
}

class CLevelMeterRepaint : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            registerMeterTestClasses();
            CErrorTrace* error = scene::registerSceneClasses();
            EXPECT_EQ(error, nullptr) << takeText(error);
            return true;
        }();
        (void)registered;
    }

    void open(scene::CSceneWindow& w, bool vertical, double backing, const std::string& meterExtra) {
        w.system.backingScale = backing;
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        CObject* ui = add(root, "ui", "test:bridge");
        CErrorTrace* error = w.open(root, ui, compileSchemeText(repaintMeterWindowXml(vertical, meterExtra), "meter-repaint"));
        ASSERT_EQ(error, nullptr) << takeText(error);
        ASSERT_NE(w.window, nullptr);
        auto* palette = dynamic_cast<CTestPalette*>(root->findObject(CString("ui.palette")));
        ASSERT_NE(palette, nullptr);
        palette->setColor("LevelMeterZone1", 40, 200, 90);
        palette->setColor("LevelMeterZone2", 230, 210, 60);
        palette->setColor("LevelMeterZone3", 235, 60, 50);
        palette->setColor("LevelMeterPeak", 240, 240, 240);
        palette->setColor("LevelMeterPeakRed", 255, 90, 90);
        palette->setColor("Hairline", 150, 160, 175);
        meter = dynamic_cast<CLevelMeter*>(root->findObject(CString("ui.main.box.meter")));
        listener = dynamic_cast<CLevelMeterListener*>(root->findObject(CString("ui.main.box.meter.listener")));
        ASSERT_NE(meter, nullptr);
        ASSERT_NE(listener, nullptr);
    }
    void feed(int32_t channel, double levelDb, double peakDb) { sendMeterRecord(listener, channel, levelDb, peakDb); }
    // Runs the loop until a frame has been presented and the next tick presents nothing.
    static void settle(scene::CSceneWindow& w) {
        bool painted = false;
        for (int i = 0; i < 20; ++i) {
            const int32_t served = w.tick();
            if (painted && served == 0) return;
            painted = painted || served > 0;
        }
    }
    static std::vector<uint8_t> grab(const scene::CSceneWindow& w) {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < w.window->pixelHeight(); ++y)
            for (int32_t x = 0; x < w.window->pixelWidth(); ++x) {
                const uint8_t* p = w.window->pixelAt(x, y);
                out.insert(out.end(), p, p + 3);
            }
        return out;
    }
    // The first pixel where two grabs differ, as "x,y", or "" when they are equal.
    static std::string firstDifference(const scene::CSceneWindow& w, const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) {
                const size_t pixel = i / 3, width = size_t(w.window->pixelWidth());
                return std::to_string(pixel % width) + "," + std::to_string(pixel / width);
            }
        return a.size() == b.size() ? "" : "size";
    }

    CLevelMeter* meter = nullptr;
    CLevelMeterListener* listener = nullptr;
};

}  // namespace

// Steps of each case. A sanitizer build paints and compares some fifty times slower: it takes fewer steps of
// the same kinds.
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
constexpr int kRepaintSteps = 40;
#else
constexpr int kRepaintSteps = 200;
#endif

TEST_F(CLevelMeterRepaint, IncrementalRepaintsLeaveWhatAFullRepaintDraws) {
    const struct {
        bool vertical;
        double backing;
        const char* extra;  // the display settings the user has: flat meters, density mode
    } cases[] = {
        {true, 1.0, ""},  {true, 2.0, ""},  {true, 1.0, "is-flat=\"true\""},  {true, 1.0, "is-density-mode=\"true\""},
        {false, 1.0, ""}, {false, 2.0, ""}, {false, 1.0, "is-flat=\"true\""}, {false, 1.0, "is-density-mode=\"true\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vertical ? "vertical" : "horizontal") + " at backing scale " +
                     std::to_string(c.backing) + " " + c.extra);
        scene::CSceneWindow w;
        open(w, c.vertical, c.backing, c.extra);
        feed(0, -20.0, -10.0);
        feed(1, -20.0, -10.0);
        settle(w);  // the channels arrive and lay the strips out
        // The decibels of one lamp: a level moved by whole lamps lights its end lamps as before, so that only
        // the places of the items change, not how they look.
        CRuler* ruler = meter->scaleRuler.resolve();
        ASSERT_NE(ruler, nullptr);
        const double lampDb = (c.vertical ? meter->lampHeight : meter->lampWidth) * 54.0 /
                              std::fabs(ruler->scale.end - ruler->scale.start);
        ASSERT_GT(lampDb, 0.0);
        std::mt19937 random(c.vertical ? 60u : 61u);
        std::uniform_real_distribution<double> level(-60.0, 10.0), lift(0.0, 12.0);
        std::uniform_int_distribution<int> which(0, 3), lamps(0, int(48.0 / lampDb));
        int32_t differing = 0, partial = 0;
        for (int step = 0; step < kRepaintSteps; ++step) {
            // One channel or both move, anywhere or by whole lamps (the second half); a peak never below
            // its level.
            const int moved = which(random);
            for (int32_t channel = 0; channel < 2; ++channel)
                if (moved == 2 || moved == channel || moved == 3) {
                    const bool anywhere = step < kRepaintSteps / 2;
                    const double l = anywhere ? level(random) : -45.3 + lampDb * lamps(random);
                    feed(channel, l, anywhere ? l + lift(random) : 9.0);
                }
            const std::vector<uint8_t> before = grab(w);
            settle(w);
            const std::vector<uint8_t> incremental = grab(w);
            partial += incremental != before ? 1 : 0;
            meter->invalidate();
            settle(w);
            const std::string at = firstDifference(w, incremental, grab(w));
            if (!at.empty() && differing++ < 3)
                ADD_FAILURE() << "step " << step << ": the incremental repaint left other pixels than a full one, first at "
                              << at;
        }
        EXPECT_EQ(differing, 0) << "steps whose incremental repaint differs from a full one";
        EXPECT_GT(partial, kRepaintSteps * 3 / 10) << "the levels should change the meter at many steps";
    }
}

}  // namespace qel::testing
