// The level meter's density display (decay, growth, sweeps, inactive channels, flat meters, resets) and the
// forwarding of mouse gestures to a threshold knob.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "UI/Controls/MeterTestSupport.h"

namespace qel::testing {
namespace {

// The level whose bar ends exactly on the middle of lamp `lamp` of the 100-pixel page meter (4-pixel lamps).
double densityLevelAtLamp(double lamp) { return -48.0 + 54.0 * ((lamp + 0.5) * 4.0) / 99.0; }

double densitySum(const CLevelMeterHistogram& h) { return std::accumulate(h.weights.begin(), h.weights.end(), 0.0); }

// A view standing in for the threshold knob: it journals the mouse events it gets with the flags added.
class CMeterKnobProbe : public CView {
public:
    [[nodiscard]] CErrorTrace* note(const char* event, CEventParams* p) {
        std::string line = event;
        for (const char* flag : {"is-from-level-meter", "is-level-meter-vertical", "is-level-meter-inverse"})
            if (p != nullptr && findAttrValue(*p, flag) != nullptr)
                line += std::string(" ") + flag + "=" + std::to_string(readAttrInt(findAttrValue(*p, flag)));
        events.push_back(line);
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* onMouseEnter() override { return note("enter", nullptr); }
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* p) override { return note("move", p); }
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* p) override { return note("press", p); }
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* p) override { return note("release", p); }
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* p) override { return note("wheel", p); }
    std::vector<std::string> events;
};

}  // namespace

TEST(CLevelMeterDensity, SteadyLevelSettlesAndDrawsClamped) {
    CMeterPage page(100, "lamp-size=\"4\" is-density-mode=\"true\"");
    CLevelMeter* m = page.meter;
    ASSERT_TRUE(m->densityMode);
    ASSERT_EQ(m->lampCount, 25);
    const double v = densityLevelAtLamp(10.0);
    // The first two updates see no elapsed time.
    double t = 1.0;
    for (int i = 0; i < 2; ++i, t += 0.025) {
        m->updateDensity(0, true, v);
        m->updateChannelTime(0, t);
        EXPECT_DOUBLE_EQ(densitySum(m->histogram(0)), 0.0) << i;
    }
    m->updateDensity(0, true, v);
    m->updateChannelTime(0, t);
    EXPECT_NEAR(densitySum(m->histogram(0)), 0.225, 1e-9);  // 9 x 0.025 / sqrt(1)
    for (int i = 0; i < 4000; ++i, t += 0.025) {
        m->updateDensity(0, true, v);
        m->updateChannelTime(0, t + 0.025);
    }
    // g / (1 - 10^-0.025)
    EXPECT_NEAR(densitySum(m->histogram(0)), 0.225 / (1.0 - std::pow(10.0, -0.025)), 1e-6);
    EXPECT_NEAR(densitySum(m->histogram(0)), 4.02, 0.005);

    // Drawn: one run per weight, the settled lamp at full intensity.
    page.send(0, v, v);
    ASSERT_TRUE(m->preparePaint());  // the new channel re-lays the lamps, which frees the histograms
    m->histogram(0).weights.assign(25, 0.0);
    m->histogram(0).weights[10] = 4.02;
    ASSERT_TRUE(m->preparePaint());
    bool full = false;
    for (const CLevelMeterDrawItem& item : m->drawItems)
        if (item.image == m->stripImage && item.opacity == 1.0) full = true;
    EXPECT_TRUE(full);
}

TEST(CLevelMeterDensity, SweepsDecayAndResets) {
    struct Case {
        const char* attrs;
        double peakTime;
        double from, to;  // lamps
        bool active;
        std::vector<double> weights;  // lamps 0..11 after one update of dt = 0.1 s
    };
    const double g = 9 * 0.1 / 1.0, gFast = 9 * 0.1 / std::sqrt(0.1), gFlat = 12 * 0.1;
    const Case cases[] = {
        // A jump from the middle of lamp 2 to the middle of lamp 8: every lamp it crossed at full growth (the
        // lamp above the new level gets the part of it past its middle: none).
        {"lamp-size=\"4\" is-density-mode=\"true\"", 1.0, 2.0, 8.0, true, {0, 0, g, g, g, g, g, g, g, 0, 0, 0}},
        {"lamp-size=\"4\" is-density-mode=\"true\"", 0.1, 2.0, 4.25, true,
         {0, 0, gFast, gFast, gFast, 0.25 * gFast, 0, 0, 0, 0, 0, 0}},
        // An inactive channel only decays.
        {"lamp-size=\"4\" is-density-mode=\"true\"", 1.0, 2.0, 8.0, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CMeterPage page(100, c.attrs);
        CLevelMeter* m = page.meter;
        m->peakTime = c.peakTime;
        m->updateDensity(0, true, densityLevelAtLamp(c.from));
        m->updateChannelTime(0, 0.0);
        m->updateChannelTime(0, 0.1);
        m->updateDensity(0, c.active, densityLevelAtLamp(c.to));
        const std::vector<double>& w = m->histogram(0).weights;
        ASSERT_EQ(w.size(), 25u);
        for (size_t i = 0; i < c.weights.size(); ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-9) << c.peakTime << " lamp " << i;
    }
    // Flat: 1-pixel lamps; a sweep over several lamps leaves out its lowest, growth 12 x dt / sqrt(T).
    CMeterPage flat(100, "lamp-size=\"4\" is-density-mode=\"true\" is-flat=\"true\"");
    CLevelMeter* f = flat.meter;
    ASSERT_EQ(f->lampCount, 100);
    // Pixel p from the bottom: the level at 99 - p / 99 of the range.
    auto level = [](double p) { return -48.0 + 54.0 * p / 99.0; };
    f->updateDensity(0, true, level(10.0));
    f->updateChannelTime(0, 0.0);
    f->updateChannelTime(0, 0.1);
    f->updateDensity(0, true, level(14.0));
    const std::vector<double>& w = f->histogram(0).weights;
    EXPECT_NEAR(w[10], 0.0, 1e-9);
    EXPECT_NEAR(w[11], gFlat, 1e-9);
    EXPECT_NEAR(w[14], gFlat, 1e-9);
    EXPECT_NEAR(w[15], 0.0, 1e-9);
    // A decay step: a tenth after T.
    f->updateChannelTime(0, 1.1);
    f->updateDensity(0, false, level(14.0));
    EXPECT_NEAR(w[11], gFlat * 0.1, 1e-9);
    // A new lamp count starts from zeros; the reset clears everything.
    f->lampCount = 50;
    f->updateDensity(0, false, level(14.0));
    EXPECT_EQ(f->histogram(0).weights, std::vector<double>(50, 0.0));
    f->onChannelUpdate(0, -1, 0.0);
    EXPECT_TRUE(f->histograms.empty());
    EXPECT_TRUE(f->lastTimes.empty());
}

TEST(CLevelMeterForwarding, GesturesReachTheKnobOnlyWithThresholds) {
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:meter-knob", &createObject<CMeterKnobProbe>, &CView::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        registerMeterTestClasses();
        EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
        return true;
    }();
    (void)registered;
    std::string xml = meterPageXml(100, "lamp-size=\"4\" target-knob=\"ui.main.knob\"");
    xml.insert(xml.rfind("</ui:view>"), R"(<ui:view name="knob" placement="overlay" width="10" height="10">
        <test:meter-knob name="knob-base" placement="overlay" width="10" height="10"/></ui:view>)");
    CUiTree tree(xml, "meter-knob");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* m = dynamic_cast<CLevelMeter*>(tree.root->findObject(CString("ui.main.box.meter")));
    auto* knob = dynamic_cast<CMeterKnobProbe*>(tree.root->findObject(CString("ui.main.knob.knob-base")));
    ASSERT_NE(knob, nullptr);
    CEventParams p;
    // No thresholds: nothing reaches the knob, but the moved flags still follow.
    ASSERT_EQ(m->runEvent(CString("mouse-press"), p), nullptr);
    ASSERT_EQ(m->runEvent(CString("mouse-move"), p), nullptr);
    EXPECT_TRUE(knob->events.empty());
    EXPECT_TRUE(m->leftMoved);
    m->thresholds[0] = -6.0;
    for (const char* event : {"mouse-enter", "mouse-press", "mouse-move", "mouse-release", "mouse-wheel"}) {
        CEventParams q;
        ASSERT_EQ(m->runEvent(CString(event), q), nullptr) << event;
        if (std::string(event) == "mouse-press") EXPECT_FALSE(m->leftMoved);
    }
    EXPECT_EQ(knob->events, (std::vector<std::string>{
                                "enter",
                                "press is-from-level-meter=1 is-level-meter-vertical=1",
                                "move is-from-level-meter=1 is-level-meter-vertical=1 is-level-meter-inverse=0",
                                "release",
                                "wheel",
                            }));
    EXPECT_TRUE(m->leftMoved);
}

}  // namespace qel::testing
