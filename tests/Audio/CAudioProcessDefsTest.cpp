// The graph's scheme objects: link endpoints and their messages, bypass-state ranges and the on/off rule,
// the common definition attributes and the resolution of relative names.
#include <gtest/gtest.h>

#include "Audio/Processes/CAudioProcessBypassStateDef.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::str;

class ProcessDefs : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerProcessClassesOnce();
        root = createPlainObject();
        root->setupRoot(nullptr);
    }
    void TearDown() override { root->destroy(); }

    CObject* root = nullptr;
    int serial = 0;
};

struct LinkCase {
    const char* src;
    const char* dst;
    const char* state;
    const char* bypass;
    const char* error;   // first line, "" when accepted
    const char* srcName;
    int srcPort;
    const char* dstName;
    int dstPort;
    int stateId;
    std::vector<int> bypassIds;
};

TEST_F(ProcessDefs, LinkEndpointsStatesAndMessages) {
    const LinkCase cases[] = {
        {"modA", "modB/2", nullptr, nullptr, "", "modA", 0, "modB", 2, -1, {}},
        {"*", "modMasterDryMix/1", "-1", "", "", "*", 0, "modMasterDryMix", 1, -1, {}},
        {"a", "modB/0x10", nullptr, nullptr, "", "a", 0, "modB", 16, -1, {}},
        {"a", "modB/#10", nullptr, nullptr, "", "a", 0, "modB", 16, -1, {}},
        {"a", "modB/$10", nullptr, nullptr, "", "a", 0, "modB", 16, -1, {}},
        {"a", "modA.modB", "x", "0 1  x -3", "", "a", 0, "modA.modB", 0, -1, {0, 1}},
        {"a", "b", "3", "7", "", "a", 0, "b", 0, 3, {7}},
        {"a", "modB/", nullptr, nullptr, "Invalid port in the 'dst' attribute value 'modB/' specified."},
        {"a", "modB/x", nullptr, nullptr, "Invalid port in the 'dst' attribute value 'modB/x' specified."},
        {"a", "modB/-1", nullptr, nullptr, "Invalid port in the 'dst' attribute value 'modB/-1' specified."},
        {"/1", "b", nullptr, nullptr, "Invalid process in the 'src' attribute value '/1' specified."},
        {"/x", "b", nullptr, nullptr, "Invalid port in the 'src' attribute value '/x' specified."},
        {"a/1/2", "b", nullptr, nullptr, "Invalid port in the 'src' attribute value 'a/1/2' specified."},
        {"a", "/0", nullptr, nullptr, "Invalid process in the 'dst' attribute value '/0' specified."},
        {"a", "b", "-2", nullptr, "Invalid state identifier '-2' specified."},
        {nullptr, nullptr, nullptr, nullptr, "No 'src' attribute defined."},
        {"a", nullptr, nullptr, nullptr, "No 'dst' attribute defined."},
    };
    for (const LinkCase& c : cases) {
        CAudioProcessLinkDef* link = nullptr;
        CObject* child = nullptr;
        ASSERT_EQ(root->addChild(child, CString("audio:process-link"), CString(("l" + std::to_string(++serial)).c_str()),
                                 false),
                  nullptr);
        if (c.src) EXPECT_EQ(child->setAttrString(CString("src"), CString(c.src), false), nullptr);
        if (c.dst) EXPECT_EQ(child->setAttrString(CString("dst"), CString(c.dst), false), nullptr);
        if (c.state) EXPECT_EQ(child->setAttrString(CString("state-id"), CString(c.state), false), nullptr);
        if (c.bypass) EXPECT_EQ(child->setAttrString(CString("bypass-state-id"), CString(c.bypass), false), nullptr);
        link = dynamic_cast<CAudioProcessLinkDef*>(child);
        ASSERT_NE(link, nullptr);
        CErrorTrace* error = link->init();
        CString text;
        takeErrorText(error, text, false);
        std::string message = str(text);
        if (!message.empty() && message.back() == '\n') message.pop_back();
        SCOPED_TRACE(std::string(c.src ? c.src : "(none)") + " -> " + (c.dst ? c.dst : "(none)"));
        EXPECT_EQ(message, c.error);
        if (*c.error != '\0') continue;
        EXPECT_EQ(str(link->srcName), c.srcName);
        EXPECT_EQ(link->srcPort, c.srcPort);
        EXPECT_EQ(str(link->dstName), c.dstName);
        EXPECT_EQ(link->dstPort, c.dstPort);
        EXPECT_EQ(link->stateId, c.stateId);
        std::vector<int> ids(link->bypassStateIds.items(), link->bypassStateIds.items() + link->bypassStateIdCount);
        EXPECT_EQ(ids, c.bypassIds);
    }
}

struct RangeCase {
    const char* text;
    bool valid;
    std::vector<std::pair<double, bool>> values;   // value -> in range
};

TEST_F(ProcessDefs, RangeNotationAndGrid) {
    const RangeCase cases[] = {
        {"[0;1]", true, {{0.5, true}, {0.0, true}, {1.0, true}, {1.2, false}, {-0.004, true}, {-0.006, false}}},
        {"(0;1)", true, {{0.0, false}, {1.0, false}, {0.01, true}, {0.99, true}}},
        {"[*;*]", true, {{-1e9, true}, {1e9, true}}},
        {"[*;0]", true, {{-5.0, true}, {0.01, false}}},
        {"[1;*]", true, {{0.99, false}, {1e6, true}}},
        {"[1;2;0.5]", true, {{1.25, true}, {0.74, false}, {2.2, true}, {2.3, false}}},
        {"[1,5;2]", true, {{1.5, true}, {1.49, false}}},
        {"[ 1 ; 2 ]", true, {{1.5, true}}},
        {"[1;;2]", true, {{1.5, true}}},
        {"[1;0]", false, {}},
        {"[1;2", false, {}},
        {"{1;2}", false, {}},
        {"[1;]", false, {}},
        {"[a;2]", false, {}},
        {"[1;2;x]", false, {}},
        {"[1;2;0]", false, {}},
        {"[1;2;-1]", false, {}},
        {"[1;2;3;4]", false, {}},
        {"[0;1e300]", false, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioProcessBypassStateDef::CRange range;
        EXPECT_EQ(range.parse(CString(c.text)), c.valid);
        EXPECT_EQ(range.valid, c.valid);
        for (const auto& [x, in] : c.values) EXPECT_EQ(range.contains(x), in) << x;
    }
    CAudioProcessBypassStateDef::CRange range;
    ASSERT_TRUE(range.parse(CString("[1;2;0.5]")));
    EXPECT_EQ(range.low, 2);
    EXPECT_EQ(range.high, 4);
    ASSERT_TRUE(range.parse(CString("[1,5;2]")));
    EXPECT_EQ(range.low, 150);
}

struct StateCase {
    std::vector<std::pair<const char*, const char*>> attrs;
    const char* error;
    std::vector<std::tuple<double, double, bool>> values;   // v, a -> on
};

TEST_F(ProcessDefs, BypassStateRuleAndMessages) {
    const StateCase cases[] = {
        // The product's meter states: on while the enable is not 1.
        {{{"id", "0"}, {"param", "modMeterOut-enable"}, {"value", "1.0"}, {"is-inverted", "true"}, {"and-value", "1.0"}},
         "",
         {{1.0, 0, false}, {0.0, 0, true}, {1.05, 0, false}, {1.15, 0, true}}},
        {{{"id", "35"}, {"param", "group-solo-bypass"}, {"value", "1.0"}, {"is-inverted", "false"}},
         "",
         {{1.0, 0, true}, {1.05, 0, true}, {1.15, 0, false}, {0.0, 0, false}}},
        {{{"param", "p"}, {"range", "[0;1]"}}, "", {{0.5, 0, true}, {2.0, 0, false}}},
        {{{"param", "p"}, {"and-param", "q"}, {"value", "1"}, {"and-value", "2"}},
         "",
         {{1.0, 2.0, true}, {1.0, 1.0, false}, {2.0, 2.0, false}}},
        {{{"param", "p"}, {"and-param", "q"}, {"range", "[0;1]"}, {"and-range", "[2;3]"}},
         "",
         {{0.5, 2.5, true}, {0.5, 1.0, false}}},
        {{{"id", "3"}}, "Invalid parameter name specified.", {}},
        {{{"param", "p"}, {"range", "[1;0]"}}, "Invalid 'range' attribute value '[1;0]' specified.", {}},
        {{{"param", "p"}, {"range", "[0;1;0]"}}, "Invalid 'range' attribute value '[0;1;0]' specified.", {}},
        {{{"param", "p"}, {"and-range", "x"}}, "Invalid 'and-range' attribute value 'x' specified.", {}},
    };
    for (const StateCase& c : cases) {
        CObject* child = nullptr;
        ASSERT_EQ(root->addChild(child, CString("audio:process-bypass-state"),
                                 CString(("b" + std::to_string(++serial)).c_str()), false),
                  nullptr);
        for (const auto& [k, v] : c.attrs) EXPECT_EQ(child->setAttrString(CString(k), CString(v), false), nullptr);
        auto* state = dynamic_cast<CAudioProcessBypassStateDef*>(child);
        ASSERT_NE(state, nullptr);
        CString text;
        takeErrorText(state->init(), text, false);
        std::string message = str(text);
        if (!message.empty() && message.back() == '\n') message.pop_back();
        EXPECT_EQ(message, c.error);
        for (const auto& [v, a, on] : c.values) EXPECT_EQ(state->isOn(v, a), on) << v << " " << a;
    }
}

TEST_F(ProcessDefs, CommonAttributes) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> attrs;
        const char* error;
        int combo, bypassId, shift;
    };
    const Case cases[] = {
        {{}, "", 0, 0, 0},
        {{{"input-combo-mode", "avg"}, {"bypass-state-id", "-1"}}, "", 1, -1, 0},
        {{{"input-combo-mode", "max"}, {"stack-index-shift", "2"}}, "", 2, 0, 2},
        {{{"input-combo-mode", "Avg"}}, "", 0, 0, 0},
        {{{"stack-index-shift", "-1"}}, "Invalid stack index shift value '-1' specified.", 0, 0, -1},
    };
    for (const Case& c : cases) {
        CObject* child = nullptr;
        ASSERT_EQ(root->addChild(child, CString("audio:process-def"), CString(("d" + std::to_string(++serial)).c_str()),
                                 false),
                  nullptr);
        for (const auto& [k, v] : c.attrs) EXPECT_EQ(child->setAttrString(CString(k), CString(v), false), nullptr);
        auto* def = dynamic_cast<CAudioProcessDef*>(child);
        ASSERT_NE(def, nullptr);
        CString text;
        takeErrorText(def->init(), text, false);
        std::string message = str(text);
        if (!message.empty() && message.back() == '\n') message.pop_back();
        EXPECT_EQ(message, c.error);
        EXPECT_EQ(def->inputComboMode, c.combo);
        EXPECT_EQ(def->bypassStateId, c.bypassId);
        EXPECT_EQ(def->stackIndexShift, c.shift);
    }
}

TEST(ProcessNames, ResolveRelativeNames) {
    const char* const cases[][3] = {
        {"group-solo-bypass", "plugin.modMain", "plugin.modMain.group-solo-bypass"},
        {"^io-params.channel-group-solo", "plugin.modMain.modGroupSolo", "plugin.modMain.io-params.channel-group-solo"},
        {"^", "plugin.modMain.modGroupSolo", "plugin.modMain"},
        {"/plugin.modMain.meter-rmstime", "x.y", "plugin.modMain.meter-rmstime"},
        {"/a.b", "x.y", "a.b"},
        {"^^z", "x.y.w", "x.z"},
        {".z", "x", "x.z"},
        {"", "x", "x"},
        {"^", "x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testing::str(CAudioProcessDefBaseInit::resolveName(CString(c[0]), CString(c[1]))), c[2]) << c[0];
}

}  // namespace
}  // namespace qel
