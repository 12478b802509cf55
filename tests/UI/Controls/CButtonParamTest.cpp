// The button's activity parameter through a real bridge and a recording interface client: a click writes
// one change of its own (not mergeable, no merge key, with its undo record), a change from the audio side
// turns the switch without writing back, the nearest integer decides, and an inactive parameter disables
// the button.
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

// A palette without colour lists.
using CButtonPaletteProbe = CStandInPalette;

struct CActivityFixture {
    explicit CActivityFixture(bool answer = true) {
        static const bool done = [] {
            static const CClassTableEntry table[] = {
                {"test:button-palette", &createObject<CButtonPaletteProbe>, &CDynamicPalette::registerEvents},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
            registerControlsClassTable();
            return true;
        }();
        (void)done;
        tree.build<CObject>(tree.ui, "test:button-palette", "palette", {});
        bridge = tree.bridge("bypass", "plugin.bypass");
        button = tree.build<CButton>(tree.ui, "ui:button-base", "b", {{"is-root-view", "true"}, {"has-view-states", "true"}});
        if (button == nullptr) return;
        param = tree.param(button, "ui-param-activity", {{"bridge", "ui.bypass"}});
        makeBridgeInfo(info, "Bypass", "real", 0.0, 1.0, true, {0.0});
        if (answer) tree.client->answer("plugin.bypass", info, {0.0});
        tree.client->clearSent();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out = tree.client->names();
        tree.client->clearSent();
        return out;
    }
    CBindingTree tree;
    CAudioParamInfo info;
    CParamBridge* bridge = nullptr;
    CButton* button = nullptr;
    CUIParam* param = nullptr;
};

}  // namespace

TEST(CButtonActivity, ClickWritesOneChangeWithItsOwnUndoRecord) {
    CActivityFixture f;
    ASSERT_NE(f.param, nullptr);
    ASSERT_TRUE(f.param->isActive());
    ASSERT_EQ(f.button->setAttrString(CString("is-active"), CString("true"), true), nullptr);
    ASSERT_EQ(f.tree.client->sent.size(), 3u);
    // Not mergeable (flag 0), no merge key (-1).
    EXPECT_EQ(f.tree.client->sent[0], CPack().str("create-undo-data").u32(1).str("Bypass change").u32(0).i32(-1).bytes);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"create-undo-data", "change-param", "submit-undo-data"}));
    EXPECT_EQ(f.param->getValue(0, -1)[0], 1.0);
    EXPECT_TRUE(f.button->isStateActive(CString("active")));
    // The same value again writes nothing.
    ASSERT_EQ(f.button->setAttrString(CString("is-active"), CString("true"), true), nullptr);
    EXPECT_TRUE(f.names().empty());
}

TEST(CButtonActivity, AudioSideChangesTurnTheSwitchWithoutAnEcho) {
    struct Case {
        double value;
        bool active;
    } const cases[] = {{0.49, false}, {0.5, true}, {-0.5, true}, {1.0, true}, {0.0, false}};
    for (const Case& c : cases) {
        CActivityFixture f;
        ASSERT_NE(f.param, nullptr);
        f.tree.client->update(f.bridge->listenId, 0, 0, {c.value}, false);
        EXPECT_EQ(f.button->isActive, c.active) << c.value;
        EXPECT_EQ(f.button->getAttrBool("is-active"), c.active) << c.value;
        EXPECT_EQ(f.button->isStateActive(CString("active")), c.active) << c.value;
        EXPECT_TRUE(f.names().empty()) << c.value << ": nothing is written back";
    }
}

// The button is disabled while its activity parameter is inactive, and by an empty item list whatever the
// parameter's check decides.
TEST(CButtonActivity, InactiveParameterDisablesTheButton) {
    CActivityFixture f(false);
    ASSERT_NE(f.param, nullptr);
    EXPECT_FALSE(f.param->isActive());
    EXPECT_TRUE(f.button->isDisabled);
    f.tree.client->answer("plugin.bypass", f.info, {0.0});
    EXPECT_TRUE(f.param->isActive());
    EXPECT_FALSE(f.button->isDisabled);
    ASSERT_EQ(f.button->setAttrString(CString("is-item-list-empty"), CString("true"), true), nullptr);
    EXPECT_TRUE(f.button->isDisabled);
    ASSERT_EQ(f.button->checkUIParamActivity(), nullptr);
    EXPECT_TRUE(f.button->isDisabled) << "the handler's check keeps the empty list's state";
    ASSERT_EQ(f.button->setAttrString(CString("is-item-list-empty"), CString("false"), true), nullptr);
    EXPECT_FALSE(f.button->isDisabled);
}

}  // namespace qel::testing
