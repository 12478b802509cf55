// The level meter: lamp layout and the scale ruler's ends, strip widths, the lamp mask, zone colours, the
// lamps a level lights and at what opacity, peak colours, attribute and event effects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UI/Controls/MeterTestSupport.h"

namespace qel::testing {
namespace {

// Spans of the first strip as (first lamp, lamp count, opacity), lamps counted from the bottom.
struct CMeterSpan {
    int first;
    int count;
    double opacity;
};

std::vector<CMeterSpan> meterSpans(CLevelMeter* m) {
    std::vector<CMeterSpan> out;
    const double L = m->area->totalRect.height;
    for (const CLevelMeterDrawItem& item : m->drawItems) {
        if (item.image != m->stripImage && item.image != m->wideStripImage) continue;
        const int count = int(std::lround(item.clipHeight / m->lampHeight));
        const int first = int(std::lround((L - item.clipY - item.clipHeight) / m->lampHeight));
        out.push_back({first, count, item.opacity});
    }
    return out;
}

}  // namespace

TEST(CLevelMeter, LampLayoutAndScaleEnds) {
    struct Case {
        int height;
        const char* attrs;
        int lamps, partial;
        double start, end;
    } const cases[] = {
        {100, "lamp-size=\"4\"", 25, 0, 0, 99},
        {100, "lamp-size=\"8\"", 13, 4, 4, 99},
        {100, "lamp-size=\"9\"", 12, 1, 1, 99},
        {100, "lamp-size=\"12\"", 9, 4, 4, 99},
        {100, "lamp-size=\"7\"", 15, 2, 2, 99},
        {100, "lamp-size=\"6\"", 17, 0, 0, 99},
        {100, "lamp-size=\"4\" is-zerobase=\"true\"", 25, 0, 0, 99},
        {101, "lamp-size=\"4\" is-flat=\"true\" is-zerobase=\"true\"", 101, 0, 0, 100},
        {100, "lamp-size=\"4\" is-flat=\"true\" is-zerobase=\"true\"", 99, 0, 1, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attrs) + " L=" + std::to_string(c.height));
        CMeterPage page(c.height, c.attrs);
        ASSERT_NE(page.meter, nullptr);
        ASSERT_DOUBLE_EQ(page.meter->area->totalRect.height, c.height);
        EXPECT_EQ(page.meter->lampCount, c.lamps);
        EXPECT_EQ(page.meter->partialLamp, c.partial);
        EXPECT_DOUBLE_EQ(page.ruler->scale.start, c.start);
        EXPECT_DOUBLE_EQ(page.ruler->scale.end, c.end);
        EXPECT_TRUE(page.ruler->isExternalPositions);
    }
    // The middle lamp of a zero-based meter covers pixels 48..51 (offset 48 - 4 x 12 from the top).
    CMeterPage zero(100, "lamp-size=\"4\" is-zerobase=\"true\"");
    EXPECT_EQ(zero.meter->zeroOffset, 48 - 48);
}

TEST(CLevelMeter, MissingLampSizeFailsEveryLayout) {
    registerMeterTestClasses();
    // The first area delivery already fails and the layout engine reports it.
    CUiTree tree(meterPageXml(100, ""), "meter-no-lamp");
    EXPECT_NE(takeText(tree.error).find("Invalid lamp height."), std::string::npos);
}

TEST(CLevelMeter, StripsShareTheWidth) {
    CMeterPage page(100);
    ASSERT_TRUE(page.listener->setChannelCount(4));
    EXPECT_EQ(page.meter->layoutChannels(false, 45.0), 11);
    EXPECT_EQ(page.meter->widerFlags, (std::vector<int32_t>{0, 1, 0, 0}));
    ASSERT_TRUE(page.listener->setChannelCount(1));
    EXPECT_EQ(page.meter->layoutChannels(false, 10.4), 10);
    EXPECT_EQ(page.meter->widerFlags, (std::vector<int32_t>{0}));
}

TEST(CLevelMeter, LampMask) {
    auto hex = [](const std::vector<uint32_t>& px) {
        std::string s;
        for (uint32_t p : px) s += std::to_string(p & 0xFF) + " ";
        return s;
    };
    struct Case {
        int w, h;
        bool vertical, flat, inverted;
        const char* grey;  // low byte of each pixel, rows from the top
    } const cases[] = {
        // Separator row, then the ramp 255, 224, 192 between border columns.
        {8, 4, true, false, false,
         "100 100 100 100 100 100 100 100 160 255 255 255 255 255 255 160 160 224 224 224 224 224 224 160 "
         "160 192 192 192 192 192 192 160 "},
        // Inverted: the ramp starts in row 0 and the separator is the last row.
        {4, 4, true, false, true, "160 255 255 160 160 224 224 160 160 192 192 160 100 100 100 100 "},
        {5, 1, true, true, false, "160 240 240 240 160 "},
        {5, 1, true, false, false, "100 100 100 100 100 "},
        // Horizontal: the ramp runs along the columns, the separator is the last column.
        {4, 3, false, false, false, "160 160 160 100 255 224 192 100 160 160 160 100 "},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> px;
        CLevelMeter::renderLampMask(px, c.w, c.h, c.vertical, c.flat, c.inverted, false);
        EXPECT_EQ(hex(px), c.grey) << c.w << "x" << c.h;
        for (uint32_t p : px) EXPECT_EQ(p >> 24, 0xFFu);
    }
}

TEST(CLevelMeter, ZoneBlend) {
    // -48..6 dB, yellow at -12, red at 0: Y = 2/3, R = 8/9.
    const double Y = 36.0 / 54.0, R = 48.0 / 54.0;
    struct Case {
        double m, red, yellow;
        bool zeroBase;
        double u;
    } const cases[] = {
        {0.0, R, Y, false, 0.0},
        {Y / 2, R, Y, false, 0.125},
        {Y, R, Y, false, 0.5},
        {R, R, Y, false, 1.0},
        {1.0, R, Y, false, 1.0},
        // Inverted meter: fractions reversed.
        {0.0, 1 - R, 1 - Y, false, 1.0},
        {1.0, 1 - R, 1 - Y, false, 0.0},
        // Thresholds that coincide: the ease would run past Zone3 and is held there.
        {0.9, 0.5, 0.5, false, 1.0},
        {0.9, std::nextafter(0.5, 1.0), 0.5, false, 1.0},
        {0.9, 0.5, 0.5, true, 0.82},
        {1.0, 0.4, 0.4, true, 1.0},
        {0.4, 0.5, 0.5, true, 0.5 + 0.5 * 0.2 * 0.2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CLevelMeter::zoneBlend(c.m, c.red, c.yellow, c.zeroBase), c.u, 1e-12) << c.m;
}

TEST(CLevelMeter, LevelsLightLampsThroughTheScale) {
    CMeterPage page(100);
    CLevelMeter* m = page.meter;
    EXPECT_FALSE(m->preparePaint());  // no channel yet: no strip
    page.send(0, -20.0, -20.0);
    ASSERT_TRUE(m->preparePaint());
    EXPECT_EQ(m->lampWidth, 10);
    EXPECT_EQ(m->lampHeight, 4);
    struct Case {
        double level;
        std::vector<CMeterSpan> spans;
    } const cases[] = {
        // 82.5 px from the bottom: lamps 0..20 lit, 21 at 0.125, the rest dim.
        {-3.0, {{-1, 1, 0.55}, {0, 21, 1.0}, {21, 1, 0.2125}, {22, 3, 0.1}}},
        // The minimum lights lamp 0 half.
        {-48.0, {{-1, 1, 0.55}, {0, 1, 0.55}, {1, 24, 0.1}}},
        // Above the maximum every lamp is lit (the bar runs on past the last lamp, into the clip).
        {12.0, {{-1, 1, 0.55}, {0, 28, 1.0}, {28, 1, 0.1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        page.send(0, c.level, c.level);
        ASSERT_TRUE(m->preparePaint());
        const std::vector<CMeterSpan> spans = meterSpans(m);
        ASSERT_EQ(spans.size(), c.spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].first, c.spans[i].first) << i;
            EXPECT_EQ(spans[i].count, c.spans[i].count) << i;
            EXPECT_NEAR(spans[i].opacity, c.spans[i].opacity, 1e-12) << i;
        }
    }
    // A disabled parent quarters every span; the peak mark keeps full opacity.
    ASSERT_EQ(page.tree->view("ui.main.box")->setAttrString(CString("is-disabled"), CString("true"), true), nullptr);
    page.send(0, -3.0, -3.0);
    ASSERT_TRUE(m->preparePaint());
    EXPECT_NEAR(meterSpans(m)[1].opacity, 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(m->drawItems.back().opacity, 1.0);
}

TEST(CLevelMeter, PeakMarkColourAndPlace) {
    CMeterPage page(100);
    CLevelMeter* m = page.meter;
    CColor* peak = m->colorTable->getSlotColor(CLevelMeter::kSlotPeak);
    CColor* red = m->colorTable->getSlotColor(CLevelMeter::kSlotPeakRed);
    ASSERT_NE(peak, red);
    struct Case {
        double peakDb;
        CColor* colour;
        int y;  // top of the mark, window pixels
    } const cases[] = {
        {0.0, red, 20 + 11 - 2},      // 99 x 6/54 = 11 from the top, minus half a lamp
        {-0.5, peak, 20 + 12 - 2},    // 11.92 -> 12
        {6.0, red, 20},               // the maximum, kept inside the area
        {-48.0, peak, 20 + 99 - 2},
    };
    for (const Case& c : cases) {
        page.send(0, -20.0, c.peakDb);
        ASSERT_TRUE(m->preparePaint());
        const CLevelMeterDrawItem& item = m->drawItems.back();
        EXPECT_EQ(item.image, m->lampImage) << c.peakDb;
        EXPECT_EQ(item.color, c.colour) << c.peakDb;
        EXPECT_EQ(item.y, c.y) << c.peakDb;
        EXPECT_EQ(item.x, 60) << c.peakDb;
    }
}

TEST(CLevelMeter, AttributesAndEvents) {
    CMeterPage page(100);
    CLevelMeter* m = page.meter;
    page.send(0, -6.0, -3.0);
    ASSERT_EQ(page.listener->channelHasData[0], 1);
    // "is-flat" at its current value leaves the listener's values alone.
    ASSERT_EQ(m->setAttrString(CString("is-flat"), CString("false"), true), nullptr);
    EXPECT_FALSE(page.listener->channelValueHistory[0].empty());
    m->layoutChanged = false;
    ASSERT_EQ(m->setAttrString(CString("is-flat"), CString("true"), true), nullptr);
    EXPECT_TRUE(page.listener->channelValueHistory[0].empty());
    EXPECT_TRUE(m->layoutChanged);
    // "is-density-mode" resets even at its current value.
    page.send(0, -6.0, -3.0);
    ASSERT_EQ(m->setAttrString(CString("is-density-mode"), CString("false"), true), nullptr);
    EXPECT_TRUE(page.listener->channelValueHistory[0].empty());
    // "show-ruler-channels" without a channel ruler does nothing and fails nothing.
    CEventParams params;
    EXPECT_EQ(m->runEvent(CString("show-ruler-channels"), params), nullptr);
    // "min-max-update" refreshes the read-outs without new data.
    page.send(0, -6.0, -3.0);
    ASSERT_EQ(m->setAttrString(CString("sum-value"), CString("x"), true), nullptr);
    EXPECT_EQ(m->runEvent(CString("min-max-update")), nullptr);
    EXPECT_EQ(str(m->getAttrString("sum-value")), "-6.0");
}

TEST(CLevelMeter, ChannelRulerFollowsMinimalMode) {
    registerMeterTestClasses();
    const std::string xml = meterPageXml(100, "lamp-size=\"4\" is-minimal=\"true\" ruler-channels=\"^channels\"") ;
    std::string page = xml;
    page.insert(page.find("  </ui:view>\n</ui:view>"),
                "    <ui:ruler name=\"channels\" placement=\"bottom\" hairline-lengths=\"1 1 1 1\"/>\n");
    CUiTree tree(page, "meter-channels");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* meter = dynamic_cast<CLevelMeter*>(tree.root->findObject(CString("ui.main.box.meter")));
    CView* channels = tree.view("ui.main.box.channels");
    ASSERT_NE(channels, nullptr);
    ASSERT_EQ(tree.view("ui.main")->updateLayout(), nullptr);
    CPostedCallQueue::ofCurrentThread()->drain();
    EXPECT_EQ(channels->getAttrInt("is-hidden"), 1);
    CEventParams shown;
    ASSERT_EQ(meter->runEvent(CString("show-ruler-channels"), shown), nullptr);
    EXPECT_EQ(channels->getAttrInt("is-hidden"), 0);
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CLevelMeter, InactiveStripShowsAnActiveChannelOfItsGroup) {
    CMeterPage page(100);
    CLevelMeter* m = page.meter;
    ASSERT_TRUE(page.listener->setChannelCount(3));
    page.send(0, -3.0, -1.0);
    // Channels 1 and 2 are silent; 1 shares channel 0's group, 2 is in a group of its own.
    page.listener->groupPerChannel = {7, 7, 8};
    ASSERT_TRUE(m->preparePaint());
    // The height of the fully lit span of each strip (strips found by their image position), 0 when none.
    std::vector<double> lit(3, 0.0);
    for (const CLevelMeterDrawItem& item : m->drawItems) {
        if (item.image != m->stripImage && item.image != m->wideStripImage) continue;
        for (int32_t k = 0; k < 3; ++k) {
            int32_t x = 0, y = 0;
            m->stripOrigin(k, -999, true, x, y);
            if (x == item.x && item.opacity == 1.0) lit[size_t(k)] = item.clipHeight;
        }
    }
    EXPECT_EQ(m->widerFlags.size(), 3u);
    EXPECT_GT(lit[0], 0.0);
    EXPECT_EQ(lit[1], lit[0]);
    EXPECT_EQ(lit[2], 0.0);
}

TEST(CLevelMeter, LampColoursRunThroughTheZones) {
    CMeterPage page(100);
    CLevelMeter* m = page.meter;
    page.send(0, -3.0, -1.0);
    ASSERT_TRUE(m->preparePaint());
    ASSERT_EQ(m->lampColors.size(), 25u);
    // Zone1 (0, 200, 0) at the bottom, Zone3 (200, 0, 0) from the red threshold up.
    EXPECT_NEAR(m->lampColors[0].g, 200.0 / 255, 1e-12);
    EXPECT_NEAR(m->lampColors[0].r, 0.0, 1e-12);
    EXPECT_NEAR(m->lampColors[24].r, 200.0 / 255, 1e-12);
    EXPECT_NEAR(m->lampColors[24].g, 0.0, 1e-12);
    // Lamp 16 sits at m = 2/3, the yellow threshold: Zone2 (200, 200, 0).
    EXPECT_NEAR(m->lampColors[16].r, 200.0 / 255, 1e-12);
    EXPECT_NEAR(m->lampColors[16].g, 200.0 / 255, 1e-12);
    // Zone colours without a shade table count as white.
    for (const char* name : {"LevelMeterZone1", "LevelMeterZone2", "LevelMeterZone3"})
        page.tree->palette->fixedColors[name] = CColor();
    m->colorTable->isDirty = true;
    ASSERT_EQ(m->computeLampColors(), nullptr);
    for (const CLevelMeter::CLampColor& c : m->lampColors) EXPECT_EQ(c.r + c.g + c.b, 3.0);
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CLevelMeter, ZoneAndPeakTimeParameters) {
    registerMeterTestClasses();
    std::string xml = meterPageXml(100, "lamp-size=\"4\"");
    const std::string listener = "<ui:level-meter-listener name=\"listener\" viz-name=\"meter\"/>";
    xml.insert(xml.find(listener) + listener.size(), R"(
      <ui:ui-param name="ui-param-peaktime" is-simple-attr="true" shared-attribute-value="0.5"/>
      <ui:ui-param name="ui-param-zone-red" is-simple-attr="true" shared-attribute-value="0"/>)");
    CUiTree tree(xml, "meter-params");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* m = dynamic_cast<CLevelMeter*>(tree.root->findObject(CString("ui.main.box.meter")));
    CObject* peak = tree.root->findObject(CString("ui.main.box.meter.ui-param-peaktime"));
    CObject* red = tree.root->findObject(CString("ui.main.box.meter.ui-param-zone-red"));
    ASSERT_NE(m->peakTimeParam, nullptr);
    ASSERT_NE(m->zoneRedParam, nullptr);
    struct Case {
        const char* text;
        double peakTime;
    } const cases[] = {{"0.25", 0.25}, {"0", 0.25}, {"0.0005", 0.25}, {"x", 0.25}, {"2", 2.0}};
    for (const Case& c : cases) {
        ASSERT_EQ(peak->setAttrString(CString("shared-attribute-value"), CString(c.text), true), nullptr);
        EXPECT_DOUBLE_EQ(m->peakTime, c.peakTime) << c.text;
    }
    m->layoutChanged = false;
    ASSERT_EQ(red->setAttrString(CString("shared-attribute-value"), CString("-6"), true), nullptr);
    EXPECT_DOUBLE_EQ(m->zoneRed, -6.0);
    EXPECT_TRUE(m->layoutChanged);
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CLevelMeter, HorizontalMeterGrowsToTheRight) {
    registerMeterTestClasses();
    CUiTree tree(R"(<ui:min-max name="mm" min="-48" max="6"/>
        <ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="200" height="200">
          <ui:view name="box" placement="overlay" width="100" height="30" outer-border="L40 T20">
            <ui:ruler name="scale" placement="bottom" ruler-size="20" width="full-simple" ruled-view="^meter"
                      min-max="ui.mm" hairline-lengths="4 5 6 8" ruler-stepping="0.5/1/3 1/3/6 3/6/12"
                      label-size="13"/>
            <ui:level-meter name="meter" placement="full" width="full-simple" height="full-simple"
                            combo-mode="sum" combo-mode-peak="max" is-vertical="false" is-peak-shown="true"
                            lamp-size="4" min-max="ui.mm" ruler-scale="^scale" is-update-ruler-scale="true"
                            out-format="%0.1f">
              <ui:level-meter-listener name="listener" viz-name="meter"/>
            </ui:level-meter>
          </ui:view>
        </ui:view>)",
                 "meter-horizontal");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* m = dynamic_cast<CLevelMeter*>(tree.root->findObject(CString("ui.main.box.meter")));
    auto* r = dynamic_cast<CRuler*>(tree.root->findObject(CString("ui.main.box.scale")));
    auto* l = dynamic_cast<CLevelMeterListener*>(tree.root->findObject(CString("ui.main.box.meter.listener")));
    ASSERT_DOUBLE_EQ(m->area->totalRect.width, 100.0);
    ASSERT_DOUBLE_EQ(m->area->totalRect.height, 10.0);
    EXPECT_TRUE(m->lowAtStart);
    EXPECT_EQ(m->lampCount, 25);
    // The maximum at the right end of the lamps.
    EXPECT_DOUBLE_EQ(r->scale.start, 99.0);
    EXPECT_DOUBLE_EQ(r->scale.end, 0.0);
    CAudioVizDataMeter record;
    record.channel = 0;
    record.level = std::pow(10.0, -3.0 / 20.0);
    record.peak = 1.0;
    l->onVizDataArrived(CString("meter"), record);
    ASSERT_TRUE(m->preparePaint());
    EXPECT_EQ(m->lampWidth, 4);
    EXPECT_EQ(m->lampHeight, 10);
    // Lamps 0..20 lit from the left edge: one span of 21 lamps starting at x = 40.
    bool found = false;
    for (const CLevelMeterDrawItem& item : m->drawItems)
        if (item.image == m->stripImage && item.opacity == 1.0) {
            EXPECT_DOUBLE_EQ(item.clipX, 0.0);
            EXPECT_DOUBLE_EQ(item.clipWidth, 21 * 4.0);
            found = true;
        }
    EXPECT_TRUE(found);
    // The peak at 0 dB: 99 x 48/54 = 88 px from the left, centred on its lamp.
    EXPECT_EQ(m->drawItems.back().x, 40 + 88 - 2);
}

}  // namespace qel::testing
