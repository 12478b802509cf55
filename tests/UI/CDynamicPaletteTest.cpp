// Dynamic colours and the palette on a five-colour fixture: tone texts and features, names, lookups,
// palette data of version 1, 2 and none, damaged data and caches, the cache round trip that leaves tables
// and the cache untouched, the colour list and one colour edit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "PaletteTestSupport.h"

using namespace qel;
using qel::testing::CCollectingConsole;
using namespace qel::palettetest;

namespace {

// Five listed colours, plus a copy. Panel is a 16-step, hoverable, two-tone gradient. Knob_Accent
// takes its default from Panel. Text has no title and no editable features. ShadeCopy copies its
// parent Shade. The base object is a heading in the colour list.
const char* const kFiveColours = R"(<?xml version="1.0"?>
<scheme>
  <core:object name="ui">
    <test:palette-list name="color-list"/>
    <test:real-palette name="palette" color-list="ui.color-list">
      <core:object name="base" title="Base colors"/>
      <ui:dynamic-color name="Panel" palette="ui.palette" title="Panel" editable-features="bct" tone="fe5555"
          tone2="000000" gradient-size="16" contrast="0.5" opacity="1" is-hoverable="true" hover-brightness="6"/>
      <ui:dynamic-color name="Knob_Accent" palette="ui.palette" title="Knob accent" editable-features="t"
          tone="204060" gradient-size="1" contrast="0.5" opacity="1" copy-default-from="Panel"/>
      <ui:dynamic-color name="Text" palette="ui.palette" tone="ffffff" gradient-size="1" contrast="0.5" opacity="1"/>
      <ui:dynamic-color name="Shade" palette="ui.palette" title="Shade" editable-features="o" tone="808080"
          gradient-size="3" contrast="0.5" opacity="0.5">
        <ui:dynamic-color name="ShadeCopy" palette="ui.palette" is-copy-parent-color="true"/>
      </ui:dynamic-color>
      <ui:dynamic-color name="Accent" palette="ui.palette" title="Accent" editable-features="b" tone="00ff00"
          gradient-size="1" contrast="0.5" opacity="1"/>
    </test:real-palette>
  </core:object>
</scheme>
)";

// Entry 255 of a shade table is the base colour's own value.
const uint8_t* top(const CColor* color) { return color->entry(255); }

TEST(CDynamicColorTones, ParseAndFormat) {
    struct {
        const char* text;
        int32_t tone;
    } cases[] = {{"ff8000", 0xFF8000}, {"FF8000", 0xFF8000}, {"#ff8000", -1}, {"0xff8000", -1}, {"", -1}};
    // Only bare hex digits are accepted, in either case; a "#" or "0x" prefix, or an empty text,
    // gives -1.
    for (const auto& c : cases) EXPECT_EQ(CDynamicColor::parseTone(CString(c.text)), c.tone) << c.text;
    // Tones are formatted as six lowercase, zero-padded digits, and -1 formats as an empty text.
    EXPECT_EQ(qel::testing::str(CDynamicPalette::formatTone(0x0A0B0C)), "0a0b0c");
    EXPECT_EQ(qel::testing::str(CDynamicPalette::formatTone(-1)), "");
}

TEST(CDynamicPalette, FixtureNamesFeaturesAndList) {
    CPaletteStore store;
    CPaletteTree tree(kFiveColours);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    std::string names;
    // The map yields the colours in name order. The copy has its own name entry, but it resolves
    // to Shade's object and keeps no record of its own.
    for (auto& [name, color] : tree.palette->colors) names += qel::testing::str(name) + " ";
    EXPECT_EQ(names, "Accent Knob_Accent Panel Shade ShadeCopy Text ");
    EXPECT_EQ(tree.color("ShadeCopy"), tree.color("Shade"));
    // Hover lookups are registered under these exact names.
    EXPECT_EQ(tree.palette->hoverColors.count(CString("Panel_Hover")), 1u);
    EXPECT_EQ(tree.palette->hoverColors.count(CString("Knob_AccentHover")), 1u);
    EXPECT_EQ(tree.palette->records.count(CString("ShadeCopy")), 0u);

    CDynamicColor* panel = tree.color("Panel");
    EXPECT_TRUE(panel->isBrightnessEditable && panel->isContrastEditable && panel->isToneEditable);
    EXPECT_FALSE(panel->isOpacityEditable);
    EXPECT_FALSE(tree.color("Text")->isEditable());
    // The editable brightness range defaults to 0 to 0, and no colour counts as activated until
    // palette data is applied.
    EXPECT_EQ(panel->editableBrightnessMin, 0.0);
    EXPECT_EQ(panel->editableBrightnessMax, 0.0);
    EXPECT_FALSE(panel->isActivated);  // no palette data: nothing activated

    auto* list = dynamic_cast<CValueList*>(tree.root->findObject(CString("ui.color-list")));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> items;
    for (int i = 0; i < list->values.count(); ++i) items.push_back(qel::testing::str(list->values[i]));
    // The group heading is marked "[N/A]" so the list treats it as inactive. Each titled colour
    // becomes "image, title;name", so its name is the value after the last separator. Text (no
    // title) and ShadeCopy are absent.
    EXPECT_EQ(items, (std::vector<std::string>{
                         "[N/A][IMG=is.button#Color:Invisible] [B]Base colors[/B][IMG=is.button#IconCMD:Invisible]",
                         "[IMG=is.button#Color:Panel] Panel;Panel",
                         "[IMG=is.button#Color:Knob_Accent] Knob accent;Knob_Accent",
                         "[IMG=is.button#Color:Shade] Shade;Shade",
                         "[IMG=is.button#Color:Accent] Accent;Accent",
                     }));
}

TEST(CDynamicColor, FeatureTextsAndInitFailures) {
    CPaletteStore store;
    CPaletteTree tree(kFiveColours);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    struct {
        const char* name;
        const char* features;
        const char* steps;
        // The flags are read in the order b c e o t. "tco-o" shows that '-' and a repeated letter
        // are accepted. 'e' sets the switch flag, and any other letter fails the whole creation.
        const char* flags;  // b c e o t, or the failure's message
    } cases[] = {
        {"A", "tco-o", "1", "-c--t"},
        {"B", "be", "1", "b-e--"},
        {"C", "bx", "1", "Invalid characters in editable-features attribute."},
        {"D", "", "0", "Gradient size not defined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CObject* out = nullptr;
        CAttrMap attrs;
        attrs.getOrAdd(CString("palette"))->value.setFromString(CString("ui.palette"));
        attrs.getOrAdd(CString("editable-features"))->value.setFromString(CString(c.features));
        attrs.getOrAdd(CString("gradient-size"))->value.setFromString(CString(c.steps));
        CErrorTrace* error = tree.palette->createChild(out, CString("ui:dynamic-color"), CString(c.name), false, nullptr, &attrs);
        if (error != nullptr) {
            EXPECT_EQ(qel::testing::takeMessage(error), c.flags);
            continue;
        }
        auto* color = dynamic_cast<CDynamicColor*>(out);
        std::string flags;
        flags += color->isBrightnessEditable ? 'b' : '-';
        flags += color->isContrastEditable ? 'c' : '-';
        flags += color->isSwitchEditable ? 'e' : '-';
        flags += color->isOpacityEditable ? 'o' : '-';
        flags += color->isToneEditable ? 't' : '-';
        EXPECT_EQ(flags, c.flags);
    }
    // A copy of a parent that is no colour.
    CObject* out = nullptr;
    CAttrMap attrs;
    attrs.getOrAdd(CString("palette"))->value.setFromString(CString("ui.palette"));
    attrs.getOrAdd(CString("is-copy-parent-color"))->value.setFromString(CString("true"));
    CErrorTrace* error = tree.palette->createChild(out, CString("ui:dynamic-color"), CString("E"), false, nullptr, &attrs);
    EXPECT_EQ(qel::testing::takeMessage(error), "Parent dynamic color not found.");
}

TEST(CDynamicPalette, VersionOneDataAppliesEditableValuesAndDefaults) {
    CPaletteStore store;
    CPaletteTree tree(kFiveColours);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    // The unknown name "Nope" is skipped. Text is not editable and keeps its scheme values. Panel
    // takes brightness, contrast and tone from its entry, but not opacity, which is not among its
    // features.
    const CByteBuffer data = paletteData(1, {{"Panel", 5.0, 0.4, 0.9, 0x112233}, {"Nope", 1, 1, 1, 0}, {"Text", 9, 0.1, 0.1, 0}});
    ASSERT_EQ(tree.palette->applyParamData(&data), nullptr);
    CDynamicColor* panel = tree.color("Panel");
    EXPECT_TRUE(panel->isSetFromParam);
    EXPECT_EQ(panel->getAttrDouble("brightness"), 5.0);
    EXPECT_EQ(panel->getAttrDouble("contrast"), 0.4);
    EXPECT_EQ(panel->getAttrDouble("opacity"), 1.0);  // not editable: the scheme value stays
    EXPECT_EQ(qel::testing::str(panel->getAttrString("tone")), "112233");
    EXPECT_EQ(tree.data("Panel")->tone, 0x112233);
    // Knob_Accent copies its default tone from Panel's current value; Text keeps its scheme values.
    EXPECT_EQ(qel::testing::str(tree.color("Knob_Accent")->getAttrString("tone")), "112233");
    EXPECT_EQ(tree.color("Text")->getAttrDouble("brightness"), 0.0);
    for (auto& [name, color] : tree.palette->colors) EXPECT_TRUE(color->isActivated) << qel::testing::str(name);
    // The applying flag is cleared again afterwards, and the changed colours leave the cache
    // marked for writing.
    EXPECT_FALSE(tree.palette->isApplyingParam);
    EXPECT_TRUE(tree.palette->isCacheDirty);

    // The data written back: the editable colours in name order, a copy carrying its parent's values.
    CByteBuffer written;
    ASSERT_EQ(tree.palette->buildParamData(written), nullptr);
    // Only editable colours are written, in name order, so Text is left out. ShadeCopy repeats
    // Shade's values. Panel's entry also carries its second tone.
    const CByteBuffer expected = paletteData(1, {{"Accent", 0, 0.5, 1, 0x00ff00},
                                                 {"Knob_Accent", 0, 0.5, 1, 0x112233},
                                                 {"Panel", 5, 0.4, 1, 0x112233, 0x000000},
                                                 {"Shade", 0, 0.5, 0.5, 0x808080},
                                                 {"ShadeCopy", 0, 0.5, 0.5, 0x808080}});
    const std::vector<uint8_t> want(expected.data(), expected.data() + expected.size());
    const std::vector<uint8_t> got(written.data(), written.data() + written.size());
    EXPECT_EQ(got, want);

    // Version 2: no entry applies; the editable colours return to their defaults.
    const CByteBuffer other = paletteData(2, {{"Panel", 7.0, 0.4, 0.9, 0x112233}});
    // Data of another version applies no entry at all. The editable colours fall back to their
    // scheme defaults and lose the flag saying they were set from data.
    ASSERT_EQ(tree.palette->applyParamData(&other), nullptr);
    EXPECT_EQ(panel->getAttrDouble("brightness"), 0.0);
    EXPECT_EQ(qel::testing::str(panel->getAttrString("tone")), "fe5555");
    EXPECT_FALSE(panel->isSetFromParam);
}

TEST(CDynamicPalette, DamagedDataAppliesWhatCameBeforeAndActivatesAll) {
    CPaletteStore store;
    CPaletteTree tree(kFiveColours);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    CCollectingConsole log;
    // The trailing 20 makes the helper produce damaged data. Panel's entry applies, Accent's does
    // not, a console line is logged, and every colour is still activated.
    const CByteBuffer data = paletteData(1, {{"Panel", 5.0, 0.4, 0.9, 0x112233}, {"Accent", 3, 0.5, 1, 0}}, 20);
    ASSERT_EQ(tree.palette->applyParamData(&data), nullptr);
    EXPECT_FALSE(log.lines.empty());
    EXPECT_EQ(tree.color("Panel")->getAttrDouble("brightness"), 5.0);
    EXPECT_EQ(tree.color("Accent")->getAttrDouble("brightness"), 0.0);
    for (auto& [name, color] : tree.palette->colors) EXPECT_TRUE(color->isActivated);
    EXPECT_FALSE(tree.palette->isApplyingParam);
}

TEST(CDynamicPalette, LookupsByNameHoverAndPosition) {
    CPaletteStore store;
    CPaletteTree tree(kFiveColours);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    // Never computed: a uniform grey table.
    CColor* unbuilt = tree.palette->findColor(CString("Accent"), 0.0);
    EXPECT_EQ(top(unbuilt)[0], 64);
    EXPECT_EQ(unbuilt->entry(0)[2], 64);

    // Applying empty data still activates every colour and builds its steps.
    const CByteBuffer none = paletteData(1, {});
    ASSERT_EQ(tree.palette->applyParamData(&none), nullptr);
    CDynamicColorData* panel = tree.data("Panel");
    // A position is scaled by stepCount - 1: 1/15 on Panel's 16 steps gives step 1. Positions
    // outside 0 to 1 give step 0. Shade is not hoverable, so "Shade_Hover" resolves as Shade at
    // 0.5, which on 3 steps is step 1. ShadeCopy at 1.0 gives Shade's step 2.
    EXPECT_EQ(tree.palette->findColor(CString("Panel"), 1.0 / 15), panel->getStep(1));
    EXPECT_EQ(tree.palette->findColor(CString("Panel"), 1.2), panel->getStep(0));   // outside: step 0
    EXPECT_EQ(tree.palette->findColor(CString("Panel"), -0.5), panel->getStep(0));
    EXPECT_EQ(tree.palette->findColor(CString("Panel_Hover"), 0.5), panel->hoverColor);
    EXPECT_EQ(tree.palette->findColor(CString("Shade_Hover"), 0.5), tree.data("Shade")->getStep(1));
    EXPECT_EQ(tree.palette->findColor(CString("ShadeCopy"), 1.0), tree.data("Shade")->getStep(2));
    EXPECT_NEAR(top(panel->getStep(1))[0], 237, 1);

    CCollectingConsole log;
    // An unknown name returns the palette's default colour and logs one line naming the colour and
    // the palette's path.
    CColor* missing = tree.palette->findColor(CString("Nothing"), 0.0);
    EXPECT_EQ(missing, &tree.palette->defaultColor);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Color not found: 'Nothing' // ui.palette");
    EXPECT_NEAR(top(missing)[0], 69, 1);
}

TEST(CDynamicPalette, ColourEditRecomputesOnceAndMarksTheCache) {
    CPaletteStore store;
    CPaletteTree tree(kFiveColours);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    const CByteBuffer none = paletteData(1, {});
    ASSERT_EQ(tree.palette->applyParamData(&none), nullptr);
    // Writing the cache clears the dirty flag, so any later mark comes from the edit itself.
    tree.palette->writeCache();
    EXPECT_FALSE(tree.palette->isCacheDirty);
    CDynamicColor* accent = tree.color("Accent");
    const int32_t builds = tree.data("Accent")->getStep(0)->changeCount;
    // Setting the value that is already stored rebuilds nothing and leaves the cache clean. The
    // change to 4.0 rebuilds once, switches brightness on and marks the cache.
    ASSERT_EQ(accent->setAttrDouble(CString("brightness"), 0.0, true), nullptr);  // the same value
    EXPECT_EQ(tree.data("Accent")->getStep(0)->changeCount, builds);
    EXPECT_FALSE(tree.palette->isCacheDirty);
    ASSERT_EQ(accent->setAttrDouble(CString("brightness"), 4.0, true), nullptr);
    EXPECT_EQ(tree.data("Accent")->getStep(0)->changeCount, builds + 1);
    EXPECT_TRUE(accent->isBrightnessOn);
    EXPECT_TRUE(tree.palette->isCacheDirty);
    // Hover brightness on a colour that is not hoverable changes nothing.
    ASSERT_EQ(accent->setAttrDouble(CString("hover-brightness"), 3.0, true), nullptr);
    EXPECT_EQ(tree.data("Accent")->getStep(0)->changeCount, builds + 1);
}

TEST(CDynamicPalette, CacheRoundTripKeepsTablesAndACleanCache) {
    CPaletteStore store;
    const CByteBuffer data = paletteData(1, {{"Panel", 5.0, 0.4, 0.9, 0x112233}});
    std::vector<uint8_t> firstTables;
    {
        // The scope ends the tree, and its tear-down writes the cache into the store used below.
        CPaletteTree tree(kFiveColours);
        ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
        ASSERT_EQ(tree.palette->applyParamData(&data), nullptr);
        const CColor* step = tree.data("Panel")->getStep(3);
        firstTables.assign(step->table, step->table + 1024);
    }  // tear-down writes the cache
    const CByteBuffer cached = store.get();
    ASSERT_GT(cached.size(), 8);
    int32_t head[2];
    std::memcpy(head, cached.data(), 8);
    // The cache header holds version 2 and then the record count: the five colours with records,
    // without the copy.
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[1], 5);  // Accent, Knob_Accent, Panel, Shade, Text

    CPaletteTree again(kFiveColours);
    ASSERT_EQ(again.error, nullptr) << qel::testing::takeMessage(again.error);
    // The second tree reads Panel's tables from the cache instead of building them. Applying the
    // same data changes no value, so nothing is rebuilt, and the cache stays clean with identical
    // tables.
    EXPECT_EQ(again.data("Panel")->getStep(3)->changeCount, 0);  // read, not built
    ASSERT_EQ(again.palette->applyParamData(&data), nullptr);
    EXPECT_EQ(again.data("Panel")->getStep(3)->changeCount, 0);  // unchanged values: no rebuild
    EXPECT_FALSE(again.palette->isCacheDirty);
    EXPECT_EQ(std::memcmp(again.data("Panel")->getStep(3)->table, firstTables.data(), 1024), 0);
}

TEST(CDynamicPalette, DamagedOrForeignCachesCountAsNone) {
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool dirty;
    } cases[] = {
        {"other version", {1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"negative count", {2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, true},
        {"truncated record", {2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 'P', 'a', 'n', 'e', 'l', 0, 0}, true},
    };
    // An unknown cache version is ignored without marking the cache. A negative count or a
    // truncated record counts as no cache and marks it for writing. In every case Panel keeps its
    // own 16 steps and builds its base colour once data is applied.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPaletteStore store;
        CByteBuffer bytes;
        bytes.setSize(static_cast<int32_t>(c.bytes.size()));
        std::memcpy(bytes.data(), c.bytes.data(), c.bytes.size());
        store.put(bytes);
        CCollectingConsole log;
        CPaletteTree tree(kFiveColours);
        ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
        EXPECT_EQ(tree.palette->isCacheDirty, c.dirty);
        EXPECT_EQ(tree.data("Panel")->stepCount, 16);  // the colour's own shape
        const CByteBuffer none = paletteData(1, {});
        ASSERT_EQ(tree.palette->applyParamData(&none), nullptr);
        EXPECT_NEAR(top(tree.palette->findColor(CString("Panel"), 0.0))[0], 254, 1);
    }
}

}  // namespace
