// The knob over its engine: the radial mapping, presses inside and outside the circles, linear and radial
// drags, double click, wheel, Alt over every active group, linked knobs (Ctrl, right drag and its
// negation), "adjust-value", the cached value and the enabled state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CInputState.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CViewArea.h"
#include "UI/CWindowInputClasses.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using CKnobTestPalette = CStandInPalette;

// Overrides the move-mouse-cursor handler to do nothing and return no error, so any call the knob
// makes to it leaves the pointer where each test event put it.
class CKnobTestWindow : public CStandInWindow {
public:
    [[nodiscard]] CErrorTrace* onMoveMouseCursor(CEventParams* params) override {
        (void)params;
        return nullptr;
    }
};

// The part of the multi-change display the knob uses: records its calls and the offset, sets the flag.
class CKnobTestPopup : public CObject, public CMultiChangePopup {
public:
    [[nodiscard]] CErrorTrace* update(bool allGroups) override {
        calls.push_back(allGroups ? "update all" : "update");
        // Mirroring the flag into the knob's controller lets that controller's all-groups state
        // follow the popup's last update; with no controller attached, only the journal changes.
        if (engine != nullptr) engine->isAllGroups = allGroups;
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* show() override { return nullptr; }
    std::vector<std::string> calls;
    CUIParamController* engine = nullptr;
};

// The static's initialiser runs once per process, so every fixture can call this. The binding
// classes, this table and the view and input classes are registered only the first time, and a
// failing table registration is reported through EXPECT_EQ rather than thrown.
void registerKnobTestClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:knob-palette", &createObject<CKnobTestPalette>, &CDynamicPalette::registerEvents},
            {"test:knob-window", &createObject<CKnobTestWindow>, &CWindowRenderer::registerEvents},
            {"test:knob-popup", &createObject<CKnobTestPopup>, &CObject::registerEvents},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// Knobs 100 x 100 at the window's corner (centre 50, 50; inner radius 20, outer 40) over a gain of
// -60..12 dB in groups 0, 1 and 3 ("Main;1", "Side;2", "Aux;4"), each at -1.5 dB; drag precision 0.01.
// A second knob "other" over "width" (0..100, at 50) is linked to the first when asked.
struct CKnobFixture {
    // linked gives the gain knob the link "^other". global passes true as the gain info's flag and
    // skips seeding groups 1 and 3 for gain, so only width gets per-group values then. The knobs
    // come last because addKnob builds under the root view "main".
    explicit CKnobFixture(bool linked = false, bool global = false) {
        registerKnobTestClasses();
        tree.build<CObject>(tree.ui, "test:knob-palette", "palette", {});
        settings = tree.build<CGlobalSettings>(tree.ui, "ui:global-settings", "global-settings", {});
        // For the 72 dB gain range, a 10 px drag is 0.1 × 72 = 7.2 dB and one wheel notch is 0.05
        // × 72 = 3.6 dB.
        settings->dragPrecision = 0.01;
        settings->shiftKeyPrecision = 0.5;
        settings->mouseWheelPrecision = 0.05;
        groups = tree.build<CValueList>(tree.ui, "ui:value-list-manual", "groups", {});
        CStringArray items;
        for (const char* item : {"Main;1", "Side;2", "Aux;4"}) items.add(CString(item));
        EXPECT_EQ(groups->setValues(items), nullptr);
        tree.build<CParamGroupSelector>(tree.ui, "ui:param-group-selector", "groupsel",
                                        {{"active-groups-list", "ui.groups"}});
        allBridge = tree.bridge("all-bridge", "plugin.all");
        makeBridgeInfo(allInfo, "All", "real", 0.0, 1.0, true, {0.0});
        // The all-channels bridge starts at 0 in group 0; ScriptedPointer raises it to 1 only for
        // its Alt case.
        tree.client->answer("plugin.all", allInfo, {0.0});
        gain = tree.bridge("gain-bridge", "plugin.gain");
        makeBridgeInfo(gainInfo, "Gain", "real", -60.0, 12.0, global, {0.0});
        // −1.5 dB sits at (−1.5 + 60) / 72 = 58.5 / 72 of the range, which is the knob's
        // cachedValue at the start.
        tree.client->answer("plugin.gain", gainInfo, {-1.5});
        width = tree.bridge("width-bridge", "plugin.width");
        makeBridgeInfo(widthInfo, "Width", "real", 0.0, 100.0, false, {50.0});
        tree.client->answer("plugin.width", widthInfo, {50.0});
        // Groups 1 and 3 get their own copies of the starting values, so a change to group 0 alone
        // leaves gainDb(3) at −1.5 unless Alt spreads it.
        for (int32_t g : {1, 3}) {
            if (!global) tree.client->update(gain->listenId, g, 0, {-1.5}, true);
            tree.client->update(width->listenId, g, 0, {50.0}, true);
        }
        window = tree.build<CKnobTestWindow>(tree.ui, "test:knob-window", "window", {});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}, {"window", "ui.window"}});
        // Only the gain knob can carry a link, to the sibling box "other"; the width knob is
        // always built with none.
        knob = addKnob("gain", "ui.gain-bridge", linked ? "^other" : "");
        other = addKnob("other", "ui.width-bridge", "");
    }

    // Builds the box main.<group> and puts a "ui:knob" named knob-base inside it, with the
    // geometry and link as attributes, then calls init. The ui-param, its controller and the popup
    // are added after init and before initChilds, so initChilds sees all three.
    CKnob* addKnob(const char* group, const char* bridge, const char* link) {
        CView* box = tree.build<CView>(main, "ui:view", group, {});
        CObject* made = nullptr;
        EXPECT_EQ(box->addChild(made, CString("ui:knob"), CString("knob-base"), false), nullptr);
        for (const auto& [key, value] : {std::pair{"center-x", "0.5"}, std::pair{"center-y", "0.5"},
                                         std::pair{"inner-radius", "0.2"}, std::pair{"outer-radius", "0.4"},
                                         std::pair{"zone-start", "0.89"}, std::pair{"zone-end", "0.60"},
                                         std::pair{"multichange-display", ".multichange-display"},
                                         std::pair{"show-all-channels-bridge", "ui.all-bridge"},
                                         std::pair{"linked-knob", link}})
            EXPECT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
        EXPECT_EQ(made->init(), nullptr);
        auto* k = dynamic_cast<CKnob*>(made);
        // The controller finds its parameter by this path, which has to match where tree.param
        // puts "ui-param" under the knob, e.g. ui.main.gain.knob-base.ui-param.
        const std::string full = std::string("ui.main.") + group + ".knob-base.ui-param";
        tree.param(k, "ui-param", {{"bridge", bridge}, {"group-selector", "ui.groupsel"}});
        auto* engine = tree.build<CUIParamController>(k, "ui:ui-param-controller", "ui-param-controller",
                                                      {{"ui-param", full.c_str()},
                                                       {"interface-client", "ui.client"},
                                                       {"is-vertical", "true"},
                                                       {"sensitivity", "1.0"},
                                                       {"active-audio-groups", "ui.groups"}});
        auto* popup = tree.build<CKnobTestPopup>(k, "test:knob-popup", "multichange-display", {});
        popup->engine = engine;
        EXPECT_EQ(k->initChilds(), nullptr);
        // No layout pass runs, so the pixel fields are written by hand for the 100 px square the
        // fractions describe: 0.5 × 100 = 50 for the centre, and 0.2 × 100 = 20 and 0.4 × 100 = 40
        // for the radii. In column 50, a press at y = 35 is 15 px out, inside the inner circle; y
        // = 15 is 35 px out, on the ring; y = 95 is 45 px out, beyond the outer circle.
        k->area->totalRect = CRect{0, 0, 100, 100};
        k->centerPx = k->centerPy = 50.0;
        k->innerRadiusPx = 20.0;
        k->outerRadiusPx = 40.0;
        return k;
    }
    // Looks the popup up by its relative name, so this returns null if that child is not a
    // CKnobTestPopup.
    CKnobTestPopup* popup(CKnob* k) { return dynamic_cast<CKnobTestPopup*>(k->findObject(CString(".multichange-display"))); }

    // A pointer event at (x, y); the pointer moves there.
    void mouse(CKnob* k, const char* event, double x, double y, std::vector<std::pair<const char*, const char*>> flags = {}) {
        // The input state's reference point is set as well as the event's x and y, so the knob
        // sees the same position whichever one it reads. Flags go in as strings, such as "true".
        CInputState* input = k->getInputState();
        input->refX = x;
        input->refY = y;
        CEventParams p;
        p.getOrAdd(CString("x"))->value.setDouble(x);
        p.getOrAdd(CString("y"))->value.setDouble(y);
        for (const auto& [key, value] : flags) p.getOrAdd(CString(key))->value.setString(CString(value));
        CErrorTrace* error = k->runEvent(CString(event), p);
        // takeMessage turns a returned trace into text for the failure message.
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    void mouse(const char* event, double x, double y, std::vector<std::pair<const char*, const char*>> flags = {}) {
        mouse(knob, event, x, y, flags);
    }
    // Reads element 0 of the given group; the result is in dB because the gain bridge spans
    // −60..12.
    double gainDb(int32_t group = 0) { return gain->getValues(group, 0)[0]; }
    double widthValue(int32_t group = 0) { return width->getValues(group, 0)[0]; }

    CBindingTree tree;
    CAudioParamInfo allInfo, gainInfo, widthInfo;
    CGlobalSettings* settings = nullptr;
    CValueList* groups = nullptr;
    CParamBridge* allBridge = nullptr;
    CParamBridge* gain = nullptr;
    CParamBridge* width = nullptr;
    CKnobTestWindow* window = nullptr;
    CView* main = nullptr;
    CKnob* knob = nullptr;
    CKnob* other = nullptr;
};

TEST(CKnob, RadialMappingOfTheAngle) {
    struct Case {
        double a;
        double value;
    };
    // Zone 0.89 .. 0.60 (a turn is 1, 0 at the left of the centre, clockwise on screen).
    const Case cases[] = {
        {0.70, 1.0}, {0.80, 0.0}, {0.89, 0.0}, {0.60, 1.0}, {0.0, 0.11 / 0.71}, {0.25, 0.36 / 0.71}, {0.745, 1.0},
    };
    // The arc runs clockwise from 0.89 through 0 to 0.60, which is 0.71 of a turn. So a = 0 gives
    // (1 − 0.89) / 0.71 and a = 0.25 gives 0.36 / 0.71. Angles in the gap 0.60..0.89 clamp to the
    // nearer end, and its midpoint 0.745 goes to 1.
    for (const Case& c : cases) EXPECT_NEAR(knobRadialValue(c.a, 0.89, 0.60), c.value, 1e-12) << c.a;
    CKnobFixture f;
    // Above the centre is a quarter turn clockwise from the left, a = 0.25, giving 0.36 / 0.71 ≈
    // 0.50704. Straight left is a = 0, giving 0.11 / 0.71 ≈ 0.15493.
    EXPECT_NEAR(f.knob->radialValue(50, 10), 0.50704, 5e-6);  // straight above the centre
    EXPECT_NEAR(f.knob->radialValue(10, 50), 0.15493, 5e-6);  // left of it
}

TEST(CKnob, CachedValueAndEnabledState) {
    CKnobFixture f;
    // 58.5 / 72 is −1.5 dB normalised over −60..12.
    EXPECT_NEAR(f.knob->cachedValue, 58.5 / 72.0, 1e-12);
    EXPECT_FALSE(f.knob->isDisabled);
    // Another element's change (count > 0, not covering the element) is not read.
    f.knob->cachedValue = 0.25;
    EXPECT_EQ(f.knob->onUIParamChanged(f.knob->getUIParam(), 1, 2), nullptr);
    EXPECT_DOUBLE_EQ(f.knob->cachedValue, 0.25);
    // A change with a count of 0 is read, so the hand-set 0.25 is replaced by the bound value
    // again.
    EXPECT_EQ(f.knob->onUIParamChanged(f.knob->getUIParam(), 0, 0), nullptr);
    EXPECT_NEAR(f.knob->cachedValue, 58.5 / 72.0, 1e-12);
    // A negative element disables the knob; 0 enables it and reads the value again.
    ASSERT_EQ(f.knob->setAttrString(CString("element"), CString("-1"), true), nullptr);
    EXPECT_TRUE(f.knob->isDisabled);
    f.knob->cachedValue = 0.25;
    ASSERT_EQ(f.knob->setAttrString(CString("element"), CString("0"), true), nullptr);
    EXPECT_FALSE(f.knob->isDisabled);
    EXPECT_NEAR(f.knob->cachedValue, 58.5 / 72.0, 1e-12);
}

// Each case runs on a fresh fixture, starting from −1.5 dB, width 50 and an empty history. The
// linear drag from 35 to 25 is 10 px up, giving −1.5 + 7.2 = 5.7. A press 45 px out is ignored, so
// the move after it changes nothing. The radial press above the centre lands at −60 + 72 × 0.36 /
// 0.71. In radial mode, a press in the inner circle at 45 still drags linearly, and 45 → 35 gives
// 5.7. The linked cases move width by the same 7.2: to 57.2, or to 42.8 when negated.
TEST(CKnob, ScriptedPointer) {
    struct Case {
        const char* what;
        bool radialMode;
        bool linked;
        std::vector<std::pair<const char*, double>> path;  // event, y (x stays at the centre column)
        std::vector<std::pair<const char*, const char*>> pressFlags;
        std::vector<std::pair<const char*, const char*>> moveFlags;
        double gain;     // dB in group 0 afterwards
        double gainAux;  // dB in group 3
        double width;    // the linked knob's value
        std::vector<std::string> history;
    };
    // 10 px up at precision 0.01 moves 0.1 of the 72-dB range: +7.2 dB.
    const Case cases[] = {
        {"linear drag", false, false, {{"mouse-press", 35}, {"mouse-move", 25}, {"mouse-release", 25}}, {}, {},
         5.7, -1.5, 50, {"Gain change (1)"}},
        {"press outside the outer circle", false, false, {{"mouse-press", 95}, {"mouse-move", 75}}, {}, {}, -1.5, -1.5,
         50, {}},
        {"radial press jumps to the angle", true, false, {{"mouse-press", 15}, {"mouse-release", 25}}, {}, {},
         -60 + 72 * 0.36 / 0.71, -1.5, 50, {"Gain change (1)"}},
        {"radial mode, inner circle drags linearly", true, false,
         {{"mouse-press", 45}, {"mouse-move", 35}, {"mouse-release", 35}}, {}, {}, 5.7, -1.5, 50, {"Gain change (1)"}},
        {"double click resets", false, false, {{"mouse-press", 35}, {"mouse-move", 25}}, {{"is-double-click", "true"}},
         {}, -1.5, -1.5, 50, {"Gain reset (1)"}},  // the audio side resets; no drag follows
        {"Alt with all channels moves every group", false, false,
         {{"mouse-press", 35}, {"mouse-move", 25}, {"mouse-release", 25}}, {{"is-alt", "true"}}, {}, 5.7, 5.7, 50,
         {"Gain change (1)"}},
        {"Ctrl moves the linked knob by the same display step", false, true,
         {{"mouse-press", 35}, {"mouse-move", 25}, {"mouse-release", 25}}, {{"is-ctrl", "true"}},
         {{"is-ctrl", "true"}}, 5.7, -1.5, 57.2, {"Gain change (1)"}},
        {"left drag without Ctrl leaves it", false, true,
         {{"mouse-press", 35}, {"mouse-move", 25}, {"mouse-release", 25}}, {}, {}, 5.7, -1.5, 50, {"Gain change (1)"}},
        {"right drag moves it the same way", false, true,
         {{"mouse-press-r", 35}, {"mouse-move", 25}, {"mouse-release-r", 25}}, {}, {{"button", "82"}}, 5.7, -1.5,
         57.2, {"Gain change (1)"}},
        {"right drag with Ctrl at the press negates", false, true,
         {{"mouse-press-r", 35}, {"mouse-move", 25}, {"mouse-release-r", 25}}, {{"is-ctrl", "true"}},
         {{"button", "82"}}, 5.7, -1.5, 42.8, {"Gain change (1)"}},
    };
    for (const Case& c : cases) {
        CKnobFixture f(c.linked);
        // radialMode is set per case. The Alt case is picked out by its name and sets the
        // all-channels bridge to 1 in group 0 before any event.
        f.settings->isRadialKnobMode = c.radialMode;
        if (std::string(c.what).find("all channels") != std::string::npos)
            f.tree.client->update(f.allBridge->listenId, 0, 0, {1.0}, true);
        for (const auto& [event, y] : c.path) {
            // The prefix test makes "mouse-press-r" a press too, so right presses get pressFlags;
            // moves and releases get moveFlags.
            const bool press = std::string(event).rfind("mouse-press", 0) == 0;
            f.mouse(event, 50, y, press ? c.pressFlags : c.moveFlags);
        }
        EXPECT_NEAR(f.gainDb(0), c.gain, 1e-9) << c.what;
        EXPECT_NEAR(f.gainDb(3), c.gainAux, 1e-9) << c.what;
        EXPECT_NEAR(f.widthValue(0), c.width, 1e-9) << c.what;
        // The history holds one record per gesture that changed something, and none when the press
        // fell outside the knob.
        EXPECT_EQ(f.tree.client->history, c.history) << c.what;
    }
}

// One notch at delta 1 adds 0.05 × 72 = 3.6 dB even at (2, 2), outside the outer circle, taking
// −1.5 to 2.1. With Ctrl and delta −1, gain goes back to −1.5 and width steps by its own 0.05 ×
// 100 = 5, down to 45. A Ctrl drag differs: it moves width by the gain's 7.2.
TEST(CKnob, WheelStepsLinkedKnobsWithCtrl) {
    CKnobFixture f(true);
    f.mouse("mouse-wheel", 2, 2, {{"delta", "1"}});  // anywhere over the view, outside the circle too
    EXPECT_NEAR(f.gainDb(), -1.5 + 0.05 * 72, 1e-9);
    EXPECT_NEAR(f.widthValue(), 50, 1e-9);
    f.mouse("mouse-wheel", 50, 50, {{"delta", "-1"}, {"is-ctrl", "true"}});
    EXPECT_NEAR(f.gainDb(), -1.5, 1e-9);
    EXPECT_NEAR(f.widthValue(), 45, 1e-9);
}

// With the gain shared by all groups, Alt is ignored: press and release each call the popup's
// update without the all flag. In g, with labels off, the Alt press alone gives "update all" with
// offset-y −50. Turning labels on and updating again sets it to −62.
TEST(CKnob, AltOnAParameterSharedByAllGroupsIsIgnored) {
    CKnobFixture f(false, true);
    f.mouse("mouse-press", 50, 35, {{"is-alt", "true"}});
    f.mouse("mouse-release", 50, 35);
    EXPECT_EQ(f.popup(f.knob)->calls, (std::vector<std::string>{"update", "update"}));
    CKnobFixture g;
    g.settings->isShowKnobLabels = false;
    g.mouse("mouse-press", 50, 35, {{"is-alt", "true"}});
    EXPECT_EQ(g.popup(g.knob)->calls, (std::vector<std::string>{"update all"}));
    EXPECT_EQ(g.popup(g.knob)->getAttrInt("offset-y"), -50);
    g.settings->isShowKnobLabels = true;
    EXPECT_EQ(g.knob->updateMultiChangeDisplay(true), nullptr);
    EXPECT_EQ(g.popup(g.knob)->getAttrInt("offset-y"), -62);
}

// The delta is subtracted: 3.0 takes −1.5 to −4.5, and "-1,5", read with a comma as the decimal
// mark, takes it to 0. A zero, unparsable or empty delta changes nothing and writes no history
// record.
TEST(CKnob, AdjustValueTrimsByTheDelta) {
    struct Case {
        const char* delta;
        double gain;
        size_t records;
    };
    const Case cases[] = {{"3.0", -4.5, 1}, {"-1,5", 0.0, 1}, {"0", -1.5, 0}, {"abc", -1.5, 0}, {"", -1.5, 0}};
    for (const Case& c : cases) {
        CKnobFixture f;
        CEventParams p;
        p.getOrAdd(CString("delta"))->value.setString(CString(c.delta));
        CErrorTrace* error = f.knob->runEvent(CString("adjust-value"), p);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_NEAR(f.gainDb(), c.gain, 1e-9) << c.delta;
        EXPECT_EQ(f.tree.client->history.size(), c.records) << c.delta;
    }
}

TEST(CKnob, LinkedKnobNamingItsOwnGroupBindsNothing) {
    CKnobFixture f;
    // " ^other" has an empty part before "^other". After binding, a 10 px Ctrl drag moves gain by
    // one step, to 5.7, and width by the same 7.2, to 57.2, so only "other" is bound.
    ASSERT_EQ(f.knob->setAttrString(CString("linked-knob"), CString(" ^other"), false), nullptr);
    f.knob->bindLinkedKnobs();  // the empty part names the knob itself
    f.mouse("mouse-press", 50, 35, {{"is-ctrl", "true"}});
    f.mouse("mouse-move", 50, 25, {{"is-ctrl", "true"}});
    f.mouse("mouse-release", 50, 25);
    EXPECT_NEAR(f.widthValue(), 57.2, 1e-9);
    EXPECT_NEAR(f.gainDb(), 5.7, 1e-9);
}

}  // namespace
}  // namespace qel::testing
