// The ruler: initialisation from its attributes, the layout pass beside a level meter (ticks inside the
// visible part, labels on ticks, caption placement), hairline geometry by placement, long and short channel
// names, read-out labels reused across label counts, hover and hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CValueList.h"
#include "UI/Controls/MeterTestSupport.h"

namespace qel::testing {
namespace {

// Writes each label as text@position with the position truncated to an int and a space after each,
// for example "6@0 -48@99 ".
std::string rulerLabelTexts(const CRuler* r) {
    std::string out;
    for (const CRulerLabel& l : r->scale.labels) out += str(l.text) + "@" + std::to_string(int(l.position)) + " ";
    return out;
}

}  // namespace

TEST(CRuler, InitReadsHairlineLengthsAndAlignment) {
    registerMeterTestClasses();
    struct Case {
        const char* attrs;
        const char* error;  // "" = success
        std::array<int32_t, 4> lengths;
        // "hairline-lengths" needs four numbers. Fractions round up at one half, so 1.5 gives 2
        // and 2.5 gives 3, and "x" reads as 0. Three numbers, or no attribute at all, make init
        // fail. Alignment "right" maps to 1, "left" to -1 and "middle" to 0.
        int32_t align;
    } const cases[] = {
        {"hairline-lengths=\"4  5 6   8\" label-text-align=\"right\"", "", {4, 5, 6, 8}, 1},
        {"hairline-lengths=\"1.5 2.5 x 8\" label-text-align=\"left\"", "", {2, 3, 0, 8}, -1},
        {"hairline-lengths=\"4 5 6 8\" label-text-align=\"middle\"", "", {4, 5, 6, 8}, 0},
        {"hairline-lengths=\"4 5 6\"", "Invalid 'hairline-lengths' value.", {}, 0},
        {"", "Invalid 'hairline-lengths' value.", {}, 0},
        {"hairline-lengths=\"4 5 6 8\" ruler-stepping=\"1/2/3/4\"", "Invalid ruler-stepping format.", {}, 0},
        {"hairline-lengths=\"4 5 6 8\" font-name=\"ui.main\"", "Font 'ui.main' not found.", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        // Each case builds its own tree, with the case's attributes spliced into the ruler
        // element.
        CUiTree tree(std::string(R"(<ui:view name="main" is-root-view="true" width="50" height="50">
            <ui:ruler name="r" placement="left" )") + c.attrs + "/></ui:view>",
                     "ruler-init");
        const std::string message = takeText(tree.error);
        // For a failing case only a substring of the message is checked, so any context around it
        // is allowed.
        if (*c.error != '\0') {
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            continue;
        }
        ASSERT_EQ(message, "");
        auto* r = dynamic_cast<CRuler*>(tree.root->findObject(CString("ui.main.r")));
        EXPECT_EQ(r->hairlineLengths, c.lengths);
        EXPECT_EQ(r->labelTextAlign, c.align);
        // Overlapping labels are hidden by default once init has run.
        EXPECT_TRUE(r->scale.isHideOverlappingLabels);
        // An empty stepping is valid and leaves no entries.
        EXPECT_EQ(takeText(r->setAttrString(CString("ruler-stepping"), CString(""), true)), "");
        EXPECT_TRUE(r->scale.steppings.empty());
        // A hint with "%s" and no routing labels reads "N/A".
        EXPECT_EQ(r->setAttrString(CString("hint"), CString("Channels: %s, %s"), false), nullptr);
        // baseHint is the template that onUpdateHint formats from, so it has to hold the "%s" text
        // before the update.
        r->baseHint = r->getAttrString("hint");
        EXPECT_EQ(r->onUpdateHint(), nullptr);
        // With no routing labels, each "%s" becomes "N/A".
        EXPECT_EQ(str(r->getAttrString("hint")), "Channels: N/A, N/A");
    }
}

TEST(CRuler, LaysOutBesideTheMeter) {
    // The page takes 100 as its argument; the ruler beside its meter is 20 wide and covers -48..6
    // dB.
    CMeterPage page(100);
    CRuler* r = page.ruler;
    ASSERT_TRUE(r->isVertical);
    EXPECT_DOUBLE_EQ(r->area->totalRect.width, 20.0);
    EXPECT_DOUBLE_EQ(r->scale.minimum, -48.0);
    EXPECT_DOUBLE_EQ(r->scale.maximum, 6.0);
    // 1.83 px per dB: no entry's middle step clears 1.6 label sizes, so the last (3/6/12) is taken; the
    // coarse pass labels every 12 dB, the middle pass (6 dB) finds every candidate within a label of another.
    EXPECT_EQ(rulerLabelTexts(r), "6@0 -48@99 0@11 -12@33 -24@55 -36@77 ");
    // Ends and the zero line on level 3, anchored on the meter's left edge.
    ASSERT_EQ(r->hairlinePoints[3].size(), 3u);
    EXPECT_EQ(r->hairlinePoints[3][0].x, 60);
    EXPECT_EQ(r->hairlinePoints[3][0].y, 20);
    EXPECT_EQ(r->hairlinePoints[3][1].y, 119);
    EXPECT_EQ(r->hairlinePoints[3][2].y, 31);
    // Captions: one per label, left of the ruler by its size and the label shift, centred on the tick.
    CRulerArea* area = r->labelArea.resolve();
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->captions.size(), 6u);
    EXPECT_EQ(str(area->captions[1]->text), "-48");
    // The caption starts at 60 - (12 + 20), where 20 is the ruler width, and sits 6 px above its
    // tick's y in a 20 by 13 area.
    EXPECT_DOUBLE_EQ(area->captions[0]->originX, 60 - (12 + 20));
    EXPECT_DOUBLE_EQ(area->captions[0]->originY, 20 - 6);
    EXPECT_DOUBLE_EQ(area->captions[1]->originY, 119 - 6);
    EXPECT_DOUBLE_EQ(area->captions[0]->areaWidth, 20);
    EXPECT_DOUBLE_EQ(area->captions[0]->areaHeight, 13);
}

TEST(CRuler, ReadoutLabelsAreMadeOnceAndHiddenWhenNotNeeded) {
    registerMeterTestClasses();
    // Markup for a readout template, a manual title list and a ruler over an overlay plot; each
    // title gets one readout made from the "test:ruler-readout" template.
    CUiTree tree(R"(<template name="test:ruler-readout"><ui:view placement="window-overlay"/></template>
        <ui:value-list-manual name="titles"/>
        <ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="300" height="100">
          <ui:view name="plot" placement="overlay" width="200" height="50" outer-border="L50 T10"/>
          <ui:ruler name="r" placement="overlay" ruled-view="^plot" hairline-lengths="1 2 3 4" is-show-labels="true"
                    is-label-readout="true" label-readout-tag="test:ruler-readout" is-labels-linear="true"
                    is-hide-overlapping-labels="false" titles="ui.titles" label-size="10" ruler-size="12"/>
        </ui:view>)",
                 "ruler-readouts");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* r = dynamic_cast<CRuler*>(tree.root->findObject(CString("ui.main.r")));
    auto* titles = dynamic_cast<CValueList*>(tree.root->findObject(CString("ui.titles")));
    CView* root = tree.view("ui.main");
    auto showTitles = [&](int n) {
        CStringArray items;
        // Each title item is "Band i;i": a long form before the ';' and a short form after it.
        for (int i = 0; i < n; ++i) items.add(CString(("Band " + std::to_string(i + 1) + ";" + std::to_string(i + 1)).c_str()));
        ASSERT_EQ(titles->setValues(items), nullptr);
        ASSERT_EQ(root->updateLayout(), nullptr);
    };
    auto opacities = [&] {
        std::string out;
        // Encodes each readout's opacity as '1', '0' or '?' for any other value, so the whole
        // state compares as one string.
        for (CView* v : r->labelReadouts) out += v->opacity == 1.0 ? '1' : v->opacity == 0.0 ? '0' : '?';
        return out;
    };
    showTitles(16);
    ASSERT_EQ(r->labelReadouts.size(), 16u);
    EXPECT_EQ(opacities(), std::string(16, '1'));
    // Without "is-use-in-channel-labels" the short form after ';' is shown.
    EXPECT_EQ(str(r->labelReadouts[0]->getAttrString("title")), "1");
    EXPECT_EQ(str(r->labelReadouts[0]->getAttrString("element")), "0");
    EXPECT_EQ(str(r->labelReadouts[15]->getAttrString("element")), "15");
    CView* first = r->labelReadouts[0];
    // Dropping to 8 titles keeps all 16 readouts: the last 8 are hidden with opacity 0 rather than
    // destroyed.
    showTitles(8);
    ASSERT_EQ(r->labelReadouts.size(), 16u);
    EXPECT_EQ(opacities(), std::string(8, '1') + std::string(8, '0'));
    showTitles(16);
    EXPECT_EQ(r->labelReadouts.size(), 16u);
    // Growing back to 16 reuses the same view objects and adds none.
    EXPECT_EQ(r->labelReadouts[0], first);
    EXPECT_EQ(opacities(), std::string(16, '1'));
}

TEST(CRuler, HairlineEndsByPlacement) {
    struct Case {
        int32_t placement;
        bool inward;
        int32_t level;
        CRuler::CHairlinePoint p1, p2;
    } const cases[] = {
        // Anchor (50, 10); lengths 4 5 6 8, gap 3.
        {CViewArea::kPlaceLeft, false, 0, {50 - 3 - 1 - 4, 10}, {50 - 4 - 3 - 4, 10}},
        {CViewArea::kPlaceLeft, true, 0, {50 - 3 - 1, 10}, {50 - 4 - 3, 10}},
        {CViewArea::kPlaceLeft, true, 3, {50 - 3 - 1, 10}, {50 - 8 - 3, 10}},
        {CViewArea::kPlaceRight, false, 1, {50 + 3 + 3, 10}, {50 + 5 + 3 - 1 + 3, 10}},
        {CViewArea::kPlaceTop, true, 2, {50, 10 - 3}, {50, 10 + 1 - 6 - 3}},
        {CViewArea::kPlaceBottom, false, 3, {50, 10 + 3}, {50, 10 + 8 + 3 - 1}},
        {CViewArea::kPlaceOverlay, false, 3, {50, 10}, {50, 10}},
    };
    CMeterPage page(100);
    CRuler* r = page.ruler;
    r->hairlineLengths = {4, 5, 6, 8};
    // The loop overwrites the area's placement for each case, so it is saved here and put back
    // after the loop.
    const int32_t placement = r->area->placement;
    for (const Case& c : cases) {
        r->area->placement = c.placement;
        r->isHairlineInward = c.inward;
        CRuler::CHairlinePoint a, b;
        r->hairlineEnds(c.level, 50, 10, a, b);
        EXPECT_EQ(a.x, c.p1.x) << c.placement << " " << c.level;
        EXPECT_EQ(a.y, c.p1.y) << c.placement << " " << c.level;
        EXPECT_EQ(b.x, c.p2.x) << c.placement << " " << c.level;
        EXPECT_EQ(b.y, c.p2.y) << c.placement << " " << c.level;
    }
    r->area->placement = placement;
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CRuler, RangeReadoutsShowOnlyWhileHovered) {
    registerMeterTestClasses();
    // Markup for an overlay ruler over a plot, with no hairlines and two range readouts as its
    // children.
    CUiTree tree(R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="200" height="200">
          <ui:view name="plot" placement="overlay" width="100" height="100" outer-border="L50 T50"/>
          <ui:ruler name="r" placement="overlay" ruled-view="^plot" hairline-lengths="1 2 3 4" is-show-labels="true"
                    label-size="10" ruler-size="12" ruler-stepping="0.1/0.2/0.5" readout-min=".readout-min"
                    readout-max=".readout-max" is-show-hairlines="false">
            <ui:view name="readout-min" placement="overlay" width="10" height="10"/>
            <ui:view name="readout-max" placement="overlay" width="10" height="10"/>
          </ui:ruler>
        </ui:view>)",
                 "ruler-hover");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* r = dynamic_cast<CRuler*>(tree.root->findObject(CString("ui.main.r")));
    CView* rmin = tree.view("ui.main.r.readout-min");
    CView* rmax = tree.view("ui.main.r.readout-max");
    CView* root = tree.view("ui.main");
    // With "is-show-hairlines" set to false, preparePaint returns false.
    EXPECT_FALSE(r->preparePaint());  // no hairlines: left out of the frame
    EXPECT_EQ(rmin->opacity, 0.0);
    EXPECT_EQ(rmax->opacity, 0.0);
    ASSERT_EQ(r->runEvent(CString("mouse-enter")), nullptr);
    // The opacities change only after a layout pass has run following the hover event.
    ASSERT_EQ(root->updateLayout(), nullptr);
    EXPECT_EQ(rmin->opacity, 1.0);
    EXPECT_EQ(rmax->opacity, 1.0);
    ASSERT_EQ(r->runEvent(CString("mouse-exit")), nullptr);
    // After mouse-exit, a shown edit box keeps the maximum readout visible until the box is hidden
    // again.
    ASSERT_EQ(r->runEvent(CString("readout-editbox-shown")), nullptr);
    ASSERT_EQ(root->updateLayout(), nullptr);
    EXPECT_EQ(rmax->opacity, 1.0);
    ASSERT_EQ(r->runEvent(CString("readout-editbox-hidden")), nullptr);
    ASSERT_EQ(root->updateLayout(), nullptr);
    EXPECT_EQ(rmax->opacity, 0.0);
    // A maxed ruler ignores enter and exit.
    r->isMaxed = true;
    ASSERT_EQ(r->runEvent(CString("mouse-enter")), nullptr);
    EXPECT_FALSE(r->isHovered);
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CRuler, SkipsWhatLiesOutsideTheVisiblePartAndRebuildsOnlyOnChange) {
    registerMeterTestClasses();
    // The window cuts the meter at y = 75: the label and tick at -24 dB lie exactly on that edge.
    std::string xml = meterPageXml(100, "lamp-size=\"4\"");
    const std::string full = "width=\"200\" height=\"200\"";
    // Cuts the window height from 200 to 75; the meter starts at y 20, so its clip height becomes
    // 75 - 20 = 55.
    xml.replace(xml.find(full), full.size(), "width=\"200\" height=\"75\"");
    CUiTree tree(xml, "ruler-visible");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* r = dynamic_cast<CRuler*>(tree.root->findObject(CString("ui.main.box.scale")));
    CView* root = tree.view("ui.main");
    ASSERT_EQ(root->updateLayout(), nullptr);
    ASSERT_DOUBLE_EQ(r->ruledView.resolve()->area->clipRect.height, 55.0);
    // Every hairline point on every level lies at or above the cut at y 75.
    for (const auto& [level, points] : r->hairlinePoints)
        for (const CRuler::CHairlinePoint& p : points) EXPECT_LE(p.y, 75) << level;
    std::string shown;
    for (const auto& caption : r->labelArea.resolve()->captions) shown += str(caption->text) + " ";
    // Captions follow the label order 6, -48, 0, -12, -24, -36. The captions for -48 and -36 lie
    // outside the visible part and have empty text, while -24, exactly on the edge, is kept.
    EXPECT_EQ(shown, "6  0 -12 -24  ");

    // Equal values request nothing; a change queues the ruler's area for a forced delivery.
    ASSERT_FALSE(r->area->forceDelivery);
    // Setting the format and shift to values equal to the current ones leaves forceDelivery false.
    ASSERT_EQ(r->setAttrString(CString("label-format"), CString("%.0f"), true), nullptr);
    ASSERT_EQ(r->setAttrString(CString("label-shift"), CString("12.0"), true), nullptr);
    EXPECT_FALSE(r->area->forceDelivery);
    // A changed format sets forceDelivery, and the next layout rebuilds the labels with the new
    // format, so "6" becomes "6.0".
    ASSERT_EQ(r->setAttrString(CString("label-format"), CString("%.1f"), true), nullptr);
    EXPECT_TRUE(r->area->forceDelivery);
    ASSERT_EQ(root->updateLayout(), nullptr);
    EXPECT_EQ(str(r->scale.labels[0].text), "6.0");
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CRuler, HintListsTheRoutingLabels) {
    registerMeterTestClasses();
    // Markup for a ruler whose hint exports the labels from the "labels" list in place of "%s".
    CUiTree tree(R"(<ui:value-list-manual name="labels"/>
        <ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">
          <ui:ruler name="r" placement="bottom" hairline-lengths="1 2 3 4" is-export-channels-to-hint="true"
                    hint="Channels on the level meter: %s" audio-routing-labels="ui.labels"/>
        </ui:view>)",
                 "ruler-hint");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CObject* r = tree.root->findObject(CString("ui.main.r"));
    auto* labels = dynamic_cast<CValueList*>(tree.root->findObject(CString("ui.labels")));
    // Before any items are set, the hint shows "N/A".
    EXPECT_EQ(str(r->getAttrString("hint")), "Channels on the level meter: N/A");
    struct Case {
        std::vector<const char*> items;
        const char* hint;
    } const cases[] = {
        {{"L", "R"}, "Channels on the level meter: L, R"},
        {{"1-2"}, "Channels on the level meter: 1-2"},
        {{}, "Channels on the level meter: N/A"},
    };
    for (const Case& c : cases) {
        CStringArray items;
        for (const char* item : c.items) items.add(CString(item));
        // Setting the list's values updates the hint with no explicit update call: the items are
        // joined with ", ", and an empty list gives "N/A" again.
        ASSERT_EQ(labels->setValues(items), nullptr);
        EXPECT_EQ(str(r->getAttrString("hint")), c.hint);
    }
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CRuler, MaxedRulerHidesLabelsHangingOutOfTheView) {
    registerMeterTestClasses();
    // A maxed ruler draws inside its view: the end labels would hang out by half their height (over 30 %).
    CUiTree tree(R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="200" height="200">
          <ui:view name="box" placement="overlay" width="100" height="101" outer-border="L50 T50">
            <ui:ruler name="r" placement="left" width="10" height="full-simple" ruled-view="^plot"
                      hairline-lengths="1 2 3 4" is-show-labels="true" is-maxed="true" label-size="10"
                      ruler-size="20" ruler-stepping="0.1/0.25/0.5" label-format="%.2f"
                      label-area-path=".label-area" readout-min=".readout-min">
              <ui:ruler-area name="label-area" placement="window-overlay" text-color="Text"/>
              <ui:view name="readout-min" placement="overlay" width="10" height="10"/>
            </ui:ruler>
            <ui:view name="plot" placement="full" width="full-simple" height="full-simple"/>
          </ui:view>
        </ui:view>)",
                 "ruler-maxed");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* r = dynamic_cast<CRuler*>(tree.root->findObject(CString("ui.main.box.r")));
    ASSERT_EQ(tree.view("ui.main")->updateLayout(), nullptr);
    // A maxed ruler takes no room of its own.
    EXPECT_DOUBLE_EQ(r->area->totalRect.width, 0.0);
    std::string labels, shown;
    for (const CRulerLabel& l : r->scale.labels) labels += str(l.text) + " ";
    for (const auto& caption : r->labelArea.resolve()->captions) shown += str(caption->text) + " ";
    EXPECT_EQ(labels, "1.00 0.00 0.50 0.75 0.25 ");
    // The scale still holds the end labels 1.00 and 0.00, but their captions are blank because
    // they would hang out of the view. The inner three are shown.
    EXPECT_EQ(shown, "  0.50 0.75 0.25 ");
    // Only one of the range read-outs: it is never placed and stays hidden, hovered or not.
    ASSERT_EQ(r->runEvent(CString("readout-editbox-shown")), nullptr);
    ASSERT_EQ(tree.view("ui.main")->updateLayout(), nullptr);
    // With only "readout-min" given, it stays at opacity 0 even while the edit box is shown.
    EXPECT_EQ(tree.view("ui.main.box.r.readout-min")->opacity, 0.0);
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CRuler, SteppingParameterOverridesTheAttribute) {
    registerMeterTestClasses();
    CUiTree tree(R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">
          <ui:ruler name="r" placement="left" hairline-lengths="1 2 3 4" ruler-stepping="3/6/12">
            <ui:ui-param name="ui-param-ruler-stepping" is-simple-attr="true" shared-attribute-value=""/>
          </ui:ruler>
        </ui:view>)",
                 "ruler-stepping-param");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* r = dynamic_cast<CRuler*>(tree.root->findObject(CString("ui.main.r")));
    CObject* param = tree.root->findObject(CString("ui.main.r.ui-param-ruler-stepping"));
    auto steps = [&] {
        std::string out;
        for (const CRulerStepping& s : r->scale.steppings)
            for (double v : s.steps) out += std::to_string(int(v * 10)) + " ";
        return out;
    };
    struct Case {
        const char* value;
        const char* steps;  // tenths
    } const cases[] = {
        {"0.5/1", "5 5 10 "},
        {"1/2/3/4", "30 60 120 "},  // a text that does not parse: the attribute's stepping
        {"", "30 60 120 "},         // no entry either
        {"1/2/5 2/5/10", "10 20 50 20 50 100 "},
    };
    // "0.5/1" expands to 0.5 0.5 1. An unparsable or empty parameter value falls back to the
    // attribute's "3/6/12". A two-entry value yields six steps.
    for (const Case& c : cases) {
        ASSERT_EQ(param->setAttrString(CString("shared-attribute-value"), CString(c.value), true), nullptr) << c.value;
        EXPECT_EQ(steps(), c.steps) << c.value;
    }
}

}  // namespace qel::testing
