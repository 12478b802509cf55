// A button whose release command closes the window it lives in, clicked through the window content as a
// user would: the button finishes its release (pushed look off, shadow back) on a tree that outlives the
// handlers on the stack, and the window goes on the next turn. The sanitizer build is the oracle for the
// teardown.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UI/CWindowContent.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/RenderScene.h"
#include "UI/WindowInputTestSupport.h"

namespace qel::testing {
namespace {

std::string buttonSelfCloseScheme() {
    const char* timers = R"(<ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
        <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>)";
    return std::string(R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"><ui:window-closer name="window-closer"/></ui:window-shared-data>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="120" height="80" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">)") +
           timers + R"(</ui:window-renderer>
  </ui:view>
  <ui:view name="panel" is-root-view="true" width="100" height="60" window-alignment="center">
    <ui:window-renderer name="window-renderer" fps="40">)" +
           timers + R"(</ui:window-renderer>
    <ui:button-base name="close" placement="overlay" width="40" height="20" outer-border="L30 T20"
                    has-view-states="true" has-borders="false">
      <ui:view-state name="s1" state-name="hover" state-attrs="color-state" color-state="Hover" morph-duration="1"/>
      <ui:view-command name="c1" on-event="mouse-release" run-event="close-window" run-event-target="."/>
    </ui:button-base>
  </ui:view>
</ui>
)";
}

platform::CMouseInput buttonPointer(const CWindowRenderer* renderer, double x, double y) {
    const platform::CPointRect r = renderer->getWindowRect();
    platform::CMouseInput in;
    in.state.x = r.x + x;
    in.state.y = r.y + y;
    in.button = 76;
    return in;
}

}  // namespace

TEST(CButtonSelfClose, ReleaseCommandClosesTheButtonsOwnWindow) {
    registerWindowInputClasses();
    registerControlsClassTable();
    static const bool registered = [] {
        CErrorTrace* error = scene::registerSceneClasses();
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;

    scene::CSceneWindow w;
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = add(root, "ui", "test:bridge");
    CErrorTrace* error = w.open(root, ui, compileSchemeText(buttonSelfCloseScheme(), "button-self-close"));
    ASSERT_EQ(error, nullptr) << takeText(error);
    auto* panel = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.panel.window-renderer")));
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 4; ++i) w.tick();

    auto content = std::make_unique<CWindowContent>(panel);
    platform::CMouseInput on = buttonPointer(panel, 40, 25);
    on.isMove = true;
    content->mouseEvent(on);
    on.isMove = false;
    w.tick();
    auto* button = dynamic_cast<CButton*>(root->findObject(CString("ui.panel.close")));
    ASSERT_NE(button, nullptr);
    on.isDown = true;
    on.state.isButtonL = true;
    content->mouseEvent(on);
    EXPECT_TRUE(button->isStateActive(CString("pushed")));
    on.isDown = false;
    on.state.isButtonL = false;
    content->mouseEvent(on);

    // Closed inside the release; the button finished its release on the tree that is still there.
    EXPECT_FALSE(panel->isWindowCreated);
    ASSERT_EQ(root->findObject(CString("ui.panel.close")), button);
    EXPECT_FALSE(button->isPressed);
    EXPECT_FALSE(button->isStateActive(CString("pushed")));
    EXPECT_FALSE(button->getAttrBool("is-shadow-hidden"));
    content->setDontNeedDestroyQelWindow();
    content.reset();

    w.tick();
    EXPECT_EQ(root->findObject(CString("ui.panel")), nullptr);
    for (int i = 0; i < 8; ++i) w.tick();
}

}  // namespace qel::testing
