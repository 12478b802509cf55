// The product's slider surface built from a compiled scheme on the fake interface client: points follow the
// band count and the per-band values, edits go back in runs under named undo steps, and the surface's
// set-up (attributes, colour slots, auto types, selection answers) behaves as its callers expect.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ControlSurfaceTestSupport.h"

namespace qel::testing {
namespace {

std::vector<double> surfaceRamp(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(i * 0.1);
    return v;
}

// Band count 16 of 64, "Spatial time" 0..10 per band with 64 stored elements.
struct CSliderSurfaceFixture {
    CSliderSurfaceFixture() {
        rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {16.0});
        rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, surfaceRamp(64));
        const std::string error = rig.load(sliderSurfaceXml("surface", "ui.time-bridge"));
        EXPECT_EQ(error, "");
        surface = rig.find<CSurfaceProbe>("surface");
    }
    CSurfaceLayerData& layer() { return *surface->layers.at(0); }
    void setBandCount(double n) {
        rig.tree.client->update(rig.listenId("band-count-bridge"), 0, 0, {n}, true);
    }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
};

TEST(CControlSurface, ProductSliderLayerFollowsBandCountAndValues) {
    CSliderSurfaceFixture f;
    ASSERT_NE(f.surface, nullptr);
    ASSERT_EQ(f.surface->layers.size(), 1u);
    CRect area{0.0, 0.0, 640.0, 200.0};
    for (int count : {16, 64, 8, 64}) {
        f.setBandCount(count);
        CSurfaceLayerData& l = f.layer();
        ASSERT_EQ(l.pointCount, count) << count;
        ASSERT_EQ(f.surface->handleViewAreaUpdate(area, area), nullptr);
        EXPECT_EQ(f.surface->sliderCount, count);
        for (int i = 0; i < count; ++i) {
            const CSurfacePoint& p = l.pointAt(i);
            // Spread evenly across x, height from element i of the per-band values (0..10 normalised).
            EXPECT_NEAR(p.x, count > 1 ? double(i) / (count - 1) : 0.5, 1e-12) << count << " " << i;
            EXPECT_NEAR(p.y, i * 0.01, 1e-12) << count << " " << i;
        }
        // Every slider column lies inside the view and the columns go left to right.
        for (int i = 1; i < count; ++i)
            EXPECT_LT(f.surface->sliderRects[i - 1].x, f.surface->sliderRects[i].x) << count;
    }
    // Writing back: band 40 raised to 0.75 goes out as one element of the per-band parameter.
    f.rig.tree.client->clearSent();
    CSurfacePoint& p = f.layer().pointAt(40);
    p.y = p.rawY = 0.75;
    f.surface->markPointDirty(CSurfacePointRef{0, 40});
    ASSERT_EQ(f.surface->flushPendingChanges(), nullptr);
    EXPECT_EQ(f.rig.changesOf("time-bridge"), 1);
    EXPECT_DOUBLE_EQ(f.layer().paramY->getValue(40, -1)[0], 7.5);
}

TEST(CControlSurface, DoubleClickResetOfASliderResetsItsElement) {
    CSliderSurfaceFixture f;
    const CRect area{0.0, 0.0, 640.0, 200.0};
    ASSERT_EQ(f.surface->handleViewAreaUpdate(area, area), nullptr);
    const CSurfacePointMark& m = *f.surface->pointMarks[5];
    f.rig.tree.client->clearSent();
    f.rig.tree.client->history.clear();
    f.surface->resetPointAt(true, m.x, m.y);  // the linked layer "underlays" does not exist: one reset
    const std::vector<std::string> names = f.rig.tree.client->names();
    ASSERT_EQ(std::count(names.begin(), names.end(), "reset-param"), 1);
    const std::string& msg = f.rig.tree.client->sent[size_t(std::find(names.begin(), names.end(), "reset-param") -
                                                            names.begin())];
    int32_t fields[4] = {};
    std::memcpy(fields, msg.data() + 4 + std::string("reset-param").size(), sizeof(fields));
    EXPECT_EQ(fields[0], f.rig.listenId("time-bridge"));
    EXPECT_EQ(fields[2], m.ref.point);  // the element of the slider under the pointer
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Spatial time reset (1)"}));  // its own step
    EXPECT_TRUE(f.surface->hoverSliderPoint.isNone());
    // Outside slider mode, and away from every mark, nothing is reset.
    f.rig.tree.client->clearSent();
    f.surface->resetPointAt(false, 639.0, 1.0);
    f.surface->isSliderMode = false;
    f.surface->resetPointAt(false, m.x, m.y);
    EXPECT_TRUE(f.rig.tree.client->sent.empty());
}

TEST(CControlSurface, CountValuesOutsideTheParameterAreClamped) {
    CSliderSurfaceFixture f;
    struct Case {
        double value;
        int expected;
    };
    // The bridge clamps what the audio side sends to 1..64; the layer never reads more than the maximum.
    for (const Case& c : {Case{2.5, 3}, Case{64.0, 64}, Case{std::nan(""), 0}, Case{1.0, 1}}) {
        f.setBandCount(c.value);
        EXPECT_EQ(f.layer().pointCount, c.expected) << c.value;
    }
}

TEST(CControlSurface, InitialisationWritesAttributesSlotsAndAutoTypes) {
    struct Case {
        const char* autoTypes;
        std::vector<std::array<int, 3>> entries;  // lower, upper, type
    };
    const Case cases[] = {
        {"10,20,3,30", {{10, 20, 3}}},
        {"10,20", {}},
        {" 100 , 0x200 ,$7,, 1,2,3", {{100, 512, 7}, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        CSurfaceRig rig;
        rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {4.0});
        rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, surfaceRamp(64));
        ASSERT_EQ(rig.load(sliderSurfaceXml("surface", "ui.time-bridge",
                                            std::string("add-band-auto-types=\"") + c.autoTypes +
                                                "\" segment-underlay-color=\"/Under\" curpos-alignment=\"top\"")),
                  "");
        auto* s = rig.find<CSurfaceProbe>("surface");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->addBandAutoTypes.size(), c.entries.size()) << c.autoTypes;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(s->addBandAutoTypes[i].lower, c.entries[i][0]);
            EXPECT_EQ(s->addBandAutoTypes[i].upper, c.entries[i][1]);
            EXPECT_EQ(s->addBandAutoTypes[i].filterType, c.entries[i][2]);
        }
        EXPECT_EQ(str(s->getAttrString("curpos-alignment")), "bottom");  // replaces the scheme's value
        EXPECT_EQ(s->getAttrInt("curpos-band-sel"), -1);
        ASSERT_GE(s->colorTable->slotNames.count(), 7);
        EXPECT_EQ(str(s->colorTable->slotNames[3]), "/Under");
        EXPECT_EQ(str(s->colorTable->slotNames[6]), "");
        EXPECT_EQ(s->rulers.size(), 3u);  // no hairline template: no hairline rulers
        EXPECT_DOUBLE_EQ(s->plotWidth, 0.001);
    }
}

TEST(CControlSurface, SimpleXYModeAllowsFreehandWhateverTheAttributeSays) {
    CSurfaceRig rig;
    ASSERT_EQ(rig.load(R"(<test:control-surface name="s" is-root-view="true" is-simple-xy-param-mode="true"
        is-freehand-mode-allowed="false" color-swatch="ui.swatch" ruler="a  b"/>)"),
              "");
    auto* s = rig.find<CSurfaceProbe>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isFreehandModeAllowed);
    EXPECT_EQ(s->rulers.size(), 2u);  // two spaces between names bind two rulers
    EXPECT_TRUE(s->layers.empty());
    EXPECT_EQ(s->currentLayer, 0);
    // Without layers the extern answers stay neutral.
    EXPECT_DOUBLE_EQ(s->getPointX(0), 0.0);
    EXPECT_TRUE(s->isPointSelected(nullptr, 3));
}

TEST(CControlSurface, SelectionAnswersAndSelectedPointLists) {
    CSliderSurfaceFixture f;
    CUIParam* y = f.layer().paramY;
    // Nothing selected: every element counts as selected.
    for (int e : {0, 5, 15}) EXPECT_TRUE(f.surface->isPointSelected(y, e)) << e;
    f.surface->selection->add(CSurfacePointRef{0, 5}, false);
    f.surface->selection->add(CSurfacePointRef{0, 2}, true);
    EXPECT_TRUE(f.surface->isPointSelected(y, 5));
    EXPECT_TRUE(f.surface->isPointSelected(y, 2));
    EXPECT_FALSE(f.surface->isPointSelected(y, 3));
    EXPECT_FALSE(f.surface->isPointSelected(f.layer().paramCount, 5));  // not a point parameter

    std::vector<int32_t> selected{7}, previous;
    EXPECT_TRUE(f.surface->updateSelectedPoints(-1, selected, previous));
    EXPECT_EQ(selected, (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(previous, (std::vector<int32_t>{7}));
    EXPECT_FALSE(f.surface->updateSelectedPoints(-1, selected, previous));

    f.surface->selection->clear(false);
    std::vector<int32_t> none, before{1};
    EXPECT_FALSE(f.surface->updateSelectedPoints(-1, none, before));  // empty and unchanged
    std::vector<int32_t> some{3};
    EXPECT_TRUE(f.surface->updateSelectedPoints(-1, some, before));
    EXPECT_TRUE(some.empty());
}

TEST(CControlSurface, PointXReadsRecordsBeyondTheCount) {
    CSliderSurfaceFixture f;
    f.setBandCount(64);
    const double x40 = f.layer().pointAt(40).x;
    ASSERT_EQ(f.surface->setLayerPointCount(0, 8), nullptr);  // records stay, the count shrinks
    ASSERT_EQ(f.layer().recordCount(), 64);
    EXPECT_DOUBLE_EQ(f.surface->getPointX(40), x40);
    EXPECT_DOUBLE_EQ(f.surface->getPointX(64), 0.0);
    EXPECT_DOUBLE_EQ(f.surface->getPointX(-1), 0.0);
}

TEST(CControlSurface, ExportedReadoutRequestsPostOnce) {
    CSliderSurfaceFixture f;
    CSurfaceRig::drain();
    EXPECT_FALSE(f.surface->isReadoutsPosted);
    f.surface->requestExportedReadouts();
    f.surface->requestExportedReadouts();
    EXPECT_TRUE(f.surface->isReadoutsPosted);
    CSurfaceRig::drain();
    EXPECT_FALSE(f.surface->isReadoutsPosted);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

std::string surfaceTextFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The product's run-time templates and its surface fragment, with the ruler view replaced by a stand-in.
std::string productSurfaceScheme() {
    const std::string ui = surfaceTextFile(std::string(QEL_PROJECT_DIR) + "/UserInterface.xml");
    std::string out;
    for (size_t at = ui.find("<template "); at != std::string::npos; at = ui.find("<template ", at)) {
        const size_t end = ui.find("</template>", at) + std::string("</template>").size();
        out += ui.substr(at, end - at) + "\n";
        at = end;
    }
    std::string fragment = surfaceTextFile(std::string(QEL_TEST_SOURCE_DIR) + "/UI/Controls/data/ControlSurfaces.xml");
    fragment = fragment.substr(fragment.find("<ui:view"));
    // The editor places the fragment inside its window; here it is a root view of its own.
    fragment.insert(std::string("<ui:view").size(), " is-root-view=\"true\"");
    out += fragment;
    standInSurfaceRulers(out);
    for (size_t at = out.find("ui.interface-client"); at != std::string::npos; at = out.find("ui.interface-client", at))
        out.replace(at, std::string("ui.interface-client").size(), "ui.client");
    return out;
}

TEST(CControlSurface, ProductFragmentsFollowBandCountOnBothSurfaces) {
    CSurfaceRig rig;
    rig.swatch = rig.tree.build<CColorSwatch>(rig.tree.ui, "ui:color-swatch", "band-swatch", {});
    rig.tree.build<CObject>(rig.tree.ui, "ui:param-group-selector", "groupsel", {});
    rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {16.0});
    rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, surfaceRamp(64));
    std::vector<double> dry(64, 2.5);
    rig.bridge("drymix-bridge", "Dry mix", 0.0, 10.0, dry);
    ASSERT_EQ(rig.load(productSurfaceScheme(), "fragments"), "");
    auto* time = rig.find<CControlSurface>("surfaces.time-surface");
    auto* drymix = rig.find<CControlSurface>("surfaces.drymix.drymix-surface");
    ASSERT_NE(time, nullptr);
    ASSERT_NE(drymix, nullptr);
    const CRect area{0.0, 0.0, 640.0, 200.0};
    for (int count : {16, 64, 8, 64}) {
        rig.tree.client->update(rig.listenId("band-count-bridge"), 0, 0, {double(count)}, true);
        for (CControlSurface* s : {time, drymix}) {
            ASSERT_EQ(s->layers.size(), 1u);
            ASSERT_EQ(s->layers[0]->pointCount, count);
            ASSERT_EQ(s->handleViewAreaUpdate(area, area), nullptr);
            EXPECT_EQ(s->sliderCount, count);
            EXPECT_EQ(s->hairlineViews.size(), size_t(count));
        }
        CSurfaceRig::drain();
        EXPECT_NEAR(time->layers[0]->pointAt(count - 1).y, (count - 1) * 0.01, 1e-12);
        EXPECT_DOUBLE_EQ(drymix->layers[0]->pointAt(count - 1).y, 0.25);
    }
    // The rulers beside each surface take its plot span; CSV stays off.
    auto* gain = rig.find<CSurfaceRulerProbe>("surfaces.ruler-gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_DOUBLE_EQ(gain->rangeStart, time->plotTop);
    EXPECT_EQ(time->getAttrInt("csv-table-format"), 0);
    // An edit on the dry-mix surface goes to its own parameter only.
    rig.tree.client->clearSent();
    CSurfacePoint& p = drymix->layers[0]->pointAt(3);
    p.rawY = 0.8;
    drymix->markPointDirty(CSurfacePointRef{0, 3});
    ASSERT_EQ(drymix->flushPendingChanges(), nullptr);
    EXPECT_EQ(rig.changesOf("drymix-bridge"), 1);
    EXPECT_EQ(rig.changesOf("time-bridge"), 0);
}

}  // namespace
}  // namespace qel::testing
