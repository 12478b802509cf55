// Routing labels: the worked examples (two inputs "L" and "R" routed to channels 1 and 2, eight channels in
// groups 0, 0, 1, 1, 2, 2, 3, 3, the default group names, current group 0) and the other layouts, on a real
// instance whose routing parameters reach the list through bridges.
#include <gtest/gtest.h>

#include <cstdio>

#include "Core/ClassTableTestSupport.h"
#include "AudioListTestSupport.h"
#include "UI/CColorSwatch.h"

namespace qel {
namespace {

using namespace qel::testing;
using Texts = std::vector<std::string>;

struct Layout {
    int32_t inputs = 2;
    std::vector<double> routing = {1, 2};
    std::vector<double> grouping = {0, 0, 1, 1, 2, 2, 3, 3};
    std::vector<double> msPairs;    // empty: no mid/side bridge
    std::vector<double> sidechain;  // empty: no side-chain bridge
    std::vector<double> mute;       // empty: no mute bridge
};

struct Row {
    const char* mode;
    Layout layout;
    std::vector<std::pair<const char*, const char*>> attrs;
    Texts expected;
    bool toggleShowAll = false;  // flip "routing-label-show-all-groups" after the list is made
};

// The audio side and the bridges of a layout, and the group selector "ui.selector" on group 0.
void openRouting(CAudioListRig& rig, const Layout& layout) {
    rig.instance.provider.inputs = layout.inputs;
    rig.instance.provider.sidechains = 0;
    rig.texts("plugin.in-names", {"L", "R", "IN3", "IN4"});
    rig.texts("plugin.group-names", {"1", "2", "3", "4", "5", "6", "7", "8"});
    rig.numbers("plugin.in-routing", layout.routing);
    rig.numbers("plugin.grouping", layout.grouping);
    if (!layout.msPairs.empty()) rig.numbers("plugin.ms-pairs", layout.msPairs);
    if (!layout.sidechain.empty()) rig.numbers("plugin.sidechain", layout.sidechain);
    if (!layout.mute.empty()) rig.numbers("plugin.mute", layout.mute);
    rig.open();
    rig.bridge("in-channel-names-bridge", "plugin.in-names");
    rig.bridge("group-names-bridge", "plugin.group-names");
    rig.bridge("in-routing-bridge", "plugin.in-routing");
    rig.bridge("grouping-bridge", "plugin.grouping");
    if (!layout.msPairs.empty()) rig.bridge("ms-pairs-bridge", "plugin.ms-pairs");
    if (!layout.sidechain.empty()) rig.bridge("sidechain-bridge", "plugin.sidechain");
    if (!layout.mute.empty()) rig.bridge("sidechain-mute-bridge", "plugin.mute");
    rig.make<CParamGroupSelector>(rig.ui, "ui:param-group-selector", "selector", {{"group-index", "0"}});
    rig.tick();
}

Texts labels(const Row& row) {
    CAudioListRig rig;
    openRouting(rig, row.layout);
    CAttrMap attrs;
    for (const auto& [name, value] : row.attrs) attrs.getOrAdd(name)->value.setFromString(CString(value));
    for (auto [name, value] : {std::pair{"mode", "audio-routing-labels"}, std::pair{"ui-param-tag", "ui:ui-param"},
                               std::pair{"routing-label-mode", row.mode}, std::pair{"group-selector", "ui.selector"}})
        attrs.getOrAdd(name)->value.setFromString(CString(value));
    CValueListAudio* list = nullptr;
    CErrorTrace* error = rig.ui->createChild(list, CString("ui:value-list"), CString("labels"), false, &attrs);
    EXPECT_EQ(error, nullptr) << takeText(error);
    if (list == nullptr) return Texts{"(no list)"};
    if (row.toggleShowAll) {
        // The attribute recomputes the list at once.
        const bool showAll = list->isShowAllGroups;
        EXPECT_EQ(list->setAttrString(CString("routing-label-show-all-groups"), CString(showAll ? "false" : "true"), true),
                  nullptr);
    }
    return itemTexts(list->titles);
}

TEST(CValueListRouting, WorkedExamples) {
    const Layout plain;
    const Row rows[] = {
        {"full", plain, {}, {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}},
        {"active-channels", plain, {}, {"1", "2"}},
        {"active-channel-names", plain, {}, {"L", "R"}},
        {"active-in-channel-labels", plain, {}, {"L;1", "R;2"}},
        {"active-groups", plain, {}, {"1;1", "2;2", "3;3", "4;4"}},
        {"active-groups-with-channels", plain, {}, {"1;1"}},
        {"active-group-per-channel", plain, {}, {"0", "0", "-1", "-1", "-1", "-1", "-1", "-1"}},
    };
    for (const Row& row : rows) EXPECT_EQ(labels(row), row.expected) << row.mode;
}

TEST(CValueListRouting, OtherLayouts) {
    const Layout plain;
    Layout mixed;
    mixed.routing = {1, 1};
    Layout midSide;
    midSide.msPairs = {1, 1, 0, 0, 0, 0, 0, 0};
    Layout sharedPair;  // three channels claim one pair: no roles
    sharedPair.routing = {1, 2, 3, 0};
    sharedPair.inputs = 4;
    sharedPair.msPairs = {1, 1, 1, 0, 0, 0, 0, 0};
    Layout sidechain;
    sidechain.inputs = 4;
    sidechain.routing = {1, 2, 3, 4};
    sidechain.sidechain = {2, 3, -1, 3, 0, 5, 0, 0};
    Layout silentSource;  // channel 1's side chain is channel 5, which has no inputs
    silentSource.sidechain = {4, 1, 0, 0, 0, 0, 0, 0};
    Layout muted;
    muted.mute = {0, 1, 0, 0, 0, 0, 0, 0};
    Layout tenth;  // ten channels of group 0; input 1 feeds the tenth
    tenth.routing = {10, 0};
    tenth.grouping = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::pair<const char*, const char*>> showAll = {{"routing-label-show-all-groups", "true"}};
    const Row rows[] = {
        {"full", mixed, {}, {"(L+R)[SUP]1[/SUP]"}},
        {"active-channel-names", mixed, {}, {"L"}},
        {"active-in-channel-labels", mixed, {}, {"L;1"}},
        {"full", midSide, {}, {"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]"}},
        {"full", sharedPair, showAll, {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]", "IN3[SUP]3[/SUP]"}},
        {"full", sidechain, showAll,
         {"L:sc(IN3)[SUP]1[/SUP]", "R:sc(IN4)[SUP]2[/SUP]", "IN3[SUP]3[/SUP]", "IN4[SUP]4[/SUP]"}},
        {"full", sidechain, {}, {"L:sc(IN3)[SUP]1[/SUP]", "R:sc(IN4)[SUP]2[/SUP]"}},
        {"full", sidechain, {},
         {"L:sc(IN3)[SUP]1[/SUP]", "R:sc(IN4)[SUP]2[/SUP]", "IN3[SUP]3[/SUP]", "IN4[SUP]4[/SUP]"}, true},
        {"full", sidechain, showAll, {"L:sc(IN3)[SUP]1[/SUP]", "R:sc(IN4)[SUP]2[/SUP]"}, true},
        {"full", silentSource, {}, {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}},
        {"active-group-per-channel", sidechain, showAll, {"0", "0", "1", "1", "-1", "-1", "-1", "-1"}},
        {"full", muted, {}, {"L[SUP]1[/SUP]"}},
        {"active-group-per-channel", muted, {}, {"0", "-1", "-1", "-1", "-1", "-1", "-1", "-1"}},
        {"active-groups", muted, {}, {"1;1", "2;2", "3;3", "4;4"}},
        {"active-groups-with-channels", plain, {{"routing-label-disable-current", "true"}}, {"[N/A]1;1"}},
        {"active-groups-with-channels", sidechain, {}, {"1;1", "2;2"}},
        // The tenth channel is numbered "10".
        {"full", tenth, {}, {"L[SUP]10[/SUP]"}},
        {"active-channels", tenth, {}, {"10"}},
    };
    for (const Row& row : rows) EXPECT_EQ(labels(row), row.expected) << row.mode;
}

// Group colours: a "ui-param-group-color" child gives each group's colour index, and the group items start
// with the swatch's name for it; an index the swatch has no entry for gives no prefix; a group-colour
// parameter without a swatch to name its colours fails the list.
TEST(CValueListRouting, GroupColourPrefix) {
    // The palette tests of this program may have registered the swatch already.
    if (findCreator(CString("ui:color-swatch")) == nullptr) {
        static const CClassTableEntry table[] = {
            {"ui:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        ASSERT_EQ(error, nullptr) << takeText(error);
    }
    struct ColourRow {
        const char* mode;
        const char* colourIndex;
        const char* extraAttrs;
        Texts expected;
    };
    const ColourRow rows[] = {
        {"active-groups", "1", "", {"Custom2 1;1", "Custom2 2;2", "Custom2 3;3", "Custom2 4;4"}},
        {"active-groups", "2.5", "", {"Custom4 1;1", "Custom4 2;2", "Custom4 3;3", "Custom4 4;4"}},
        {"active-groups-with-channels", "0", "routing-label-disable-current=\"true\"", {"[N/A]Custom1 1;1"}},
        {"active-groups", "8", "", {"1;1", "2;2", "3;3", "4;4"}},
        {"active-groups", "-1", "", {"1;1", "2;2", "3;3", "4;4"}},
        // The other modes take no colour.
        {"full", "1", "", {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}},
    };
    for (const ColourRow& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " colour " + row.colourIndex);
        CAudioListRig rig;
        openRouting(rig, Layout{});
        char xml[1024];
        std::snprintf(xml, sizeof xml, R"(<ui:color-swatch name="swatch">
  <core:object name="c0" is-color="true" index="0" color="Custom1"/>
  <core:object name="c1" is-color="true" index="1" color="Custom2"/>
  <core:object name="c2" is-color="true" index="2" color="Custom3"/>
  <core:object name="c3" is-color="true" index="3" color="Custom4"/>
</ui:color-swatch>
<ui:value-list name="labels" mode="audio-routing-labels" ui-param-tag="ui:ui-param" routing-label-mode="%s"
               group-selector="ui.selector" group-color-swatch="ui.swatch" %s>
  <ui:ui-param name="ui-param-group-color" is-simple-attr="true" simple-max-value="100"
               shared-attribute-value="%s"/>
</ui:value-list>)",
                      row.mode, row.extraAttrs, row.colourIndex);
        ASSERT_EQ(rig.load(xml, "group-colour"), "");
        auto* list = rig.find<CValueListAudio>("labels");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(itemTexts(list->titles), row.expected);
    }

    CAudioListRig rig;
    openRouting(rig, Layout{});
    const std::string error = rig.load(R"(<ui:value-list name="labels" mode="audio-routing-labels"
        ui-param-tag="ui:ui-param" routing-label-mode="active-groups" group-selector="ui.selector"
        group-color-swatch="ui.no-swatch">
      <ui:ui-param name="ui-param-group-color" is-simple-attr="true" shared-attribute-value="0"/>
    </ui:value-list>)",
                                       "group-colour-missing");
    EXPECT_NE(error.find("group-color-swatch"), std::string::npos) << error;
}

}  // namespace
}  // namespace qel
