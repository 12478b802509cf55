#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"

namespace qel {
namespace {

using testing::CBindingTree;
using testing::CTestOwner;
using Heard = std::vector<std::string>;
using Names = std::vector<std::string>;

std::string text(CUIParam* p) {
    CString out;
    p->getValueText(0, out, 0, -1, 0);
    return out.narrowed().narrowText();
}

CUIParamValue one(double v) {
    CUIParamValue value;
    value[0] = v;
    return value;
}

TEST(CUIParam, SimpleAttributeTextsAndRange) {
    struct Case {
        const char* lo;
        const char* hi;
        const char* stored;
        double normalized;
        double setNormalized;
        const char* written;
    };
    const Case cases[] = {
        {"0.4", "1", "0.7", 0.5, 0.5, "0.7000"},
        {"0", "1", "true", 1.0, 0.25, "0.2500"},
        {"0", "1", "false", 0.0, 1.5, "1.0000"},
        {"0", "1", "abc", 0.0, -2.0, "0.0000"},
        {"0.5", "0.5", "0.5", 0.0, 0.3, "0.5000"},
        {"-1", "1", "0", 0.5, 0.123456, "-0.7531"},
    };
    for (const Case& c : cases) {
        CBindingTree tree;
        auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "slider", {});
        CUIParam* p = tree.param(owner, "v", {{"is-simple-attr", "true"}, {"simple-min-value", c.lo},
                                              {"simple-max-value", c.hi}, {"shared-attribute-value", c.stored}});
        EXPECT_DOUBLE_EQ(p->getNormalized(0, -1)[0], c.normalized) << c.stored;
        p->setNormalized(0, -1, one(c.setNormalized));
        EXPECT_EQ(text(p), c.written) << c.lo << ".." << c.hi << " " << c.setNormalized;
        EXPECT_EQ(std::string(p->getAttrString("shared-attribute-value").narrowed().narrowText()), c.written);
    }
}

TEST(CUIParam, SimpleSetValueStoresThePlainValueWithinRange) {
    CBindingTree tree;
    auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "slider", {});
    CUIParam* p = tree.param(owner, "v", {{"is-simple-attr", "true"}, {"simple-min-value", "0.4"},
                                          {"simple-max-value", "1"}});
    p->setValue(0, -1, one(0.7));
    EXPECT_EQ(text(p), "0.7000");
    p->setValue(0, -1, one(3.0));
    EXPECT_EQ(text(p), "1.0000");
    p->setValue(0, -1, one(0.1));
    EXPECT_EQ(text(p), "0.4000");
    EXPECT_EQ(p->getMaxValue(0), 1.0);
}

TEST(CUIParam, GroupSelectorTextFixesTheGroup) {
    CBindingTree tree;
    auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "knob", {});
    EXPECT_EQ(tree.param(owner, "a", {{"group-selector", "3"}})->getCurrentGroup(), 3);
    EXPECT_EQ(tree.param(owner, "b", {{"group-selector", ""}})->getCurrentGroup(), 0);
}

TEST(CUIParam, InitFailsWithoutHandlerParentOrWithABadSharedAttribute) {
    CBindingTree tree;
    CObject* out = nullptr;
    EXPECT_NE(testing::takeMessage(testing::buildChild(tree.ui, "ui:ui-param", "p", {}, &out)).find(
                  "Parent object does not support ui-param."),
              std::string::npos);
    auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "knob", {});
    EXPECT_NE(testing::takeMessage(testing::buildChild(owner, "ui:ui-param", "p", {{"shared-attribute", "ui.client"}}))
                  .find("Invalid parameter shared attribute 'ui.client'."),
              std::string::npos);
}

// A knob owning "value" over element 1 of "ui.time-bridge" in group 0.
struct CParamFixture {
    explicit CParamFixture(const char* extraName = nullptr, const char* extraValue = nullptr) {
        bridge = tree.bridge("time-bridge", "plugin.time");
        owner = tree.build<CTestOwner>(tree.ui, "test:owner", "knob", {});
        if (extraName != nullptr) {
            param = tree.param(owner, "value", {{"bridge", "ui.time-bridge"}, {"element", "1"}, {extraName, extraValue}});
        } else {
            param = tree.param(owner, "value", {{"bridge", "ui.time-bridge"}, {"element", "1"}});
        }
        testing::makeBridgeInfo(info, "Time", "real", 0.0, 10.0, false, {5.0});
        tree.client->answer("plugin.time", info, {1.0, 2.0, 3.0, 4.0, 5.0});
        owner->heard.clear();
        tree.client->clearSent();
    }
    CBindingTree tree;
    CParamBridge* bridge = nullptr;
    CTestOwner* owner = nullptr;
    CUIParam* param = nullptr;
    CAudioParamInfo info;
};

TEST(CUIParam, BridgeFormReadsItsElementAndBecomesActiveWithInfo) {
    CBindingTree tree;
    tree.bridge("time-bridge", "plugin.time");
    auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "knob", {});
    CUIParam* p = tree.param(owner, "value", {{"bridge", "ui.time-bridge"}, {"element", "1"}});
    EXPECT_EQ(owner->heard, (Heard{"registered value", "deactivated value", "changed 0 0 value"}));
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(p->getDefaultNormalized(0, 0), 0.5);
    CAudioParamInfo info;
    testing::makeBridgeInfo(info, "Time", "real", 0.0, 10.0, false, {5.0});
    owner->heard.clear();
    tree.client->answer("plugin.time", info, {1.0, 2.0});
    // The replacing answer is all elements; the parameter notices its activity on the way.
    EXPECT_EQ(owner->heard, (Heard{"activated value", "changed 0 0 value"}));
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(p->getValue(0, -1)[0], 2.0);
    EXPECT_DOUBLE_EQ(p->getNormalized(0, -1)[0], 0.2);
    EXPECT_EQ(p->getElementCount(-1), 2);
    EXPECT_EQ(text(p), "2.00");
}

TEST(CUIParam, AudioChangesOfOtherGroupsAreIgnoredUnlessAllowed) {
    struct Case {
        const char* attr;
        const char* value;
        int32_t group;
        bool heard;
    };
    const Case cases[] = {
        {"is-update-on-any-group", "false", 2, false},
        {"is-update-on-any-group", "false", 9999, true},
        {"is-update-on-any-group", "false", 0, true},
        {"is-update-on-any-group", "true", 2, true},
    };
    for (const Case& c : cases) {
        CParamFixture f(c.attr, c.value);
        f.tree.client->update(f.bridge->listenId, c.group, 3, {1.0, 2.0}, false);
        const Heard expected = c.heard ? Heard{"changed 3 2 value"} : Heard{};
        EXPECT_EQ(f.owner->heard, expected) << c.value << " " << c.group;
    }
}

TEST(CUIParam, NestedGesturesMakeOneRecordAndAnEmptyOneNone) {
    CParamFixture f;
    f.param->beginChange(false, -1, nullptr, false);
    f.param->beginChange(true, 3, nullptr, false);
    f.param->setNormalized(0, -1, one(0.5));
    f.param->endChange(false);
    f.param->setNormalized(0, -1, one(0.6));
    f.param->endChange(false);
    EXPECT_EQ(f.tree.client->names(),
              (Names{"create-undo-data", "change-param", "change-param", "submit-undo-data"}));
    EXPECT_EQ(f.tree.client->history, (Names{"Time change (1)"}));
    EXPECT_EQ(f.param->getValue(0, -1)[0], 6.0);

    f.tree.client->clearSent();
    f.param->beginChange(true, 3, nullptr, false);
    f.param->endChange(false);
    // A bare setter afterwards sends without opening a record nobody would submit.
    f.param->setNormalized(0, -1, one(0.1));
    EXPECT_EQ(f.tree.client->names(), (Names{"change-param"}));
    EXPECT_TRUE(f.tree.client->open.empty());
}

TEST(CUIParam, GroupSubmitsLeavesTheRecordOpen) {
    CParamFixture f;
    const std::vector<int32_t> groups = {0, 2};
    f.param->beginChange(false, -1, &groups, false);
    f.param->setValue(0, -1, one(4.0));
    f.param->endChange(true);
    EXPECT_EQ(f.tree.client->names(), (Names{"create-undo-data", "change-param"}));
    EXPECT_EQ(f.tree.client->open.begin()->second, "Time change (1, 3)");
    EXPECT_FALSE(f.param->getIsBridgeChangeOpen());
}

TEST(CUIParam, DeferredDispatchJoinsRuns) {
    CParamFixture f;
    f.param->deferChanges();
    for (int32_t e : {7, 1, 2, 3}) f.tree.client->update(f.bridge->listenId, 0, e, {1.0}, false);
    EXPECT_TRUE(f.owner->heard.empty());
    EXPECT_EQ(f.param->dispatchChanges(), nullptr);
    EXPECT_EQ(f.owner->heard, (Heard{"changed 1 3 value", "changed 7 1 value"}));

    f.owner->heard.clear();
    f.param->deferChanges();
    f.tree.client->update(f.bridge->listenId, 0, 1, {1.0}, false);
    f.tree.client->update(f.bridge->listenId, 0, 0, {1.0}, true);
    EXPECT_EQ(f.param->dispatchChanges(), nullptr);
    EXPECT_EQ(f.owner->heard, (Heard{"changed 0 0 value"}));
    EXPECT_EQ(f.param->dispatchChanges(), nullptr);
    EXPECT_EQ(f.owner->heard.size(), 1u);
}

TEST(CUIParam, CopyToGroupReplacesTheTargetUnderItsOwnRecord) {
    CParamFixture f;
    f.param->copyToGroup(0);
    EXPECT_TRUE(f.tree.client->sent.empty());
    std::vector<CUIParamValue> eight(8, one(0.9));
    f.bridge->setNormalizedElements(4, 0, 8, eight.data(), true);
    ASSERT_EQ(f.bridge->getElementCount(4), 8);
    f.tree.client->clearSent();
    f.param->copyToGroup(4);
    EXPECT_EQ(f.tree.client->names(), (Names{"create-undo-data", "change-param", "submit-undo-data"}));
    EXPECT_EQ(f.tree.client->history, (Names{"Time change (5)"}));
    EXPECT_EQ(f.bridge->getElementCount(4), 5);
    for (int32_t e = 0; e < 5; ++e) EXPECT_DOUBLE_EQ(f.bridge->getValues(4, e)[0], e + 1.0);
}

TEST(CUIParam, ElementAttributeChangeNotifiesAllElements) {
    CParamFixture f;
    EXPECT_EQ(testing::CViewTree::set(f.param, "element", "1"), "");
    EXPECT_TRUE(f.owner->heard.empty());
    EXPECT_EQ(testing::CViewTree::set(f.param, "element", "3"), "");
    EXPECT_EQ(f.owner->heard, (Heard{"changed 0 0 value"}));
    EXPECT_EQ(f.param->getValue(0, -1)[0], 4.0);
}

TEST(CUIParam, ResetGoesToTheBridgeWithTheOffsetElement) {
    CParamFixture f;
    f.param->resetToDefault(1, true, false, -1, -1);
    EXPECT_EQ(f.tree.client->names(), (Names{"create-undo-data", "reset-param", "submit-undo-data"}));
    EXPECT_EQ(f.tree.client->history, (Names{"Time reset (1)"}));
    EXPECT_EQ(f.tree.client->sent[1], testing::CPack().str("reset-param").u32(1).u32(0).u32(2).u32(1).u32(0).bytes);
}

}  // namespace
}  // namespace qel
