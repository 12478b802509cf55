// The response graph on a stand-in control surface and the virtual frame clock: which curves a band
// selection builds and how they fade, the attribute and event rules, the frequency range handed to the
// response, points of flat, empty and relative curves, the two queries, and the draw items of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CEventParams.h"
#include "UI/Controls/GraphTestSupport.h"

namespace qel::testing {
namespace {

// The curve list as text: "w" weighted, "b<key>" band, "s" summary, "a"/"as" alternative current/summary,
// each with its fade alphas when they are not 1 > 1.
std::string describeGraphCurves(CGraph* g) {
    std::ostringstream out;
    for (int32_t i = 0; i < g->curveCount(); ++i) {
        const CGraphCurve& c = g->curveAt(i);
        if (i > 0) out << ", ";
        if (c.isSummary)
            out << (c.isAlternative ? "as" : "s");
        else if (c.isAlternative)
            out << "a";
        else if (c.colorSlot == CGraph::kSlotWeighted)
            out << "w";
        else
            out << "b" << c.key;
        if (c.fromAlpha != 1.0 || c.toAlpha != 1.0) out << " " << c.fromAlpha << ">" << c.toAlpha;
    }
    return out.str();
}

std::string rebuildAndDescribe(CGraphRig& r) {
    EXPECT_EQ(takeMessage(r.graph->rebuildCurves()), "");
    return describeGraphCurves(r.graph);
}

}  // namespace

TEST(CGraph, InitNeedsAGroupSelector) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "cannot be empty"},
        {"ui.nothing", "non-existent object"},
        {"ui.gains", "incompatible type"},
    };
    for (const auto& [selector, message] : cases) {
        CGraphRig r({{"group-selector", selector}});
        EXPECT_NE(r.initMessage.find(message), std::string::npos) << selector << ": " << r.initMessage;
    }
}

// One graph through a sequence of selections on the clock: a jump right after init, a fade with the previous
// band's weighted curve, the end of the fade, all bands at half opacity, and a group change.
TEST(CGraph, CurveListFollowsTheBandSetsAndFades) {
    CGraphRig r({{"is-use-weights", "true"}});
    ASSERT_NE(r.graph, nullptr);
    struct Step {
        double time;
        const char* action;
        int32_t value;
        const char* curves;
        bool fading;
        double progress;
    };
    const Step steps[] = {
        // Empty sets and "is-all-graphs-shown" off: the summary alone.
        {0.0, "", 0, "s", false, 1.0},
        // Within 0.1 s of init: shown at once.
        {0.05, "current-graph", 1, "w 0>1, b1 0>1, s", false, 1.0},
        // Later: band 1 fades out, band 2 in; the previous band's weighted curve lives while the fade runs.
        {1.0, "current-graph", 2, "w 0>1, w 1>0, b1 1>0, b2 0>1, s", true, 0.0},
        {1.1, "tick", 0, "w 0>1, w 1>0, b1 1>0, b2 0>1, s", true, 0.5},
        // Past "fade-time": the fade ends and the previous set empties.
        {1.25, "tick", 0, "w 0>1, b2 0>1, s", false, 1.0},
        {1.3, "is-all-graphs-shown", 1, "w 0>1, b0 0.5>0.5, b1 0.5>0.5, b2 0.5>1, s", false, 1.0},
        {1.4, "is-all-graphs-shown", 0, "w 0>1, b2 0>1, s", false, 1.0},
        // A group change empties both sets and re-applies "current-graph" at once.
        {2.0, "group-change", 0, "w 0>1, b2 0>1, s", false, 1.0},
        // No current band: the old one and its weighted curve fade out.
        {3.0, "current-graph", -1, "w 1>0, b2 1>0, s", true, 0.0},
    };
    for (const Step& s : steps) {
        r.setTime(s.time);
        const std::string action = s.action;
        if (action == "tick")
            r.tick();
        else if (action == "group-change")
            EXPECT_EQ(takeMessage(r.groups->fireEvent(CString("group-change"), false)), "");
        else if (!action.empty())
            r.setInt(s.action, s.value);
        EXPECT_EQ(rebuildAndDescribe(r), s.curves) << s.time << " " << action;
        EXPECT_EQ(r.graph->isFading, s.fading) << s.time;
        EXPECT_DOUBLE_EQ(r.graph->fadeProgress, s.progress) << s.time;
    }
    EXPECT_EQ(r.surface->graphUpdates, int(std::size(steps)));
}

TEST(CGraph, FadeTimesOnTheClock) {
    struct Case {
        const char* fadeTime;
        double groupChangeAt;  // < 0: none
        double changeAt;
        std::vector<std::pair<double, double>> ticks;  // time, progress after the tick
        bool fadingAtEnd;
    };
    const Case cases[] = {
        {"0.2", -1.0, 0.09, {}, false},
        {"0.2", -1.0, 0.5, {{0.55, 0.25}, {0.7, 1.0}, {0.71, 1.0}}, false},
        {"0.2", -1.0, 0.5, {{0.55, 0.25}, {0.7, 1.0}}, true},
        // "fade-time" 0: full at the first tick, over at the first later one.
        {"0", -1.0, 0.5, {{0.5, 1.0}}, true},
        {"0", -1.0, 0.5, {{0.6, 1.0}}, false},
        {"0.2", 5.0, 5.05, {}, false},
        {"0.2", 5.0, 5.2, {{5.3, 0.5}}, true},
    };
    for (const Case& c : cases) {
        CGraphRig r({{"fade-time", c.fadeTime}});
        if (c.groupChangeAt >= 0.0) {
            r.setTime(c.groupChangeAt);
            EXPECT_EQ(takeMessage(r.groups->fireEvent(CString("group-change"), false)), "");
        }
        r.setTime(c.changeAt);
        r.setInt("current-graph", 1);
        for (const auto& [time, progress] : c.ticks) {
            r.setTime(time);
            r.tick();
            EXPECT_NEAR(r.graph->fadeProgress, progress, 1e-12) << c.fadeTime << " at " << time;
        }
        EXPECT_EQ(r.graph->isFading, c.fadingAtEnd) << c.fadeTime << " " << c.changeAt;
        if (c.ticks.empty()) EXPECT_DOUBLE_EQ(r.graph->fadeProgress, 1.0) << c.changeAt;
        // Only the end of a fade empties the previous set.
        if (!c.ticks.empty() && !c.fadingAtEnd) EXPECT_TRUE(r.graph->previousSet.empty()) << c.changeAt;
    }
}

// A handled attribute set to the value it holds changes nothing; "current-graph" still marks the summaries
// while the sum leaves the current graph out.
TEST(CGraph, AttributesActOnlyOnNewValues) {
    struct Case {
        const char* name;
        int32_t value;
        bool dirty;
    };
    const Case cases[] = {
        {"alt-current-graph", 0, false},
        {"alt-current-group", 0, false},
        {"alt-summary-graph", 0, false},
        {"is-relative-to-summary", 0, false},
        {"is-all-graphs-shown", 0, false},
        {"is-sweep-mode", 0, false},
        {"is-sum-ignores-current-graph", 0, false},
        {"current-graph", -1, false},
        {"alt-current-graph", 2, true},
        {"is-all-graphs-shown", 1, true},
        {"current-graph", 1, true},
    };
    for (const Case& c : cases) {
        CGraphRig r;
        r.setInt("current-graph", -1);
        r.prepare();
        ASSERT_FALSE(r.graph->isCurvesDirty);
        r.setInt(c.name, c.value);
        EXPECT_EQ(r.graph->isCurvesDirty, c.dirty) << c.name << " " << c.value;
    }
    CGraphRig r({{"is-sum-ignores-current-graph", "true"}});
    r.setInt("current-graph", 1);
    r.prepare();
    ASSERT_FALSE(r.graph->isCurvesDirty || r.graph->isSummaryStale);
    r.setInt("current-graph", 1);
    EXPECT_TRUE(r.graph->isCurvesDirty);
    EXPECT_TRUE(r.graph->isSummaryStale);
}

TEST(CGraph, SweepModeMakesTheLastBandCurrent) {
    CGraphRig r;
    r.setInt("current-graph", 0);
    r.setInt("is-sweep-mode", 1);
    EXPECT_EQ(r.graph->currentGraph, 2);
    EXPECT_EQ(r.graph->currentSet, std::vector<int32_t>{2});
    r.setInt("current-graph", 1);
    EXPECT_EQ(r.graph->currentGraph, 2);
    r.setInt("is-sweep-mode", 0);
    EXPECT_EQ(r.graph->currentGraph, 1);
}

// With colorized bands on, the surface's selection (plus the current band) is the current set.
TEST(CGraph, ColorizedBandsTakeTheSetsFromTheSurface) {
    CGraphRig r;
    r.surface->colorized = true;
    r.surface->selection = {0, 2};
    r.setTime(1.0);
    r.setInt("current-graph", 1);
    EXPECT_EQ(r.graph->currentSet, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(rebuildAndDescribe(r), "b0 0>1, b1 0>1, b2 0>1, s");
    // The same selection again: the surface reports no change and nothing fades.
    r.setTime(2.0);
    r.graph->isFading = false;
    EXPECT_EQ(takeMessage(r.graph->onColorizedBandsEnableChanged()), "");
    EXPECT_FALSE(r.graph->isFading);
}

// "band-mode-changed" retires the band's weighted curve; an index outside the bands changes nothing, a
// missing one counts as band 0.
TEST(CGraph, BandModeChangeRetiresTheWeightedCurve) {
    struct Case {
        bool hasIndex;
        int32_t index;
        int32_t retired;  // -1: none
    };
    const Case cases[] = {{true, -1, -1}, {true, 3, -1}, {true, 1, 1}, {false, 0, 0}};
    for (const Case& c : cases) {
        CGraphRig r;
        r.prepare();
        r.setTime(10.0);
        CEventParams params;
        if (c.hasIndex) params.setInt("index", c.index);
        EXPECT_EQ(takeMessage(r.graph->onBandModeChanged(&params)), "");
        r.setTime(10.001);
        for (int32_t b = 0; b < 3; ++b)
            EXPECT_EQ(r.rig.response->getWeightedCurve(b) == nullptr, b == c.retired) << c.index << " band " << b;
    }
}

// The visible edges of the total rectangle map through the frequency range; degenerate geometry or ranges
// leave the response's sampling alone.
TEST(CGraph, FrequencyRangeOfTheVisibleColumns) {
    struct Case {
        CRect total, visible;
        const char* min;
        const char* max;
        const char* power;
        int32_t points;  // 0: untouched
        double low, high;
    };
    const Case cases[] = {
        {{0, 0, 200, 100}, {0, 0, 200, 100}, "20", "20000", "1", 200, 20.0, 20000.0},
        // The right half of a view twice as wide: from the geometric middle up.
        {{-200, 0, 400, 100}, {0, 0, 200, 100}, "20", "20000", "1", 200, 20.0 * std::sqrt(1000.0), 20000.0},
        // Power 2 squeezes the low end: t = sqrt(0.5) at the left edge.
        {{-200, 0, 400, 100},
         {0, 0, 200, 100},
         "20",
         "20000",
         "2",
         200,
         20.0 * std::pow(1000.0, std::sqrt(0.5)),
         20000.0},
        // An absent power reads 0 and counts as linear.
        {{-200, 0, 400, 100}, {0, 0, 200, 100}, "20", "20000", "0", 200, 20.0 * std::sqrt(1000.0), 20000.0},
        // Half a column rounds away from zero.
        {{0, 0, 150.5, 100}, {0, 0, 150.5, 100}, "20", "20000", "1", 151, 20.0, 20000.0},
        {{0, 0, 0, 100}, {0, 0, 0, 100}, "20", "20000", "1", 0, 0, 0},
        {{0, 0, 200, 100}, {0, 0, 200, 100}, "0", "20000", "1", 0, 0, 0},
        {{0, 0, 200, 100}, {0, 0, 200, 100}, "20000", "20", "1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        CGraphRig r({}, 1.0, 200, 100);
        r.prepare();
        r.rig.response->setRange(0, 0.1, 1.0);
        EXPECT_EQ(takeMessage(r.freqs->setAttrString(CString("min"), CString(c.min), true)), "");
        EXPECT_EQ(takeMessage(r.freqs->setAttrString(CString("max"), CString(c.max), true)), "");
        EXPECT_EQ(takeMessage(r.freqs->setAttrString(CString("scale-power"), CString(c.power), true)), "");
        r.graph->area->totalRect = c.total;
        r.graph->area->clipRect = c.visible;
        r.graph->updateFrequencyRange();
        CFilterResponse* response = r.rig.response;
        EXPECT_EQ(response->pointCount, c.points) << c.min << " " << c.total.width;
        if (c.points == 0) continue;
        EXPECT_NEAR(response->lowFrequency, c.low, 1e-9 * c.low) << c.total.x;
        EXPECT_NEAR(response->highFrequency, c.high, 1e-9 * c.high) << c.total.x;
        EXPECT_DOUBLE_EQ(r.graph->visibleOrigin.x, c.visible.x);
    }
}

// Band curves, flat bands, a flat summary, empty responses and a zero gain range.
TEST(CGraph, PointsOfFlatEmptyAndRelativeCurves) {
    {
        // Three peaks: the 300 Hz band tops out near +9 dB, 12.5 px below the top of 100 px for +-12 dB.
        CGraphRig r({{"is-all-graphs-shown", "true"}});
        r.prepare();
        ASSERT_EQ(describeGraphCurves(r.graph), "b0 0.5>0.5, b1 0.5>0.5, b2 0.5>0.5, s");
        const CGraphCurve& b0 = r.graph->curveAt(0);
        ASSERT_EQ(b0.pointCount(), 200);
        double top = 1e9;
        for (const CPoint& p : b0.points) top = std::min(top, p.y);
        EXPECT_NEAR(top, 12.5, 0.3);
        EXPECT_DOUBLE_EQ(b0.points[0].x, 0.0);
        EXPECT_DOUBLE_EQ(b0.points[199].x, 199.0);
        EXPECT_FALSE(b0.isFlat);
    }
    {
        // Generators without sections: 0 dB bands are flat, their summary is not, and with
        // "is-all-graphs-shown" flat bands are not drawn.
        CGraphRig r({{"is-all-graphs-shown", "true"}}, 1.0, 200, 100, {4, 4, 4});
        ASSERT_TRUE(r.prepare());
        for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(r.graph->curveAt(i).isFlat) << i;
        const CGraphCurve& s = r.graph->curveAt(3);
        EXPECT_FALSE(s.isFlat);
        EXPECT_DOUBLE_EQ(s.points[17].y, 50.0);
        EXPECT_EQ(r.graph->drawItemCount(), 1);
    }
    for (bool shown : {false, true}) {
        // Above half the sample rate nothing is sampled.
        CGraphRig r({{"is-empty-filter-response-shown", shown ? "true" : "false"}});
        EXPECT_EQ(takeMessage(r.freqs->setAttrString(CString("min"), CString("30000"), true)), "");
        EXPECT_EQ(takeMessage(r.freqs->setAttrString(CString("max"), CString("40000"), true)), "");
        EXPECT_EQ(r.prepare(), shown);
        const CGraphCurve& s = r.graph->curveAt(r.graph->curveCount() - 1);
        ASSERT_TRUE(s.isSummary);
        if (shown) {
            ASSERT_EQ(s.pointCount(), 2);
            EXPECT_EQ(s.points[0].x, 0.0);
            EXPECT_EQ(s.points[1].x, 200.0);
            EXPECT_EQ(s.points[0].y, 50.0);
            EXPECT_FALSE(s.isPerColumn);
        } else {
            EXPECT_EQ(s.pointCount(), 0);
            EXPECT_TRUE(s.isFlat);
            EXPECT_EQ(r.graph->drawItemCount(), 0);
        }
    }
    {
        CGraphRig r;
        EXPECT_EQ(takeMessage(r.gains->setAttrString(CString("max"), CString("-12"), true)), "");
        EXPECT_FALSE(r.prepare());
        EXPECT_EQ(r.graph->curveCount(), 0);
    }
    {
        // Relative mode: a band is drawn as the summary without it, its second list is the summary.
        CGraphRig r({{"is-relative-to-summary", "true"}});
        r.setInt("current-graph", 0);
        r.prepare();
        ASSERT_EQ(describeGraphCurves(r.graph), "b0 0>1, s");
        const CGraphCurve& b = r.graph->curveAt(0);
        const CGraphCurve& s = r.graph->curveAt(1);
        const CDoubleArray* band = r.rig.response->getCurve(0);
        ASSERT_EQ(b.secondPoints.size(), s.points.size());
        for (size_t i = 0; i < s.points.size(); i += 37) {
            EXPECT_DOUBLE_EQ(b.secondPoints[i].y, s.points[i].y) << i;
            // 100 px for 24 dB: the band's dB lift it from the summary without it.
            EXPECT_NEAR(b.points[i].y - s.points[i].y, (*band)[int32_t(i)] * 100.0 / 24.0, 1e-9) << i;
        }
    }
}

// getCurveValueAt: sample heights at whole sample positions, Catmull-Rom between them, the right edge and
// just past it, and the first summary in list order.
TEST(CGraph, CurveValueAtFractionsOfTheWidth) {
    CGraphRig r;
    r.prepare();
    const CGraphCurve& s = r.graph->curveAt(r.graph->curveCount() - 1);
    const int32_t n = s.pointCount();
    ASSERT_EQ(n, 200);
    auto height = [&](int32_t k) { return 1.0 - s.points[size_t(k)].y / 100.0; };
    // An independent form of the Catmull-Rom segment.
    auto catmullRom = [&](int32_t g, double u) {
        const double p0 = height(std::max(g - 1, 0)), p1 = height(g), p2 = height(std::min(g + 1, n - 1)),
                     p3 = height(std::min(g + 2, n - 1));
        return 0.5 * (2.0 * p1 + (p2 - p0) * u + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * u * u +
                      (3.0 * p1 - p0 - 3.0 * p2 + p3) * u * u * u);
    };
    struct Case {
        double x;
        bool found;
        double expected;
    };
    // x W / n is the position over the samples, (n - 1) of it the sample index.
    auto at = [&](double index) { return index / (n - 1); };
    const Case cases[] = {
        {at(0), true, height(0)},
        {at(57), true, height(57)},
        {at(57.5), true, catmullRom(57, 0.5)},
        {at(0.25), true, catmullRom(0, 0.25)},
        {at(198.75), true, catmullRom(198, 0.75)},
        {1.0, true, height(199)},
        {1.0 + 1e-16, true, height(199)},
        {1.0 + 1e-9, false, -7.0},
        {-0.5, true, height(0)},
        {std::nan(""), false, -7.0},
    };
    for (const Case& c : cases) {
        bool found = !c.found;
        const double v = r.graph->getCurveValueAt(-1, &found, c.x, -7.0);
        EXPECT_EQ(found, c.found) << c.x;
        EXPECT_NEAR(v, c.expected, 1e-12) << c.x;
    }
    bool found = true;
    EXPECT_EQ(r.graph->getCurveValueAt(5, &found, 0.5, -7.0), -7.0);  // no such band curve
    EXPECT_FALSE(found);

    // An alternative summary comes first in the list and answers for key -1, here with no samples.
    CObject* alt = nullptr;
    ASSERT_EQ(takeMessage(buildChild(r.rig.tree.ui, "ui:filter-response", "alt",
                                     {{"sample-rate-monitor", "ui.monitor"},
                                      {"gen-array", "ui.gens"},
                                      {"combo-mode", "max"},
                                      {"combo-mode-peak", "max"}},
                                     &alt)),
              "");
    EXPECT_EQ(takeMessage(r.graph->setAttrString(CString("filter-response-alt-summary"), CString("ui.alt"), true)), "");
    r.graph->filterResponseAltSummary.bind(r.graph, gEmptyString, gEmptyString, nullptr,
                                           CString("filter-response-alt-summary"));
    ASSERT_EQ(rebuildAndDescribe(r), "as, s");
    EXPECT_EQ(r.graph->getCurveValueAt(-1, &found, 0.5, -7.0), -7.0);
    EXPECT_FALSE(found);
}

// findNearestCurvePoint: the given distance back unscaled without a search, scaled when nothing was closer,
// and the projection onto the summary (or the current band's curve) otherwise.
TEST(CGraph, NearestCurvePointOnTheSummaryOrTheCurrentBand) {
    for (double scale : {1.0, 2.0}) {
        CGraphRig empty({}, scale);
        double nx = -1.0, ny = -1.0;
        EXPECT_EQ(empty.graph->findNearestCurvePoint(10.0, 10.0, nx, ny, false, 12.0), 12.0);  // no curves yet
        EXPECT_EQ(nx, 0.0);
        EXPECT_EQ(ny, 0.0);

        CGraphRig r({}, scale);
        r.setInt("current-graph", 0);
        r.prepare();
        const CGraphCurve& s = r.graph->curveAt(r.graph->curveCount() - 1);
        const CGraphCurve& b0 = r.graph->curveAt(0);
        ASSERT_TRUE(b0.isCurrent);
        const int32_t column = int32_t(60 * scale);
        for (bool toCurrent : {false, true}) {
            const CGraphCurve& c = toCurrent ? b0 : s;
            const CPoint p = c.points[size_t(column)];
            // 5 px above the curve at that column: the nearest point is no further than that, and on the curve.
            const double d = r.graph->findNearestCurvePoint(p.x, p.y - 5.0, nx, ny, toCurrent, 12.0);
            EXPECT_LE(d, 5.0) << scale << toCurrent;
            EXPECT_GT(d, 0.0);
            EXPECT_NEAR(std::hypot(nx - p.x, ny - (p.y - 5.0)), d, 1e-9);
            EXPECT_NEAR(nx, p.x, 5.0);
            // Far from every curve: the largest distance in window pixels, nothing found.
            EXPECT_EQ(r.graph->findNearestCurvePoint(p.x, p.y + 40.0 * scale + 100.0, nx, ny, toCurrent, 12.0),
                      12.0 * scale);
            EXPECT_EQ(nx, 0.0);
        }
    }
}

// Fills come before every line, only for colorized curves and only while the surface's colorized bands are
// on; the band colours follow the points' positions.
TEST(CGraph, DrawItemsFillsBeforeLines) {
    CGraphRig r;
    r.surface->selection = {0, 2};
    r.setInt("current-graph", 1);
    struct Case {
        bool colorized;
        int32_t fills;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 3}}) {
        r.surface->colorized = c.colorized;
        EXPECT_EQ(takeMessage(r.graph->onColorizedBandsEnableChanged()), "");
        ASSERT_TRUE(r.prepare());
        const int32_t lines = r.graph->curveCount();
        ASSERT_EQ(r.graph->drawItemCount(), c.fills + lines) << c.colorized;
        for (int32_t i = 0; i < r.graph->drawItemCount(); ++i) {
            const CBitmapEffect& item = r.graph->drawItemAt(i);
            EXPECT_EQ(item.brush == nullptr, i < c.fills) << i;
            if (i < c.fills) EXPECT_NEAR(item.opacity, 0.6, 1e-12);
        }
        if (c.colorized) {
            EXPECT_EQ(r.graph->bandColors.count(), r.graph->curveCount());
            EXPECT_NE(r.graph->curveColors[0], r.graph->curveColors[2]);
        } else {
            EXPECT_EQ(r.graph->curveFillOpacities, std::vector<double>(size_t(r.graph->curveCount()), 0.0));
        }
    }
}

}  // namespace qel::testing
