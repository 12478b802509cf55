// Input end to end: a window opened from a compiled scheme on the off-screen system takes a pointer move
// through its platform input sink (as a backend delivers it), and the routing finds the view under the
// pointer, converts the position into its pixels and moves the hover there.
#include <gtest/gtest.h>

#include "Platform/CPlatformInput.h"
#include "RenderScene.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

const char* const kInputWindow = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="120" height="80" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:painted-view name="box" placement="overlay" width="60" height="40" outer-border="L30 T20" checked="false">
      <ui:view-command name="c1" on-event="mouse-enter" toggle-attr="checked" toggle-attr-target="."/>
    </test:painted-view>
  </ui:view>
</ui>
)";

TEST(CWindowInputEndToEnd, APlatformMoveReachesTheViewUnderThePointer) {
    registerViewClassTables();
    ASSERT_EQ(scene::registerSceneClasses(), nullptr);
    scene::CSceneWindow w;
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = add(root, "ui", "test:bridge");
    CErrorTrace* error = w.open(root, ui, compileSchemeText(kInputWindow, "input-e2e"));
    ASSERT_EQ(error, nullptr) << takeText(error);
    for (int i = 0; i < 4; ++i) w.tick();
    platform::CPlatformInputSink* sink = platform::findWindowInputSink(w.window);
    ASSERT_NE(sink, nullptr);
    const platform::CPointRect frame = w.window->getContentFrame();
    journal().take();
    platform::CMouseInput move;
    move.isMove = true;
    move.state.x = frame.x + 45;
    move.state.y = frame.y + 30;
    sink->onMouse(move);
    CView* box = w.view("ui.main.box");
    EXPECT_TRUE(box->getAttrBool("checked"));
    ASSERT_GT(w.shared->hoverChain.count(), 0);
    EXPECT_EQ(str(w.shared->hoverChain[0]), "ui.main.box");
    EXPECT_EQ(journal().take(), std::vector<std::string>{"ui.main.box:mouse-move 15.0000"});
    // Off every view the window is left: the hover goes.
    move.state.x = frame.x + 5;
    sink->onMouse(move);
    EXPECT_EQ(str(w.shared->hoverChain[0]), "ui.main");
}

}  // namespace
}  // namespace qel::testing
