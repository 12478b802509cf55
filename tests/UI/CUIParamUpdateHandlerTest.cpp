#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"

namespace qel {
namespace {

using testing::CBindingTree;
using testing::CTestOwner;
using testing::CTestViewOwner;
using Heard = std::vector<std::string>;

TEST(CUIParamUpdateHandler, AnonymousOwnerHearsEveryParamInChildOrder) {
    CBindingTree tree;
    auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "knob", {});
    tree.param(owner, "a", {{"is-simple-attr", "true"}});
    tree.param(owner, "b", {{"is-simple-attr", "true"}});
    // The simple form reports its activation at its first accessor call, here the owner's first update.
    EXPECT_EQ(owner->heard, (Heard{"registered a", "changed 0 0 a", "registered b", "changed 0 0 b"}));
    EXPECT_TRUE(tree.param(owner, "c", {{"is-simple-attr", "true"}})->isActive());
    EXPECT_EQ(owner->heard.back(), "activated c");
}

TEST(CUIParamUpdateHandler, NamedOwnerIgnoresUnregisteredAndBindsLowerDuplicate) {
    CBindingTree tree;
    auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "sel", {{"register", ".p .p"}});
    tree.param(owner, "q", {{"is-simple-attr", "true"}});
    CUIParam* p = tree.param(owner, "p", {{"is-simple-attr", "true"}});
    const auto& regs = owner->getRegistrations();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].param, p);
    EXPECT_EQ(regs[1].param, nullptr);
    // The second registration stays unbound and required: nothing is delivered.
    EXPECT_FALSE(owner->isAllActive);
    EXPECT_EQ(owner->heard, Heard{});
}

TEST(CUIParamUpdateHandler, RequiredAndOptionalRegistrations) {
    struct Case {
        const char* registrations;
        const char* absentAllowed;
        bool allActive;
    };
    const Case cases[] = {
        {".a ?.b", "false", true},    // optional missing: no effect
        {".a .b", "false", false},    // required missing
        {".a .b", "true", true},      // required missing, absence allowed
    };
    for (const Case& c : cases) {
        CBindingTree tree;
        auto* owner = tree.build<CTestViewOwner>(
            tree.ui, "test:view-owner", "button",
            {{"register", c.registrations}, {"absent-allowed", c.absentAllowed}, {"is-root-view", "true"}});
        tree.param(owner, "a", {{"is-simple-attr", "true"}});
        EXPECT_EQ(owner->isAllActive, c.allActive) << c.registrations << " " << c.absentAllowed;
        EXPECT_EQ(owner->isDisabled, !c.allActive) << c.registrations;
        const bool delivered = !owner->heard.empty() && owner->heard.back() == "handle 0 0 0 a";
        EXPECT_EQ(delivered, c.allActive) << c.registrations;
    }
}

TEST(CUIParamUpdateHandler, InactiveRequiredParamDisablesUntilActiveAgain) {
    CBindingTree tree;
    CParamBridge* bridge = tree.bridge("time-bridge", "plugin.time");
    auto* owner = tree.build<CTestViewOwner>(tree.ui, "test:view-owner", "knob",
                                             {{"register", ".value"}, {"is-root-view", "true"}});
    CUIParam* p = tree.param(owner, "value", {{"bridge", "ui.time-bridge"}});
    EXPECT_FALSE(p->isActive());
    EXPECT_TRUE(owner->isDisabled);
    EXPECT_FALSE(owner->isAllActive);
    CAudioParamInfo info;
    testing::makeBridgeInfo(info, "Time", "real", 0.0, 10.0, false, {1.0});
    owner->heard.clear();
    tree.client->answer("plugin.time", info, {2.0});
    ASSERT_TRUE(bridge->hasInfo());
    EXPECT_FALSE(owner->isDisabled);
    EXPECT_EQ(owner->heard, (Heard{"activity 1", "handle 0 0 0 value"}));
    // The view's own "is-disabled" wins over everything.
    EXPECT_EQ(testing::CViewTree::set(owner, "is-disabled", "true"), "");
    EXPECT_EQ(owner->checkUIParamActivity(), nullptr);
    EXPECT_TRUE(owner->isDisabled);
}

TEST(CUIParamUpdateHandler, HandleReportsRegistrationIndexAndAllElements) {
    CBindingTree tree;
    auto* owner = tree.build<CTestOwner>(tree.ui, "test:owner", "sel", {{"register", ".x .y"}});
    tree.param(owner, "y", {{"is-simple-attr", "true"}});
    tree.param(owner, "x", {{"is-simple-attr", "true"}});
    EXPECT_EQ(owner->heard.back(), "handle 0 0 0 x");
    auto* y = dynamic_cast<CUIParam*>(owner->findChild(CString("y")));
    owner->heard.clear();
    EXPECT_EQ(owner->handleUIParam(y, 2, 3), nullptr);
    EXPECT_EQ(owner->heard, Heard{"handle 1 2 3 y"});
}

}  // namespace
}  // namespace qel
