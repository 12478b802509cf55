// Point geometry of the control surface: parameter values to axis positions and back through a layer's
// range object, hit tests on point marks and segments, point labels and the draw order.
#include <cmath>
#include <limits>

#include "ControlSurfaceTestSupport.h"
#include "UI/CMinMax.h"

namespace qel::testing {
namespace {

// One layer "points" with an x parameter (display 20..20000, linear converter) on range "ui.mmx".
struct CMappingFixture {
    CMappingFixture() {
        rig.bridge("x-bridge", "Frequency", 20.0, 20000.0, {1000.0});
        const std::string error = rig.load(R"(<ui:min-max name="mmx" min="20" max="20000" scale-power="1"/>
            <test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch">
              <ui:control-surface-layer name="points" min-max-x="ui.mmx" is-editable="true" point-count="3">
                <ui:ui-param name="ui-param-x" bridge="ui.x-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                                           "mapping");
        EXPECT_EQ(error, "");
        surface = rig.find<CSurfaceProbe>("s");
        range = rig.find<CMinMax>("mmx");
    }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
    CMinMax* range = nullptr;
};

TEST(CControlSurfaceMapping, ValuesToPositionsThroughTheRange) {
    CMappingFixture f;
    ASSERT_NE(f.surface, nullptr);
    ASSERT_NE(f.range, nullptr);
    const double inf = std::numeric_limits<double>::infinity();
    (void)inf;
    struct Case {
        const char* what;
        bool isLog;
        double min, max, power, p, position;
    };
    // Display values of the parameter run 20..20000 linearly in p; a log range interpolates them
    // geometrically: p = 1/3 is 200 Hz, 2/3 is 2000 Hz.
    const Case cases[] = {
        {"linear, same range", false, 20.0, 20000.0, 1.0, 0.25, 0.25},
        {"linear, narrow range: outside 0..1, unclamped", false, 5010.0, 10000.0, 1.0, 0.0, -4990.0 / 4990.0},
        {"linear, power 2", false, 20.0, 20000.0, 2.0, 0.5, 0.25},
        {"linear, power 2, negative base", false, 5010.0, 10000.0, 2.0, 0.0, 0.0},
        {"log, decade range at 200 Hz", true, 200.0, 2000.0, 1.0, 1.0 / 3.0, 0.0},
        {"log, decade range at 2000 Hz", true, 200.0, 2000.0, 1.0, 2.0 / 3.0, 1.0},
        {"log, range touching 0", true, 0.0, 2000.0, 1.0, 0.5, 0.0},
        {"log, negative range", true, -5.0, 2000.0, 1.0, 0.9, 0.0},
    };
    for (const Case& c : cases) {
        f.range->isLog = c.isLog;
        f.range->minValue = c.min;
        f.range->maxValue = c.max;
        f.range->scalePower = c.power;
        EXPECT_NEAR(f.surface->normalizedToPosition(0, 0, c.p), c.position, 1e-12) << c.what;
        // The y axis has neither parameter nor range: one to one.
        EXPECT_DOUBLE_EQ(f.surface->normalizedToPosition(1, 0, c.p), c.p) << c.what;
    }
}

TEST(CControlSurfaceMapping, PositionToValueIsTheExactInverse) {
    CMappingFixture f;
    struct Range {
        bool isLog;
        double min, max, power;
    };
    for (const Range& r : {Range{false, 20.0, 20000.0, 1.0}, Range{false, 100.0, 5000.0, 2.0},
                           Range{true, 20.0, 20000.0, 1.0}, Range{true, 50.0, 12000.0, 0.5}}) {
        f.range->isLog = r.isLog;
        f.range->minValue = r.min;
        f.range->maxValue = r.max;
        f.range->scalePower = r.power;
        for (int i = 0; i <= 20; ++i) {
            const double x = i / 20.0;
            const double p = f.surface->positionToNormalized(0, 0, x);
            EXPECT_NEAR(f.surface->normalizedToPosition(0, 0, p), x, 1e-12) << r.isLog << " " << r.power << " " << x;
        }
    }
    // Without a layer, and in simple-xy mode that ignores ranges, positions are values.
    EXPECT_DOUBLE_EQ(f.surface->positionToNormalized(0, 7, 0.3), 0.3);
    f.surface->isSimpleXYParamMode = f.surface->isSimpleXYIgnoreMinMax = true;
    EXPECT_DOUBLE_EQ(f.surface->positionToNormalized(0, 0, 0.3), 0.3);
}

void addSurfaceMark(CControlSurfaceBase* s, double x, double y, int32_t point) {
    auto m = std::make_unique<CSurfacePointMark>();
    m->x = x;
    m->y = y;
    m->ref = CSurfacePointRef{0, point};
    m->hitRect = CRect{x - 10.0, y - 10.0, 20.0, 20.0};
    s->pointMarks.push_back(std::move(m));
}

TEST(CControlSurfaceMapping, HitTestsPreferTheLastDrawnMarkAndSkipSegmentEnds) {
    CMappingFixture f;
    CSurfaceProbe* s = f.surface;
    s->pointMarks.clear();  // the layout's own marks
    s->segments.clear();
    addSurfaceMark(s, 100.0, 50.0, 0);
    addSurfaceMark(s, 110.0, 50.0, 1);
    addSurfaceMark(s, 300.0, 50.0, 2);
    struct Case {
        bool xOnly, ignoreRect;
        double x, y, maxDistance;
        int32_t mark;
    };
    const Case cases[] = {
        {false, false, 105.0, 50.0, 1e10, 1},   // equal distances: the mark drawn later wins
        {false, false, 101.0, 50.0, 1e10, 0},
        {false, false, 200.0, 50.0, 1e10, -1},  // inside no hit rectangle
        {false, true, 200.0, 50.0, 1e10, 1},
        {false, true, 200.0, 50.0, 50.0, -1},   // beyond the largest distance
        {true, false, 299.0, 500.0, 1e10, 2},   // x only: the height does not matter
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->findPointMarkAt(true, c.xOnly, c.ignoreRect, c.x, c.y, c.maxDistance), c.mark)
            << c.x << " " << c.y;

    s->minDistToSegmentVertex = 11.0;
    s->maxDistToSegment = 6.0;
    auto seg = std::make_unique<CSurfaceSegment>();
    seg->from = CSurfacePointRef{0, 0};
    seg->to = CSurfacePointRef{0, 1};
    seg->x0 = 0.0;
    seg->y0 = 0.0;
    seg->x1 = 100.0;
    seg->y1 = 0.0;
    s->segments.push_back(std::move(seg));
    EXPECT_EQ(s->findSegmentAt(true, 50.0, 3.0), 0);
    EXPECT_EQ(s->findSegmentAt(true, 50.0, 7.0), -1);   // farther than 6 pixels
    EXPECT_EQ(s->findSegmentAt(true, 95.0, 1.0), -1);   // within 11 pixels of an end: the point there wins
    EXPECT_EQ(s->findSegmentAt(true, -20.0, 0.0), -1);  // before the start: the distance to the start
}

TEST(CControlSurfaceMapping, PointLabelsAndDrawOrder) {
    CMappingFixture f;
    CSurfaceProbe* s = f.surface;
    CSurfaceLayerData& l = *s->layers[0];
    ASSERT_NE(l.paramX, nullptr);
    ASSERT_EQ(s->setLayerPointCount(0, 12), nullptr);
    EXPECT_EQ(str(s->getPointLabel(CSurfacePointRef{0, 9})), "");  // both limits 0: no labels
    s->maxPointNumberShown = 11;
    s->maxPointNumberShownGroups = 1;
    struct Case {
        int32_t point;
        const char* label;
    };
    for (const Case& c : {Case{0, "1"}, Case{8, "9"}, Case{9, ":"}, Case{11, ""}, Case{12, ""}})
        EXPECT_EQ(str(s->getPointLabel(CSurfacePointRef{0, c.point})), c.label) << c.point;

    const double xs[4] = {0.5, 0.1, 0.5, 0.3}, ys[4] = {0.9, 0.2, 0.1, 0.4};
    ASSERT_EQ(s->setLayerPointCount(0, 4), nullptr);
    for (int i = 0; i < 4; ++i) {
        l.pointAt(i).x = xs[i];
        l.pointAt(i).y = ys[i];
    }
    s->rebuildPointOrder(0);
    EXPECT_EQ(l.order, (std::vector<int32_t>{0, 1, 2, 3}));  // unsorted
    l.isSorted = true;
    s->rebuildPointOrder(0);
    EXPECT_EQ(l.order, (std::vector<int32_t>{1, 3, 0, 2}));  // by x, equal x in index order
    l.isVertical = true;
    s->rebuildPointOrder(0);
    EXPECT_EQ(l.order, (std::vector<int32_t>{2, 1, 3, 0}));  // a vertical layer sorts by y
}

TEST(CControlSurfaceMapping, AutomaticFilterTypeByFrequency) {
    CMappingFixture f;
    f.surface->addBandAutoTypes = {{3, 10, 20}, {5, 20, 1000}};
    // The x parameter's plain value at normalised x: 20 + 19980 x.
    struct Case {
        double x;
        double type;
    };
    for (const Case& c : {Case{0.0, 3.0}, Case{0.049, 5.0}, Case{0.06, 0.0}})
        EXPECT_DOUBLE_EQ(f.surface->autoFilterTypeAt(0, c.x), c.type) << c.x;
    EXPECT_DOUBLE_EQ(f.surface->autoFilterTypeAt(3, 0.0), 0.0);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST(CControlSurfaceMapping, RangeUpdatesRereadThePoints) {
    CMappingFixture f;
    CSurfaceLayerData& l = *f.surface->layers[0];
    ASSERT_EQ(l.pointCount, 3);
    // Element 0 of the x parameter is 1000 Hz: on the full range 20..20000 at (1000 - 20) / 19980.
    EXPECT_NEAR(l.pointAt(0).x, 980.0 / 19980.0, 1e-12);
    ASSERT_EQ(CViewTree::set(f.range, "max", "1000"), "");  // the range fires "min-max-update"
    EXPECT_NEAR(l.pointAt(0).rawX, 1.0, 1e-12);
    ASSERT_EQ(CViewTree::set(f.range, "max", "510"), "");
    EXPECT_NEAR(l.pointAt(0).rawX, 2.0, 1e-12);  // outside the plot: unclamped in rawX
    EXPECT_DOUBLE_EQ(l.pointAt(0).x, 1.0);       // clamped in x
}

TEST(CControlSurfaceMapping, HoverFindsMarksAndSliderColumns) {
    CMappingFixture f;
    CSurfaceProbe* s = f.surface;
    s->pointMarks.clear();
    addSurfaceMark(s, 100.0, 50.0, 1);
    s->sliderCount = 1;
    s->sliderRects[0] = CRect{200.0, 0.0, 10.0, 100.0};
    s->sliderRefs[0] = CSurfacePointRef{0, 2};
    struct Case {
        double x, y;
        CSurfacePointRef hover, slider;
    };
    const Case cases[] = {
        {100.0, 50.0, {0, 1}, {-1, -1}},
        {205.0, 99.0, {-1, -1}, {0, 2}},
        {210.0, 50.0, {-1, -1}, {-1, -1}},  // right edge of the column is outside
        {400.0, 50.0, {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        s->updateHover(c.x, c.y);
        EXPECT_EQ(s->hoverPoint, c.hover) << c.x;
        EXPECT_EQ(s->hoverList.size(), c.hover.isNone() ? 0u : 1u) << c.x;
        EXPECT_EQ(s->hoverSliderPoint, c.slider) << c.x;
        EXPECT_TRUE(s->needsRebuild);
        EXPECT_DOUBLE_EQ(s->addMarkerX, 0.0);
    }
    // A hidden layer's marks are not hovered.
    s->layers[0]->isPointsHidden = true;
    s->updateHover(100.0, 50.0);
    EXPECT_TRUE(s->hoverPoint.isNone());
}

}  // namespace
}  // namespace qel::testing
