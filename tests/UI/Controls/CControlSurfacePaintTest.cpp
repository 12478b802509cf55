// The control surface's render list: which images are drawn in which order, with which colour prefix,
// image index and opacity, for sliders and for free points (selection outlines, band hiding, ranges,
// inactive layers, anchors), and that an empty surface leaves the frame.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "ControlSurfaceTestSupport.h"
#include "Other/CColor.h"

namespace qel::testing {
namespace {

struct CPaintStep {
    int32_t kind;
    int32_t index;
    std::string prefix;
    double opacity;
    bool operator==(const CPaintStep& o) const {
        return kind == o.kind && index == o.index && prefix == o.prefix && std::fabs(opacity - o.opacity) < 1e-12;
    }
};
std::ostream& operator<<(std::ostream& os, const CPaintStep& s) {
    return os << "{" << s.kind << "," << s.index << "," << s.prefix << "," << s.opacity << "}";
}

std::vector<CPaintStep> paintSteps(CSurfaceProbe* s) {
    std::vector<CPaintStep> out;
    for (int32_t i = 0; i < s->renderItemCount; ++i) {
        const CSurfaceRenderItem& item = *s->renderItems[size_t(i)];
        out.push_back({item.kind, item.imageIndex, item.kind == 0 ? str(item.prefix) : "", item.kind == 0 ? item.opacity : 1.0});
    }
    return out;
}

TEST(CControlSurfacePaint, SlidersDrawPitsThenShadowsAndKnobs) {
    CSurfaceRig rig;
    rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {3.0});
    rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, std::vector<double>(64, 5.0));
    ASSERT_EQ(rig.load(sliderSurfaceXml("surface", "ui.time-bridge"), "paint-sliders"), "");
    auto* s = rig.find<CSurfaceProbe>("surface");
    const CRect area{0.0, 0.0, 300.0, 200.0};
    ASSERT_EQ(s->handleViewAreaUpdate(area, area), nullptr);
    s->isShadowHidden = false;
    s->selection->add(CSurfacePointRef{0, 1}, false);
    s->hoverList = {CSurfacePointRef{0, 2}};
    ASSERT_TRUE(s->preparePaint());
    std::vector<CPaintStep> want;
    for (int i = 0; i < 3; ++i)
        for (int k : {102, 103, 104}) want.push_back({0, k, "CSSliderBarPit", 1.0});
    // Marks come in the layer's order; the selected knob has no shadow, the hovered one its hover prefix.
    std::vector<int32_t> order;
    for (const auto& m : s->pointMarks) order.push_back(m->ref.point);
    const std::string name = str(s->pointMarks.front()->colorName);
    for (int32_t p : order) {
        if (p == 1) {
            want.push_back({0, 101, name, 1.0});
            continue;
        }
        want.push_back({0, 105, "Shadow", 1.0});
        want.push_back({0, 100, p == 2 ? name + "_Hover" : name, 1.0});
    }
    EXPECT_EQ(paintSteps(s), want);
    // With shadows hidden no knob has one.
    s->isShadowHidden = true;
    ASSERT_TRUE(s->preparePaint());
    for (const CPaintStep& step : paintSteps(s)) EXPECT_NE(step.index, 105);
}

// Three free points of one layer, x 0.1 / 0.5 / 0.9.
struct CPaintPointsFixture {
    CPaintPointsFixture() {
        rig.bridge("count-bridge", "Bands", 0.0, 8.0, {3.0});
        rig.bridge("freq-bridge", "Frequency", 0.0, 1.0, {0.1, 0.5, 0.9, 0, 0, 0, 0, 0});
        rig.bridge("gain-bridge", "Gain", 0.0, 1.0, {0.5, 0.5, 0.5, 0, 0, 0, 0, 0});
        EXPECT_EQ(rig.load(R"(<test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch"
              interface-client="ui.client">
              <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-y" bridge="ui.gain-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                           "paint-points"),
                  "");
        s = rig.find<CSurfaceProbe>("s");
        const CRect area{0.0, 0.0, 400.0, 200.0};
        EXPECT_EQ(s->handleViewAreaUpdate(area, area), nullptr);
        EXPECT_TRUE(s->preparePaint());
        name = str(s->pointMarks.front()->colorName);
    }
    CSurfacePointMark& mark(int32_t p) {
        for (auto& m : s->pointMarks)
            if (m->ref.point == p) return *m;
        return *s->pointMarks.front();
    }
    CSurfaceRig rig;
    CSurfaceProbe* s = nullptr;
    std::string name;
};

TEST(CControlSurfacePaint, PointsOutlinesBandHidingAndOpacity) {
    struct Case {
        const char* what;
        bool bandHiding, inactive, outOfRange, anchor;
        std::vector<CPaintStep> want;  // point 0 is current, point 1 selected, point 2 neither
    };
    const std::string n = "";  // replaced by the mark's colour name below
    const Case cases[] = {
        {"plain", false, false, false, false,
         {{0, 0, "@", 1.0}, {0, 0, "@", 1.0}, {0, 0, "@", 1.0}, {0, 20, "CSSelectLine", 1.0}, {0, 10, "CSSelectLine", 0.5}}},
        // Band hiding while dragging: only highlighted marks, in their +300 look, and no outlines.
        {"band hiding", true, false, false, false, {{0, 300, "@", 1.0}, {0, 300, "@", 1.0}}},
        {"inactive", false, true, false, false,
         {{0, 0, "@", 0.25}, {0, 0, "@", 0.25}, {0, 0, "@", 0.25}, {0, 20, "CSSelectLine", 1.0}, {0, 10, "CSSelectLine", 0.5}}},
        {"out of range, inactive", false, true, true, false,
         {{0, 0, "@", 0.125}, {0, 0, "@", 0.125}, {0, 0, "@", 0.125}, {0, 20, "CSSelectLine", 1.0}, {0, 10, "CSSelectLine", 0.5}}},
        // Anchors: outlines 70 for the current point and 40 for the others, never offset.
        {"anchors", false, false, false, true,
         {{0, 30, "@", 1.0}, {0, 30, "@", 1.0}, {0, 30, "@", 1.0}, {0, 70, "CSSelectLine", 1.0}, {0, 40, "CSSelectLine", 0.5}}},
    };
    for (const Case& c : cases) {
        CPaintPointsFixture f;
        f.s->currentPoint = CSurfacePointRef{0, 0};
        f.s->selection->add(CSurfacePointRef{0, 1}, false);
        f.s->isBandHidingEnabled = c.bandHiding;
        f.s->drag.isActive = c.bandHiding;
        f.s->layers.at(0)->isInactive = c.inactive;
        for (auto& m : f.s->pointMarks) {
            m->isInRange = !c.outOfRange;
            if (c.anchor) m->imageBase = 30;
        }
        ASSERT_TRUE(f.s->preparePaint());
        f.s->drag.isActive = false;
        std::vector<CPaintStep> want = c.want;
        for (CPaintStep& w : want)
            if (w.prefix == "@") w.prefix = f.name;
        // Marks are drawn in list order, outlines current first only when it comes first: compare as sets.
        std::vector<CPaintStep> got = paintSteps(f.s);
        auto key = [](const CPaintStep& a, const CPaintStep& b) {
            return std::tie(a.index, a.prefix, a.opacity) < std::tie(b.index, b.prefix, b.opacity);
        };
        const size_t points = std::count_if(want.begin(), want.end(), [](const CPaintStep& w) { return w.prefix != "CSSelectLine"; });
        ASSERT_EQ(got.size(), want.size()) << c.what;
        // Points before outlines.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].prefix == "CSSelectLine", i >= points) << c.what << i;
        std::sort(got.begin(), got.end(), key);
        std::sort(want.begin(), want.end(), key);
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(CControlSurfacePaint, ColorizedBandsFollowTheirHueAndOnlyThen) {
    CPaintPointsFixture f;
    f.s->isColorizedBandsOn = true;
    f.mark(2).isOff = true;
    ASSERT_TRUE(f.s->preparePaint());
    ASSERT_EQ(f.s->bandColors.count(), 3);
    // Each shown point's image carries its band's colour; a switched-off band keeps its swatch colour.
    for (int32_t i = 0; i < f.s->renderItemCount; ++i) {
        const CSurfaceRenderItem& item = *f.s->renderItems[size_t(i)];
        if (item.imageIndex != 0) continue;
        bool off = false;
        for (const auto& m : f.s->pointMarks)
            if (m->pixelX == item.x && m->pixelY == item.y) off = m->isOff;
        EXPECT_EQ(item.color == nullptr, off);
    }
    // The hue is the position across the area: the source of each entry is hueToRGB of it.
    for (size_t i = 0; i < f.s->pointMarks.size(); ++i) {
        const CSurfacePointMark& m = *f.s->pointMarks[i];
        if (m.isOff) continue;
        double rgb[3];
        hueToRGB(rgb, m.pixelX / 400.0);
        for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(f.s->bandColors[int32_t(i)].cachedSource[c], rgb[c]) << i;
    }
}

TEST(CControlSurfacePaint, EmptySurfaceLeavesTheFrameAndKeepsTheList) {
    CPaintPointsFixture f;
    const int32_t before = f.s->renderItemCount;
    ASSERT_GT(before, 0);
    f.rig.tree.client->update(f.rig.listenId("count-bridge"), 0, 0, {0.0}, true);
    const CRect area{0.0, 0.0, 400.0, 200.0};
    ASSERT_EQ(f.s->handleViewAreaUpdate(area, area), nullptr);
    ASSERT_TRUE(f.s->pointMarks.empty());
    EXPECT_FALSE(f.s->preparePaint());
    EXPECT_EQ(f.s->renderItemCount, before);
    // The crosshair alone is enough to draw.
    f.s->isCrosshairShown = true;
    EXPECT_TRUE(f.s->preparePaint());
    EXPECT_EQ(paintSteps(f.s), (std::vector<CPaintStep>{{1, -1, "", 1.0}, {1, -1, "", 1.0}}));
}

}  // namespace
}  // namespace qel::testing
