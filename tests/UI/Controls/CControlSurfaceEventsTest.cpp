// The surface's selection (stepping, toggling, current point), its attribute and command events (auto-scroll,
// group copy, colorized bands, stepping in simple-xy mode) and its geometry (plot margins, slider rows, ruler
// spans, hairline views) at window scales 1 and 2.
#include <cmath>
#include <fstream>
#include <iterator>

#include "ControlSurfaceTestSupport.h"
#include "UI/CViewArea.h"

namespace qel::testing {
namespace {

// The product's slider surface plus a selection parameter, rulers beside it and a hairline template.
struct CSliderEventsFixture {
    // The bridges exist before the scheme loads, since the XML binds to ui.time-bridge and
    // ui.sel-bridge by name. The view area update then lays out one point mark per band, and
    // preparePaint runs a first frame, so every test starts with marks and slider rects in place.
    // The default of 4 bands gives the four points that the stepping test walks through.
    explicit CSliderEventsFixture(double bands = 4.0, const std::string& extra = "") {
        rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {bands});
        std::vector<double> times;
        // One height per possible band, since the count bridge allows up to 64; 5.0 on the 0..10
        // range is the middle, which is why the geometry test expects every mark at 0.5 of the
        // plot height.
        for (int i = 0; i < 64; ++i) times.push_back(5.0);
        rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, times);
        rig.bridge("sel-bridge", "Selected band", 0.0, 64.0, {0.0});
        CObject* t = nullptr;
        // addChild hands the new object back through t; the null error return is the only check
        // before t is dereferenced below.
        EXPECT_EQ(rig.tree.ui->addChild(t, CString("template"), CString("test-hairlines"), false), nullptr);
        auto* data = new CObjectTemplateData();
        data->rootTag = "core:object";
        t->setTemplateData(data);
        // Registered under the name that the surface's hairlines-tag refers to, so layout can
        // build each slider's hairline view from it.
        rig.tree.ui->registerTemplate(t);
        std::string xml = sliderSurfaceXml("surface", "ui.time-bridge", "hairlines-tag=\"test-hairlines\" " + extra);
        const std::string sel = R"(<ui:ui-param name="ui-param-sel" bridge="ui.sel-bridge"/>)";
        // The selection parameter goes inside the layer, just before its closing tag, so the layer
        // takes it up as paramSel. sliderSurfaceXml must contain that tag, or the position is npos
        // and std::string::insert throws.
        xml.insert(xml.find("</ui:control-surface-layer>"), sel);
        // The two rulers sit beside the surface in the same scheme so that layout can hand them
        // the plot's spans, one vertical and one horizontal.
        const std::string error = rig.load(R"(<test:surface-ruler name="ruler-gain" is-vertical="true"/>
            <test:surface-ruler name="ruler-freqs" is-vertical="false"/>)" + xml,
                                           "events");
        EXPECT_EQ(error, "");
        surface = rig.find<CSurfaceProbe>("surface");
        // The offsets 10 and 20 reappear below in the expected pixel columns (10 + x) and in the
        // cap and bar rows (20 + y).
        area = CRect{10.0, 20.0, 640.0, 200.0};
        EXPECT_EQ(surface->handleViewAreaUpdate(area, area), nullptr);
        surface->preparePaint();
    }
    CSurfaceLayerData& layer() { return *surface->layers.at(0); }
    // Pushes a new count through the client as the host would, then reruns the area update so
    // marks, rects and hairlines follow it; the ASSERT leaves only this helper, not the calling
    // test.
    void setBands(double n) {
        rig.tree.client->update(rig.listenId("band-count-bridge"), 0, 0, {n}, true);
        ASSERT_EQ(surface->handleViewAreaUpdate(area, area), nullptr);
    }
    // One frame's preparation (pending selection applied).
    void frame() { surface->preparePaint(); }
    // Keeps the point index only, so points with the same index on different layers look alike
    // here.
    std::vector<int32_t> selectedPoints() {
        std::vector<int32_t> out;
        for (CSurfacePointRef r : surface->selection->selected) out.push_back(r.point);
        return out;
    }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
    CRect area;
};

TEST(CControlSurfaceEvents, SteppingWrapsAcrossScreenPositions) {
    CSliderEventsFixture f;
    ASSERT_NE(f.surface, nullptr);
    ASSERT_EQ(f.surface->pointMarks.size(), 4u);
    struct Step {
        const char* event;
        int32_t current;  // afterwards, -1 = none
    };
    // No current point: either direction starts at point 0.
    const Step steps[] = {{"sel-prev", 0}, {"sel-next", 1}, {"sel-next", 2}, {"sel-next", 3},
                          {"sel-next", 0}, {"sel-prev", 3}, {"sel-prev", 2}};
    for (const Step& s : steps) {
        CEventParams params;
        // The event queues the step and frame() applies it, so each check reads the state after
        // one prepared frame.
        ASSERT_EQ(f.surface->runEvent(CString(s.event), params), nullptr);
        f.frame();
        EXPECT_EQ(f.surface->currentPoint.point, s.current) << s.event;
        EXPECT_EQ(f.selectedPoints(), (std::vector<int32_t>{s.current})) << s.event;
        EXPECT_EQ(f.surface->getAttrInt("curpos-band-sel"), s.current);
        // The parameter is one-based: current point 2 is written as 3, and 0 means no point, as
        // the toggle test shows.
        EXPECT_EQ(f.layer().paramSel->getValue(0, -1)[0], s.current + 1);
    }
}

TEST(CControlSurfaceEvents, PointsInOnePixelColumnStepInDrawingOrder) {
    CSliderEventsFixture f;
    // With every mark in one pixel column, x gives no order, so stepping forward from point 1 must
    // land on point 2, the next one in drawing order.
    for (auto& m : f.surface->pointMarks) m->pixelX = 100;  // all in one column
    f.surface->currentPoint = CSurfacePointRef{0, 1};
    f.surface->selection->step(1);
    EXPECT_EQ(f.selectedPoints(), (std::vector<int32_t>{2}));
}

TEST(CControlSurfaceEvents, ToggleOffTheCurrentPointClearsTheSelectionParameter) {
    CSliderEventsFixture f;
    const CSurfacePointMark& m = *f.surface->pointMarks[2];
    // Selects the mark at its own coordinates; the second call, the same but for its first flag,
    // hits the same mark and takes it out again.
    f.surface->selection->selectAt(false, true, false, m.x, m.y);
    f.frame();
    EXPECT_EQ(f.surface->currentPoint.point, m.ref.point);
    EXPECT_EQ(f.layer().paramSel->getValue(0, -1)[0], m.ref.point + 1);
    f.surface->selection->selectAt(true, true, false, m.x, m.y);
    f.frame();
    // Removing the only selected point also clears the current point, the read-out attribute (to
    // -1) and the one-based parameter (to 0).
    EXPECT_TRUE(f.surface->selection->selected.empty());
    EXPECT_EQ(f.layer().paramSel->getValue(0, -1)[0], 0.0);
    EXPECT_EQ(f.surface->currentPoint, f.surface->noPoint);
    EXPECT_EQ(f.surface->getAttrInt("curpos-band-sel"), -1);
}

TEST(CControlSurfaceEvents, SelectableAndCurrentPoints) {
    CSliderEventsFixture f;
    CControlSurfaceSelection& sel = *f.surface->selection;
    struct Case {
        const char* what;
        void (*prepare)(CSurfaceLayerData&);
        bool selectable;
    };
    const Case cases[] = {
        {"active layer", [](CSurfaceLayerData&) {}, true},
        {"inactive layer", [](CSurfaceLayerData& l) { l.isInactive = true; }, false},
        {"hidden points", [](CSurfaceLayerData& l) { l.isPointsHidden = true; }, false},
        {"freeform drawing", [](CSurfaceLayerData& l) { l.isFreeformDrawing = true; }, false},
    };
    for (const Case& c : cases) {
        CSurfaceLayerData& l = f.layer();
        // All three flags are reset on each round, so a flag set by one case cannot make the next
        // case unselectable.
        l.isInactive = l.isPointsHidden = l.isFreeformDrawing = false;
        c.prepare(l);
        sel.clear(false);
        // On an active layer, add puts the point in both selected and picked; any one of the three
        // flags keeps it out of both.
        sel.add(CSurfacePointRef{0, 1}, true);
        EXPECT_EQ(sel.selected.size(), c.selectable ? 1u : 0u) << c.what;
        EXPECT_EQ(sel.picked.size(), c.selectable ? 1u : 0u) << c.what;
    }
    f.layer().isInactive = false;
    // Point 4 is one past the last of four marks, layer 1 does not exist and point -1 is none. add
    // ignores each of them, and setCurrentPoint returns no error yet leaves the read-out at -1.
    for (CSurfacePointRef r : {CSurfacePointRef{0, 4}, CSurfacePointRef{1, 0}, CSurfacePointRef{0, -1}}) {
        sel.clear(false);
        sel.add(r, false);
        EXPECT_TRUE(sel.selected.empty()) << r.layer << " " << r.point;
        ASSERT_EQ(sel.setCurrentPoint(r, true), nullptr);
        EXPECT_EQ(f.surface->getAttrInt("curpos-band-sel"), -1);
    }
    // Equal by the validity rule, different as values.
    EXPECT_NE((CSurfacePointRef{-1, -1}), (CSurfacePointRef{5, -1}));
    EXPECT_TRUE((CSurfacePointRef{5, -1}).isNone());
}

TEST(CControlSurfaceEvents, AutoScrollGlidesTowardsTheSelection) {
    CSurfaceRig rig;
    ASSERT_EQ(rig.load(R"(<ui:view name="scroller" is-root-view="true"/>
        <test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch" scroller-base-view-x="ui.scroller"/>)",
                       "scroll"),
              "");
    auto* s = rig.find<CSurfaceProbe>("s");
    CView* scroller = rig.find<CView>("scroller");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(scroller, nullptr);
    // A 1000-pixel extent with a quarter of it visible shows 250 pixels, and offsets are clamped
    // to 0 .. 0.75.
    s->scrollExtent = 1000.0;
    s->scrollVisible = 0.25;
    struct Target {
        double offset, x, target;
    };
    // A point past the far edge ends 20 pixels inside it; targets stay within 0 .. 1 - visible.
    for (const Target& t : {Target{0.0, 0.9, 0.67}, Target{0.0, 0.999, 0.75}, Target{0.5, 0.01, 0.0},
                            Target{0.5, 0.6, 0.5}}) {
        // Both the scroller's offset and the surface's own copy start at the case's offset, so the
        // target is computed from a known start.
        ASSERT_EQ(scroller->setAttrDouble(CString("offset-x"), t.offset, false), nullptr);
        s->scrollOffsetX = t.offset;
        // setScrollTarget writes the target straight into scrollOffsetX. For x 0.9, pixel 900 ends
        // 20 pixels inside the far edge when the view starts at 900 + 20 - 250 = 670, giving 0.67.
        // For x 0.999 this gives 0.769, which is clamped to 0.75. x 0.6 already lies within 0.5 ..
        // 0.75, so the offset stays.
        s->setScrollTarget(true, t.x, 0.5);
        EXPECT_NEAR(s->scrollOffsetX, t.target, 1e-12) << t.x;
    }
    ASSERT_EQ(scroller->setAttrDouble(CString("offset-x"), 0.0, false), nullptr);
    s->setScrollTarget(true, 0.9, 0.5);
    // Marks the offsets as moving; stepAutoScroll clears the flag once a step no longer changes
    // the value.
    s->isScrollOffsetsChanged = true;
    // Each step covers 15% of the distance still left to 0.67: 0.15 × 0.67 = 0.1005, then 0.1005 +
    // 0.15 × 0.5695 = 0.185925.
    const double expected[] = {0.1005, 0.185925};
    for (double e : expected) {
        ASSERT_EQ(s->stepAutoScroll(), nullptr);
        EXPECT_NEAR(scroller->getAttrDouble("offset-x"), e, 1e-12);
    }
    // At most 400 steps, so a glide that never settles fails the test instead of looping forever.
    for (int i = 0; i < 400 && s->isScrollOffsetsChanged; ++i) ASSERT_EQ(s->stepAutoScroll(), nullptr);
    EXPECT_FALSE(s->isScrollOffsetsChanged);  // arrived: the set value no longer changes
    EXPECT_NEAR(scroller->getAttrDouble("offset-x"), 0.67, 1e-9);
}

TEST(CControlSurfaceEvents, CommandsAndModeAttributes) {
    CSliderEventsFixture f;
    CParamBridge* count = f.rig.find<CParamBridge>("band-count-bridge");
    ASSERT_NE(count, nullptr);
    // Group 2 starts empty; the copy below fills it.
    EXPECT_EQ(count->getElementCount(2), 0);
    CEventParams copy;
    copy.getOrAdd("text")->value.setString(CString("3"));
    ASSERT_EQ(f.surface->runEvent(CString("copy-group"), copy), nullptr);
    EXPECT_EQ(count->getElementCount(2), 1);  // "3" is the third group, index 2
    // The copied value is the fixture's default count of 4 bands.
    EXPECT_DOUBLE_EQ(count->getValues(2, 0)[0], 4.0);

    // Freeform commands on a layer without an xy list change nothing.
    CEventParams none;
    // The fixture's slider layer has no xy list, so the toggle returns no error and leaves the
    // flag false.
    ASSERT_EQ(f.surface->runEvent(CString("toggle-freeform-drawing"), none), nullptr);
    EXPECT_FALSE(f.layer().isFreeformDrawing);

    ASSERT_EQ(CViewTree::set(f.surface, "colorized-bands-enable", "true"), "");
    EXPECT_TRUE(f.surface->isColorizedBandsEnabled());
    // Set directly rather than through an attribute, so only the mode's effect on the calls that
    // follow is under test.
    f.surface->isSimpleXYParamMode = true;
    ASSERT_EQ(CViewTree::set(f.surface, "colorized-bands-enable", "true"), "");
    EXPECT_FALSE(f.surface->isColorizedBandsEnabled());  // simple-xy mode keeps them off
    // With no current point, sel-next selects point 0 in normal mode, as the stepping test shows;
    // here it selects nothing.
    f.surface->currentPoint = f.surface->noPoint;
    ASSERT_EQ(f.surface->runEvent(CString("sel-next"), none), nullptr);
    EXPECT_TRUE(f.surface->selection->selected.empty());  // no stepping in simple-xy mode
}

TEST(CControlSurfaceEvents, EventsOnASurfaceWithoutLayersDoNothing) {
    CSurfaceRig rig;
    ASSERT_EQ(rig.load(R"(<test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch"
        csv-table-format="1"/>)", "bare"),
              "");
    auto* s = rig.find<CSurfaceProbe>("s");
    ASSERT_NE(s, nullptr);
    // Every command, CSV save and load included, returns no error text on a surface with no
    // layers.
    for (const char* event : {"sel-next", "sel-prev", "toggle-freeform-drawing", "disable-freeform-drawing",
                              "perform-csv-save", "perform-csv-load", "reset", "update-timer", "unhold-timer"}) {
        CEventParams params;
        EXPECT_EQ(takeText(s->runEvent(CString(event), params)), "") << event;
    }
    // A current layer index with no layer behind it still gives no error.
    s->currentLayer = 5;
    CEventParams params;
    EXPECT_EQ(takeText(s->runEvent(CString("toggle-freeform-drawing"), params)), "");
}

TEST(CControlSurfaceEvents, SliderGeometryAtScalesOneAndTwo) {
    struct Case {
        double scale;
        int bands;
    };
    for (const Case& c : {Case{1.0, 1}, Case{1.0, 16}, Case{1.0, 64}, Case{2.0, 1}, Case{2.0, 16}, Case{2.0, 64}}) {
        // The fixture starts at one band, so every case goes through a count change in setBands.
        CSliderEventsFixture f(1.0);
        ASSERT_NE(f.surface->area, nullptr);
        // The scale is set before the count change, so the relayout in setBands uses it.
        f.surface->area->scaleRecord->total = c.scale;
        f.rig.tree.client->clearSent();
        f.setBands(c.bands);
        CControlSurfaceVisual& s = *f.surface;
        const double k = c.scale;
        // Point image 12 x 16, bar 10 x 6, cap 14 x 4 (times the scale). One slider: only a vertical margin.
        const double left = c.bands >= 2 ? 6.0 * k : 0.0, top = 8.0 * k;
        EXPECT_DOUBLE_EQ(s.plotLeft, left) << k << " " << c.bands;
        EXPECT_DOUBLE_EQ(s.plotTop, top);
        EXPECT_DOUBLE_EQ(s.plotWidth, 640.0 - 2.0 * left);
        EXPECT_DOUBLE_EQ(s.plotHeight, 200.0 - 2.0 * top);
        ASSERT_EQ(s.sliderCount, c.bands);
        ASSERT_EQ(s.pointMarks.size(), size_t(c.bands));
        for (int i = 0; i < c.bands; ++i) {
            const CSurfacePointMark& m = *s.pointMarks[size_t(i)];
            // A single band sits in the middle of the plot; otherwise the bands spread evenly from
            // the left edge to the plot's last pixel column.
            const double px = c.bands > 1 ? double(i) / (c.bands - 1) : 0.5;
            // Positions are rounded to 1/128 of a pixel.
            const double x = std::round((px * (s.plotWidth - 1.0) + s.plotLeft) * 128.0) / 128.0;
            ASSERT_NEAR(m.x, x, 1e-9) << i;
            EXPECT_DOUBLE_EQ(m.y, std::round((0.5 * s.plotHeight + s.plotTop) * 128.0) / 128.0);
            EXPECT_EQ(m.pixelX, int32_t(std::floor(10.0 + m.x + 0.5)));
            EXPECT_DOUBLE_EQ(m.hitRect.width, 12.0 * k * 0.65);
            EXPECT_DOUBLE_EQ(m.hitRect.height, 16.0 * k);
            const CRect& r = s.sliderRects[size_t(i)];
            EXPECT_DOUBLE_EQ(r.x, m.x - 5.0 * k);
            EXPECT_DOUBLE_EQ(r.width, 10.0 * k);
            EXPECT_DOUBLE_EQ(r.y, s.plotTop);
            EXPECT_DOUBLE_EQ(r.height, s.plotHeight);
            EXPECT_EQ(s.sliderColumns[size_t(i)].imageBase, 100);
            // The cap row is the plot's bottom and the bar row is its top, both shifted by the
            // area's y of 20 and rounded to whole pixels.
            EXPECT_EQ(s.sliderColumns[size_t(i)].capY, int32_t(std::floor(20.0 + s.plotTop + s.plotHeight + 0.5)));
            EXPECT_EQ(s.sliderColumns[size_t(i)].barY, int32_t(std::floor(20.0 + s.plotTop + 0.5)));
        }
        // Rulers beside the surface take the plot's pixel span; hairlines follow the slider count.
        auto* gain = f.rig.find<CSurfaceRulerProbe>("ruler-gain");
        auto* freqs = f.rig.find<CSurfaceRulerProbe>("ruler-freqs");
        // Spans end one pixel short of the plot's far edge, so they name the last pixel inside the
        // plot.
        EXPECT_DOUBLE_EQ(gain->rangeStart, s.plotTop);
        EXPECT_DOUBLE_EQ(gain->rangeEnd, s.plotTop + s.plotHeight - 1.0);
        EXPECT_DOUBLE_EQ(freqs->rangeStart, s.plotLeft);
        EXPECT_DOUBLE_EQ(freqs->rangeEnd, s.plotLeft + s.plotWidth - 1.0);
        EXPECT_EQ(s.hairlineViews.size(), size_t(c.bands));
        // Two rulers for each slider's hairline view plus three others: 16 bands give 35.
        EXPECT_EQ(s.rulers.size(), size_t(3 + 2 * c.bands));
    }
}

TEST(CControlSurfaceEvents, SliderCountChangesFireOnceAndHairlinesGo) {
    CSliderEventsFixture f(16.0);
    // The counter hears slider-count-changed from the surface, addressed by its full name.
    auto* counter = f.rig.tree.build<CEventCounter>(f.rig.tree.ui, "test:counter", "counter", {});
    counter->listenObject(f.surface->getFullName(), CString("slider-count-changed"), CString("count"));
    // Starting from 16 bands, the sequence 64, 64, 8, 8, 64 changes the count three times; the
    // repeats fire nothing.
    for (int bands : {64, 64, 8, 8, 64}) f.setBands(bands);
    ASSERT_EQ(f.surface->layoutPoints(), nullptr);  // an unchanged count fires nothing
    EXPECT_EQ(counter->heard.size(), 3u);
    f.setBands(2);
    // Pending work is drained before counting. 2 bands leave 2 hairline views and 3 + 2 × 2 = 7
    // rulers.
    CSurfaceRig::drain();
    EXPECT_EQ(f.surface->hairlineViews.size(), 2u);
    EXPECT_EQ(f.surface->rulers.size(), 7u);
    int remaining = 0;
    for (int32_t i = 0; i < f.surface->childCount; ++i)
        if (f.surface->children[i]->getShortName().find(CString("hairlines"), 0) == 0) ++remaining;
    EXPECT_EQ(remaining, 2);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// The product's hairline template, as Project/UserInterface.xml declares it.
std::string surfaceHairlineTemplate() {
    // A missing file reads as empty text, so the search fails and the caller's emptiness check
    // stops the test.
    std::ifstream in(std::string(QEL_PROJECT_DIR) + "/UserInterface.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("<template name=\"ui:control-surface-hairlines\">");
    if (at == std::string::npos) return "";
    // Cuts from the opening tag through the first closing template tag after it.
    const size_t end = text.find("</template>", at) + std::string("</template>").size();
    return text.substr(at, end - at);
}

TEST(CControlSurfaceEvents, ProductHairlineTemplateGivesEachSliderTwoRulers) {
    std::string hairlines = surfaceHairlineTemplate();
    ASSERT_FALSE(hairlines.empty());
    // The rulers are stand-ins that take the span the surface gives (the real ruler needs the product's fonts).
    standInSurfaceRulers(hairlines);
    CSurfaceRig rig;
    // Three bands, so three hairline views are expected below.
    rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {3.0});
    rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, {1.0, 2.0, 3.0});
    // ruler-stepping and min-max are given to the surface only; the checks below see them on each
    // hairline view and on its rulers.
    ASSERT_EQ(rig.load(hairlines + sliderSurfaceXml("surface", "ui.time-bridge",
                                                    "hairlines-tag=\"ui:control-surface-hairlines\" "
                                                    "min-max=\"ui.range\" ruler-stepping=\"10%/20%\""),
                       "hairlines"),
              "");
    auto* s = rig.find<CSurfaceProbe>("surface");
    ASSERT_NE(s, nullptr);
    const CRect area{0.0, 0.0, 300.0, 100.0};
    ASSERT_EQ(s->handleViewAreaUpdate(area, area), nullptr);
    ASSERT_EQ(s->hairlineViews.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        CObject* view = s->hairlineViews[i]->resolve();
        ASSERT_NE(view, nullptr);
        EXPECT_DOUBLE_EQ(view->getAttrDouble("width"), 10.0);
        EXPECT_EQ(str(view->getAttrString("ruler-stepping")), "10%/20%");
        for (const char* name : {"ruler1", "ruler2"}) {
            auto* ruler = dynamic_cast<CSurfaceRulerProbe*>(view->findChild(CString(name)));
            ASSERT_NE(ruler, nullptr) << name;
            EXPECT_EQ(str(ruler->getAttrString("min-max")), "ui.range");  // from the hairline view
            // At least one span must have reached each ruler, and that span starts at the plot's
            // left edge.
            EXPECT_GE(ruler->ranges, 1) << name;
            EXPECT_DOUBLE_EQ(ruler->rangeStart, s->plotLeft);
        }
    }
}

}  // namespace
}  // namespace qel::testing
