// The visual style over the palette's three switch colours and the display options, and the colour swatch.
#include <gtest/gtest.h>

#include <string>

#include "PaletteTestSupport.h"

using namespace qel;
using namespace qel::palettetest;

namespace {

// Builds one bridge holding a palette of three dynamic colours, a style with all three options on,
// and a swatch whose entries test its rules: two at index 1, one with no index, one negative, and
// one without is-color.
const char* const kStyleTree = R"(<?xml version="1.0"?>
<scheme>
  <test:bridge name="ui">
    <test:palette-list name="color-list"/>
    <test:real-palette name="palette" color-list="ui.color-list">
      <ui:dynamic-color name="FlatPanels" palette="ui.palette" editable-features="be" brightness="60" tone="808080"
          gradient-size="1" contrast="0.5" opacity="1"/>
      <ui:dynamic-color name="LargerPanelBorder" palette="ui.palette" editable-features="be" brightness="-5"
          tone="808080" gradient-size="1" contrast="0.5" opacity="1"/>
      <ui:dynamic-color name="MeterInnerBorder" palette="ui.palette" editable-features="be" brightness="-5"
          tone="808080" gradient-size="1" contrast="0.5" opacity="1"/>
    </test:real-palette>
    <ui:style name="style" ui-shadows="true" ui-spotlight="true" ui-textures="true"/>
    <ui:color-swatch name="color-swatch">
      <core:object name="a" is-color="true" index="1" color="Custom1"/>
      <core:object name="b" is-color="true" index="1" color="Custom2"/>
      <core:object name="c" is-color="true" color="Custom0"/>
      <core:object name="d" is-color="true" index="-3" color="Neg"/>
      <core:object name="e" index="5" color="Ignored"/>
    </ui:color-swatch>
  </test:bridge>
</scheme>
)";

// One table row: f, l and m pick brightness 60 instead of -5 for FlatPanels, LargerPanelBorder and
// MeterInnerBorder; then the three options, the eight expected texts, the two hidden flags and
// four opacities.
struct CStyleCase {
    bool f, l, m, shadows, spotlight, textures;
    const char* texts;  // the six frame and meter values, then panel-color and panel-gradient-color
    int lightHidden, shadowHidden;
    double gradient, scroller, texture, textureBg;
};

// Each value is followed by a space, so every expected text in the table ends with one.
std::string styleTexts(CObject* style) {
    std::string out;
    for (const char* name : {"title-frame-spread", "title-frame-caption-border", "title-frame-spread-overlays",
                             "meter-inner-border", "meter-inner-border-spread", "meter-inner-border-spread2",
                             "panel-color", "panel-gradient-color"})
        out += qel::testing::str(style->getAttrString(name)) + " ";
    return out;
}

// Rows run in order on one style. Row 1 (all colours at -5, textures off) gives RealisticPanel and
// gradient opacity 0.66; row 2 only raises FlatPanels, which turns panel-color into Panel and
// gradient and texture opacity to 0. MeterInnerBorder at 60 moves the meter values from 0 2 4 to 1
// 3 5, and LargerPanelBorder at 60 moves the frame values from 1 B5.5 -1 to 0.25 B4 -1.75.
TEST(CStyle, TableOfSwitchColoursAndOptions) {
    const CStyleCase cases[] = {
        {false, false, false, true, true, false, "1 B5.5 -1 0 2 4 RealisticPanel RealisticPanelGradient ", 0, 0, 0.66,
         0.33, 0.33, 0.0},
        {true, false, false, true, true, false, "1 B5.5 -1 0 2 4 Panel RealisticPanelGradient ", 0, 0, 0.0, 0.33, 0.0, 0.0},
        {false, true, true, false, false, true, "0.25 B4 -1.75 1 3 5 Panel PanelGradient ", 1, 1, 1.0, 0.0, 1.0, 1.0},
        {true, false, true, false, true, true, "1 B5.5 -1 1 3 5 Panel PanelGradient ", 0, 1, 0.0, 0.0, 0.75, 1.0},
    };
    CPaletteStore store;
    CPaletteTree tree(kStyleTree);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    CObject* style = tree.root->findObject(CString("ui.style"));
    for (const CStyleCase& c : cases) {
        // Evaluated before the row is applied, so a failure also shows what the previous row left
        // behind.
        SCOPED_TRACE(styleTexts(style));
        // Contrast, the 1 and the tone repeat the XML's values; only brightness changes from row
        // to row.
        const CByteBuffer data = paletteData(1, {{"FlatPanels", c.f ? 60.0 : -5.0, 0.5, 1, 0x808080},
                                                 {"LargerPanelBorder", c.l ? 60.0 : -5.0, 0.5, 1, 0x808080},
                                                 {"MeterInnerBorder", c.m ? 60.0 : -5.0, 0.5, 1, 0x808080}});
        ASSERT_EQ(tree.palette->applyParamData(&data), nullptr);
        ASSERT_EQ(style->setAttrString(CString("ui-shadows"), CString(c.shadows ? "true" : "false"), true), nullptr);
        ASSERT_EQ(style->setAttrString(CString("ui-spotlight"), CString(c.spotlight ? "true" : "false"), true), nullptr);
        ASSERT_EQ(style->setAttrString(CString("ui-textures"), CString(c.textures ? "true" : "false"), true), nullptr);
        EXPECT_EQ(styleTexts(style), c.texts);
        EXPECT_EQ(style->getAttrInt("is-global-light-hidden"), c.lightHidden);
        EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), c.shadowHidden);
        // Exact comparison: the style must yield these doubles exactly, such as 0.66.
        EXPECT_EQ(style->getAttrDouble("overlay-gradient-opacity"), c.gradient);
        EXPECT_EQ(style->getAttrDouble("scroller-shadow-opacity"), c.scroller);
        EXPECT_EQ(style->getAttrDouble("overlay-texture-opacity"), c.texture);
        EXPECT_EQ(style->getAttrDouble("overlay-texture-opacity-bg"), c.textureBg);
    }
    // A colour edit reaches the style through "dynamic-palette-updated".
    ASSERT_EQ(tree.color("LargerPanelBorder")->setAttrDouble(CString("brightness"), 30.0, true), nullptr);
    // After the last row LargerPanelBorder is at -5 with the frame spread at 1; brightness 30
    // gives 0.25, the same as row 3, where it was at 60.
    EXPECT_EQ(qel::testing::str(style->getAttrString("title-frame-spread")), "0.25");
}

TEST(CStyle, MissingFlatPanelsColourCountsAsOn) {
    std::string xml = kStyleTree;
    const size_t at = xml.find("<ui:dynamic-color name=\"FlatPanels\"");
    // Erases from the start of the tag through its closing "/>", hence the 2 added to the found
    // position.
    xml.erase(at, xml.find("/>", at) + 2 - at);
    CPaletteStore store;
    CPaletteTree tree(xml.c_str());
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    CObject* style = tree.root->findObject(CString("ui.style"));
    ASSERT_EQ(style->setAttrString(CString("ui-textures"), CString("false"), true), nullptr);
    // With FlatPanels absent, the style behaves as in rows 2 and 4, where it was raised: no
    // gradient and panel-color Panel.
    EXPECT_EQ(style->getAttrDouble("overlay-gradient-opacity"), 0.0);
    EXPECT_EQ(qel::testing::str(style->getAttrString("panel-color")), "Panel");
}

// Entry "b" replaces "a" at index 1, "c" without an index lands at 0, and "e" without is-color is
// dropped, so index 5 has no name.
TEST(CColorSwatch, LaterEntriesWinAndOthersAreIgnored) {
    CPaletteStore store;
    CPaletteTree tree(kStyleTree);
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeMessage(tree.error);
    auto* swatch = dynamic_cast<CColorSwatch*>(tree.root->findObject(CString("ui.color-swatch")));
    ASSERT_NE(swatch, nullptr);
    std::string entries;
    // The expected string also fixes the order of the entries: ascending index.
    for (auto& [index, name] : swatch->colorNames) entries += std::to_string(index) + "=" + qel::testing::str(name) + " ";
    EXPECT_EQ(entries, "-3=Neg 0=Custom0 1=Custom2 ");
    EXPECT_EQ(swatch->findName(5), nullptr);
}

TEST(CStyle, AChangeRepaintsEveryOpenWindowAndSkipsClosedOnes) {
    registerPaletteClasses();
    qel::testing::CUiTree tree(R"(<ui:view name="main" is-root-view="true" width="40" height="30">
                                    <test:detached-window-renderer name="window-renderer"/></ui:view>
                                  <ui:view name="other" is-root-view="true" width="40" height="30"/>
                                  <ui:style name="style" ui-shadows="true" ui-spotlight="true" ui-textures="true"/>)",
                               "stylerepaint");
    ASSERT_EQ(tree.error, nullptr) << qel::testing::takeText(tree.error);
    CView* main = tree.view("ui.main");
    CView* other = tree.view("ui.other");
    // The registry lists the window by path; a path whose window has gone is passed over.
    tree.shared->windowRegistry = {CString("ui.main.window-renderer"), CString("ui.gone.window-renderer")};
    // Cleared first, so the checks below see only what the style change set.
    for (CView* v : {main, other}) v->fullRedraw = false;
    CObject* style = tree.root->findObject(CString("ui.style"));
    ASSERT_EQ(style->setAttrString(CString("ui-shadows"), CString("false"), true), nullptr);
    EXPECT_TRUE(main->fullRedraw);
    EXPECT_FALSE(other->fullRedraw);  // a root view of no listed window
}

}  // namespace
