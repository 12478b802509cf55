// The event-command interpreter: the nine actions in order, paths from the view and parameters from the
// command, conditions that fail while a morph runs, missing targets logged and skipped, forwarded
// parameters with their kinds, bridged events, and the control events that run commands (hover only after
// the enter commands succeeded).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

const char* const kCommands =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">
      <ui:view name="btn" width="20" height="20" has-view-states="true">
        <ui:view-state name="s1" state-name="hover" state-attrs="color-state" color-state="Hover" morph-duration="0.5"/>
        <ui:view-command name="c1" on-event="mouse-press" run-event="on-note" run-event-target="^missing ui.watch"
                         run-event-params=".p" run-event-forward-params="index text absent" set-state="active"
                         state-target=".">
          <core:object name="p" popup-tag="menu">
            <ui:param-data name="a" attr="alpha" value="12"/>
            <ui:param-data name="b" attr="index" value="from-scheme"/>
          </core:object>
        </ui:view-command>
        <ui:view-command name="c2" on-event="mouse-release" toggle-attr="checked" toggle-attr-target="^"/>
        <ui:view-command name="c3" on-event="mouse-release" toggle-attr="flag" toggle-attr-target="^nothing"/>
        <ui:view-command name="c4" on-event="mouse-move" condition-state-set="hover" run-event="on-ping"
                         run-event-target="ui.watch"/>
        <ui:view-command name="c5" on-event="mouse-cancel" run-event="on-ping" run-event-target="ui.watch"
                         run-event-params=".bad">
          <core:object name="bad"><core:object name="x"/></core:object>
        </ui:view-command>
        <ui:view-command name="c6" on-event="mouse-cancel" set-attr="never" set-attr-value="1"/>
        <ui:view-command name="c7" on-event="mouse-press-r" set-attr="label" set-attr-target="^nothing"
                         set-attr-value="{full-name}!"/>
        <ui:view-command name="c8" on-event="mouse-release-r" run-event="on-ping" run-event-target="ui.watch"
                         is-run-event-bridged="true"/>
        <ui:view-command name="c9" on-event="mouse-cancel-r" set-state="hover" state-target="^nothing"/>
      </ui:view>
      <ui:view name="door" width="20" height="20" has-view-states="true">
        <ui:view-command name="c" on-event="mouse-enter" run-event="no-such-event" run-event-target="ui.watch"/>
      </ui:view>
    </ui:view>)";

[[nodiscard]] CErrorTrace* run(CView* v, const char* event, CEventParams* p = nullptr) {
    if (p != nullptr) return v->runEvent(CString(event), *p);
    return v->runEvent(CString(event));
}

TEST(CViewCommand, ActionsRunInOrderWithParametersFromTheCommandAndForwardedKinds) {
    CUiTree tree(kCommands, "commands");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* btn = tree.view("ui.main.btn");
    CEventParams seen;
    tree.watch->action = [&seen](CTestListener*, CEventParams* p) -> CErrorTrace* {
        seen = *p;
        return nullptr;
    };
    CEventParams in;
    in.getOrAdd(CString("index"))->value.setInt(3);
    in.getOrAdd(CString("text"))->value.setString(CString("abc"));
    in.getOrAdd(CString("other"))->value.setInt(9);
    CCollectingConsole console;
    CErrorTrace* error = run(btn, "mouse-press", &in);
    ASSERT_EQ(error, nullptr) << takeText(error);
    // The missing first target is logged and skipped; the second gets the scheme's and forwarded values.
    EXPECT_GE(indexOf(console, "Target not found: '^missing' (command mouse-press) // ui.main.btn"), 0);
    EXPECT_EQ(journal().take(), Lines{"ui.watch:on-note"});
    EXPECT_EQ(seen.getInt("alpha"), 12);
    EXPECT_EQ(str(seen.getString("popup-tag")), "menu");
    const CAttrValue* index = findAttrValue(seen, "index");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->kind, CAttrValue::kInt);  // forwarded with its kind, replacing the scheme's text
    EXPECT_EQ(seen.getInt("index"), 3);
    EXPECT_EQ(str(seen.getString("text")), "abc");
    EXPECT_EQ(findAttrValue(seen, "other"), nullptr);
    EXPECT_EQ(findAttrValue(seen, "absent"), nullptr);
    // Then the state action ("active" has no state object: only the key changes).
    EXPECT_TRUE(btn->isStateActive(CString("active")));

    // toggle-attr: absent -> 1 on the named target, true -> 0; a target naming nothing is the view itself.
    CView* main = tree.view("ui.main");
    error = run(btn, "mouse-release", &in);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(main->getAttrInt("checked"), 1);
    EXPECT_EQ(btn->getAttrInt("flag"), 1);
    error = run(btn, "mouse-release", &in);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(main->getAttrInt("checked"), 0);
    EXPECT_EQ(main->findAttr("checked")->kind, CAttrValue::kInt);

    // set-attr on a target naming nothing: the view itself (the value's braces were expanded on the
    // command when the scheme set it).
    error = run(btn, "mouse-press-r", &in);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(str(btn->getAttrString("label")), "ui.main.btn.c7!");
    // A state target naming nothing does nothing.
    error = run(btn, "mouse-cancel-r");
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_FALSE(btn->isStateActive(CString("hover")));
}

TEST(CViewCommand, FailuresStopTheRunAndConditionsWaitForMorphs) {
    CUiTree tree(kCommands, "commandfail");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* btn = tree.view("ui.main.btn");
    journal().take();
    // A parameter object with a plain child fails; the later command of the list does not run.
    CErrorTrace* error = run(btn, "mouse-cancel");
    EXPECT_EQ(takeMessage(error), "Unexpected tag 'core:object', expected <param>.");
    EXPECT_EQ(btn->findAttr("never"), nullptr);

    // condition-state-set "hover": skipped while the hover cross-fade runs, run once it has ended.
    CEventParams move;
    tree.shared->uiClock = 0.0;
    error = run(btn, "mouse-enter");
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_TRUE(btn->isStateActive(CString("hover")));
    EXPECT_TRUE(btn->isMorphRunning());
    error = run(btn, "mouse-move", &move);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_TRUE(journal().take().empty());
    for (double t = 0.1; t < 2 && btn->isMorphRunning(); t += 0.1) tree.frame(t);
    error = run(btn, "mouse-move", &move);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(journal().take(), Lines{"ui.watch:on-ping"});
    // mouse-exit without commands unsets hover; a second one is a no-op.
    EXPECT_EQ(run(btn, "mouse-exit"), nullptr);
    EXPECT_EQ(run(btn, "mouse-exit"), nullptr);
    EXPECT_FALSE(btn->isStateActive(CString("hover")));

    // Failing enter commands: the failure comes back and hover stays off.
    CView* door = tree.view("ui.main.door");
    error = run(door, "mouse-enter");
    EXPECT_EQ(takeMessage(error), "Unknown event 'no-such-event'.");
    EXPECT_FALSE(door->isStateActive(CString("hover")));

    // A bridged event is posted and runs later on the bridge's thread.
    CEventParams release;
    error = run(btn, "mouse-release-r", &release);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_TRUE(journal().take().empty());
    EXPECT_EQ(drainHere(), 1);
    EXPECT_EQ(journal().take(), Lines{"ui.watch:on-ping"});
}

TEST(CViewCommand, AViewWithoutCommandsSucceedsAtOnceAndDetachedCommandsLeaveTheList) {
    CUiTree tree(kCommands, "commandlist");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* main = tree.view("ui.main");
    EXPECT_EQ(main->stateTable, nullptr);
    EXPECT_EQ(main->runCommand(CString("mouse-press"), nullptr), nullptr);
    EXPECT_EQ(main->setStates(CString("hover"), false), nullptr);
    CView* btn = tree.view("ui.main.btn");
    ASSERT_NE(btn->stateTable->commands.find(CString("mouse-move")), nullptr);
    tree.root->findObject(CString("ui.main.btn.c4"))->destroy();
    EXPECT_EQ(btn->stateTable->commands.find(CString("mouse-move")), nullptr);
    CEventParams move;
    EXPECT_EQ(run(btn, "mouse-move", &move), nullptr);
}

// The product's run-time templates, as Project/UserInterface.xml declares them.
std::string productTemplates() {
    std::ifstream in(std::string(QEL_PROJECT_DIR) + "/UserInterface.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    for (size_t at = text.find("<template "); at != std::string::npos; at = text.find("<template ", at)) {
        const size_t end = text.find("</template>", at) + std::string("</template>").size();
        out += text.substr(at, end - at) + "\n";
        at = end;
    }
    return out;
}

TEST(CViewCommand, CommandsWrittenInTheSchemeTakeTheProductTemplateDefaults) {
    const std::string body = productTemplates() +
        R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">
          <ui:view name="btn" width="20" height="20" has-view-states="true">
            <ui:view-command name="c" on-event="mouse-release" set-state="active" toggle-attr="checked"/>
            <ui:view-command name="own" on-event="mouse-press" state-target="^" toggle-attr-target=""/>
          </ui:view>
        </ui:view>)";
    CUiTree tree(body, "templatedefaults");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CObject* c = tree.root->findObject(CString("ui.main.btn.c"));
    CObject* own = tree.root->findObject(CString("ui.main.btn.own"));
    ASSERT_NE(dynamic_cast<CViewCommand*>(c), nullptr);
    for (const char* name : {"run-event-target", "state-target", "toggle-attr-target"})
        EXPECT_EQ(str(c->getAttrString(name)), ".") << name;
    // The scheme's own values win, an empty one included.
    EXPECT_EQ(str(own->getAttrString("state-target")), "^");
    EXPECT_EQ(str(own->getAttrString("toggle-attr-target")), "");
    EXPECT_EQ(str(own->getAttrString("run-event-target")), ".");
    // With the defaults the actions reach the view itself.
    CView* btn = tree.view("ui.main.btn");
    CEventParams release;
    ASSERT_EQ(run(btn, "mouse-release", &release), nullptr);
    EXPECT_TRUE(btn->isStateActive(CString("active")));
    EXPECT_EQ(btn->getAttrInt("checked"), 1);
}

}  // namespace
}  // namespace qel::testing
