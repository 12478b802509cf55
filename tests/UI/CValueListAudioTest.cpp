// The audio value lists on a real instance: counts from the editor's interface client, texts and values
// through bridges on the audio-UI channel, the group selector's current group; one row per list mode, the
// enumeration rules, the empty list while a parameter is unusable, and what recomputes it.
#include <gtest/gtest.h>

#include "AudioListTestSupport.h"
#include "UI/CListItemText.h"

namespace qel {
namespace {

using namespace qel::testing;
using Texts = std::vector<std::string>;

const std::vector<const char*> kNames = {"L", "R", "IN3", "IN4"};
const std::vector<const char*> kGroupNames = {"1", "2", "3", "4", "5", "6", "7", "8"};

// Enumerations beside the shared ones: a first item "Reserve", and a "Reserve" in fourth place.
void addTestEnums() {
    static const bool added = [] {
        CObject* paramcvt = CSharedConverters::get().paramcvt;
        for (auto [name, states] : {std::pair{"enum-first-reserve", "Reserve;A;B;C"},
                                    std::pair{"enum-fourth-reserve", "A;B;C;Reserve;E"}}) {
            CErrorTrace* error = buildChild(paramcvt, "audio:cvt-enum", name,
                                            {{"label", ""}, {"is-discrete", "true"}, {"state-names", states}});
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        return true;
    }();
    (void)added;
}

// An enumeration parameter over lo..hi with a named converter.
void enumParam(CAudioListRig& rig, const char* name, const char* converter, double lo, double hi) {
    rig.instance.infos.push_back(makeInfo(name, {lo}, lo, hi, true, converter));
    rig.instance.infos.back()->converterNames[0] = CString((std::string("shared::audio.paramcvt.") + converter).c_str());
    CAudioParamChangeContext context;
    rig.instance.collector->getParam(CString(name))->setInfo(rig.instance.infos.back().get(), nullptr, context);
}

struct CountRow {
    const char* mode;
    int32_t inputs, sidechains, outputs, channels;
    Texts expected;
};

TEST(CValueListAudio, CountModes) {
    const CountRow rows[] = {
        {"audio-ins", 2, 0, 2, 2, {"L", "R"}},
        {"audio-ins", 4, 2, 2, 2, {"L", "R", "(IN3)", "(IN4)"}},
        {"audio-outs", 2, 0, 2, 2, {"OUT1", "OUT2"}},
        {"audio-channels", 2, 0, 2, 2, {"1", "2"}},
        // Channel numbers stay decimal from the tenth channel on.
        {"audio-channels", 2, 0, 2, 10, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"audio-groups", 2, 0, 2, 2, {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const CountRow& row : rows) {
        CAudioListRig rig;
        rig.instance.provider.inputs = row.inputs;
        rig.instance.provider.sidechains = row.sidechains;
        rig.instance.provider.outputs = row.outputs;
        rig.instance.provider.intChannels = row.channels;
        rig.texts("plugin.in-names", kNames);
        rig.texts("plugin.group-names", kGroupNames);
        rig.open();
        rig.bridge("in-channel-names-bridge", "plugin.in-names");
        rig.bridge("group-names-bridge", "plugin.group-names");
        rig.tick();
        auto* list = rig.make<CValueListAudio>(rig.ui, "ui:value-list", "list",
                                               {{"mode", row.mode}, {"ui-param-tag", "ui:ui-param"}});
        EXPECT_EQ(itemTexts(list->titles), row.expected) << row.mode << " " << row.channels;
    }
}

TEST(CValueListAudio, GroupNamesCurrentGroupAndRecomputation) {
    CAudioListRig rig;
    rig.texts("plugin.group-names", {"1", "", "3", "4", "5", "6", "7", "8"});
    rig.open();
    rig.bridge("group-names-bridge", "plugin.group-names");
    auto* selector = rig.make<CParamGroupSelector>(rig.ui, "ui:param-group-selector", "selector", {{"group-index", "2"}});
    // Made before the names arrive: empty, even without its "---", until the parameter is usable.
    auto* groups = rig.make<CValueListAudio>(rig.ui, "ui:value-list", "groups",
                                             {{"mode", "audio-groups"}, {"ui-param-tag", "ui:ui-param"},
                                              {"add-empty-value", "true"}});
    auto* current = rig.make<CValueListAudio>(rig.ui, "ui:value-list", "current",
                                              {{"mode", "audio-curgroup"}, {"ui-param-tag", "ui:ui-param"},
                                               {"group-selector", "ui.selector"}});
    EXPECT_EQ(itemTexts(groups->titles), Texts{});
    rig.tick();
    EXPECT_EQ(itemTexts(groups->titles), (Texts{"---", "1", "?", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(itemTexts(current->titles), Texts{"3"});

    auto* counter = rig.make<CEventCounter>(rig.ui, "test:counter", "counter", {});
    counter->listenObject(CString("ui.current"), CString("values-changed"), CString("count"));
    ASSERT_EQ(selector->setGroup(0), nullptr);
    EXPECT_EQ(itemTexts(current->titles), Texts{"1"});
    EXPECT_EQ(counter->heard.size(), 1u);
    CEventParams same;
    same.getOrAdd(CString("index"))->value.setInt(0);
    ASSERT_EQ(current->runEvent(CString("group-change"), same), nullptr);
    EXPECT_EQ(counter->heard.size(), 1u);
    CEventParams notANumber;
    notANumber.getOrAdd(CString("index"))->value.setFromString(CString("x"));
    ASSERT_EQ(current->runEvent(CString("group-change"), notANumber), nullptr);
    EXPECT_EQ(current->currentGroup, -1);
    EXPECT_EQ(itemTexts(current->titles), Texts{"?"});
}

TEST(CValueListAudio, MinMaxLabels) {
    struct Row {
        const char* bridge;
        const char* formatId;
        const char* format;
        const char* count;
        Texts expected;  // empty with a bridge: compared with the bridge's own texts
    };
    const Row rows[] = {
        {"", "none", "%1.0f", "3", {"20", "25", "30"}},
        {"", "none", "%.0f%%", "3", {"20%", "25%", "30%"}},
        // A format that does not print exactly one number is replaced by "%g".
        {"", "none", "%d", "3", {"20", "25", "30"}},
        {"", "none", "%f %f", "2", {"20", "30"}},
        {"", "none", "%1.0f", "0", {}},
        {"ui.gain-bridge", "knob-circle", "", "2", {}},
        {"ui.gain-bridge", "knob-circle", "", "1", {}},
    };
    for (const Row& row : rows) {
        CAudioListRig rig;
        rig.numbers("plugin.gain", {0.0});
        rig.open();
        CParamBridge* bridge = rig.bridge("gain-bridge", "plugin.gain");
        rig.tick();
        auto* list = rig.make<CValueListAudio>(
            rig.ui, "ui:value-list", "list",
            {{"mode", "audio-min-max"}, {"ui-param-tag", "ui:ui-param"}, {"bridge", row.bridge},
             {"format-id", row.formatId}, {"format", row.format}, {"min-value", "20"}, {"max-value", "30"},
             {"value-count", row.count}});
        Texts expected = row.expected;
        if (*row.bridge != 0) {
            const int32_t n = CString(row.count).toInt(0);
            for (int32_t i = 0; i < n; ++i) {
                CString text;
                bridge->normalizedToText(text, 0, 1, n == 1 ? 0.5 : double(i) / (n - 1));
                expected.push_back(str(text));
            }
            ASSERT_FALSE(expected.empty());
        }
        EXPECT_EQ(itemTexts(list->titles), expected) << row.format << " " << row.count;
    }
}

TEST(CValueListAudio, EnumerationsAndElementTexts) {
    addTestEnums();
    struct Row {
        const char* converter;
        double lo, hi;
        std::vector<std::pair<const char*, const char*>> attrs;
        Texts values;
        Texts titles;
    };
    const Row rows[] = {
        // "Reserve" first: numbering, with the empty item standing for 0.
        {"enum-first-reserve", 0, 3, {{"add-empty-value", "true"}, {"separator-char", ";"}},
         {"---", "1;1", "2;2", "3;3"}, {"---", "1", "2", "3"}},
        {"enum-first-reserve", 0, 3, {{"separator-char", ";"}}, {"0", "1", "2", "3"}, {"0", "1", "2", "3"}},
        {"enum-fourth-reserve", 0, 4, {{"is-hide-reserve", "true"}}, {"A", "B", "C"}, {"A", "B", "C"}},
        {"enum-fourth-reserve", 0, 4, {}, {"A", "B", "C", "Reserve", "E"}, {"A", "B", "C", "Reserve", "E"}},
        {"enum-fourth-reserve", 2, 2, {}, {}, {}},
        // Index mode: the texts of elements lo..hi of the parameter.
        {"enum-fourth-reserve", 0, 4, {{"is-enum-index-mode", "true"}, {"enum-min-index", "0"}, {"enum-max-index", "1"}},
         {"A", "A"}, {"A", "A"}},
    };
    for (const Row& row : rows) {
        CAudioListRig rig;
        enumParam(rig, "plugin.type", row.converter, row.lo, row.hi);
        rig.open();
        rig.bridge("type-bridge", "plugin.type");
        rig.tick();
        CAttrMap attrs;
        for (const auto& [name, value] : row.attrs) attrs.getOrAdd(name)->value.setFromString(CString(value));
        for (auto [name, value] : {std::pair{"mode", "audio-enum-value"}, std::pair{"ui-param-tag", "ui:ui-param"},
                                   std::pair{"bridge", "ui.type-bridge"}})
            attrs.getOrAdd(name)->value.setFromString(CString(value));
        CValueListAudio* made = nullptr;
        CErrorTrace* error = rig.ui->createChild(made, CString("ui:value-list"), CString("enum"), false, &attrs);
        ASSERT_EQ(error, nullptr) << takeText(error);
        EXPECT_EQ(itemTexts(made->values), row.values) << row.converter << " " << row.lo << ".." << row.hi;
        EXPECT_EQ(itemTexts(made->titles), row.titles) << row.converter;
    }

    CAudioListRig rig;
    rig.texts("plugin.in-names", {"L", "R"});
    rig.open();
    rig.bridge("names-bridge", "plugin.in-names");
    rig.tick();
    auto* list = rig.make<CValueListAudio>(rig.ui, "ui:value-list", "list",
                                           {{"mode", "audio-param-values"}, {"ui-param-tag", "ui:ui-param"},
                                            {"bridge", "ui.names-bridge"}});
    EXPECT_EQ(itemTexts(list->titles), (Texts{"L", "R"}));
}

TEST(CValueListAudio, ManualModeAndAttributeTriggers) {
    CAudioListRig rig;
    rig.open();
    ASSERT_EQ(rig.load(R"(<ui:value-list name="manual" mode="manual">
        <ui:textview-p name="a" content="one"/><ui:textview-p name="b" content="two"/>
      </ui:value-list>
      <ui:value-list name="labels" mode="audio-min-max" format="%1.0f" min-value="20" max-value="30" value-count="3"/>)"),
              "");
    EXPECT_EQ(itemTexts(rig.find<CValueListAudio>("manual")->titles), (Texts{"one", "two"}));
    auto* labels = rig.find<CValueListAudio>("labels");
    EXPECT_EQ(itemTexts(labels->titles), (Texts{"20", "25", "30"}));
    EXPECT_EQ(labels->setAttrString(CString("value-count"), CString("2"), true), nullptr);
    EXPECT_EQ(itemTexts(labels->titles), (Texts{"20", "30"}));
}

TEST(CValueListAudio, UnknownModesFailInit) {
    CAudioListRig rig;
    rig.open();
    EXPECT_NE(rig.tryMake(rig.ui, "ui:value-list", "a", {{"mode", "audio-everything"}})
                  .find("Invalid value list mode specified: audio-everything"),
              std::string::npos);
    EXPECT_NE(rig.tryMake(rig.ui, "ui:value-list", "b", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "most"}})
                  .find("Invalid routing label mode specified: most"),
              std::string::npos);
    // Without an interface client the count modes cannot work.
    CBindingTree tree;
    CObject* out = nullptr;
    EXPECT_NE(takeMessage(buildChild(tree.ui, "ui:value-list", "c", {{"mode", "audio-outs"}}, &out))
                  .find("Unable to locate interface client."),
              std::string::npos);
}

TEST(CValueListAudio, ListItemActivity) {
    struct Row {
        const char* text;
        bool isActive;
        const char* madeActive;
        const char* madeInactive;
    };
    const Row rows[] = {
        {"1;1", true, "1;1", "[N/A]1;1"},
        {"[N/A]1;1", false, "1;1", "[N/A]1;1"},
        {"[N/A]", false, "", "[N/A]"},
        {"[N/A", true, "[N/A", "[N/A][N/A"},
        {"", true, "", "[N/A]"},
        // The separator is never choosable and never loses characters.
        {"[IMG=is.button#HR:Action]", false, "[IMG=is.button#HR:Action]", "[IMG=is.button#HR:Action]"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isActiveListItem(CString(row.text)), row.isActive) << row.text;
        EXPECT_EQ(str(setListItemActive(CString(row.text), true)), row.madeActive) << row.text;
        EXPECT_EQ(str(setListItemActive(CString(row.text), false)), row.madeInactive) << row.text;
    }
}

}  // namespace
}  // namespace qel
