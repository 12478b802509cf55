// Spectrum views drawn by the window renderer through the off-screen window system on a virtual clock: a
// filled primary spectrum with a secondary line over it, golden frames at backing scales 1 and 2, and the
// same pixels with any number of render and prepare workers. The panel behind them is the render scene's
// background view.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there; data/spectrum-1x.png and spectrum-2x.png are the
// frames the checksums stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "Core/ClassTableTestSupport.h"
#include "UI/Controls/SheetTestSupport.h"
#include "UI/Controls/SpectrumTestSupport.h"
#include "UI/FrameCheckSupport.h"
#include "UI/RenderScene.h"

namespace qel::testing {
namespace {

// The palette of the frames: the curve colours and the opacity entries exist before any view looks them up.
class CSpectrumFramePalette : public CTestPalette {
public:
    CSpectrumFramePalette() {
        setColor("Fill", 70, 150, 240);
        setColor("Line", 250, 200, 80);
        setColor("SpectrumFillOpacity", 0, 0, 0, 0.6);
        setColor("SpectrumLineOpacity", 0, 0, 0, 1.0);
        setColor("SpectrumSecondaryOpacity", 0, 0, 0, 0.7);
    }
};

const char* const kSpectrumWindow = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <test:spectrum-palette name="palette"/>
  <ui:viz-exchange name="viz-exchange"/>
  <ui:color-swatch name="swatch">
    <core:object name="fill" is-color="true" index="1" color="Fill"/>
    <core:object name="line" is-color="true" index="2" color="Line"/>
  </ui:color-swatch>
  <ui:min-max name="levels" min="-80" max="0"/>
  <ui:min-max name="freqs" min="20" max="20000" is-log="true"/>
  <ui:view name="main" is-root-view="true" width="320" height="160" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:scene-view name="background" placement="overlay" width="320" height="160" scene-part="0"/>
    <ui:spectrum name="primary" placement="overlay" width="320" height="160" viz-name="spec" color-swatch="ui.swatch"
                 color-index="1" min-max="ui.levels" min-max-freq="ui.freqs">
      <ui:ui-param name="ui-param-filled-display" is-simple-attr="true" shared-attribute-value="1"/>
      <ui:ui-param name="ui-param-smoothing" is-simple-attr="true" simple-max-value="15" shared-attribute-value="4"/>
    </ui:spectrum>
    <ui:spectrum name="secondary" placement="overlay" width="320" height="160" viz-name="side" is-secondary="true"
                 color-swatch="ui.swatch" color-index="2" min-max="ui.levels" min-max-freq="ui.freqs">
      <ui:ui-param name="ui-param-antialias" is-simple-attr="true" shared-attribute-value="1"/>
    </ui:spectrum>
  </ui:view>
</ui>
)";

// A spectrum with a falling slope, ripples and two peaks, 1025 levels at 48 kHz.
void feedShape(CSpectrum* s, const char* stream, double gain, double ripple) {
    auto record = spectrumRecord(0, 1025, 0.0);
    for (int32_t k = 0; k < 1025; ++k) {
        const double peaks = 1.0 + 8.0 * std::exp(-0.5 * std::pow((k - 40) / 3.0, 2)) +
                             4.0 * std::exp(-0.5 * std::pow((k - 300) / 12.0, 2));
        record->values[k] = gain * peaks * (1.0 + ripple * std::sin(k * 0.11)) / (1.0 + k / 20.0);
    }
    s->onVizDataArrived(CString(stream), *record);
}

uint64_t renderSpectraOnce(double backing, int32_t workers, const char* name);

// Opens the window, feeds both spectra and renders until a frame is presented; returns its checksum. The
// window's virtual clock is gone afterwards, so the clocks it installed are put back.
uint64_t renderSpectra(double backing, int32_t workers, const char* name) {
    const auto sharedClock = CWindowSharedData::clockNanos;
    const auto intervalClock = CIntervalTimer::clockNanos;
    const uint64_t sum = renderSpectraOnce(backing, workers, name);
    CWindowSharedData::clockNanos = sharedClock;
    CIntervalTimer::clockNanos = intervalClock;
    return sum;
}

uint64_t renderSpectraOnce(double backing, int32_t workers, const char* name) {
    registerSpectrumTestClasses();
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:spectrum-palette", &createObject<CSpectrumFramePalette>, &CDynamicPalette::registerEvents},
            {"test:scene-view", &scene::CSceneView::create, &CView::registerEvents},
        };
        for (const CClassTableEntry& entry : table) {
            if (findCreator(CString(entry.tag)) != nullptr) continue;
            const CClassTableEntry one[] = {entry, {nullptr, nullptr, nullptr}};
            CErrorTrace* error = ::qel::testing::registerClassTableOnce(one);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        return true;
    }();
    (void)registered;
    scene::CSceneWindow w;
    w.system.backingScale = backing;
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = add(root, "ui", "test:ui");
    CErrorTrace* error = w.open(root, ui, compileSchemeText(kSpectrumWindow, name));
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    if (w.renderer == nullptr || w.window == nullptr) return 0;
    w.renderer->forcedRenderWorkers = workers;
    w.shared->forcedPrepareWorkers = workers;
    auto* primary = dynamic_cast<CSpectrum*>(w.view("ui.main.primary"));
    auto* secondary = dynamic_cast<CSpectrum*>(w.view("ui.main.secondary"));
    EXPECT_NE(primary, nullptr);
    EXPECT_NE(secondary, nullptr);
    if (primary == nullptr || secondary == nullptr) return 0;
    for (int i = 0; i < 40 && w.tick() == 0; ++i) {
    }
    feedShape(primary, "spec", 0.05, 0.3);
    feedShape(secondary, "side", 0.02, -0.5);
    int32_t painted = 0;
    for (int i = 0; i < 40 && painted == 0; ++i) painted = w.tick();
    EXPECT_GT(painted, 0) << name;
    EXPECT_EQ(primary->recordCount, 2);
    EXPECT_EQ(secondary->recordCount, 1);
    frames::writeIfAsked(w.window, name);
    return frames::checksum(w.window);
}

}  // namespace

TEST(CSpectrumRender, GoldenFramesOfFilledAndSecondarySpectra) {
    expectScaleGoldens({{1.0, 0x2b74a24913f9624dull, "spectrum-1x"}, {2.0, 0x2329b94835d9f085ull, "spectrum-2x"}},
                       [](double backing, const char* name) { return renderSpectra(backing, 0, name); });
}

TEST(CSpectrumRender, AnyNumberOfWorkersGivesTheSamePixels) {
    const uint64_t first = renderSpectra(2.0, 0, "spectrum-workers");
    for (int32_t workers : {1, 3, 6}) EXPECT_EQ(renderSpectra(2.0, workers, "spectrum-workers"), first) << workers;
}

}  // namespace qel::testing
