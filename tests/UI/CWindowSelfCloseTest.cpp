// A button closing the window it lives in, driven as a user would: neutral pointer records through the
// window content, the button's command raising "close-window" on its own view from inside the routed
// press or release. The close runs its whole queue inside that call, so the window, its views, its hover
// morph and its renderer must outlive the handlers still on the stack and go only when the posted release
// runs; afterwards the other window keeps working and later pointer records find nothing stale. The
// sanitizer build is the oracle for the teardown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RenderScene.h"
#include "UI/CWindowContent.h"
#include "WindowInputTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

// "main" (120 x 80) with a journalling view over all of it; "panel" (100 x 60), whose "close" button at
// (30, 20) with a one-second hover fade runs "close-window" on itself on the event the test names.
std::string selfCloseScheme(const char* closeOn) {
    const char* timers = R"(<ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
        <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>)";
    std::string xml = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"><ui:window-closer name="window-closer"/></ui:window-shared-data>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="120" height="80" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">)";
    xml += timers;
    xml += R"(</ui:window-renderer>
    <test:routed-view name="target" placement="overlay" width="120" height="80"/>
  </ui:view>
  <ui:view name="panel" is-root-view="true" width="100" height="60" window-alignment="center">
    <ui:window-renderer name="window-renderer" fps="40">)";
    xml += timers;
    xml += R"(</ui:window-renderer>
    <test:painted-view name="back" placement="overlay" width="100" height="60"/>
    <test:painted-view name="close" placement="overlay" width="40" height="20" outer-border="L30 T20"
                       has-view-states="true">
      <ui:view-state name="s1" state-name="hover" state-attrs="color-state" color-state="Hover" morph-duration="1"/>
      <ui:view-command name="c1" on-event=")";
    xml += closeOn;
    xml += R"(" run-event="close-window" run-event-target="."/>
    </test:painted-view>
  </ui:view>
</ui>
)";
    return xml;
}

platform::CMouseInput pointerAt(const CWindowRenderer* renderer, double x, double y) {
    const platform::CPointRect r = renderer->getWindowRect();
    platform::CMouseInput in;
    in.state.x = r.x + x;
    in.state.y = r.y + y;
    in.button = 76;
    return in;
}

void move(CWindowContent& content, platform::CMouseInput in) {
    in.isMove = true;
    content.mouseEvent(in);
}

void click(CWindowContent& content, platform::CMouseInput in, bool down) {
    in.isDown = down;
    in.state.isButtonL = down;
    content.mouseEvent(in);
}

TEST(CWindowSelfClose, AButtonClosesItsOwnWindowFromThePointerItRoutes) {
    registerWindowInputClasses();
    static const bool registered = [] {
        CErrorTrace* error = scene::registerSceneClasses();
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;

    for (const char* closeOn : {"mouse-release", "mouse-press"}) {
        SCOPED_TRACE(closeOn);
        scene::CSceneWindow w;
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        CObject* ui = add(root, "ui", "test:bridge");
        CErrorTrace* error = w.open(root, ui, compileSchemeText(selfCloseScheme(closeOn), std::string("self-close-") + closeOn));
        ASSERT_EQ(error, nullptr) << takeText(error);
        auto* panel = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.panel.window-renderer")));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(w.renderer, nullptr);
        ASSERT_EQ(w.system.windows.size(), 2u);
        ASSERT_EQ(w.shared->windowRegistry.size(), 2u);
        for (int i = 0; i < 4; ++i) w.tick();

        auto panelContent = std::make_unique<CWindowContent>(panel);
        CWindowContent mainContent(w.renderer);
        const platform::CMouseInput onButton = pointerAt(panel, 40, 25);
        move(*panelContent, onButton);
        w.tick();  // the hover fade is under way when the button closes its window
        ASSERT_NE(w.shared->viewAt(CString("ui.panel.close")), nullptr);
        click(*panelContent, onButton, true);
        if (std::string(closeOn) == "mouse-release") click(*panelContent, onButton, false);

        // Closed within the routed call: the platform window is gone, the tree is still there for the
        // handlers that were on the stack.
        EXPECT_EQ(w.system.windows.size(), 1u);
        EXPECT_FALSE(panel->isWindowCreated);
        EXPECT_NE(root->findObject(CString("ui.panel.close")), nullptr);
        // The backend's content goes with the platform window; the renderer closed it, so it raises nothing.
        panelContent->setDontNeedDestroyQelWindow();
        panelContent.reset();

        // The posted release runs on the next turn: views, morph and renderer go; the registry forgets them.
        w.tick();
        EXPECT_EQ(root->findObject(CString("ui.panel")), nullptr);
        EXPECT_EQ(w.shared->viewAt(CString("ui.panel.close")), nullptr);
        ASSERT_EQ(w.shared->windowRegistry.size(), 1u);
        EXPECT_EQ(str(w.shared->windowRegistry[0]), "ui.main.window-renderer");
        for (int i = 0; i < 8; ++i) w.tick();  // timers and the fade's time pass with nothing left to run

        // A release that ends the closed window's press arrives at the other window, then a click there:
        // nothing stale is reached and the other window's view gets its own click.
        journal().take();
        const platform::CMouseInput onMain = pointerAt(w.renderer, 60, 40);
        click(mainContent, onMain, false);
        move(mainContent, onMain);
        click(mainContent, onMain, true);
        click(mainContent, onMain, false);
        Lines routed;
        for (std::string& line : journal().take())
            if (line.rfind("target:mouse-press", 0) == 0 || line.rfind("target:mouse-release", 0) == 0)
                routed.push_back(line);
        EXPECT_EQ(routed, (Lines{"target:mouse-press 60 40 is-double-click=0", "target:mouse-release 60 40"}));
        w.tick();
        mainContent.setDontNeedDestroyQelWindow();
    }
}

}  // namespace
}  // namespace qel::testing
