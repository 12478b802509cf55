// Colour tables: composed palette names, entries per state, out-of-range lookups (a negative variant never
// reads another state's colour), "RAW" colours, a clean refresh that resolves nothing, colour-slot children
// (growth, last one wins, absolute names, negative index), shared tables and the gradient phase.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

const char* const kColors =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">
      <ui:view name="btn" color="ButtonAB" width="20" height="20">
        <ui:view-color-slot name="s2" slot-index="2" color="Indicator"/>
        <ui:view-color-slot name="s3" slot-index="3" color="PanelBorder" is-color-abs-path="true"/>
        <ui:view-color-slot name="s3b" slot-index="3" color="Later"/>
        <ui:view-color-slot name="neg" slot-index="-1" color="Never"/>
      </ui:view>
      <ui:view name="sharer" width="20" height="20" shared-color="^btn" color="Other"/>
    </ui:view>)";

TEST(CViewColor, NamesEntriesAndLookupsPerState) {
    CCollectingConsole console;
    CUiTree tree(kColors, "colors");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* btn = tree.view("ui.main.btn");
    CViewColorTable* table = btn->colorTable;
    // Slots: grown to four, the later object of index 3 wins, the negative index is logged and ignored.
    ASSERT_EQ(table->slotNames.count(), 4);
    EXPECT_EQ(str(table->slotNames[0]), "");
    EXPECT_EQ(str(table->slotNames[1]), "");
    EXPECT_EQ(str(table->slotNames[2]), "Indicator");
    EXPECT_EQ(str(table->slotNames[3]), "Later");
    EXPECT_GE(indexOf(console, "Invalid slot-index -1"), 0);
    // The sharer ignores its own "color".
    EXPECT_EQ(str(table->baseColorName), "ButtonAB");

    struct Name {
        const char* name;
        const char* state;
        const char* composed;
    } const names[] = {
        {"Indicator", "", "ButtonABIndicator"},
        {"Indicator", "Hover", "ButtonABIndicator_Hover"},
        {"/PanelBorder", "Hover", "PanelBorder_Hover"},
        {"", "", "ButtonAB"},
    };
    for (const Name& n : names) EXPECT_EQ(str(table->composeName(CString(n.name), CString(n.state))), n.composed);

    tree.palette->setColor("ButtonAB", 1, 2, 3);
    tree.palette->setColor("ButtonAB_Hover", 4, 5, 6);
    tree.palette->setColor("ButtonABIndicator_Hover", 7, 8, 9);
    table->variantNames.add(CString("Text"));
    table->selectState(CString("Hover"));
    console.lines.clear();
    // getColor(1) in state 1 reads entry 1 + 1 x 2 = 3.
    CColor* c = table->getColor(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, table->variantColors[3]);
    EXPECT_EQ(table->getColor(0)->entry(255)[0], 4);
    EXPECT_EQ(table->getSlotColor(2)->entry(255)[0], 7);
    // Outside the table: logged, the palette's fallback; -1 would otherwise read state 0's variant 1.
    for (int32_t v : {9, -1}) {
        console.lines.clear();
        EXPECT_EQ(table->getColor(v), &tree.palette->defaultColor);
        EXPECT_EQ(console.lines.back(), "WRONG COLOR INDEX " + std::to_string(v));
    }
    EXPECT_EQ(table->getSlotColor(4), &tree.palette->defaultColor);
    EXPECT_NE(console.lines.back().find("WRONG SLOT INDEX 4 (state 1) // "), std::string::npos);
    EXPECT_EQ(table->getColorInState(-1, 1), nullptr);
    EXPECT_EQ(table->getColorInState(1, 0), table->variantColors[1]);
}

TEST(CViewColor, ACleanRefreshResolvesNothingAndRawNamesNeverAskThePalette) {
    CUiTree tree(kColors, "colorrefresh");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CViewColorTable* table = tree.view("ui.main.btn")->colorTable;
    table->refresh();
    const int32_t resolved = tree.palette->findCount;
    EXPECT_GT(resolved, 0);
    table->refresh();
    EXPECT_EQ(tree.palette->findCount, resolved);
    // A palette update dirties the root's table; the view repaints and re-resolves at its next read.
    CErrorTrace* error = tree.palette->announceUpdate();
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_TRUE(tree.view("ui.main")->colorTable->isDirty);
    // RAW: the raw colour of its index, in every state, without a lookup.
    CColor raw;
    raw.buildLinearTable(9, 9, 9);
    table->variantNames[0] = "RAW";
    table->rawColors.assign(1, &raw);
    table->addState(CString("Hover"));
    const int32_t before = tree.palette->findCount;
    table->refresh();
    EXPECT_EQ(table->variantColors[0], &raw);
    EXPECT_EQ(table->variantColors[1], &raw);
    EXPECT_EQ(tree.palette->findCount - before, 2 * 4 + 2);  // slots in two states and the two disabled colours
}

TEST(CViewColor, TheGradientPhaseFollowsTheFrameClock) {
    CUiTree tree(kColors, "gradient");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* main = tree.view("ui.main");
    CView* btn = tree.view("ui.main.btn");
    tree.shared->uiClock = 2.0;
    CErrorTrace* error = main->setAttrString(CString("is-gradient-animated"), CString("true"), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_TRUE(btn->isGradientAnimated);  // the subtree follows
    error = main->setAttrString(CString("is-gradient-animated"), CString("true"), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(main->gradientStartTime, 2.0);
    struct Step {
        double time;
        double phase;
    } const steps[] = {
        {2.0, 0.0},
        {2.0 + M_PI * M_PI / 20, 1.0},  // the peak half a period on
        {2.0 + 0.3, 0.5 + 0.5 * std::sin(0.3 * 6.366197723675814 - M_PI / 2)},
    };
    for (const Step& s : steps) {
        tree.frame(s.time);
        EXPECT_NEAR(main->colorTable->gradientPhase, s.phase, 1e-12) << s.time;
    }
    error = main->setAttrString(CString("is-gradient-animated"), CString("false"), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    tree.frame(3.0);
    EXPECT_EQ(main->colorTable->gradientPhase, 0.0);
    main->colorTable->gradientPhase = 0.25;
    tree.frame(3.1);  // no longer listening
    EXPECT_EQ(main->colorTable->gradientPhase, 0.25);
}

}  // namespace
}  // namespace qel::testing
