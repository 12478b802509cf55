// The level meter base: read-outs over the first listener's channels, their text format, the export to a
// value list, freezing and group changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Core/ClassTableTestSupport.h"
#include "ParamBindingTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"

namespace qel::testing {
namespace {

std::string text(const CString& s) { return s.narrowed().narrowText(); }

class CFreezeSourceProbe : public CObject {};

// A palette without colour lists: the meter base draws nothing.
class CMeterPaletteProbe : public CDynamicPalette {
public:
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
};

struct CMeterBaseFixture {
    CMeterBaseFixture() {
        static const bool done = [] {
            static const CClassTableEntry table[] = {
                {"test:freeze-source", &createObject<CFreezeSourceProbe>, &CObject::registerEvents},
                {"test:meter-palette", &createObject<CMeterPaletteProbe>, &CDynamicPalette::registerEvents},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(qel::testing::registerClassTableOnce(table), nullptr);
            return true;
        }();
        (void)done;
        tree.build<CObject>(tree.ui, "test:meter-palette", "palette", {});
    }
    // A meter with one listener and its group-per-channel list (when `groups` is not empty); returns
    // initChilds' message.
    std::string make(CBindingTree::Rows attrs, std::vector<const char*> groups = {}, bool withListener = true) {
        CObject* m = nullptr;
        EXPECT_EQ(tree.ui->addChild(m, CString("ui:level-meter-base"), CString("meter"), false), nullptr);
        meter = dynamic_cast<CLevelMeterBase*>(m);
        EXPECT_EQ(m->setAttrString(CString("is-root-view"), CString("true"), false), nullptr);
        for (const auto& [key, value] : attrs) EXPECT_EQ(m->setAttrString(CString(key), CString(value), false), nullptr);
        EXPECT_EQ(takeMessage(m->init()), "");
        EXPECT_EQ(m->buildChilds(), nullptr);
        if (withListener) {
            CObject* l = nullptr;
            EXPECT_EQ(buildChild(m, "ui:level-meter-listener", "listener", {{"viz-name", "meter"}}, &l), nullptr);
            listener = dynamic_cast<CLevelMeterListener*>(l);
            if (!groups.empty()) {
                auto* list = tree.build<CValueList>(l, "ui:value-list-manual", "group-per-channel-values", {});
                CStringArray items;
                for (const char* g : groups) items.add(g);
                EXPECT_EQ(list->setValues(items), nullptr);
            }
        }
        return takeMessage(m->initChilds());
    }
    void send(int32_t channel, double level, double peak) {
        CAudioVizDataMeter r;
        r.channel = channel;
        r.level = level;
        r.peak = peak;
        listener->onVizDataArrived(CString("meter"), r);
    }
    std::string attr(const char* name) { return text(meter->getAttrString(name)); }
    CBindingTree tree;
    CLevelMeterBase* meter = nullptr;
    CLevelMeterListener* listener = nullptr;
};

const CBindingTree::Rows kOut = {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}, {"out-format", "%0.1f"}};

}  // namespace

TEST(CLevelMeterBase, FormatsLevels) {
    CMeterBaseFixture f;
    ASSERT_EQ(f.make(kOut), "");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, const char*> cases[] = {{-0.04, "0.0"},   {-0.06, "-0.1"}, {-222.0, "-222.0"},
                                                    {-222.2, "-inf"}, {-300, "-inf"},  {nan, "-inf"},
                                                    {3.25, "3.2"},    {-0.0, "0.0"}};
    for (const auto& [x, expected] : cases) EXPECT_EQ(text(f.meter->formatLevel(x)), expected) << x;

    CMeterBaseFixture bad;
    ASSERT_EQ(bad.make({{"combo-mode", "sum"}, {"combo-mode-peak", "max"}, {"out-format", "%s %d"}}), "");
    EXPECT_EQ(text(bad.meter->formatLevel(-3.5)), "-3.5");
}

TEST(CLevelMeterBase, NeedsAListenerAndReadsAnAbsentSingleBandAsZero) {
    CMeterBaseFixture f;
    EXPECT_NE(f.make(kOut, {}, false).find("At least one listener object is required."), std::string::npos);
    CMeterBaseFixture g;
    ASSERT_EQ(g.make(kOut), "");
    EXPECT_EQ(g.meter->acceptedBand, 0);
}

TEST(CLevelMeterBase, ReadOutsCombineTheChannels) {
    struct Case {
        const char* mode;
        const char* peakMode;
        std::vector<std::pair<double, double>> channels;  // level, peak
        double value;                                     // linear
        double peak;
    };
    const Case cases[] = {
        {"sum", "max", {{0.5, 0.2}, {1.0, 0.6}}, 0.75, 0.6},
        {"rms", "max", {{0.5, 0.2}, {1.0, 0.6}}, std::sqrt(0.625), 0.6},
        {"avg", "min", {{0.5, 0.2}, {1.0, 0.6}}, 0.75, 0.2},
    };
    for (const Case& c : cases) {
        CMeterBaseFixture f;
        ASSERT_EQ(f.make({{"combo-mode", c.mode}, {"combo-mode-peak", c.peakMode}, {"out-format", "%0.1f"}}), "");
        for (size_t i = 0; i < c.channels.size(); ++i) f.send(int32_t(i), c.channels[i].first, c.channels[i].second);
        EXPECT_DOUBLE_EQ(f.meter->sumValue, CLevelMeterListener::toDb(c.value)) << c.mode;
        EXPECT_DOUBLE_EQ(f.meter->sumPeak, CLevelMeterListener::toDb(c.peak)) << c.mode;
        EXPECT_EQ(f.attr("sum-value"), text(f.meter->formatLevel(CLevelMeterListener::toDb(c.value))));
        // Once every channel is stale the read-outs fall to silence.
        f.listener->reset();
        EXPECT_EQ(f.attr("sum-value"), "-inf");
        EXPECT_EQ(f.attr("sum-peak"), "-inf");
    }
}

TEST(CLevelMeterBase, SurroundComboSkipsLfeAndWeightsRearChannels) {
    for (const char* mode : {"rms", "avg"}) {
        CMeterBaseFixture f;
        auto* names = f.tree.build<CValueList>(f.tree.ui, "ui:value-list-manual", "names", {});
        CStringArray items;
        for (const char* n : {"L", "R", "LFE", "Ls", "Rs"}) items.add(n);
        ASSERT_EQ(names->setValues(items), nullptr);
        ASSERT_EQ(f.make({{"combo-mode", mode}, {"combo-mode-peak", "max"}, {"out-format", "%0.1f"},
                          {"is-surround-combo", "true"}, {"use-channel-routing", "true"},
                          {"audio-channels-names", "^names"}}),
                  "");
        const double levels[] = {0.5, 0.5, 1.0, 0.25, 0.25};
        for (int32_t i = 0; i < 5; ++i) f.send(i, levels[i], 0.1);
        const double expected = std::string(mode) == "rms"
                                    ? std::sqrt((0.25 + 0.25 + 0.0625 * 1.41 * 2) / 4)
                                    : (0.5 + 0.5 + 0.25 + 0.25) / 4;
        EXPECT_DOUBLE_EQ(f.meter->sumValue, CLevelMeterListener::toDb(expected)) << mode;
    }
}

TEST(CLevelMeterBase, ExportFallsBackToAChannelOfTheSameGroup) {
    CMeterBaseFixture f;
    auto* out = f.tree.build<CValueList>(f.tree.ui, "ui:value-list-manual", "out", {});
    CBindingTree::Rows rows = {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}, {"out-format", "%0.1f"},
                               {"out-value-list", "^out"}};
    ASSERT_EQ(f.make(rows, {"0", "1", "1"}), "");
    f.send(0, 0.5, 0.5);
    f.send(2, 1.0, 1.0);
    ASSERT_EQ(out->values.count(), 3);
    EXPECT_EQ(text(out->values[0]), "-6.0");
    EXPECT_EQ(text(out->values[1]), "0.0");
    EXPECT_EQ(text(out->values[2]), "0.0");
}

TEST(CLevelMeterBase, FreezeAndGroupChange) {
    CMeterBaseFixture f;
    ASSERT_EQ(f.make(kOut), "");
    CObject* source = f.tree.build<CObject>(f.tree.ui, "test:freeze-source", "button", {});
    ASSERT_EQ(source->setAttrInt(CString("is-active"), 1, true), nullptr);
    CEventParams params;
    params.getOrAdd("source")->value.setString(CString("ui.button"));
    ASSERT_EQ(f.meter->onFreeze(&params), nullptr);
    EXPECT_TRUE(f.listener->frozen);
    params.getOrAdd("state")->value.setString(CString("true"));
    ASSERT_EQ(f.meter->onFreeze(&params), nullptr);
    EXPECT_FALSE(f.listener->frozen);
    params.getOrAdd("state")->value.setString(CString("false"));
    ASSERT_EQ(f.meter->onFreeze(&params), nullptr);
    EXPECT_TRUE(f.listener->frozen);
    ASSERT_EQ(f.meter->onGroupChange(), nullptr);
    EXPECT_FALSE(f.listener->frozen);
    EXPECT_EQ(source->getAttrInt("is-active"), 0);
}

}  // namespace qel::testing
