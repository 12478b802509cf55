// The control array over a value list of choices and a values parameter (fake client): creation attributes,
// captions and error states, choices written from pop-up results (unique values, combined changes), the
// right-click default toggle with its remembered values, disabling, title-list shrinking, counts outside
// the sensible range, and choosing by text.
#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"
#include "PresetChannelTestSupport.h"
#include "UI/CControlArray.h"
#include "ViewClassTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;

// Called again by every rig constructor, so these registrations run once per rig rather than once
// per test binary.
void registerArrayClasses() {
    registerBindingClasses();
    registerViewTreeClasses();
    registerMissingClasses(gDynListClassTable);
}

// Shared scheme parts: each "choices" item holds a caption and a value split by ";", so the items
// carry the values 0, 1, 2 and 5 and the third shows as "High". "titles" gives the per-control
// titles A, B and C, and the item template nests a "button" view whose "error" state errors()
// reads.
const char* const kArrayParts = R"(
  <ui:dynamic-palette name="palette"/>
  <core:object name="main-window"><test:detached-window-renderer name="window-renderer"/></core:object>
  <template name="test:array-item">
    <ui:view has-view-states="true" object-state-path=".button"><ui:view name="button" has-view-states="true"/></ui:view>
  </template>
  <ui:value-list-manual name="choices" separator-char=";">
    <ui:textview-p content="Low;0"/><ui:textview-p content="Mid;1"/><ui:textview-p content="[N/A]High;2"/>
    <ui:textview-p content="Max;5"/>
  </ui:value-list-manual>
  <ui:value-list-manual name="titles">
    <ui:textview-p content="A"/><ui:textview-p content="B"/><ui:textview-p content="C"/>
  </ui:value-list-manual>)";

// "ui.main.array" with the given attributes over "plugin.values" (elements 0..2, range 0..9, defaults 1).
class CArrayRig {
public:
    // Wraps the array in a root view with the given count and attributes, loads the XML and keeps
    // the load error as text. The values parameter child is left out when withParam is false, as
    // the attr-mode test needs. info is only filled here; answer() is what activates the
    // parameter.
    explicit CArrayRig(const std::string& arrayAttrs, const char* count = "3", bool withParam = true) {
        registerArrayClasses();
        tree.bridge("values-bridge", "plugin.values");
        std::string body = kArrayParts;
        body += R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">)";
        body += R"(<ui:control-array name="array" object-tag="test:array-item" unknown-value-char="?" interface-client="ui.client" )";
        body += std::string("object-count=\"") + count + "\" " + arrayAttrs + ">";
        if (withParam) body += R"(<ui:ui-param name="ui-param-values" bridge="ui.values-bridge"/>)";
        body += "</ui:control-array></ui:view>";
        const std::string xml = "<?xml version=\"1.0\"?>\n<ui>\n" + body + "\n</ui>\n";
        error = takeText(tree.ui->loadXMLData(CString(compileSchemeText(xml, "array").c_str()), false));
        // Null when loading failed or the object has another type, so each test checks error
        // first.
        array = dynamic_cast<CControlArray*>(tree.ui->findObject(CString(".main.array")));
        makeBridgeInfo(info, "Values", "real", 0.0, 9.0, false, {1.0, 1.0, 1.0});
    }
    // Sends the fake client's answer for "plugin.values", which activates the parameter and sets
    // all three elements in one go.
    void answer(std::vector<double> values) { tree.client->answer("plugin.values", info, values); }
    // One caption per live control, read from its "object-value-title" attribute, so the vector
    // shrinks with objectCount.
    std::vector<std::string> captions() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < array->objectCount; ++i)
            out.push_back(array->objects[i]->getAttrString("object-value-title").narrowed().narrowText());
        return out;
    }
    // One letter per control: "E" when its inner button has the "error" state active, "-"
    // otherwise, including when no button is found.
    std::string errors() {
        std::string out;
        for (int32_t i = 0; i < array->objectCount; ++i) {
            auto* button = dynamic_cast<CViewBaseState*>(array->objects[i]->findObject(CString(".button")));
            out += button != nullptr && button->isStateActive(CString("error")) ? "E" : "-";
        }
        return out;
    }
    std::vector<double> values() {
        std::vector<double> out;
        // Always reads elements 0..2 of the values parameter directly, whatever objectCount is.
        for (int32_t i = 0; i < 3; ++i) out.push_back(array->valuesParam->getValue(i, -1)[0]);
        return out;
    }
    // Fires "popup-result" as a pop-up would: source names the control that opened it, index is
    // the chosen item of the value list, and combine-changes is only added when asked for.
    void result(const char* source, int32_t index, bool combine = false) {
        CEventParams params;
        params.getOrAdd("source")->value.setString(CString(source));
        params.getOrAdd("index")->value.setInt(index);
        if (combine) params.getOrAdd("combine-changes")->value.setBool(true);
        ASSERT_EQ(array->runEvent(CString("popup-result"), params), nullptr);
    }
    // Fires the right-click action for the control at the given index.
    void toggle(int32_t index) {
        CEventParams params;
        params.getOrAdd("object-index")->value.setInt(index);
        ASSERT_EQ(array->runEvent(CString("toggle-default-value"), params), nullptr);
    }

    CBindingTree tree;
    CControlArray* array = nullptr;
    CAudioParamInfo info;
    std::string error;
};

TEST(CControlArray, CreationAttributesCaptionsAndErrorStates) {
    CArrayRig rig(R"(object-value-list="^^choices" object-title-list="^^titles")");
    ASSERT_EQ(rig.error, "");
    ASSERT_EQ(rig.array->objectCount, 3);
    CView* second = rig.array->objects[1];
    EXPECT_EQ(second->getShortName(), "object1");
    EXPECT_EQ(second->getAttrInt("object-index"), 1);
    // "object-index-incr" is the one-based index, so control 1 reports 2.
    EXPECT_EQ(second->getAttrInt("object-index-incr"), 2);
    EXPECT_EQ(second->getAttrString("object-title"), "B");
    // Each control gets a list owned by the array rather than "choices" itself.
    EXPECT_EQ(second->getAttrString("object-value-list"), "ui.main.array.dynlist-value-list");
    // Before the parameter is active every control is without a choice.
    EXPECT_EQ(rig.errors(), "EEE");

    struct Case {
        std::vector<double> values;
        std::vector<std::string> captions;
        std::string errors;
    };
    // Values pick captions by value, not position: 5 is "Max" and 2 is "High". 7 and 3 match no
    // item, so the caption falls back to the unknown-value-char "?" and that control shows the
    // error state.
    const Case cases[] = {
        {{0, 1, 5}, {"Low", "Mid", "Max"}, "---"},
        {{2, 7, 0}, {"High", "?", "Low"}, "-E-"},
        {{5, 3, 1}, {"Max", "?", "Mid"}, "-E-"},
    };
    for (const Case& c : cases) {
        rig.answer(c.values);
        EXPECT_EQ(rig.captions(), c.captions);
        EXPECT_EQ(rig.errors(), c.errors);
    }
    // object-value is the item position: element 0 holds 5, the fourth item, so 3; element 1 holds
    // 3, which matches no item, so -1.
    EXPECT_EQ(rig.array->objects[0]->getAttrInt("object-value"), 3);
    EXPECT_EQ(rig.array->objects[1]->getAttrInt("object-value"), -1);

    // Disabled: captions blank, error states kept; enabled again: both back.
    ASSERT_EQ(rig.array->setAttrString(CString("is-disabled"), CString("true"), true), nullptr);
    EXPECT_EQ(rig.captions(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(rig.errors(), "-E-");
    ASSERT_EQ(rig.array->setAttrString(CString("is-disabled"), CString("false"), true), nullptr);
    EXPECT_EQ(rig.captions(), (std::vector<std::string>{"Max", "?", "Mid"}));
}

TEST(CControlArray, CaptionsCutAtTheValueSeparator) {
    // With "w" as separator the caption is cut at the "w", so "Low" becomes "Lo", while captions
    // without one stay whole.
    CArrayRig rig(R"(object-value-list="^^choices" value-separator-char="w")");
    rig.answer({0, 1, 2});
    EXPECT_EQ(rig.captions(), (std::vector<std::string>{"Lo", "Mid", "High"}));
}

TEST(CControlArray, PopupResultsWriteChoicesAsOneChange) {
    struct Case {
        const char* attrs;
        const char* source;
        int32_t index;
        bool combine;
        std::vector<double> values;
        size_t records;
    };
    // Every case starts from {0,1,1}. object1 with item 3 writes 5 into element 1, and object2
    // with item 0 writes 0 into element 2. The unmatched source ends at {1,1,1}, so element 0
    // takes item 1's value too. Each write leaves one history record, while
    // is-disable-values-update leaves both values and history untouched.
    const Case cases[] = {
        {"", "ui.main.array.object1", 3, false, {0, 5, 1}, 1},
        {"", "ui.main.array.object2", 0, true, {0, 1, 0}, 1},
        {"", "ui.main.array.nothing", 1, false, {1, 1, 1}, 1},
        {"is-unique-values-only=\"true\"", "ui.main.array.object2", 0, false, {0, 1, 0}, 1},
        {"is-unique-values-only=\"true\"", "ui.main.array.object1", 0, false, {0, 0, 1}, 1},
        {"is-disable-values-update=\"true\"", "ui.main.array.object1", 3, false, {0, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        CArrayRig rig(std::string("object-value-list=\"^^choices\" ") + c.attrs);
        ASSERT_EQ(rig.error, "");
        rig.answer({0, 1, 1});
        // Drops the answer's own records so only the pop-up result is counted.
        rig.tree.client->history.clear();
        rig.result(c.source, c.index, c.combine);
        EXPECT_EQ(rig.values(), c.values) << c.attrs << " " << c.source;
        EXPECT_EQ(rig.tree.client->history.size(), c.records) << c.attrs << " " << c.source;
    }

    // A source control whose index is negative does nothing at all.
    CArrayRig rig(R"(object-value-list="^^choices")");
    rig.answer({0, 1, 1});
    // Gives control 0 a negative index, so a result naming it must be ignored.
    ASSERT_EQ(rig.array->objects[0]->setAttrInt(CString("object-index"), -1, true), nullptr);
    // Checks the client's sent list rather than history: nothing at all may reach the client.
    rig.tree.client->clearSent();
    rig.result("ui.main.array.object0", 3);
    EXPECT_EQ(rig.values(), (std::vector<double>{0, 1, 1}));
    EXPECT_TRUE(rig.tree.client->sent.empty());
}

TEST(CControlArray, RightClickTogglesBetweenDefaultAndTheEarlierValuePerElement) {
    CArrayRig rig(R"(object-value-list="^^choices")");
    rig.answer({5, 1, 0});
    rig.tree.client->history.clear();
    // Each step is a control index and the three values expected after toggling it; toggling
    // element 0 twice brings back its remembered 5.
    const std::vector<std::pair<int32_t, std::vector<double>>> steps = {
        {0, {1, 1, 0}},   // 5 -> default
        {0, {5, 1, 0}},   // default -> 5 again
        {2, {5, 1, 1}},   // 0 -> default
        {1, {5, 1, 1}},   // at default, nothing remembered: stays (the remembered default)
        {7, {5, 1, 1}},   // no such control
        {-1, {5, 1, 1}},
    };
    for (const auto& [index, values] : steps) {
        rig.toggle(index);
        EXPECT_EQ(rig.values(), values) << index;
    }
    // Each toggle that wrote is one bracketed change with its own undo record.
    EXPECT_EQ(rig.tree.client->history.size(), 4u);
    // Another "element" has its own remembered values.
    ASSERT_EQ(rig.array->setAttrString(CString("element"), CString("4"), true), nullptr);
    rig.toggle(0);
    EXPECT_EQ(rig.values(), (std::vector<double>{1, 1, 1}));
    rig.toggle(0);
    EXPECT_EQ(rig.values(), (std::vector<double>{5, 1, 1}));
}

TEST(CControlArray, CountsTitleListsAndChoosingByText) {
    {
        // A count of -1 yields no controls and no load error.
        CArrayRig rig("", "-1");
        ASSERT_EQ(rig.error, "");
        EXPECT_EQ(rig.array->objectCount, 0);
    }
    {
        CArrayRig rig("", "-7");
        EXPECT_EQ(rig.array->objectCount, 0);
        // A count far above the limit is clamped to kMaxObjects rather than rejected.
        ASSERT_EQ(rig.array->setObjectCount(1000000), nullptr);
        EXPECT_EQ(rig.array->objectCount, CControlArray::kMaxObjects);
    }
    {
        CArrayRig rig(R"(object-title-list="^^titles")");
        ASSERT_EQ(rig.array->objectCount, 3);
        // Kept so the dropped control can still be checked after the shrink.
        CObject* third = rig.array->objects[2];
        auto* titles = dynamic_cast<CValueList*>(rig.tree.ui->findObject(CString(".titles")));
        CStringArray one;
        one.add("Only");
        // Replacing the title list with one entry shrinks the array to one control titled "Only".
        ASSERT_EQ(titles->setValues(one), nullptr);
        EXPECT_EQ(rig.array->objectCount, 1);
        EXPECT_EQ(rig.array->objects[0]->getAttrString("object-title"), "Only");
        // Hidden now, released when the posted release runs.
        EXPECT_TRUE(third->getAttrBool("is-hidden"));
        EXPECT_NE(rig.tree.ui->findObject(CString(".main.array.object2")), nullptr);
        // Running this thread's posted calls performs the deferred release, after which the path
        // no longer resolves.
        CPostedCallQueue::ofCurrentThread()->drain();
        EXPECT_EQ(rig.tree.ui->findObject(CString(".main.array.object2")), nullptr);
    }
    {
        // Attr mode with two controls and no values parameter: the array's own "object-value" is
        // set and both controls show the same caption.
        CArrayRig rig(R"(object-value-list="^^choices" is-attr-mode="true")", "2", false);
        ASSERT_EQ(rig.error, "");
        // "Max" selects item 3, "None" matches no item and leaves 3 in place, and "Low" selects
        // item 0.
        for (const auto& [text, value] : std::vector<std::pair<const char*, int32_t>>{{"Max", 3}, {"None", 3}, {"Low", 0}}) {
            CEventParams params;
            params.getOrAdd("string")->value.setString(CString(text));
            ASSERT_EQ(rig.array->runEvent(CString("set-object-value-by-string"), params), nullptr);
            EXPECT_EQ(rig.array->getAttrInt("object-value"), value) << text;
            EXPECT_EQ(rig.captions(), (std::vector<std::string>(2, value == 3 ? "Max" : "Low"))) << text;
        }
    }
}

}  // namespace
}  // namespace qel
