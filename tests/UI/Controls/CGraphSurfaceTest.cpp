// The response graph with a real control surface: glued points sit on the graph's summary curve after each
// rebuild, and the snap marker lands on the summary curve nearest the pointer unless a point is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "UI/CGlobalSettings.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"
#include "UI/Controls/GraphTestSupport.h"

namespace qel::testing {
namespace {

// The graph rig with the product's slider surface over three bands ("ui.surface", 200 x 100 px like the
// graph) whose heights are 0.2, 0.5 and 0.8, drawn into a stand-in window "ui.window".
struct CGluedSurfaceRig {
    explicit CGluedSurfaceRig(const std::string& surfaceAttrs)
        : r({{"control-surface", "ui.surface"}, {"is-all-graphs-shown", "true"}}) {
        registerSurfaceClasses();
        static const CClassTableEntry window[] = {
            {"test:graph-window", &createObject<CStandInWindow>, &CWindowRenderer::registerEvents},
            {"", nullptr, nullptr},
        };
        registerNewClassRows(window);
        CBindingTree& tree = r.rig.tree;
        tree.addTimerTemplate();
        auto* swatch = tree.build<CColorSwatch>(tree.ui, "ui:color-swatch", "swatch", {});
        swatch->colorNames[0] = CString("GraphLine");
        tree.build<CObject>(tree.ui, "ui:global-settings", "global-settings", {});
        windowRenderer = tree.build<CStandInWindow>(tree.ui, "test:graph-window", "window", {});
        answer("band-count-bridge", 1.0, 64.0, {3.0});
        answer("height-bridge", 0.0, 1.0, {0.2, 0.5, 0.8});
        const std::string xml =
            "<?xml version=\"1.0\"?>\n<ui>\n" +
            sliderSurfaceXml("surface", "ui.height-bridge", surfaceAttrs + R"( window="ui.window")") + "\n</ui>\n";
        EXPECT_EQ(takeText(tree.ui->loadXMLData(CString(compileSchemeText(xml, "glued").c_str()), false)), "");
        surface = dynamic_cast<CSurfaceProbe*>(tree.ui->findObject(CString(".surface")));
        if (surface == nullptr) return;
        const CRect area{0.0, 0.0, 200.0, 100.0};
        surface->area->totalRect = area;
        surface->area->clipRect = area;
        EXPECT_EQ(takeMessage(surface->handleViewAreaUpdate(area, area)), "");
    }
    void answer(const char* name, double lo, double hi, const std::vector<double>& values) {
        const std::string path = std::string("plugin.") + name;
        r.rig.tree.bridge(name, path.c_str());
        infos.emplace_back(new CAudioParamInfo());
        makeBridgeInfo(*infos.back(), name, "real", lo, hi, false, {0.0});
        r.rig.tree.client->answer(path.c_str(), *infos.back(), values);
    }
    const CGraphCurve& summary() { return r.graph->curveAt(r.graph->curveCount() - 1); }

    CGraphRig r;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
    CStandInWindow* windowRenderer = nullptr;
    CSurfaceProbe* surface = nullptr;
};

}  // namespace

TEST(CGraphSurface, GluedPointsSitOnTheSummaryCurve) {
    struct Case {
        const char* attrs;
        bool glued;
    };
    const Case cases[] = {
        {R"(graph="ui.main.graph" is-glued-mode="true")", true},
        {R"(graph="ui.main.graph" is-glued-mode="false")", false},
        {R"(graph="ui.swatch" is-glued-mode="true")", false},  // not a graph
        {R"(is-glued-mode="true")", false},
    };
    for (const Case& c : cases) {
        CGluedSurfaceRig g(c.attrs);
        ASSERT_NE(g.surface, nullptr) << c.attrs;
        ASSERT_TRUE(g.r.prepare());
        CSurfaceLayerData& layer = *g.surface->layers.at(0);
        ASSERT_EQ(layer.pointCount, 3);
        EXPECT_EQ(g.surface->isGluedValid, c.glued) << c.attrs;
        if (!c.glued) continue;
        const CGraphCurve& s = g.summary();
        auto height = [&](size_t k) { return 1.0 - s.points[k].y / 100.0; };
        // Points at x 0, 0.5 and 1: the first and last samples, and between samples 99 and 100 of 200.
        EXPECT_NEAR(layer.pointAt(0).gluedY, height(0), 1e-12);
        EXPECT_NEAR(layer.pointAt(2).gluedY, height(199), 1e-12);
        const double mid = layer.pointAt(1).gluedY;
        EXPECT_GE(mid, std::min(height(99), height(100)) - 1e-3);
        EXPECT_LE(mid, std::max(height(99), height(100)) + 1e-3);
        // The last point has no curve to its right: full weight. The others are weighed by their own slope.
        EXPECT_EQ(layer.pointAt(2).glueWeight, 1.0);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_GT(layer.pointAt(i).glueWeight, 0.0) << i;
            EXPECT_LE(layer.pointAt(i).glueWeight, 1.0) << i;
        }
        // The parameters keep their own heights.
        EXPECT_NEAR(layer.pointAt(1).y, 0.5, 1e-12);
    }
}

TEST(CGraphSurface, SnapMarkerOnTheNearestSummaryPoint) {
    CGluedSurfaceRig g(R"(graph="ui.main.graph" is-glued-mode="true" is-snap-add-band="true")");
    ASSERT_NE(g.surface, nullptr);
    ASSERT_TRUE(g.r.prepare());
    g.windowRenderer->isWindowCreated = true;
    g.windowRenderer->isPointerInside = true;
    g.surface->isMouseOutside = false;
    const CGraphCurve& s = g.summary();
    struct Case {
        int32_t column;
        double above;  // pixels above the summary
        bool shown;
    };
    const Case cases[] = {
        {150, 4.0, true},
        {30, -6.0, true},
        {150, 30.0, false},  // too far from the curve
        {100, 3.0, false},   // the glued middle point is there
    };
    for (const Case& c : cases) {
        const CPoint p = s.points[size_t(c.column)];
        CInputState& input = g.surface->windowSharedData->inputState;
        input.x = p.x;
        input.y = p.y - c.above;
        g.surface->updateAddMarker();
        const bool shown = g.surface->addMarkerX != 0.0 || g.surface->addMarkerY != 0.0;
        EXPECT_EQ(shown, c.shown) << c.column << " " << c.above;
        if (!shown) continue;
        double nx = 0.0, ny = 0.0;
        const double d = g.r.graph->findNearestCurvePoint(p.x, p.y - c.above, nx, ny, false, 12.0);
        EXPECT_LE(d, std::fabs(c.above));
        EXPECT_NEAR(g.surface->addMarkerX, nx / 200.0, 1e-12);
        EXPECT_NEAR(g.surface->addMarkerY, 1.0 - ny / 100.0, 1e-12);
    }
    // Without the global setting the marker is off.
    auto* settings = dynamic_cast<CGlobalSettings*>(g.r.rig.tree.ui->findObject(CString(".global-settings")));
    ASSERT_NE(settings, nullptr);
    settings->isCurveDragAddsPoints = false;
    g.surface->updateAddMarker();
    EXPECT_EQ(g.surface->addMarkerX, 0.0);
    EXPECT_EQ(g.surface->addMarkerY, 0.0);
}

}  // namespace qel::testing
