#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"

namespace qel {
namespace {

using testing::CBindingTree;

CStringArray array(std::initializer_list<const char*> items) {
    CStringArray out;
    for (const char* s : items) out.add(s);
    return out;
}

TEST(CParamGroupSelector, ItemGroups) {
    struct Case {
        const char* item;
        int32_t group;
    };
    const Case cases[] = {{"A;1", 0}, {"B;3", 2}, {"A;0", -1}, {"A;", -1}, {"plain", 0}, {"x;y;4", 3}};
    for (const Case& c : cases) EXPECT_EQ(CParamGroupSelector::itemGroup(CString(c.item)), c.group) << c.item;
}

TEST(CParamGroupSelector, OwnIndexRestrictedByTheActiveGroupsList) {
    struct Case {
        std::initializer_list<const char*> items;
        const char* index;
        int32_t group;
    };
    const Case cases[] = {
        {{}, "0", 0},           {{}, "-2", -2},           {{"A;1", "B;3"}, "2", 2},
        {{"A;1", "B;3"}, "1", 0}, {{"A;0"}, "4", 0},        {{"plain"}, "0", 0},
    };
    for (const Case& c : cases) {
        CBindingTree tree;
        auto* list = tree.build<CValueList>(tree.ui, "ui:value-list-manual", "groups", {});
        ASSERT_EQ(list->setValues(array(c.items)), nullptr);
        auto* selector = tree.build<CParamGroupSelector>(
            tree.ui, "ui:param-group-selector", "groupsel",
            {{"interface-client", "ui.client"}, {"active-groups-list", "ui.groups"}, {"group-index", c.index}});
        EXPECT_EQ(selector->getGroup(), c.group) << c.index;
    }
}

TEST(CParamGroupSelector, ActiveGroupsAreDistinctInListOrder) {
    CBindingTree tree;
    auto* list = tree.build<CValueList>(tree.ui, "ui:value-list-manual", "groups", {});
    ASSERT_EQ(list->setValues(array({"A;2", "B;2", "C;1", "D;0"})), nullptr);
    auto* selector = tree.build<CParamGroupSelector>(tree.ui, "ui:param-group-selector", "groupsel",
                                                     {{"active-groups-list", "ui.groups"}});
    std::vector<int32_t> groups;
    selector->getActiveGroups(groups);
    EXPECT_EQ(groups, (std::vector<int32_t>{1, 0}));
}

TEST(CParamGroupSelector, GroupParameterDrivesTheGroupAndItsParametersFollow) {
    CBindingTree tree;
    tree.bridge("groupsel-bridge", "plugin.groupsel");
    tree.bridge("time-bridge", "plugin.time");
    CAudioParamInfo groupInfo, timeInfo;
    testing::makeBridgeInfo(groupInfo, "Group", "real", 0.0, 15.0, true, {0.0});
    testing::makeBridgeInfo(timeInfo, "Time", "real", 0.0, 10.0, false, {0.0});
    tree.client->answer("plugin.groupsel", groupInfo, {2.5});
    tree.client->answer("plugin.time", timeInfo, {1.0});
    auto* selector = tree.build<CParamGroupSelector>(tree.ui, "ui:param-group-selector", "groupsel",
                                                     {{"interface-client", "ui.client"}, {"group-index", "7"}});
    CUIParam* groupParam = tree.param(selector, "ui-param-group", {{"bridge", "ui.groupsel-bridge"}});
    EXPECT_EQ(selector->getGroup(), 3);  // 2.5 reads as 3
    EXPECT_EQ(selector->getLastGroup(), 3);
    auto* owner = tree.build<testing::CTestOwner>(tree.ui, "test:owner", "knob", {});
    CUIParam* time = tree.param(owner, "value", {{"bridge", "ui.time-bridge"}, {"group-selector", "ui.groupsel"}});
    EXPECT_EQ(time->getCurrentGroup(), 3);
    owner->heard.clear();
    tree.client->clearSent();
    ASSERT_EQ(selector->setGroup(5), nullptr);
    EXPECT_EQ(groupParam->getValue(0, -1)[0], 5.0);
    EXPECT_EQ(tree.client->names(), (std::vector<std::string>{"change-param"}));
    EXPECT_EQ(time->getCurrentGroup(), 5);
    EXPECT_EQ(owner->heard, (std::vector<std::string>{"changed 0 0 value"}));
    // The same group again announces nothing.
    ASSERT_EQ(selector->notifyGroupChange(), nullptr);
    EXPECT_EQ(owner->heard.size(), 1u);
}

TEST(CParamGroupSelector, GroupIndexAnnouncesOnlyNewGroups) {
    CBindingTree tree;
    auto* selector = tree.build<CParamGroupSelector>(tree.ui, "ui:param-group-selector", "groupsel", {});
    auto* counter = tree.build<testing::CEventCounter>(tree.ui, "test:counter", "counter", {});
    counter->listenObject(CString("ui.groupsel"), CString("group-change"), CString("count"));
    EXPECT_EQ(testing::CViewTree::set(selector, "group-index", "0"), "");
    EXPECT_EQ(counter->heard.size(), 0u);
    EXPECT_EQ(testing::CViewTree::set(selector, "group-index", "4"), "");
    EXPECT_EQ(counter->heard.size(), 1u);
    EXPECT_EQ(selector->getGroup(), 4);
}

}  // namespace
}  // namespace qel
