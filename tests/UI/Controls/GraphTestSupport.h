// The response-graph rig: a filter response of three peak bands (300 Hz +9 dB, 2 kHz -6 dB, 9 kHz +4 dB) over
// bridged parameters, a palette, the two ranges (20 Hz .. 20 kHz logarithmic, -12 .. +12 dB), a group
// selector, a fade timer object and a stand-in control surface, and a graph laid out in a root view at a
// window scale. The window's frame clock is the virtual clock the tests set.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CRenderTile.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/FilterResponseTestSupport.h"
#include "UI/RenderTileTestSupport.h"

namespace qel::testing {

// A control surface as the graph sees it: colorized bands on or off, point positions and a selection that
// the test sets, and a count of graph updates.
class CGraphSurfaceStandIn : public CControlSurfaceExtern {
public:
    // Every point counts as selected, whatever the parameter and index.
    bool isPointSelected(CUIParam*, int32_t) override { return true; }
    bool isColorizedBandsEnabled() override { return colorized; }
    // An index outside pointXs answers 0.0. With the default three entries, point 1 gives 0.5 and
    // point 3 gives 0.0.
    double getPointX(int32_t point) override {
        return point >= 0 && point < int32_t(pointXs.size()) ? pointXs[size_t(point)] : 0.0;
    }
    // Merges the test's selection with `current` when it is not already listed. Only a changed
    // list is reported: with selection {0}, current 2 and selected {}, this sets selected to {0,
    // 2} and previous to {}, and returns true; a second call with the same input returns false and
    // leaves both lists as they are.
    bool updateSelectedPoints(int32_t current, std::vector<int32_t>& selected,
                              std::vector<int32_t>& previous) override {
        std::vector<int32_t> list = selection;
        if (current >= 0 && std::find(list.begin(), list.end(), current) == list.end()) list.push_back(current);
        if (list == selected) return false;
        previous = selected;
        selected = list;
        return true;
    }
    // Counts the calls so tests can check whether, and how often, the graph notified its surface.
    [[nodiscard]] CErrorTrace* onGraphUpdated() override {
        ++graphUpdates;
        return nullptr;
    }
    bool colorized = false;
    std::vector<double> pointXs{0.2, 0.5, 0.8};
    std::vector<int32_t> selection;
    int graphUpdates = 0;
};

// Registration runs only on the first call; the graph tests share it.
inline void registerGraphTestClasses() {
    static const bool done = [] {
        registerResponseTestClasses();
        CErrorTrace* error = registerGraphClasses();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        static const CClassTableEntry table[] = {
            {"test:graph-palette", &createObject<CNamedColorPalette>, &CDynamicPalette::registerEvents},
            {"test:graph-surface", &createObject<CGraphSurfaceStandIn>, &CView::registerEvents},
            {"", nullptr, nullptr},
        };
        // Rows whose tags are already registered by another test file are skipped instead of
        // failing.
        registerNewClassRows(table);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// Builds the graph by hand in a fixed order: attributes, init, child build and init, pending
// attribute handlers, optional scale, then layout. If init fails, the order stops there and
// initMessage holds the error.
struct CGraphRig {
    using Rows = std::initializer_list<std::pair<const char*, const char*>>;

    // `extra` adds or replaces graph attributes; `types` chooses the bands' generators (0 peak, 4 none).
    explicit CGraphRig(const Rows& extra = {}, double scale = 1.0, int32_t width = 200, int32_t height = 100,
                       std::vector<double> types = {0, 0, 0}) {
        registerGraphTestClasses();
        // Three filters with freq, gain and q per band; an empty return text means the response
        // was built.
        EXPECT_EQ(rig.make({{"filter-count", "3"}, {"inactive-timeout", "100"}},
                           {{"freq", {300, 2000, 9000}}, {"gain", {9, -6, 4}}, {"q", {1.5, 2, 1}}}, types),
                  "");
        CBindingTree& tree = rig.tree;
        // The graph's colour attributes below name these entries as "/GraphCur" and so on.
        palette = tree.build<CNamedColorPalette>(tree.ui, "test:graph-palette", "palette", {});
        palette->set("GraphCur", 240, 200, 60);
        palette->set("GraphCurAlt", 200, 120, 240);
        palette->set("GraphSum", 250, 250, 250);
        palette->set("GraphSumAlt", 120, 200, 250);
        palette->set("GraphWgt", 90, 230, 120);
        palette->set("GraphLine", 128, 128, 128);
        palette->set("GraphMod", 255, 160, 160);
        gains = tree.build<CMinMax>(tree.ui, "ui:min-max", "gains", {{"min", "-12"}, {"max", "12"}});
        freqs =
            tree.build<CMinMax>(tree.ui, "ui:min-max", "freqs", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}});
        groups = tree.build<CParamGroupSelector>(tree.ui, "ui:param-group-selector", "groups", {});
        fade = tree.build<CObject>(tree.ui, "core:object", "fade", {});
        const std::string w = std::to_string(width), h = std::to_string(height);
        main = tree.build<CView>(tree.ui, "ui:view", "main",
                                 {{"is-root-view", "true"}, {"width", w.c_str()}, {"height", h.c_str()}});
        // The surface is a child of main, which is why the graph reaches it as "ui.main.surface".
        surface = tree.build<CGraphSurfaceStandIn>(main, "test:graph-surface", "surface", {});
        std::vector<std::pair<std::string, std::string>> attrs = {{"placement", "overlay"},
                                                                  {"width", w},
                                                                  {"height", h},
                                                                  {"control-surface", "ui.main.surface"},
                                                                  {"group-selector", "ui.groups"},
                                                                  {"filter-response", "ui.response"},
                                                                  {"min-max-freq", "ui.freqs"},
                                                                  {"min-max-gain", "ui.gains"},
                                                                  {"fade-timer", "ui.fade"},
                                                                  {"fade-time", "0.2"},
                                                                  {"brush-size-current", "1.5"},
                                                                  {"brush-size-summary", "2.5"},
                                                                  {"brush-size-weighted", "1"},
                                                                  {"colorized-bands-opacity", "0.6"},
                                                                  {"colorized-bands-opacity-damping", "0.3"},
                                                                  {"colorized-bands-color-modifier", "/GraphMod"},
                                                                  {"current-color", "/GraphCur"},
                                                                  {"current-alt-color", "/GraphCurAlt"},
                                                                  {"summary-color", "/GraphSum"},
                                                                  {"summary-alt-color", "/GraphSumAlt"},
                                                                  {"weighted-color", "/GraphWgt"},
                                                                  {"line-color", "/GraphLine"}};
        // An extra key replaces the default in place, so {"fade-time", "0.5"} overrides 0.2. A new
        // key is appended and so is set after all defaults.
        for (const auto& entry : extra) {
            auto it = std::find_if(attrs.begin(), attrs.end(), [&](const auto& row) { return row.first == entry.first; });
            if (it != attrs.end())
                it->second = entry.second;
            else
                attrs.push_back(entry);
        }
        CObject* made = nullptr;
        EXPECT_EQ(main->addChild(made, CString("ui:graph"), CString("graph"), false), nullptr);
        for (const auto& [key, value] : attrs)
            EXPECT_EQ(made->setAttrString(CString(key.c_str()), CString(value.c_str()), false), nullptr);
        // Kept for tests that expect init to fail; the early return leaves the pixel size at 0 and
        // skips layout.
        initMessage = takeMessage(made->init());
        graph = dynamic_cast<CGraph*>(made);
        if (!initMessage.empty()) return;
        EXPECT_EQ(takeMessage(made->buildChilds()), "");
        EXPECT_EQ(takeMessage(made->initChilds()), "");
        EXPECT_EQ(takeMessage(made->runPendingAttrHandlers()), "");
        // At scale 2 the record becomes {2, 0.5, 2, 0.5}, scaling both axes.
        if (scale != 1.0) {
            *main->area->scaleRecord = {scale, 1.0 / scale, scale, 1.0 / scale};
            main->area->setScale(scale, scale);
        }
        EXPECT_EQ(takeMessage(main->updateLayout()), "");
        // Truncates the scaled size: width 200 at scale 1.5 gives 300 pixels, and width 101 at
        // scale 1.5 gives 151.
        pixelWidth = int32_t(width * scale);
        pixelHeight = int32_t(height * scale);
    }

    // The graph's fades read this clock, so tests move time without waiting.
    void setTime(double t) { rig.windowData->uiClock = t; }
    void setInt(const char* name, int32_t value) {
        EXPECT_EQ(takeMessage(graph->setAttrInt(CString(name), value, true)), "");
    }
    // Runs the fade timer's handler directly, since no timer service fires it.
    void tick() { EXPECT_EQ(takeMessage(graph->onFadeTimer()), ""); }
    // Prepares a frame as the window does (colour table refreshed first); what preparePaint answered.
    bool prepare() {
        graph->prepareRender();
        // The flag that preparing the render left set tells whether the graph takes part in this
        // frame.
        return graph->isInCurrentFrame;
    }
    // Paints the prepared graph into the part (x0, y0, w, h) of a black frame.
    void paint(CRenderTile& tile, int32_t x0, int32_t y0, int32_t w, int32_t h) {
        // The tile must be aimed before painting; a failed aim ends the test here.
        ASSERT_TRUE(aimTile(tile, x0, y0, w, h));
        CPixelRect rect;
        // A graph whose clip misses the tile paints nothing, and the frame stays black.
        if (!intersectClipWithTile(*graph->clipRects[1], tile, rect)) return;
        tile.paintRect = rect;
        graph->paintView(&tile);
    }

    CResponseRig rig;
    CNamedColorPalette* palette = nullptr;
    CMinMax* gains = nullptr;
    CMinMax* freqs = nullptr;
    CParamGroupSelector* groups = nullptr;
    CObject* fade = nullptr;
    CView* main = nullptr;
    CGraphSurfaceStandIn* surface = nullptr;
    CGraph* graph = nullptr;
    std::string initMessage;
    int32_t pixelWidth = 0, pixelHeight = 0;
};

}  // namespace qel::testing
