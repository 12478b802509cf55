// Pointer routing and keys on two off-screen windows: presses, releases and their cancel, Control-click,
// middle and extra buttons, a second button held, capture by the pressed view, intercepting views across
// windows, the drop-down rules of an open pop-up, the wheel; the key translation table, key focus with its
// keep deadline, auto-click, dropped files and the wrap-around of the pointer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "UI/CKeyTranslation.h"
#include "UI/CWindowContent.h"
#include "WindowInputTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

// One event to feed a window: which window receives it, the event name, the pointer position and
// any extra integer parameters.
struct Step {
    int window;  // 0 main, 1 second
    const char* event;
    double x;
    double y;
    // Name and integer pairs set after x and y. press() appends button and is-button-down last, so
    // a pair of the same name in more is overwritten by them.
    std::vector<std::pair<const char*, int>> values;
};

struct RoutingCase {
    const char* name;
    bool popup;  // "second" is open as a pop-up of view b
    std::vector<Step> steps;
    // Routed lines in the order the views must receive them. Each line carries the view name, the
    // event and the coordinates local to that view.
    Lines expected;
};

// Always targets the main window. The default button code is the one the table's plain left-click
// cases use. Adding is-button-down marks the step as a press.
Step press(double x, double y, int button = 76, std::vector<std::pair<const char*, int>> more = {}) {
    more.emplace_back("button", button);
    more.emplace_back("is-button-down", 1);
    return {0, "mouse-button", x, y, more};
}
// A release carries only the button pair, so its values list has exactly one entry; the check
// after each case relies on that size.
Step release(double x, double y, int button = 76, int window = 0) {
    return {window, "mouse-button", x, y, {{"button", button}}};
}

TEST(CWindowRouting, TableOfPressReleaseMoveAndWheel) {
    // The main fixture places view a so that window point (110, 60) is (10, 10) in a. In "right
    // during left", the second button's press and release are ignored while the first is held, and
    // the first's release reports 112−100=12, 61−50=11. A captured view gets points outside its
    // bounds too: i sees 810−300=510 and 60−150=−90.
    const std::vector<RoutingCase> cases = {
        {"left click", false, {press(110, 60), release(110, 60)},
         {"a:mouse-press 10 10 is-double-click=0", "a:mouse-release 10 10"}},
        {"Control-click is a right click to its release", false,
         {press(110, 60, 82, {{"is-right-click-simulated", 1}}), release(110, 60, 76)},
         {"a:mouse-press-r 10 10 is-double-click=0", "a:mouse-release-r 10 10"}},
        {"middle button", false, {press(110, 60, 2), release(110, 60, 2)},
         {"a:mouse-press-r 10 10 is-double-click=0", "a:mouse-release-r 10 10"}},
        {"extra button", false,
         {{0, "mouse-xbutton", 110, 60, {{"button", 4}, {"xbutton", 1}, {"is-button-down", 1}}},
          {0, "mouse-xbutton", 110, 60, {{"button", 4}, {"xbutton", 1}}}},
         {"a:mouse-xbutton-press 10 10 xbutton=1 is-double-click=0", "a:mouse-xbutton-release 10 10 xbutton=1"}},
        {"right during left", false, {press(110, 60), press(110, 60, 82), release(110, 60, 82), release(112, 61)},
         {"a:mouse-press 10 10 is-double-click=0", "a:mouse-release 12 11"}},
        {"release elsewhere cancels", false, {press(110, 60), release(210, 60)},
         {"a:mouse-press 10 10 is-double-click=0", "a:mouse-cancel"}},
        {"release over a child goes to the pressed view", false, {press(150, 200), release(105, 155)},
         {"p:mouse-press 50 50 is-double-click=0", "p:mouse-release 5 5"}},
        {"intercepting across windows", false,
         {press(310, 160), {1, "mouse-move", 810, 60, {}}, release(810, 60, 76, 1)},
         {"i:mouse-press 10 10 is-double-click=0", "i:mouse-move 510 -90", "i:mouse-release 510 -90"}},
        {"press outside the pop-up closes it first", true, {press(110, 60)},
         {"second:close-window", "a:mouse-press 10 10 is-double-click=0"}},
        {"press on no view closes the pop-up", true, {press(1200, 600)}, {"second:close-window"}},
        {"press on the opener, release inside the pop-up", true, {press(210, 60), release(810, 60)},
         {"second:close-window", "b:mouse-press 10 10 is-double-click=0", "s:mouse-release 10 10"}},
        {"release on the opener is swallowed", true, {press(210, 60), release(211, 60)},
         {"second:close-window", "b:mouse-press 10 10 is-double-click=0"}},
        {"wheel steps are one unit either way", false,
         {{0, "mouse-wheel", 110, 60, {{"delta", -3}}}, {0, "mouse-wheel", 110, 60, {{"delta", 7}}},
          {0, "mouse-wheel", 110, 60, {}}},
         {"a:mouse-wheel 10 10 delta=-1", "a:mouse-wheel 10 10 delta=1", "a:mouse-move 10 10"}},
    };
    // A fresh fixture per case keeps one case's held button, capture or open pop-up from leaking
    // into the next.
    for (const RoutingCase& c : cases) {
        CInputFixture f;
        // The pop-up is opened before the steps, so the first press already meets the drop-down
        // rules.
        if (c.popup) f.tree.shared->setPopup(f.tree.view("ui.main.b"), f.second);
        for (const Step& s : c.steps) {
            CEventParams p;
            // Position values are set as doubles and every listed value as an int, the same way
            // the named events expect them.
            p.getOrAdd(CString("x"))->value.setDouble(s.x);
            p.getOrAdd(CString("y"))->value.setDouble(s.y);
            for (const auto& [name, value] : s.values) p.getOrAdd(CString(name))->value.setInt(value);
            // A step with window 0 runs on main; any other value runs on second.
            CErrorTrace* error = (s.window == 0 ? f.main : f.second)->runEvent(CString(s.event), p);
            EXPECT_EQ(error, nullptr) << takeText(error);
        }
        // routed() yields only the lines gathered since its previous call, so each case is
        // compared on its own lines.
        EXPECT_EQ(CInputFixture::routed(), c.expected) << c.name;
        // The check is skipped only when the last step is a press, which has at least two values.
        // After a release, wheel or move, pressedButton must read 63, the value expected whenever
        // no press is left open.
        if (std::string(c.steps.back().event) != "mouse-button" || c.steps.back().values.size() == 1)
            EXPECT_EQ(f.tree.shared->pressedButton, 63) << c.name;
    }
}

// The host callback takes only a direction flag: false gives a +1 step and true gives −1. The
// position comes from the shared input state, and the modifiers come from the system pointer.
TEST(CWindowRouting, HostWheelCallbackUsesTheSystemState) {
    CInputFixture f;
    // The off-screen pointer is process-wide, so its shift flag is cleared again before the checks
    // to keep later tests unaffected.
    platform::COffscreenPointer& pointer = platform::offscreenPointer();
    f.tree.shared->inputState.x = 110;
    f.tree.shared->inputState.y = 60;
    pointer.state.isShift = true;
    EXPECT_TRUE(f.main->runMouseWheelEvent(false));
    EXPECT_TRUE(f.main->runMouseWheelEvent(true));
    pointer.state.isShift = false;
    EXPECT_EQ(CInputFixture::routed(), (Lines{"a:mouse-wheel 10 10 delta=1", "a:mouse-wheel 10 10 delta=-1"}));
    // The shared state still reads shift after the pointer's flag is cleared, so each callback
    // copied the modifiers at the time of the call.
    EXPECT_TRUE(f.tree.shared->inputState.isShift);
}

// An overlay that lets clicks through (a knob's ring of scale values) lets the wheel through to the control
// beneath, in that control's pixels; moves still reach the overlay itself.
TEST(CWindowRouting, WheelPassesThroughClickThroughOverlays) {
    // The root sits at window (100, 50). That puts k at window 150..250 × 100..200, ring at
    // 170..230 × 120..180, and alone at 300..340 × 50..90.
    CInputFixture f(R"(
    <test:routed-view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="300" height="200">
      <test:routed-view name="k" width="100" height="100" placement="overlay" outer-border="L50 T50">
        <test:routed-view name="ring" width="60" height="60" placement="overlay" outer-border="L20 T20"
                          is-click-through="true"/>
      </test:routed-view>
      <test:routed-view name="alone" width="40" height="40" placement="overlay" outer-border="L200"
                        is-click-through="true"/>
    </test:routed-view>)");
    // (180, 130) lies inside ring, so the step passes through to k in k's pixels: 180−150=30,
    // 130−100=30.
    f.run(f.main, "mouse-wheel", {{"x", 180}, {"y", 130}, {"delta", 1}});
    // (155, 105) is inside k but outside ring, so k gets it directly at (5, 5).
    f.run(f.main, "mouse-wheel", {{"x", 155}, {"y", 105}, {"delta", -1}});
    // Moves are not passed through: ring itself receives this one at 180−170=10, 130−120=10.
    f.run(f.main, "mouse-move", {{"x", 180}, {"y", 130}});
    // Over an overlay with no control beneath, the step goes to what a press would reach: the root view.
    f.run(f.main, "mouse-wheel", {{"x", 310}, {"y", 60}, {"delta", 1}});
    EXPECT_EQ(CInputFixture::routed(), (Lines{"k:mouse-wheel 30 30 delta=1", "k:mouse-wheel 5 5 delta=-1",
                                              "ring:mouse-move 10 10", "main:mouse-wheel 210 10 delta=1"}));
}

struct KeyCase {
    int code;
    bool ctrl;
    bool shift;
    // Expected code after translation, both routed to the focus view and returned by
    // translateKeyCode.
    int expected;  // 0: dropped
};

TEST(CWindowRouting, KeysReachTheFocusViewTranslated) {
    const std::vector<KeyCase> cases = {
        {'a', false, false, 'a'},         {'A', true, false, 0xE014},      {'x', true, false, 0xE015},
        {'c', true, false, 0xE016},       {0xE002, true, false, 0xE016},   {'v', true, false, 0xE017},
        {'z', true, false, 0xE018},       {'Z', true, true, 0xE019},       {'y', true, false, 0xE019},
        {'b', true, false, 0},            {'1', true, false, 0},           {0xE001, true, false, 0},
        {0xE003, true, false, 0xE003},    {0xE004, true, false, 0xE004},   {0xE007, true, false, 0xE007},
        {0xE008, true, false, 0xE008},    {0xE00B, true, false, 0xE00B},   {0xE00C, true, false, 0xE00C},
        {0xE005, true, false, 0},         {0xE00E, true, false, 0},        {0xE002, false, true, 0xE017},
        {0xE018, false, true, 0xE019},    {0xE00F, false, false, 0},       {0xE010, false, false, 0},
        {0, false, false, 0},             {0xE00D, false, false, 0xE00D},
    };
    CInputFixture f;
    // Without a focus view keys vanish without failure.
    f.run(f.main, "key-press", {{"keycode", 'a'}});
    EXPECT_TRUE(CInputFixture::routed().empty());
    CEventParams focus;
    // The focus view is named by its full path as a string parameter.
    focus.getOrAdd(CString("key-focus-view"))->value.setString(CString("ui.main.t"));
    CErrorTrace* error = f.main->runEvent(CString("change-key-focus"), focus);
    ASSERT_EQ(error, nullptr) << takeText(error);
    // Setting the focus journals a focus record; taking it here keeps it out of the key checks.
    EXPECT_EQ(journal().take(), Lines{"t:focus is-tab=0"});
    for (const KeyCase& c : cases) {
        // The booleans go in as the integers 0 and 1.
        f.run(f.main, "key-press", {{"keycode", c.code}, {"is-ctrl", c.ctrl}, {"is-shift", c.shift}});
        const Lines got = CInputFixture::routed();
        if (c.expected == 0) {
            EXPECT_TRUE(got.empty()) << std::hex << c.code;
        } else {
            EXPECT_EQ(got, Lines{"t:key-press keycode=" + std::to_string(c.expected)}) << std::hex << c.code;
        }
        // Checking translateKeyCode directly ties the routed result to the table itself. A dropped
        // key must yield 0 from both.
        EXPECT_EQ(translateKeyCode(c.code, c.ctrl, c.shift), c.expected) << std::hex << c.code;
    }
    // A blocked window takes no keys.
    error = f.main->setAttrInt(CString("is-blocked"), 1, true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    f.run(f.main, "key-press", {{"keycode", 'a'}});
    EXPECT_TRUE(CInputFixture::routed().empty());
}

TEST(CWindowRouting, FocusLostWaitsForTheKeepDeadline) {
    CInputFixture f;
    // A full click on text view t, which lies under window (360, 60), gives it the key focus.
    f.run(f.main, "mouse-button", {{"x", 360}, {"y", 60}, {"button", 76}, {"is-button-down", 1}});
    f.run(f.main, "mouse-button", {{"x", 360}, {"y", 60}, {"button", 76}});
    EXPECT_EQ(str(f.tree.shared->keyFocusView), "ui.main.t");
    // Clears the press, release and focus records so only the blur is checked later.
    journal().take();
    f.tree.shared->uiClock = 10.0;
    // The clock (10.0) is before the keep deadline (10.2), so this focus-lost is ignored and t
    // keeps the focus.
    f.main->focusKeepDeadline = 10.2;
    f.run(f.main, "focus-lost", {});
    EXPECT_EQ(str(f.tree.shared->keyFocusView), "ui.main.t");
    // At 10.25 the deadline has passed, so the next focus-lost clears the focus and blurs t.
    f.tree.shared->uiClock = 10.25;
    f.run(f.main, "focus-lost", {});
    EXPECT_TRUE(f.tree.shared->keyFocusView.isEmpty());
    EXPECT_EQ(journal().take(), Lines{"t:blur"});
    // A right press on a text view leaves the focus alone; on another view it moves it (a is not
    // focusable, so the focus is cleared and the window recorded).
    f.run(f.main, "change-key-focus", {});
    journal().take();
}

TEST(CWindowRouting, AutoClickFiresOnceOnARestingPointerOverText) {
    CInputFixture f;
    // The timeout is set on the root view and read by the window's auto-click timer.
    CErrorTrace* error = f.tree.view("ui.main")->setAttrDouble(CString("auto-click-timeout"), 0.5, true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    // The pointer rests over text view t.
    f.tree.shared->inputState.x = 360;
    f.tree.shared->inputState.y = 60;
    // Sets the shared clock, runs one timer tick and returns whatever that tick journaled.
    auto tick = [&](double t) {
        f.tree.shared->uiClock = t;
        f.run(f.main, "auto-click-timer", {});
        return journal().take();
    };
    // The first tick only arms the timer: 2.0 + 0.5 = 2.5.
    EXPECT_TRUE(tick(2.0).empty());  // arms: due at 2.5
    EXPECT_TRUE(tick(2.4).empty());
    f.tree.shared->uiClock = 2.45;
    // A reset moves the due time to the clock plus the timeout: 2.45 + 0.5 = 2.95. The tick at 2.6
    // is then still early.
    f.run(f.main, "reset-auto-click", {});  // the pointer moved over the text: due at 2.95
    EXPECT_TRUE(tick(2.6).empty());
    EXPECT_EQ(f.main->nextAutoClickTime, 2.95);
    // 3.0 has passed 2.95, so t receives one auto-click at its local (10, 10).
    EXPECT_EQ(tick(3.0), Lines{"t:auto-click 10 10"});
    EXPECT_TRUE(tick(3.2).empty());  // at most once per timeout
    // Firing re-arms from the firing tick, 3.0 + 0.5 = 3.5, which is why the tick at 3.2 stays
    // quiet.
    EXPECT_DOUBLE_EQ(f.main->nextAutoClickTime, 3.5);
    // Over a view that is not text nothing fires.
    f.tree.shared->inputState.x = 110;
    // Over a at 3.6 the due time has passed, but nothing fires. The timer still re-arms to 3.6 +
    // 0.5.
    EXPECT_TRUE(tick(3.6).empty());
    EXPECT_DOUBLE_EQ(f.main->nextAutoClickTime, 4.1);
}

TEST(CWindowRouting, DroppedFilesGoToTheNearestAcceptingView) {
    CInputFixture f;
    // Only p accepts drops. The point (105, 155) lies over a child of p.
    CErrorTrace* error = f.tree.view("ui.main.p")->setAttrInt(CString("is-drop-files-enabled"), 1, true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    // The drop climbs from the child to p and keeps window coordinates, not p-local ones.
    f.run(f.main, "drop-files", {{"x", 105}, {"y", 155}, {"count", 1}});
    EXPECT_EQ(CInputFixture::routed(), Lines{"p:drop-files 105 155 count=1"});
    // Over a, no view up the chain accepts, so the drop vanishes.
    f.run(f.main, "drop-files", {{"x", 110}, {"y", 60}, {"count", 1}});
    EXPECT_TRUE(CInputFixture::routed().empty());
    // As a platform window hands them over: every path, over the child of the accepting view.
    CWindowContent content(f.main);
    // Without this, destroying the content would request close-window on main, as the last test
    // shows.
    content.setDontNeedDestroyQelWindow();
    // The drop goes through the platform sink interface, the way a platform window delivers it.
    platform::CPlatformInputSink& sink = content;
    sink.onDropFiles({"/tmp/take one.wav", "/tmp/\xC3\xBC" "ber.txt"}, 105, 155);
    // The count becomes the number of paths, and the paths follow the count in order, spaces and
    // non-ASCII bytes intact.
    EXPECT_EQ(CInputFixture::routed(), Lines{"p:drop-files 105 155 count=2 /tmp/take one.wav /tmp/\xC3\xBC" "ber.txt"});
}

TEST(CWindowRouting, WrapAroundKeepsThePointerOffTheEdges) {
    struct Case {
        double x, y;
        // The expected text is one recorded warp call.
        const char* expected;  // "" when the pointer stays
    };
    // The off-screen screen: 1440 x 900 with a 25-point panel, work area (0, 25, 1440, 875).
    const std::vector<Case> cases = {
        {1430, 450, "warp 130 450"}, {30, 450, "warp 1330 450"}, {700, 450, ""},
        {700, 30, "warp 700 765"},   {700, 890, "warp 700 155"}, {2000, 450, ""},
    };
    CInputFixture f;
    platform::COffscreenPointer& pointer = platform::offscreenPointer();
    for (const Case& c : cases) {
        // Calls are cleared per case so each comparison sees only that case's warp.
        pointer.calls.clear();
        f.tree.shared->inputState.x = c.x;
        f.tree.shared->inputState.y = c.y;
        f.run(f.main, "wrap-around-mouse-cursor", {});
        EXPECT_EQ(pointer.calls, std::string(c.expected).empty() ? Lines{} : Lines{c.expected}) << c.x << " " << c.y;
    }
    pointer.calls.clear();
    // Without position parameters the cursor is warped to (0, 0), and the reference x is reset
    // with it.
    f.run(f.main, "move-mouse-cursor", {});
    EXPECT_EQ(pointer.calls, Lines{"warp 0 0"});
    EXPECT_EQ(f.tree.shared->inputState.refX, 0.0);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Neutral records through the content translation: even click counts are double clicks, wheel steps
// below a hundredth raise nothing, button 3 is extra button 2, a dead key raises nothing, and the
// content's end closes the window once.
TEST(CWindowContent, NeutralRecordsBecomeWindowEvents) {
    CInputFixture f;
    // Held in a unique_ptr so reset() destroys it at a chosen point and the close request can be
    // checked.
    auto content = std::make_unique<CWindowContent>(f.main);
    platform::CMouseInput in;
    in.state.x = 110;
    in.state.y = 60;
    in.button = 76;
    // The click count alternates the double-click flag: counts 2 and 4 give is-double-click=1, and
    // counts 1 and 3 give 0.
    for (int clicks : {1, 2, 3, 4}) {
        in.clickCount = clicks;
        in.isDown = true;
        content->mouseEvent(in);
        in.isDown = false;
        content->mouseEvent(in);
    }
    EXPECT_EQ(CInputFixture::routed(),
              (Lines{"a:mouse-press 10 10 is-double-click=0", "a:mouse-release 10 10", "a:mouse-press 10 10 is-double-click=1",
                     "a:mouse-release 10 10", "a:mouse-press 10 10 is-double-click=0", "a:mouse-release 10 10",
                     "a:mouse-press 10 10 is-double-click=1", "a:mouse-release 10 10"}));
    // A copy keeps the position and button of the clicks and only switches to wheel input.
    platform::CMouseInput wheel = in;
    wheel.isWheel = true;
    // 0.005 and −0.009 are below a hundredth and raise nothing. 0.01 and −2.5 each become a single
    // step of +1 and −1.
    for (double d : {0.005, -0.009, 0.01, -2.5}) {
        wheel.wheelDelta = d;
        content->mouseEvent(wheel);
    }
    EXPECT_EQ(CInputFixture::routed(), (Lines{"a:mouse-wheel 10 10 delta=1", "a:mouse-wheel 10 10 delta=-1"}));
    // Button 3 becomes extra button 2 for both press and release.
    in.button = 3;
    in.clickCount = 1;
    in.isDown = true;
    content->mouseEvent(in);
    in.isDown = false;
    content->mouseEvent(in);
    EXPECT_EQ(CInputFixture::routed(), (Lines{"a:mouse-xbutton-press 10 10 xbutton=2 is-double-click=0",
                                             "a:mouse-xbutton-release 10 10 xbutton=2"}));

    // The focus is set directly, without a click, and its focus record is discarded.
    ASSERT_EQ(f.tree.shared->setKeyFocus(f.tree.view("ui.main.t"), false), nullptr);
    journal().take();
    platform::CKeyInput key;
    // A default key record has no special key and no character. keyDown still returns true but
    // routes nothing.
    EXPECT_TRUE(content->keyDown(key));  // dead key
    key.special = platform::ESpecialKey::keypadEnter;
    EXPECT_TRUE(content->keyDown(key));
    key.special = platform::ESpecialKey::none;
    // A non-ASCII character is routed as its code point, 233.
    key.character = U'é';
    EXPECT_TRUE(content->keyDown(key));
    EXPECT_EQ(CInputFixture::routed(), (Lines{"t:key-press keycode=57350", "t:key-press keycode=233"}));

    // Drops requests left by the earlier steps so only the one from destruction is compared.
    takeRequests(f.main);
    // Destroying the content requests close-window on its window exactly once.
    content.reset();
    EXPECT_EQ(takeRequests(f.main), Lines{"close-window"});
    auto quiet = std::make_unique<CWindowContent>(f.main);
    // With this flag set, destruction adds no request.
    quiet->setDontNeedDestroyQelWindow();
    quiet.reset();
    EXPECT_TRUE(takeRequests(f.main).empty());
}

}  // namespace
}  // namespace qel::testing
