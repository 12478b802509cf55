#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"
#include "UI/CMinMax.h"

namespace qel {
namespace {

using testing::CBindingTree;

// Counts "min-max-update" of ui.range.
struct CRangeFixture {
    CMinMax* build(CBindingTree::Rows attrs) {
        range = tree.build<CMinMax>(tree.ui, "ui:min-max", "range", attrs);
        return range;
    }
    int updates() {
        return static_cast<int>(std::count(counter->heard.begin(), counter->heard.end(), std::string("update")));
    }
    void listen() {
        counter = tree.build<testing::CEventCounter>(tree.ui, "test:counter", "counter", {});
        counter->listenObject(CString("ui.range"), CString("min-max-update"), CString("count"));
    }
    CBindingTree tree;
    CMinMax* range = nullptr;
    testing::CEventCounter* counter = nullptr;
};

TEST(CMinMax, ToleranceOfEquality) {
    struct Case {
        double a, b;
        bool same;
    };
    const Case cases[] = {{0.0, 0.0, true}, {6.0, 6.000000000000001, true}, {0.0, 1e-300, false},
                          {1.0, 1.0000000000000007, false}, {-48, -48, true}};
    for (const Case& c : cases) EXPECT_EQ(CMinMax::isSame(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(CMinMax, FixedRangeRaisesOnlyOnChange) {
    CRangeFixture f;
    CMinMax* range = f.build({{"min", "-48"}, {"max", "6"}, {"is-log", "true"}, {"scale-power", "1.0"}});
    EXPECT_EQ(range->minValue, -48.0);
    EXPECT_EQ(range->maxValue, 6.0);
    EXPECT_TRUE(range->isLog);
    f.listen();
    EXPECT_EQ(testing::CViewTree::set(range, "min", "-48"), "");
    EXPECT_EQ(f.updates(), 0);
    EXPECT_EQ(testing::CViewTree::set(range, "max", "6.000000000000001"), "");
    EXPECT_EQ(f.updates(), 0);
    EXPECT_EQ(testing::CViewTree::set(range, "min", "low"), "");
    EXPECT_EQ(range->minValue, 0.0);
    EXPECT_EQ(f.updates(), 1);
    EXPECT_EQ(testing::CViewTree::set(range, "is-log", "false"), "");
    EXPECT_TRUE(range->isLog);
}

TEST(CMinMax, FollowsItsParameters) {
    CRangeFixture f;
    f.tree.bridge("gain-bridge", "plugin.gain");
    CAudioParamInfo info;
    testing::makeBridgeInfo(info, "Gain", "real", -12.0, 12.0, true, {0.0});
    f.tree.client->answer("plugin.gain", info, {-6.0, 9.0});
    CMinMax* range = f.build({});
    f.tree.param(range, "ui-param-min", {{"bridge", "ui.gain-bridge"}, {"element", "0"}});
    f.tree.param(range, "ui-param-max", {{"bridge", "ui.gain-bridge"}, {"element", "1"}});
    EXPECT_DOUBLE_EQ(range->minValue, -6.0);
    EXPECT_DOUBLE_EQ(range->maxValue, 9.0);
    f.listen();
    // One end inactive: the range collapses to zero.
    EXPECT_EQ(testing::CViewTree::set(range->maxParam, "bridge", ""), "");
    EXPECT_EQ(range->minValue, 0.0);
    EXPECT_EQ(range->maxValue, 0.0);
    EXPECT_EQ(f.updates(), 1);
}

TEST(CMinMax, RangeParameterWinsOverTheEnds) {
    CRangeFixture f;
    f.tree.bridge("gain-bridge", "plugin.gain");
    CAudioParamInfo info;
    testing::makeBridgeInfo(info, "Gain", "real", -12.0, 12.0, true, {0.0});
    f.tree.client->answer("plugin.gain", info, {-6.0, 9.0});
    CMinMax* range = f.build({});
    f.tree.param(range, "ui-param-min", {{"bridge", "ui.gain-bridge"}, {"element", "0"}});
    f.tree.param(range, "ui-param-param-min-max", {{"bridge", "ui.gain-bridge"}});
    f.tree.param(range, "ui-param-max", {{"bridge", "ui.gain-bridge"}, {"element", "1"}});
    EXPECT_DOUBLE_EQ(range->minValue, -12.0);
    EXPECT_DOUBLE_EQ(range->maxValue, 12.0);
}

TEST(CMinMax, OnlyOneEndBoundLeavesTheRangeToTheAttributes) {
    CRangeFixture f;
    CMinMax* range = f.build({{"min", "1"}, {"max", "2"}});
    f.tree.param(range, "ui-param-min", {{"is-simple-attr", "true"}, {"shared-attribute-value", "0.5"}});
    EXPECT_EQ(range->minValue, 1.0);
    EXPECT_EQ(range->maxValue, 2.0);
}

}  // namespace
}  // namespace qel
