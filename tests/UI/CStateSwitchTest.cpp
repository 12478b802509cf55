// State switches from compiled schemes on a real instance: the product's status-frame switch following an
// audio-side change, the condition language as a compile table and an evaluation table, application order,
// the default state, state tags and the refused or missing targets.
#include <gtest/gtest.h>

#include "AudioListTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;

// An editor with bridges "ui.a-bridge", "ui.b-bridge" (one element each, 0) and "ui.arr-bridge" (0, 0, 7).
struct CSwitchRig : CAudioListRig {
    // Drives CStateSwitch through a rig that loads UI markup, links bridges to audio parameters
    // and ticks. The tests compile condition text with buildExpression and compare its printed
    // form. They set bridge values through the switch's parameters and evaluate, then load whole
    // switches to watch attributes applied to targets, templates swapped in by state tags, and
    // errors at load or at run time. Rows either build their own rig or share one switch, whose
    // parameters accumulate over the rows.
    CSwitchRig() {
        numbers("plugin.a", {0.0});
        numbers("plugin.b", {0.0});
        numbers("plugin.arr", {0.0, 0.0, 7.0});
        open();
        bridge("a-bridge", "plugin.a");
        bridge("b-bridge", "plugin.b");
        bridge("arr-bridge", "plugin.arr");
        tick();
    }
    // Sets the plain value of a condition parameter as a control would.
    void set(CStateSwitch* sw, const char* bridgeName, double value) {
        // Finds the parameter that compiling a condition registered for this bridge name. The test
        // fails if no compiled condition named it.
        auto* found = sw->getParams().find(CString(bridgeName));
        ASSERT_NE(found, nullptr) << bridgeName;
        CUIParamValue v;
        v[0] = value;
        // The switch reacts at once: the tests read target attributes right after this call,
        // without a tick.
        found->value->setValue(0, -1, v);
    }
    std::string attr(const char* path, const char* name) { return str(find<CObject>(path)->getAttrString(name)); }
};

// "name!?[element]=v,v" per condition, " & " between conditions, " | " between groups.
std::string dump(const std::vector<CStateSwitch::CCondGroup>& groups) {
    // Prints groups as "name!?[element]=v,v", joining conditions with " & " and groups with " | ".
    std::string out;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) out += " | ";
        for (size_t c = 0; c < groups[g].conds.size(); ++c) {
            const CStateSwitch::CCond& cond = groups[g].conds[c];
            if (c > 0) out += " & ";
            out += str(cond.name) + (cond.isNegated ? "!" : "") + "[" + std::to_string(cond.element) + "]=";
            for (size_t v = 0; v < cond.values.size(); ++v) out += (v > 0 ? "," : "") + std::to_string(cond.values[v]);
        }
    }
    return out;
}

TEST(CStateSwitch, StatusFrameFollowsTheHostState) {
    CAudioListRig rig;
    CAudioParam* offline = rig.numbers("plugin.host-offline", {0.0});
    rig.open();
    rig.bridge("host-offline-bridge", "plugin.host-offline");
    // The tick brings the parameter's 0 into the bridge before the switch loads.
    rig.tick();
    ASSERT_EQ(rig.load(R"(<core:object name="frame"/>
      <ui:state-switch name="offline-switch">
        <ui:state-data name="shown" if="ui.host-offline-bridge=0" state-attrs="is-hidden" is-hidden="true"
                       state-target="^frame"/>
        <ui:state-data name="default" state-attrs="is-hidden" is-hidden="0" state-target="^frame"/>
      </ui:state-switch>)"),
              "");
    CObject* frame = rig.find<CObject>("frame");
    // While the parameter is 0, the first state holds and sets is-hidden to true.
    EXPECT_TRUE(frame->getAttrBool("is-hidden"));
    setGroup(offline, 0, {1.0});
    // An audio-side change reaches the bridge only on a tick.
    rig.tick();
    // At 1 no conditional state holds, so the default state sets is-hidden to 0.
    EXPECT_FALSE(frame->getAttrBool("is-hidden"));
    setGroup(offline, 0, {0.0});
    rig.tick();
    EXPECT_TRUE(frame->getAttrBool("is-hidden"));
}

TEST(CStateSwitch, ConditionsCompile) {
    CSwitchRig rig;
    ASSERT_EQ(rig.load(R"(<ui:state-switch name="sw" bridge="ui.a-bridge"/>
                          <ui:state-switch name="nodef"/>)"),
              "");
    auto* sw = rig.find<CStateSwitch>("sw");
    auto* nodef = rig.find<CStateSwitch>("nodef");
    struct Row {
        bool hasDefault;
        const char* text;
        const char* compiled;  // empty when it fails
        const char* message;   // the failure's text
    };
    // A "!" before or after "=", or in both places, gives a single negation, and "==" counts as
    // one "=". A bare value list or a leading "=" uses the default bridge, "#" marks hexadecimal,
    // and a non-numeric index reads as element 0. Relative paths compile to full names.
    const Row rows[] = {
        {true, "ui.a-bridge=1 2|ui.b-bridge=0", "ui.a-bridge[0]=1,2 | ui.b-bridge[0]=0", ""},
        {true, "ui.a-bridge=1&ui.b-bridge=1", "ui.a-bridge[0]=1 & ui.b-bridge[0]=1", ""},
        {true, "ui.a-bridge!=1", "ui.a-bridge![0]=1", ""},
        {true, "ui.a-bridge=!1", "ui.a-bridge![0]=1", ""},
        {true, "ui.a-bridge!=!1", "ui.a-bridge![0]=1", ""},
        {true, "ui.a-bridge=!1 !2", "", "The '!' sign is only allowed before the list of values: '1 !2'"},
        {true, "ui.a-bridge==1", "ui.a-bridge[0]=1", ""},
        {true, "ui.a-bridge=1=2", "", "Invalid 'if' attribute syntax."},
        {true, "=", "", "Invalid 'if' attribute syntax."},
        {true, "=1", "ui.a-bridge[0]=1", ""},
        {true, " 1 ", "ui.a-bridge[0]=1", ""},
        {false, "1", "", "Default bridge name is not set."},
        {true, "ui.a-bridge=", "", "Invalid integer value 'ui.a-bridge'"},
        {true, "ui.a-bridge=1.5", "", "Invalid integer value '1.5'"},
        {true, "ui.a-bridge=#1F", "ui.a-bridge[0]=31", ""},
        {true, " ui.arr-bridge [2] = 1", "ui.arr-bridge[2]=1", ""},
        {true, "ui.a-bridge[x]=1", "ui.a-bridge[0]=1", ""},
        {true, "|", "", "Condition group list cannot be empty: '|'"},
        {true, "ui.a-bridge=1|&", "", "Condition list cannot be empty: '&'"},
        {true, " ", "", "Value list cannot be empty: ' '"},
        {false, " ", "", "Default bridge name is not set."},
        // Names are the bridges' full names once compiled, whatever path the text used.
        {true, "^a-bridge=1", "ui.a-bridge[0]=1", ""},
        {true, "ui.nothing=1", "", "Unable to find object 'ui.nothing'"},
        {true, "ui.interface-client=1", "", "Incompatible type of object 'ui.interface-client'"},
    };
    for (const Row& row : rows) {
        std::vector<CStateSwitch::CCondGroup> groups;
        // nodef has no bridge attribute, so bare value lists fail there.
        const std::string error = takeText((row.hasDefault ? sw : nodef)->buildExpression(CString(row.text), groups));
        if (*row.compiled != 0) {
            EXPECT_EQ(error, "") << row.text;
            EXPECT_EQ(dump(groups), row.compiled) << row.text;
        } else {
            EXPECT_NE(error.find(row.message), std::string::npos) << row.text << " gave " << error;
        }
    }
    // Every path above named one of three bridges: one parameter each.
    EXPECT_EQ(sw->getParams().count(), 3);
}

TEST(CStateSwitch, ConditionsEvaluate) {
    CSwitchRig rig;
    ASSERT_EQ(rig.load(R"(<ui:state-switch name="sw" bridge="ui.a-bridge"/>)"), "");
    auto* sw = rig.find<CStateSwitch>("sw");
    struct Row {
        const char* text;
        double a, b;
        bool holds;
    };
    // Values round to the nearest integer, with halves away from zero: 0.5 → 1, −0.5 → −1, 0.49 →
    // 0. "!=!1" behaves like "!=1". Element 2 of arr-bridge holds the rig's 7, which setting a and
    // b does not touch.
    const Row rows[] = {
        {"ui.a-bridge=1 2|ui.b-bridge=0", 2, 5, true},
        {"ui.a-bridge=1 2|ui.b-bridge=0", 3, 0, true},
        {"ui.a-bridge=1 2|ui.b-bridge=0", 3, 5, false},
        {"ui.a-bridge=1&ui.b-bridge=1", 1, 1, true},
        {"ui.a-bridge=1&ui.b-bridge=1", 1, 0, false},
        {"ui.a-bridge!=1", 1, 0, false},
        {"ui.a-bridge=!1", 2, 0, true},
        {"ui.a-bridge!=!1", 1, 0, false},
        {"ui.a-bridge!=!1", 0, 0, true},
        {"1", 0.5, 0, true},
        {"-1", -0.5, 0, true},
        {"0", 0.49, 0, true},
        {"^a-bridge=3", 3, 0, true},
        {"^a-bridge=3", 2, 0, false},
        {"ui.arr-bridge[2]=7", 0, 0, true},
        {"ui.arr-bridge[1]=7", 0, 0, false},
    };
    for (const Row& row : rows) {
        std::vector<CStateSwitch::CCondGroup> groups;
        ASSERT_EQ(takeText(sw->buildExpression(CString(row.text), groups)), "") << row.text;
        // b-bridge's parameter exists because the first row named it, and set asserts that the
        // lookup succeeds.
        rig.set(sw, "ui.a-bridge", row.a);
        rig.set(sw, "ui.b-bridge", row.b);
        EXPECT_EQ(sw->evaluateCondition(groups), row.holds) << row.text << " a=" << row.a << " b=" << row.b;
    }
    // An empty group list never holds.
    EXPECT_FALSE(sw->evaluateCondition({}));
}

TEST(CStateSwitch, StatesApplyInOrderWithTheDefaultWhenNoneHolds) {
    CSwitchRig rig;
    ASSERT_EQ(rig.load(R"(<core:object name="t1"/>
      <core:object name="t2"/>
      <ui:state-switch name="sw" bridge="ui.a-bridge">
        <ui:state-data name="s1" if="1 2" state-attrs="color size" color="red" size="1" state-target="^t1"/>
        <ui:state-data name="s2" if="2" state-attrs="color" color="blue" state-target="^t1 ^t2"/>
        <ui:state-data name="d1" state-attrs="color" color="grey" state-target="^t1"/>
        <ui:state-data name="d2" state-attrs="color mark" color="black" state-target="^t1">
          <ui:state-data name="nested" if="3" state-attrs="nested" nested="yes" state-target="^t2"/>
        </ui:state-data>
      </ui:state-switch>)"),
              "");
    auto* sw = rig.find<CStateSwitch>("sw");
    // Three, the number of states that carry an if: s1, s2 and nested.
    EXPECT_EQ(sw->getStates().size(), 3u);
    struct Step {
        double a;
        const char* t1Color;
        const char* t1Size;
        const char* t2Color;
        const char* t2Nested;
    };
    // At 2, s1 and s2 both hold and the later s2 sets the colour. At 3 only nested holds, so the
    // default is not applied and t1 keeps blue. At 5 nothing holds, and the default turns t1 black
    // while size stays 1.
    const Step steps[] = {
        {0, "black", "", "", ""},
        {1, "red", "1", "", ""},
        {2, "blue", "1", "blue", ""},
        // Nothing is restored: t1 keeps what the last states gave it.
        {3, "blue", "1", "blue", "yes"},
        {5, "black", "1", "blue", "yes"},
    };
    for (const Step& step : steps) {
        // 0 is the rig's starting value, so the first step checks the state applied at load.
        if (step.a != 0) rig.set(sw, "ui.a-bridge", step.a);
        EXPECT_EQ(rig.attr("t1", "color"), step.t1Color) << step.a;
        EXPECT_EQ(rig.attr("t1", "size"), step.t1Size) << step.a;
        EXPECT_EQ(rig.attr("t2", "color"), step.t2Color) << step.a;
        EXPECT_EQ(rig.attr("t2", "nested"), step.t2Nested) << step.a;
    }
    // A named attribute the state lacks is set, empty.
    EXPECT_NE(rig.find<CObject>("t1")->findAttr("mark"), nullptr);
}

TEST(CStateSwitch, SimpleValueParameterChild) {
    CSwitchRig rig;
    ASSERT_EQ(rig.load(R"(<core:object name="t1"/>
      <ui:state-switch name="sw" is-simple-value="true">
        <ui:ui-param name="value" is-simple-attr="true" simple-max-value="10" shared-attribute-value="2"/>
        <ui:state-data name="two" if="2" state-attrs="mark" mark="two" state-target="^t1"/>
      </ui:state-switch>)"),
              "");
    // With is-simple-value, the ui-param child stands in for a bridge, and its shared value 2
    // selects the state "two" at load.
    EXPECT_EQ(str(rig.find<CStateSwitch>("sw")->getDefaultBridgeName()), "*simple-value*");
    EXPECT_EQ(rig.attr("t1", "mark"), "two");
}

TEST(CStateSwitch, StateTagsReplaceTargetsOnce) {
    CSwitchRig rig;
    ASSERT_EQ(rig.load(R"(<template name="look-a"><core:object kind="a"/></template>
      <template name="look-b"><core:object kind="b"/></template>
      <core:object name="box"><core:object name="content" kind="none"/></core:object>
      <ui:state-switch name="sw" bridge="ui.a-bridge" target="^box.content ^missing">
        <ui:state-data name="sa" if="0" state-tag="look-a"/>
        <ui:state-data name="sb" if="1" state-tag="look-b"/>
      </ui:state-switch>)"),
              "");
    auto* sw = rig.find<CStateSwitch>("sw");
    CObject* first = rig.find<CObject>("box.content");
    // At load a is 0, so look-a replaces the content; the target ^missing does not fail the load.
    EXPECT_EQ(rig.attr("box.content", "kind"), "a");
    EXPECT_EQ(str(sw->getCurrentStateTag()), "look-a");
    ASSERT_EQ(sw->updateState(false), nullptr);
    // The same object remains, so an unchanged tag does not instantiate the template again.
    EXPECT_EQ(rig.find<CObject>("box.content"), first);  // the same tag again replaces nothing
    rig.set(sw, "ui.a-bridge", 1);
    EXPECT_EQ(rig.attr("box.content", "kind"), "b");
    // One child shows that the new content replaced the old one instead of being added beside it.
    EXPECT_EQ(rig.find<CObject>("box")->childCount, 1);
    EXPECT_EQ(str(sw->getCurrentStateTag()), "look-b");
}

TEST(CStateSwitch, RefusedStatesAndTargets) {
    struct Row {
        const char* body;
        const char* message;
    };
    // The first four bodies fail at load with the given message. The last loads but names a
    // template that does not exist.
    const Row rows[] = {
        {R"(<ui:state-switch name="sw" bridge="ui.a-bridge"><ui:state-data name="empty" if="1"/></ui:state-switch>)",
         "Both state-attrs and state-tag are empty in ui.sw.empty"},
        {R"(<ui:state-switch name="sw"><ui:state-data name="bad" state-attrs="color if" color="red"/></ui:state-switch>)",
         "Reserved attribute name specified in state-attrs in ui.sw.bad"},
        {R"(<ui:state-switch name="sw" target="^"/>)", "Target '^' is the switch or one of its ancestors."},
        {R"(<ui:state-switch name="sw" target="."/>)", "Target '.' is the switch or one of its ancestors."},
        {R"(<core:object name="box"/><ui:state-switch name="sw" bridge="ui.a-bridge" target="^box">
              <ui:state-data name="s" if="1" state-tag="no-such-look"/></ui:state-switch>)",
         ""},
    };
    for (const Row& row : rows) {
        CSwitchRig rig;
        const std::string error = rig.load(row.body);
        if (*row.message == 0) {
            EXPECT_EQ(error, "") << row.body;
            // Applying a tag without template fails the change that asked for it.
            auto* sw = rig.find<CStateSwitch>("sw");
            // Setting a makes the tag state hold, and updateState then returns the template error.
            rig.set(sw, "ui.a-bridge", 1);
            EXPECT_NE(takeText(sw->updateState(false)).find("Run-time template 'no-such-look' does not exist."),
                      std::string::npos);
            EXPECT_NE(rig.find<CObject>("box"), nullptr);  // the target stays
            continue;
        }
        EXPECT_NE(error.find(row.message), std::string::npos) << row.body << " gave " << error;
    }
}

}  // namespace
}  // namespace qel
