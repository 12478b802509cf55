// The control surface drawn from the product's "csurface" set in a window opened through the off-screen
// window system, painted by its render timer on a virtual clock, at backing scales 1 and 2:
//  - the product's slider surface with 16 bands, one knob held (selected, no shadow) and one hovered;
//  - the same surface with 64 bands;
//  - free points with segments between them, anchors with their lines, the crosshair through the current
//    point, a selection rectangle being dragged over two points, a band out of range and a band switched off;
//  - the same points with colorized bands, and while a drag hides every band but the highlighted ones;
//  - a simple-xy curve with its ends, the horizon line and the band-hiding looks.
// Each frame is a golden checksum (data/surface-*.png are the frames), and the same pixels come out with
// render and prepare workers. In the same window the dB-delta read-out compares two spectra under the pointer.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there to look at it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/CColorSwatch.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/SpectrumTestSupport.h"
#include "UI/Controls/SheetTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

// Band colours of the swatch (0 also stands for a band switched off), the image families' colours and the
// surface's absolute slot colours.
class CSurfaceGoldenPalette : public CTestPalette {
public:
    CSurfaceGoldenPalette() {
        setColor("Band0", 120, 130, 150);
        setColor("Band0_Hover", 170, 180, 200);
        setColor("Band1", 80, 170, 245);
        setColor("Band1_Hover", 160, 215, 255);
        setColor("Band2", 240, 160, 70);
        setColor("Band2_Hover", 255, 205, 140);
        setColor("Shadow", 0, 0, 0, 0.8);
        setColor("CSSliderBarPit", 76, 84, 100);
        setColor("CSSelectLine", 235, 238, 245);
        setColor("CSSelectBG", 110, 150, 220, 0.2);
        setColor("CSSegment", 190, 200, 215);
        setColor("CSSegmentUnder", 90, 96, 110);
        setColor("CrosshairLine", 150, 155, 170, 0.5);
        setColor("GraphCurrentLines", 240, 160, 70, 0.6);
        setColor("CSPointMod", 242, 97, 97);
        setColor("CSPoint", 240, 240, 240);
    }
};

void registerSurfaceGoldenClasses() {
    static const bool registered = [] {
        registerControlsTestClasses();
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
            {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
            {"test:scene-view", &scene::CSceneView::create, &CView::registerEvents},
            {"ui:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {"test:surface-golden-palette", &createObject<CSurfaceGoldenPalette>, &CDynamicPalette::registerEvents},
            {"", nullptr, nullptr},
        };
        registerNewClassRows(table);
        registerProductResources();
        return true;
    }();
    (void)registered;
}

// The window around a surface: a 600 x 200 root view with the scene's background and `surface` placed at
// (10, 10), 580 x 180 (with any views beside it); `extra` holds further objects of "ui", before the root view.
std::string surfaceGoldenScheme(const std::string& surface, const std::string& extra) {
    return R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <test:surface-golden-palette name="palette"/>
  <ui:color-swatch name="swatch">
    <core:object name="c0" is-color="true" index="0" color="Band0"/>
    <core:object name="c1" is-color="true" index="1" color="Band1"/>
    <core:object name="c2" is-color="true" index="2" color="Band2"/>
  </ui:color-swatch>
  <imageset name="set" file="../../../Gfx/Imagesets/csurface.is"/>
)" + extra +
           R"(
  <ui:view name="main" is-root-view="true" width="600" height="200" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:scene-view name="background" placement="overlay" width="600" height="200" scene-part="0"/>
)" + surface +
           R"(
  </ui:view>
</ui>
)";
}

// The product's slider surface: one layer whose count follows "band-count" and whose heights are "time".
const char* const kGoldenSliderSurface =
    R"(<ui:control-surface name="surface" placement="overlay" outer-border="L10 T10"
      width="580" height="180" image-set="ui.set" color-swatch="ui.swatch" interface-client="ui.client"
      is-slider-mode="true" update-fps="15" unhold-time="0.2" ui-style-shadow-hidden="0"
      timer-tag="ui:update-timer" interval-timer-tag="ui:interval-timer" csv-table-format="0">
      <ui:control-surface-layer name="sliders" color="0" is-balanced="true" is-editable="true" is-fixed-x="true"
          is-vertical="true" kind="point" point-count="0">
        <ui:ui-param name="ui-param-count" bridge="ui.band-count"/>
        <ui:ui-param name="ui-param-y" bridge="ui.time"/>
      </ui:control-surface-layer>
    </ui:control-surface>)";

// Free points: six bands with segments (the last out of range, the fourth switched off) over two anchors.
const char* const kGoldenPointSurface = R"(<ui:control-surface name="surface" placement="overlay" outer-border="L10 T10"
      width="580" height="180" image-set="ui.set" color-swatch="ui.swatch" interface-client="ui.client"
      is-draw-segments="true" brush-size-segment="1.5" brush-size-hovered-segment="2.5"
      segment-underlay-color="/CSSegmentUnder" colorized-bands-color-modifier="/CSPointMod"
      is-export-x="true" is-export-y="true" is-crosshair-shown="true"
      timer-tag="ui:update-timer" interval-timer-tag="ui:interval-timer" csv-table-format="0">
      <ui:control-surface-layer name="bands" color="1" is-editable="true" is-drag-segments="true">
        <ui:ui-param name="ui-param-count" bridge="ui.band-count"/>
        <ui:ui-param name="ui-param-x" bridge="ui.freq"/>
        <ui:ui-param name="ui-param-y" bridge="ui.gain"/>
        <ui:ui-param name="ui-param-filter-mode" bridge="ui.mode"/>
      </ui:control-surface-layer>
      <ui:control-surface-layer name="anchors" color="2" is-editable="true" kind="anchor">
        <ui:ui-param name="ui-param-count" bridge="ui.anchor-count"/>
        <ui:ui-param name="ui-param-x" bridge="ui.anchor-x"/>
        <ui:ui-param name="ui-param-y" bridge="ui.anchor-y"/>
      </ui:control-surface-layer>
    </ui:control-surface>)";

// One window with its surface: bridges answered by the fake client, the scheme opened, the first frame
// painted. The scene window comes first so that it outlives the tree (whose root it must not destroy).
struct CSurfaceGoldenWindow {
    CSurfaceGoldenWindow(double backing, int32_t workers, const std::string& surfaceXml,
                         const std::vector<std::pair<const char*, std::vector<double>>>& bridges,
                         const std::string& extra = "") {
        registerSurfaceGoldenClasses();
        w.system.backingScale = backing;
        tree = std::make_unique<CBindingTree>();
        for (const auto& [name, values] : bridges) {
            const std::string path = std::string("plugin.") + name;
            tree->bridge(name, path.c_str());
            infos.emplace_back(new CAudioParamInfo());
            if (std::string(name) == "xy") {
                // (x, y) pairs: two values an element.
                makeXYBridgeInfo(*infos.back(), "Curve", {0.0, 0.5});
                tree->client->answer(path.c_str(), *infos.back(), {});
                std::vector<double> pairs = values;
                CAudioParamChange change;
                change.elementSize = 2;
                change.count = int32_t(pairs.size() / 2);
                change.isReplacing = true;
                change.values = pairs.data();
                for (const auto& [id, p] : tree->client->paths)
                    if (p == path) tree->client->listeners[id]->onParamChange(change);
                continue;
            }
            const bool count = std::string(name).find("count") != std::string::npos;
            makeBridgeInfo(*infos.back(), name, "real", 0.0, count ? 64.0 : 1.0, false, {0.0});
            tree->client->answer(path.c_str(), *infos.back(), values);
        }
        CErrorTrace* error =
            w.open(tree->root, tree->ui, compileSchemeText(surfaceGoldenScheme(surfaceXml, extra), "surface-golden"));
        w.root = nullptr;  // the tree destroys its root
        EXPECT_EQ(error, nullptr) << takeText(error);
        surface = dynamic_cast<CControlSurface*>(tree->root->findObject(CString("ui.main.surface")));
        EXPECT_NE(surface, nullptr);
        if (w.renderer == nullptr || w.window == nullptr || surface == nullptr) return;
        w.renderer->forcedRenderWorkers = workers;
        w.shared->forcedPrepareWorkers = workers;
        paint();
    }
    // Ticks until a frame is presented, then a few more; false when none was.
    bool paint() {
        int32_t painted = 0;
        for (int i = 0; i < 40 && painted == 0; ++i) painted = w.tick();
        for (int i = 0; i < 4; ++i) w.tick();
        return painted > 0;
    }
    // The frame after the next paint: of the whole surface, or of what the surface invalidated itself.
    uint64_t frame(const char* name, bool whole = true) {
        if (whole) surface->invalidate();
        EXPECT_TRUE(paint()) << name;
        frames::writeIfAsked(w.window, name);
        return frames::checksum(w.window);
    }

    scene::CSceneWindow w;
    std::unique_ptr<CBindingTree> tree;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
    CControlSurface* surface = nullptr;
};

std::vector<double> surfaceGoldenHeights(int32_t n) {
    std::vector<double> v(64, 0.0);
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = 0.5 + 0.38 * std::sin(i * 6.0 / n) * std::cos(i * 2.1 / n);
    return v;
}

// The product's surface with `bands` sliders; with `states`, the knob of band 5 held and band 9 hovered.
uint64_t paintSurfaceSliders(double backing, int32_t workers, int32_t bands, bool states, const char* name) {
    CSurfaceGoldenWindow g(backing, workers, kGoldenSliderSurface,
                           {{"band-count", {double(bands)}}, {"time", surfaceGoldenHeights(bands)}});
    if (g.surface == nullptr || g.w.window == nullptr) return 0;
    EXPECT_EQ(g.surface->sliderCount, bands) << name;
    if (states) {
        g.surface->selection->add(CSurfacePointRef{0, 5}, false);
        g.surface->hoverList = {CSurfacePointRef{0, 9}};
    }
    return g.frame(name);
}

// The point surface: with `hiding` a drag hides every band but the highlighted ones, with `colorized` the bands
// take their colours from their positions, else a selection rectangle is being dragged.
uint64_t paintSurfacePoints(double backing, int32_t workers, bool hiding, bool colorized, const char* name) {
    CSurfaceGoldenWindow g(backing, workers, kGoldenPointSurface,
                           {{"band-count", {6.0}},
                            {"freq", {0.06, 0.22, 0.4, 0.58, 0.76, 1.04}},
                            {"gain", {0.3, 0.72, 0.5, 0.84, 0.22, 0.6}},
                            {"mode", {1.0, 1.0, 1.0, 0.0, 1.0, 1.0}},
                            {"anchor-count", {2.0}},
                            {"anchor-x", {0.31, 0.67}},
                            {"anchor-y", {0.12, 0.9}}});
    CControlSurface* s = g.surface;
    if (s == nullptr || g.w.window == nullptr) return 0;
    EXPECT_EQ(s->pointMarks.size(), 8u) << name;
    // Band 2 is current, band 1 selected, band 4 under the pointer's read-out (the crosshair goes through
    // it); the pointer rests at (470, 110) of the surface, where the rectangle being dragged ends (or where
    // a drag over band 4 hides the other bands).
    s->currentPoint = CSurfacePointRef{0, 2};
    s->selection->add(CSurfacePointRef{0, 1}, false);
    s->hoverList = {CSurfacePointRef{0, 4}};
    s->hoverPoint = CSurfacePointRef{0, 4};
    s->isMouseOutside = false;
    g.w.shared->inputState.x = g.w.renderer->actualPos.x + 10.0 + 470.0;
    g.w.shared->inputState.y = g.w.renderer->actualPos.y + 10.0 + 110.0;
    s->requestExportedReadouts();
    g.paint();
    if (hiding) {
        EXPECT_EQ(s->setAttrString(CString("is-band-hiding-enabled"), CString("true"), true), nullptr);
        s->drag.isActive = true;
    } else if (!colorized) {
        s->isSelectionRectDrag = true;
        s->rectStartX = 330.0 * backing;
        s->rectStartY = 175.0 * backing;
        EXPECT_EQ(s->updateSelectionRect(470.0 * backing, 110.0 * backing), nullptr);
    }
    if (colorized) {
        EXPECT_EQ(s->setAttrString(CString("colorized-bands-enable"), CString("true"), true), nullptr);
    }
    const uint64_t sum = g.frame(name);
    s->drag.isActive = false;
    return sum;
}

// A simple-xy curve of five points: its two ends drawn larger and the horizon line across the plot (the
// layer draws no segments); with band hiding on but no drag, the current and the selected point take their
// band-hiding looks and outlines.
const char* const kGoldenCurveSurface = R"(<ui:control-surface name="surface" placement="overlay" outer-border="L10 T10"
      width="580" height="180" image-set="ui.set" color-swatch="ui.swatch" interface-client="ui.client"
      is-simple-xy-param-mode="true" is-simple-xy-ignore-minmax="true" is-draw-segments="true"
      brush-size-horizon-segment="1.0" is-band-hiding-enabled="true"
      timer-tag="ui:update-timer" interval-timer-tag="ui:interval-timer" csv-table-format="0">
      <ui:control-surface-layer name="curve" color="2" is-editable="true" is-sorted="true">
        <ui:ui-param name="ui-param-xy" bridge="ui.xy"/>
      </ui:control-surface-layer>
    </ui:control-surface>)";

uint64_t paintSurfaceCurve(double backing, int32_t workers, const char* name) {
    CSurfaceGoldenWindow g(backing, workers, kGoldenCurveSurface,
                           {{"xy", {0.05, 0.3, 0.3, 0.75, 0.5, 0.45, 0.7, 0.62, 0.95, 0.25}}});
    CControlSurface* s = g.surface;
    if (s == nullptr || g.w.window == nullptr) return 0;
    EXPECT_EQ(s->pointMarks.size(), 5u) << name;
    s->currentPoint = CSurfacePointRef{0, 2};
    s->selection->add(CSurfacePointRef{0, 0}, false);
    return g.frame(name);
}

struct CSurfaceGoldenCase {
    const char* name;
    double backing;
    uint64_t checksum;
    std::function<uint64_t(double, int32_t, const char*)> paint;
};

const std::vector<CSurfaceGoldenCase>& surfaceGoldenCases() {
    static const std::vector<CSurfaceGoldenCase> cases = [] {
        auto sliders16 = [](double b, int32_t n, const char* name) {
            return paintSurfaceSliders(b, n, 16, true, name);
        };
        auto sliders64 = [](double b, int32_t n, const char* name) {
            return paintSurfaceSliders(b, n, 64, false, name);
        };
        auto points = [](double b, int32_t n, const char* name) {
            return paintSurfacePoints(b, n, false, false, name);
        };
        auto colorized = [](double b, int32_t n, const char* name) {
            return paintSurfacePoints(b, n, false, true, name);
        };
        auto hiding = [](double b, int32_t n, const char* name) { return paintSurfacePoints(b, n, true, false, name); };
        auto curve = [](double b, int32_t n, const char* name) { return paintSurfaceCurve(b, n, name); };
        return std::vector<CSurfaceGoldenCase>{
            {"surface-sliders16-1x", 1.0, 0x1a8f5bb9d2cc2957ull, sliders16},
            {"surface-sliders16-2x", 2.0, 0x2c84bb97329209cdull, sliders16},
            {"surface-sliders64-1x", 1.0, 0xf10ce1f420d4def1ull, sliders64},
            {"surface-sliders64-2x", 2.0, 0x5f63781506970203ull, sliders64},
            {"surface-points-1x", 1.0, 0x45a09b2ca44379d8ull, points},
            {"surface-points-2x", 2.0, 0x2e81e614924199eaull, points},
            {"surface-colorized-1x", 1.0, 0x3a53735e9373ed8bull, colorized},
            {"surface-colorized-2x", 2.0, 0xe96c3d9a0a6db3a7ull, colorized},
            {"surface-hiding-1x", 1.0, 0xa8b06f35aeb5cb8aull, hiding},
            {"surface-hiding-2x", 2.0, 0xd97f273b9d24051cull, hiding},
            {"surface-curve-1x", 1.0, 0x95bf064b62e08e27ull, curve},
            {"surface-curve-2x", 2.0, 0x0b28cfe32f09fdffull, curve},
        };
    }();
    return cases;
}

}  // namespace

TEST(CControlSurfaceGolden, FramesAtScalesOneAndTwo) {
#if !defined(QEL_UICONTROLS_RESOURCES)
    GTEST_SKIP() << "the product's resources are not linked";
#else
    for (const CSurfaceGoldenCase& c : surfaceGoldenCases()) {
        const uint64_t sum = c.paint(c.backing, 0, c.name);
        EXPECT_EQ(sum, c.checksum) << c.name << std::hex << " 0x" << sum;
    }
#endif
}

TEST(CControlSurfaceGolden, WorkersPaintTheSamePixels) {
#if !defined(QEL_UICONTROLS_RESOURCES)
    GTEST_SKIP() << "the product's resources are not linked";
#else
    for (const CSurfaceGoldenCase& c : surfaceGoldenCases())
        EXPECT_EQ(c.paint(c.backing, 3, "surface-workers"), c.checksum) << c.name << " with 3 workers";
#endif
}

// What a moved slider invalidates is its column (the track top's width, across the surface): every layer of
// the set's knobs and shadows lies inside it. Bands 5 and 6 changed by the host give the frame that a whole
// repaint with the new values gives.
TEST(CControlSurfaceGolden, SliderImagesStayInsideTheirColumns) {
#if !defined(QEL_UICONTROLS_RESOURCES)
    GTEST_SKIP() << "the product's resources are not linked";
#else
    {
        CSurfaceGoldenWindow g(1.0, 0, kGoldenSliderSurface, {{"band-count", {1.0}}, {"time", {0.5}}});
        ASSERT_NE(g.surface, nullptr);
        CImageSet* set = g.surface->imageSet;
        ASSERT_NE(set, nullptr);
        for (int32_t base : {100, 200}) {
            const bool vertical = base == 100;
            const CImageLayer* column = set->getImage(base + 2)->getFirstLayer();
            const int32_t half = (vertical ? column->width : column->height) / 2;
            for (int32_t index : {base, base + 1, base + 5}) {
                const CImage* image = set->getImage(index);
                for (int32_t k = 0; k < image->layerCount; ++k) {
                    const CImageLayer* l = image->layers[k];
                    const int32_t from = vertical ? l->offsetX : l->offsetY;
                    const int32_t to = from + (vertical ? l->width : l->height);
                    EXPECT_TRUE(from >= -half && to <= half) << "image " << index << " layer " << k;
                }
            }
        }
    }
    std::vector<double> before = surfaceGoldenHeights(16), after = before;
    after[5] = 0.12;
    after[6] = 0.93;
    for (double backing : {1.0, 2.0}) {
        uint64_t moved = 0, whole = 0;
        {
            CSurfaceGoldenWindow g(backing, 0, kGoldenSliderSurface, {{"band-count", {16.0}}, {"time", before}});
            ASSERT_NE(g.surface, nullptr);
            g.surface->selection->add(CSurfacePointRef{0, 5}, false);
            g.frame("surface-moved-before");
            int32_t id = -1;
            for (const auto& [key, path] : g.tree->client->paths)
                if (path == "plugin.time") id = key;
            ASSERT_NE(id, -1);
            g.tree->client->update(id, 0, 0, after, true);
            moved = g.frame("surface-moved", false);
        }
        {
            CSurfaceGoldenWindow g(backing, 0, kGoldenSliderSurface, {{"band-count", {16.0}}, {"time", after}});
            ASSERT_NE(g.surface, nullptr);
            g.surface->selection->add(CSurfacePointRef{0, 5}, false);
            whole = g.frame("surface-moved-whole");
        }
        EXPECT_EQ(moved, whole) << "backing " << backing;
    }
#endif
}

namespace {

// What a spectrum container needs around it: the spectra's and labels' templates, the label lists, the
// level and frequency ranges, the group selector and the exchange the spectra listen to.
const char* const kGoldenSpectrumParts = R"(
  <template name="spec-tpl"><ui:spectrum viz-name="spec" group-selector="ui.groups" color-swatch="ui.swatch"
    min-max="ui.levels" min-max-freq="ui.freqs" placement="overlay" width="580" height="180"/></template>
  <template name="label-tpl"><core:object/></template>
  <core:object name="import-labels"/>
  <core:object name="static-labels"/>
  <ui:viz-exchange name="viz-exchange"/>
  <ui:min-max name="levels" min="-100" max="0"/>
  <ui:min-max name="freqs" min="20" max="20000" is-log="true"/>
  <ui:param-group-selector name="groups"/>
)";

}  // namespace

// The product's surface over a spectrum container of its size: the first spectrum at -20 dB and the second
// at -23.5 dB under the pointer read "-3.5". The pointer stands 5 pixels inside the surface's right edge, so a
// column counted from the window's left edge instead of the surface's would fall outside the curves.
TEST(CControlSurfaceGolden, DbDeltaOfTwoSpectraUnderThePointer) {
#if !defined(QEL_UICONTROLS_RESOURCES)
    GTEST_SKIP() << "the product's resources are not linked";
#else
    registerSpectrumTestClasses();
    std::string surface = kGoldenSliderSurface;
    const std::string format = "csv-table-format=\"0\"";
    surface.replace(surface.find(format), format.size(), format + " spectrum-container=\"ui.main.box\"");
    const std::string views =
        R"(<ui:spectrum-container name="box" placement="overlay" outer-border="L10 T10" width="580"
      height="180" color-swatch="ui.swatch" spectrum-tag="spec-tpl" export-label-tag="label-tpl"
      export-specimport-list="ui.import-labels" export-specstatic-list="ui.static-labels" viz-name-extra="side"/>
    )" + surface;
    CSurfaceGoldenWindow g(1.0, 0, views, {{"band-count", {4.0}}, {"time", surfaceGoldenHeights(4)}},
                           kGoldenSpectrumParts);
    auto* box = dynamic_cast<CSpectrumContainer*>(g.tree->root->findObject(CString("ui.main.box")));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(g.surface, nullptr);
    CSpectrum* first = box->getFirstSpectrum();
    CSpectrum* second = box->getSecondSpectrum();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const struct {
        CSpectrum* spectrum;
        const char* stream;
        double db;
    } feeds[] = {{first, "spec", -20.0}, {second, "side", -23.5}};
    for (const auto& f : feeds) {
        auto* list = g.tree->build<CValueList>(f.spectrum, "ui:value-list-manual", "audio-channel-list", {});
        CStringArray items;
        items.add(CString("1"));
        ASSERT_EQ(list->setValues(items), nullptr);
        f.spectrum->onVizDataArrived(CString(f.stream), *spectrumRecord(0, 513, std::pow(10.0, f.db / 20.0)));
        f.spectrum->invalidate();
    }
    g.w.shared->inputState.x = g.w.renderer->actualPos.x + 10.0 + 575.0;
    g.w.shared->inputState.y = g.w.renderer->actualPos.y + 10.0 + 90.0;
    g.surface->isMouseOutside = false;
    g.surface->invalidate();
    ASSERT_TRUE(g.paint());
    EXPECT_EQ(str(g.surface->getAttrString("curpos-db-delta")), "-3.5");
    EXPECT_EQ(g.surface->getAttrDouble("curpos-db-delta-opacity"), 1.0);
    // The pointer leaves: the delta is hidden and keeps its text.
    g.surface->isMouseOutside = true;
    g.surface->invalidate();
    ASSERT_TRUE(g.paint());
    EXPECT_EQ(g.surface->getAttrDouble("curpos-db-delta-opacity"), 0.0);
    EXPECT_EQ(str(g.surface->getAttrString("curpos-db-delta")), "-3.5");
#endif
}

}  // namespace qel::testing
