// View states and morphs on the virtual clock: keys and colour states of combined states, the ease, the
// look cross-fade with its hand-over, gliding attributes (a fade-out included), percent texts, and the
// order "render" -> "timer" -> "state-ready".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

// "ui.main.btn" has four look states and two attribute states; its "state-ready" commands ping the watch.
const char* const kStates =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">
      <ui:view name="btn" has-view-states="true" width="20" height="20" opacity="1">
        <ui:view-state name="s1" state-name="hover" state-attrs="color-state" color-state="Hover"
                       morph-duration="0.4"/>
        <ui:view-state name="s2" state-name="active" state-attrs="color-state image-set-range"
                       color-state="Active" image-set-range="Active" morph-duration="0.4"/>
        <ui:view-state name="s3" state-name="error" state-attrs="color-state" color-state="Error"
                       morph-duration="0.4"/>
        <ui:view-state name="s4" state-name="focus" state-attrs="color-state" color-state="/Hover"/>
        <ui:view-state name="s5" state-name="hide" state-attrs="opacity" opacity="0" duration="1"/>
        <ui:view-state name="s6" state-name="wide" state-attrs="width" width="50%" duration="1"/>
        <ui:view-command name="ready" on-event="state-ready" run-event="on-ping" run-event-target="ui.watch"/>
      </ui:view>
    </ui:view>)";

// Runs frames 0.1 s apart from `t` until no morph runs (at most 50); returns the time reached.
double settle(CUiTree& tree, CView* v, double t) {
    // Each pass advances the clock by 0.1 s. The cap of 50 frames (5 s) ends the loop even if a
    // morph never reports that it has finished.
    for (int i = 0; i < 50 && v->isMorphRunning(); ++i) tree.frame(t += 0.1);
    // This frame always runs, even when no morph was running, so a call from t = 0 returns at
    // least 0.1 and the view always gets one step.
    tree.frame(t += 0.1);
    return t;
}

// Each case checks the look that is reached. The key is the state names joined by single blanks,
// and the colour state joins the colour states of the active state objects ("Active" + "Error"
// gives "ActiveError"). The image-set range comes only from "active", which is the only state that
// lists it.
TEST(CViewState, KeysAndColourStatesOfCombinedStates) {
    struct Case {
        const char* states;
        const char* key;
        const char* colorState;
        const char* range;
    } const cases[] = {
        {"active", "active", "Active", "Active"},
        {"active error", "active error", "ActiveError", "Active"},
        {"hover", "hover", "Hover", ""},
        {"active focus", "active focus", "Hover", "Active"},  // "/Hover" replaces what came before
        {"hover  pushed", "hover pushed", "Hover", ""},       // two blanks; "pushed" has no state object
        {"", "", "", ""},
    };
    // Each case gets a fresh tree, so the states from one case are never carried into the next.
    for (const Case& c : cases) {
        CUiTree tree(kStates, "states");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        CView* btn = tree.view("ui.main.btn");
        CErrorTrace* error = btn->setStates(CString(c.states), true);
        ASSERT_EQ(error, nullptr) << takeText(error);
        // Settling from t = 0 lets any morph end, so `fromLook` holds the look that was finally
        // reached.
        settle(tree, btn, 0.0);
        EXPECT_EQ(str(btn->stateTable->fromLook.key), c.key) << c.states;
        EXPECT_EQ(str(btn->stateTable->fromLook.colorState), c.colorState) << c.states;
        EXPECT_EQ(str(btn->stateTable->fromLook.imageSetRange), c.range) << c.states;
    }
}

// The ease follows a half sine wave, (sin(pi * p - pi / 2) + 1) / 2, and is clamped outside the
// span. At a quarter, (sin(-pi / 4) + 1) / 2 is about 0.1464.
TEST(CViewState, EaseAndPercentText) {
    EXPECT_DOUBLE_EQ(CViewBaseState::ease(0.0, 0.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(CViewBaseState::ease(0.25, 0.0, 1.0), (std::sin(0.25 * M_PI - M_PI / 2) + 1) / 2);
    // The sine of a value near zero is not exactly zero, so the midpoint is compared within 1e-15
    // instead of exactly.
    EXPECT_NEAR(CViewBaseState::ease(0.5, 0.0, 1.0), 0.5, 1e-15);
    EXPECT_DOUBLE_EQ(CViewBaseState::ease(2.0, 0.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(CViewBaseState::ease(-1.0, 0.0, 1.0), 0.0);
    // Percent texts always carry four decimals. 0.00004 rounds to "0.0000%".
    EXPECT_EQ(str(CViewBaseState::percentText(37.5)), "37.5000%");
    EXPECT_EQ(str(CViewBaseState::percentText(0.00004)), "0.0000%");
}

TEST(CViewState, TheLookCrossFadesAndHandsOverOnlyToTheLatestTarget) {
    CUiTree tree(kStates, "handover");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* btn = tree.view("ui.main.btn");
    // The first frame lets the start-up work run, and the journal is then emptied. Only entries
    // made by this test remain for the final check.
    tree.frame(0.0);
    journal().take();
    CErrorTrace* error = btn->setStates(CString("active"), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    // With false, setStates starts a morph toward the new look instead of jumping to it.
    EXPECT_TRUE(btn->stateTable->isLookMorphRunning);
    EXPECT_EQ(str(btn->stateTable->toLook.key), "active");
    tree.frame(0.1);
    const double position = btn->stateTable->lookMorphPosition;
    // After 0.1 s of a 0.4 s morph, the position is ease at a quarter, about 0.1464.
    EXPECT_NEAR(position, CViewBaseState::ease(0.1, 0.0, 0.4), 1e-12);
    // Two more targets while the first runs: only the last waits.
    error = btn->setStates(CString("hover"), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    error = btn->setStates(CString("error"), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    // Both calls add states while the first morph still runs. `toLook` stays on "active", and the
    // waiting look accumulates all three names into one key.
    EXPECT_EQ(str(btn->stateTable->toLook.key), "active");
    EXPECT_EQ(str(btn->stateTable->nextLook.key), "active error hover");
    Lines shown;
    double t = 0.1;
    // The limit of t < 5 stops the loop if the morph never ends. A key is recorded only when it
    // differs from the last one recorded.
    while (btn->isMorphRunning() && t < 5) {
        tree.frame(t += 0.05);
        const std::string key = str(btn->stateTable->fromLook.key);
        if (shown.empty() || shown.back() != key) shown.push_back(key);
    }
    // Neither "active hover" nor any other in-between look is ever shown. After "active" the view
    // hands over straight to the latest combined target.
    EXPECT_EQ(shown, (Lines{"", "active", "active error hover"}));
    // The colour states of the three states are concatenated: "Active", "Error", "Hover".
    EXPECT_EQ(str(btn->stateTable->fromLook.colorState), "ActiveErrorHover");
    // "state-ready" ran once the morph had ended; the view no longer follows "render".
    EXPECT_EQ(journal().take(), Lines{"ui.watch:on-ping"});
    // A further frame a second later logs nothing, so "state-ready" did not run a second time.
    tree.frame(t + 1);
    EXPECT_TRUE(journal().take().empty());
}

// "hide" fades the opacity from 1 to 0 over 1 s, as 1 - ease. At 0.5 s the ease is exactly
// halfway, so the opacity is 0.5. From 1 s on it stays at 0.
TEST(CViewState, AttributesGlideAndAFadeOutDoesNotJump) {
    CUiTree tree(kStates, "glide");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* btn = tree.view("ui.main.btn");
    struct Step {
        double time;
        double opacity;
    } const steps[] = {
        {0.25, (1 - CViewBaseState::ease(0.25, 0, 1))},
        {0.5, 0.5},
        {0.75, (1 - CViewBaseState::ease(0.75, 0, 1))},
        {1.0, 0.0},
        {1.5, 0.0},
    };
    // With the clock at 0, the morph starts at 0, and each step time is also the elapsed time.
    tree.shared->uiClock = 0.0;
    CErrorTrace* error = btn->setStates(CString("hide"), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_DOUBLE_EQ(btn->getAttrDouble("opacity"), 1.0);  // starts where it was
    for (const Step& s : steps) {
        tree.frame(s.time);
        EXPECT_NEAR(btn->getAttrDouble("opacity"), s.opacity, 1e-12) << s.time;
        // Both the attribute and the view's `opacity` field must follow the glide on every frame.
        EXPECT_NEAR(btn->opacity, s.opacity, 1e-12) << s.time;
    }
    EXPECT_FALSE(btn->isMorphRunning());
    // Back again: the fade-in glides too.
    error = btn->unsetStates(CString("hide"), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    // Unsetting "hide" returns the view to its own opacity of 1.
    tree.frame(1.5 + 0.5);  // the view's own duration is 0: the value arrives at the first step
    EXPECT_DOUBLE_EQ(btn->getAttrDouble("opacity"), 1.0);
}

// "wide" glides the width to 50% over 1 s. From 20%, halfway gives 20 + 30 * 0.5 = 35%. Past the
// end the width stays at 50%. A start of "30" is not a percentage, so the target is written at
// once, and no frame is needed.
TEST(CViewState, PercentMorphsWriteTextAndAMismatchWritesTheTargetOnce) {
    struct Case {
        const char* start;
        double at;
        const char* text;
    } const cases[] = {
        {"20%", 0.5, "35.0000%"},  // 20% -> 50% halfway
        {"20%", 2.0, "50.0000%"},
        {"30", 0.0, "50.0000%"},   // a plain start cannot glide into a percentage
    };
    for (const Case& c : cases) {
        CUiTree tree(kStates, "percent");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        CView* btn = tree.view("ui.main.btn");
        tree.frame(0.05);  // the start-up morphs (duration 0) end at the first frame after their start
        CErrorTrace* error = btn->setAttrString(CString("width"), CString(c.start), true);
        ASSERT_EQ(error, nullptr) << takeText(error);
        // The morph starts at 1.0, so the frame at 1.0 + at is `at` seconds into it.
        tree.shared->uiClock = 1.0;
        error = btn->setStates(CString("wide"), false);
        ASSERT_EQ(error, nullptr) << takeText(error);
        // With at = 0 no frame runs, so the text read next must already have been written by
        // setStates itself.
        if (c.at > 0) tree.frame(1.0 + c.at);
        EXPECT_EQ(str(btn->getAttrString("width")), c.text) << c.start << " at " << c.at;
    }
}

// A missing state-attrs or a reserved name in it gives a message with the state object's path. A
// missing state-name gives a message without one.
TEST(CViewState, StateObjectFailures) {
    struct Case {
        const char* state;
        const char* message;
    } const cases[] = {
        {R"(<ui:view-state name="s" state-name="x"/>)", "The state-attrs attribute is empty in ui.main.v.s"},
        {R"(<ui:view-state name="s" state-name="x" state-attrs="duration"/>)",
         "Reserved attribute name specified in state-attrs in ui.main.v.s"},
        {R"(<ui:view-state name="s" state-attrs="opacity"/>)", "State name is empty."},
    };
    for (const Case& c : cases) {
        // Each state object sits in a non-root view "v" under the root, so its path is
        // "ui.main.v.s".
        CUiTree tree(std::string(R"(<ui:view name="main" is-root-view="true" width="10" height="10"><ui:view name="v">)") +
                         c.state + "</ui:view></ui:view>",
                     "statefail");
        ASSERT_NE(tree.error, nullptr);
        EXPECT_EQ(takeMessage(tree.error), c.message);
    }
}

}  // namespace
}  // namespace qel::testing
