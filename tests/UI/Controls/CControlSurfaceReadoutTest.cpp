// The control surface's cursor read-outs: note names of frequencies, the published attributes, the colour of
// a colorized band, the read-out box's alignment and the crosshair.
#include <cmath>
#include <limits>

#include "ControlSurfaceTestSupport.h"
#include "UI/Controls/CControlSurfaceReadout.h"

namespace qel::testing {
namespace {

// Each case gives a frequency, its expected note name and its detune in cents. For example, 1000
// Hz is B5 plus 21 cents and 1 Hz is C-4 minus 38 cents. A frequency just past half a semitone
// from A4 names the neighbouring note, with the detune at the ±50 extreme.
TEST(CControlSurfaceReadout, NoteNamesAndDetune) {
    struct Case {
        double hz;
        const char* note;
        int32_t cents;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {440.0, "A4", 0},    {466.16, "A#4", 0}, {261.63, "C4", 0},  {27.5, "A0", 0},      {1000.0, "B5", 21},
        {40.0, "D#1", 49},   {1.0, "C-4", -38},  {880.0, "A5", 0},   {415.30, "G#4", 0},   {246.94, "B3", 0},
        // Half a semitone either side of A4 rounds away from it.
        {440.0 * std::exp2(1.0 / 24.0) * (1.0 + 1e-12), "A#4", -50}, {440.0 * std::exp2(-1.0 / 24.0) * (1.0 - 1e-12), "G#4", 50},
        // No note for what is not a positive finite frequency.
        {0.0, "", 0},        {-20.0, "", 0},     {nan, "", 0},       {inf, "", 0},
    };
    for (const Case& c : cases) {
        // The outputs are seeded with values no case expects. This shows that every case,
        // including a frequency with no note, overwrites both the name (with "") and the cents
        // (with 0).
        CString name("stale");
        int32_t cents = 99;
        noteNameFromFrequency(name, cents, c.hz);
        EXPECT_EQ(str(name), c.note) << c.hz;
        EXPECT_EQ(cents, c.cents) << c.hz;
    }
}

// Each row is an RGB input and its expected bytes. Channels are clamped to 0..1, then scaled by
// 255 and rounded: 0.5 gives 128 (127.5 rounds up), 0.25 gives 64, 0.1 gives 26, -0.5 gives 0 and
// 2.0 gives 255.
TEST(CControlSurfaceReadout, ColourBytes) {
    const double cases[][6] = {{1.0, 0.0, 0.5, 255, 0, 128}, {-0.5, 2.0, 0.25, 0, 255, 64}, {0.1, 0.9, 1.0, 26, 230, 255}};
    for (const auto& c : cases) {
        int32_t r = 0, g = 0, b = 0;
        rgbToBytes(c, r, g, b);
        EXPECT_EQ(r, c[3]);
        EXPECT_EQ(g, c[4]);
        EXPECT_EQ(b, c[5]);
    }
}

// Two points at x 0 and 0.5 (heights 0.05 and 0.95) on a 400 x 200 surface, exporting x and y.
struct CReadoutFixture {
    // The extra text is spliced into the root element's attributes. The default exports both x and
    // y; an empty string exports nothing.
    explicit CReadoutFixture(const std::string& extra = "is-export-x=\"true\" is-export-y=\"true\"") {
        rig.bridge("count-bridge", "Bands", 0.0, 8.0, {2.0});
        rig.bridge("freq-bridge", "Frequency", 0.0, 1.0, {0.0, 0.5, 0, 0, 0, 0, 0, 0});
        rig.bridge("gain-bridge", "Gain", 0.0, 1.0, {0.05, 0.95, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(rig.load(R"(<test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch"
              interface-client="ui.client" )" + extra + R"(>
              <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-y" bridge="ui.gain-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                           "readouts"),
                  "");
        surface = rig.find<CSurfaceProbe>("s");
        const CRect area{0.0, 0.0, 400.0, 200.0};
        EXPECT_EQ(surface->handleViewAreaUpdate(area, area), nullptr);
        surface->area->clipRect = area;
        surface->preparePaint();
        // The cursor starts inside the view, so read-outs are computed rather than hidden until a
        // test moves it outside.
        surface->isMouseOutside = false;
    }
    std::string text(const char* name) { return str(surface->getAttrString(name)); }
    // Returns the rect requested by the i-th crosshair clip. The clip is found through its id in
    // the surface's clip list, and at() throws if that id is out of range.
    CPixelRect clip(int i) { return surface->clipRects.at(size_t(surface->crosshairClipIds[i]))->requestedRect; }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
};

// With no hovered or current point, curpos-x is empty and the note read-out matches the 1 Hz case
// of NoteNamesAndDetune.
TEST(CControlSurfaceReadout, WithoutAnXRangeTheNoteDescribesOneHertz) {
    CReadoutFixture f;
    ASSERT_EQ(f.surface->updateExportedReadouts(), nullptr);
    EXPECT_EQ(f.text("curpos-x"), "");
    EXPECT_EQ(f.text("curpos-note"), "C-4");
    EXPECT_EQ(f.text("curpos-detune"), "-38");
    EXPECT_EQ(f.surface->getAttrInt("curpos-hide-labels"), 0);
    // Outside the view: the labels hide and the crosshair is empty.
    f.surface->isMouseOutside = true;
    ASSERT_EQ(f.surface->updateExportedReadouts(), nullptr);
    EXPECT_EQ(f.surface->getAttrInt("curpos-hide-labels"), 1);
    EXPECT_EQ(f.surface->getAttrInt("curpos-hide-spectrum"), 1);
    // An emptied crosshair leaves the first clip 0 wide and 1 high and the second 0 high.
    EXPECT_EQ(f.clip(0).height, 1);
    EXPECT_EQ(f.clip(0).width, 0);
    EXPECT_EQ(f.clip(1).height, 0);
}

// When the position is not fixed, the box ends at the edge away from the hovered point. It moves
// to top for the point near the bottom and to bottom for the point near the top, whatever it
// started at. When fixed, both cases end at top.
TEST(CControlSurfaceReadout, AlignmentFlipsThirtyPixelsFromAnEdge) {
    struct Case {
        int32_t point;  // hovered point: 0 near the bottom, 1 near the top
        bool fixed;
        const char* before;
        const char* after;
    };
    const Case cases[] = {{0, false, "bottom", "top"}, {1, false, "bottom", "bottom"}, {1, false, "top", "bottom"},
                          {0, false, "top", "top"},    {1, true, "bottom", "top"},     {0, true, "top", "top"}};
    for (const Case& c : cases) {
        CReadoutFixture f;
        f.surface->isReadoutPositionFixed = c.fixed;
        // The starting alignment is set first so each case shows whether the update changed it.
        ASSERT_EQ(f.surface->setAttrString(CString("curpos-alignment"), CString(c.before), true), nullptr);
        f.surface->hoverPoint = CSurfacePointRef{0, c.point};
        ASSERT_EQ(f.surface->updateExportedReadouts(), nullptr);
        EXPECT_EQ(f.text("curpos-alignment"), c.after) << c.point << c.before << c.fixed;
    }
}

// The y read-out shows when gain is shown or Ctrl is held. With neither, its text is empty and its
// opacity is 0; otherwise the opacity is 1.
TEST(CControlSurfaceReadout, YValueShowsWithGainShownOrWhileCtrlIsHeld) {
    struct Case {
        bool gainShown, ctrl;
        const char* text;
        double opacity;
    };
    const Case cases[] = {{false, false, "", 0.0}, {false, true, "0.1", 1.0}, {true, false, "0.1", 1.0}, {true, true, "0.1", 1.0}};
    for (const Case& c : cases) {
        CReadoutFixture f;
        f.surface->isGainShown = c.gainShown;
        f.surface->getInputState()->isCtrl = c.ctrl;
        f.surface->hoverPoint = CSurfacePointRef{0, 0};  // gain 0.05: one decimal rounds half away to 0.1
        ASSERT_EQ(f.surface->updateExportedReadouts(), nullptr);
        EXPECT_EQ(f.text("curpos-y"), c.text) << c.gainShown << c.ctrl;
        EXPECT_DOUBLE_EQ(f.surface->getAttrDouble("curpos-y-opacity"), c.opacity) << c.gainShown << c.ctrl;
    }
}

// The current point sits at x 0, whose band hue reads back as pure red. Because x is exported,
// values are shown while the td values stay hidden.
TEST(CControlSurfaceReadout, ColorizedBandAtTheLeftEdgeIsRed) {
    CReadoutFixture f("is-export-x=\"true\" colorized-bands-enable=\"true\"");
    ASSERT_TRUE(f.surface->isColorizedBandsOn);
    f.surface->currentPoint = CSurfacePointRef{0, 0};
    ASSERT_EQ(f.surface->updateExportedReadouts(), nullptr);
    EXPECT_EQ(f.text("curpos-active-color"), "#ff0000");
    EXPECT_EQ(f.surface->getAttrInt("curpos-hide-values"), 0);
    EXPECT_EQ(f.surface->getAttrInt("curpos-hide-td-values"), 1);
}

// With no export attributes, even a hovered point yields no note and hidden labels, and both
// crosshair clips end up zero wide.
TEST(CControlSurfaceReadout, NothingExportedOnlyClearsTheCrosshair) {
    CReadoutFixture f("");
    f.surface->hoverPoint = CSurfacePointRef{0, 1};
    ASSERT_EQ(f.surface->updateExportedReadouts(), nullptr);
    EXPECT_EQ(f.text("curpos-note"), "");
    EXPECT_EQ(f.surface->getAttrInt("curpos-hide-labels"), 1);
    EXPECT_EQ(f.clip(0).width, 0);
    EXPECT_EQ(f.clip(1).width, 0);
}

}  // namespace
}  // namespace qel::testing
