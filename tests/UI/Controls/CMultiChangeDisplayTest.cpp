// The multi-change display: one row per well-formed active-group item with the control's value in that
// group, surplus rows hidden and released, the engine's all-groups flag following update(), and the
// horizontal placement over its owner that never leaves the window on the left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewArea.h"
#include "UI/CWindowInputClasses.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using CMultiChangeTestPalette = CStandInPalette;

// Registers the binding classes, the test palette under CDynamicPalette's events, then the view
// and input classes; the static initialiser keeps this to once per process, and the table ends at
// the empty-name entry.
void registerMultiChangeTestClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:multichange-palette", &createObject<CMultiChangeTestPalette>, &CDynamicPalette::registerEvents},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// A 200 x 100 window; the owner (a slider) 40 x 40 at (10, 50) over a gain of 0..100 at 10, 20 and 40 in groups 0, 1 and 3;
// its display `width` wide.
struct CMultiChangeFixture {
    // Order matters: palette and settings exist before the views, the bridge has its info and
    // group values before the slider binds to it, and "ui.groups" exists before the display names
    // it as active-audio-groups.
    explicit CMultiChangeFixture(const char* width = "60") {
        registerMultiChangeTestClasses();
        tree.build<CObject>(tree.ui, "test:multichange-palette", "palette", {});
        tree.build<CObject>(tree.ui, "ui:global-settings", "global-settings", {});
        auto* gain = tree.bridge("gain-bridge", "plugin.gain");
        makeBridgeInfo(info, "Gain", "real", 0.0, 100.0, false, {0.0});
        tree.client->answer("plugin.gain", info, {10.0});
        // The answer gave 10; these updates set 20 in group 1 and 40 in group 3.
        tree.client->update(gain->listenId, 1, 0, {20.0}, true);
        tree.client->update(gain->listenId, 3, 0, {40.0}, true);
        groups = tree.build<CValueList>(tree.ui, "ui:value-list-manual", "groups", {});
        // The expected rows pair "Main;1" with 10, "Side;2" with 20 and "Aux;4" with 40, so the
        // number counts groups from one; "Bad" and "a;2;3" give no row.
        setGroups({"Main;1", "Side;2", "Bad", "a;2;3", "Aux;4"});
        main = tree.build<CView>(tree.ui, "ui:view", "main",
                                 {{"is-root-view", "true"}, {"width", "200"}, {"height", "100"}});
        owner = tree.build<CView>(main, "ui:simple-slider", "owner",
                                  {{"placement", "overlay"}, {"width", "40"}, {"height", "40"}, {"outer-border", "L10 T50"}});
        tree.param(owner, "ui-param", {{"bridge", "ui.gain-bridge"}, {"group-selector", "0"}});
        engine = tree.build<CUIParamController>(owner, "ui:ui-param-controller", "ui-param-controller",
                                                {{"ui-param", "ui.main.owner.ui-param"}});
        display = tree.build<CMultiChangeDisplay>(owner, "ui:multichange-display", "multichange-display",
                                                  {{"placement", "overlay"},
                                                   {"width", width},
                                                   {"height", "30"},
                                                   {"offset-y", "-50"},
                                                   {"owner-path", "^"},
                                                   {"ui-param-controller-path", "^ui-param-controller"},
                                                   {"active-audio-groups", "ui.groups"},
                                                   {"multichange-item-tag", "ui:view"}});
        // Rows appear as children of this container; rows() reads them here, and the first test
        // expects none before the display is shown.
        items = tree.build<CView>(display, "ui:view", "items", {{"placement", "inline"}});
        // One layout pass gives the display its area before any test reads placement.
        CErrorTrace* error = main->updateLayout();
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    void setGroups(std::vector<const char*> list) {
        CStringArray texts;
        for (const char* item : list) texts.add(CString(item));
        EXPECT_EQ(groups->setValues(texts), nullptr);
    }
    // Hidden rows are skipped, so rows left over from a longer group list do not appear; each
    // visible row reads "group-name=value".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < items->childCount; ++i) {
            CObject* row = items->children[i];
            if (row->getAttrBool("is-hidden")) continue;
            out.push_back(std::string(row->getAttrString("group-name").narrowed().narrowText()) + "=" +
                          row->getAttrString("value").narrowed().narrowText());
        }
        return out;
    }

    CBindingTree tree;
    CAudioParamInfo info;
    CValueList* groups = nullptr;
    CView* main = nullptr;
    CView* owner = nullptr;
    CUIParamController* engine = nullptr;
    CMultiChangeDisplay* display = nullptr;
    CView* items = nullptr;
};

TEST(CMultiChangeDisplay, RowsFollowTheActiveGroups) {
    CMultiChangeFixture f;
    ASSERT_NE(f.display, nullptr);
    // show() before any update(true) leaves the display hidden and creates no rows.
    EXPECT_EQ(f.display->show(), nullptr);  // hidden: nothing
    EXPECT_EQ(f.items->childCount, 0);
    EXPECT_EQ(f.display->update(true), nullptr);
    EXPECT_TRUE(f.engine->isAllGroups);
    EXPECT_EQ(f.display->show(), nullptr);
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Main=10.00", "Side=20.00", "Aux=40.00"}));
    // One group remains; the rows for Main and Aux must no longer be visible.
    f.setGroups({"Side;2"});
    EXPECT_EQ(f.display->show(), nullptr);
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Side=20.00"}));
    // update(false) clears the engine's all-groups flag and hides the display.
    EXPECT_EQ(f.display->update(false), nullptr);
    EXPECT_FALSE(f.engine->isAllGroups);
    EXPECT_FALSE(f.display->isShown);
}

TEST(CMultiChangeDisplay, UpdateSwitchesOnceAndOffOnlyWhenShown) {
    CMultiChangeFixture f;
    // update(false) on a display that was never shown leaves it hidden without failing.
    EXPECT_EQ(f.display->update(false), nullptr);
    EXPECT_FALSE(f.display->isShown);
    EXPECT_EQ(f.display->update(true), nullptr);
    // Cleared by hand: because the display is already shown, the next update(true) must not set
    // the flag again.
    f.engine->isAllGroups = false;  // a second update(true) changes nothing
    EXPECT_EQ(f.display->update(true), nullptr);
    EXPECT_FALSE(f.engine->isAllGroups);
    EXPECT_TRUE(f.display->isShown);
}

TEST(CMultiChangeDisplay, PlacedOverItsOwnerInsideTheWindow) {
    struct Case {
        const char* width;
        double left;
    };
    // Owner 40 wide at x 10 in a 200-pixel window: centred would start at (40 - Wd) / 2.
    const Case cases[] = {{"30", 5}, {"60", -10}, {"300", -110}};
    // Width 30 centres at (40 - 30) / 2 = 5 and width 60 at -10, left edge at window x 0. For 300,
    // centring gives -130, but the expected -110 puts the right edge at 10 - 110 + 300 = 200, the
    // window's right edge.
    for (const Case& c : cases) {
        CMultiChangeFixture f(c.width);
        ASSERT_EQ(f.display->update(true), nullptr);
        ASSERT_EQ(f.display->show(), nullptr);
        EXPECT_DOUBLE_EQ(f.display->area->value(CViewArea::outerLeft), c.left) << c.width;
        // The vertical place is the offset-y of -50 in every case; only the horizontal one
        // changes.
        EXPECT_DOUBLE_EQ(f.display->area->value(CViewArea::outerTop), -50) << c.width;
    }
}

}  // namespace
}  // namespace qel::testing
