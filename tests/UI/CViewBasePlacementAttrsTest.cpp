// The placement attributes: syntax, the values passed to the layout area, defaults and messages.
#include <gtest/gtest.h>

#include <functional>

#include "ViewTestSupport.h"

namespace qel::testing {
namespace {

using A = CViewArea;

struct AttrCase {
    const char* name;
    Attrs attrs;           // set in order, each handler run at once
    const char* message;   // of the last one
    std::function<void(CTestView*)> check;
};

TEST(CViewBasePlacementAttrs, AttributesPassTheirValues) {
    const AttrCase cases[] = {
        {"alignment keywords are case-sensitive", {{"alignment-h", "Left"}}, "Invalid alignment-h 'Left'.", nullptr},
        {"alignment-v", {{"alignment-v", "bottom"}}, "", [](CTestView* v) { EXPECT_EQ(v->area->alignmentV, 1); }},
        {"alignment-v rejects left", {{"alignment-v", "left"}}, "Invalid alignment-v 'left'.", nullptr},
        {"inline alignment", {{"inline-alignment-h", "middle"}}, "Invalid inline-alignment-h 'middle'.", nullptr},
        {"inline alignment v", {{"inline-alignment-v", "top"}}, "",
         [](CTestView* v) { EXPECT_EQ(v->area->inlineAlignmentV, -1); }},
        {"compact auto keeps a fixed compact width", {{"compact-width", "30"}, {"compact-width", "auto"}}, "",
         [](CTestView* v) {
             EXPECT_FALSE(v->area->autoCompactWidth);
             EXPECT_EQ(v->area->value(A::compactWidth), 30);
         }},
        {"draw-opacity not a number", {{"draw-opacity", "0.5"}, {"draw-opacity", "abc"}}, "",
         [](CTestView* v) { EXPECT_EQ(v->drawOpacity, 1); }},
        {"opacity not a number", {{"opacity", "abc"}}, "", [](CTestView* v) { EXPECT_EQ(v->opacity, 0); }},
        {"opacity percent clamped", {{"opacity", "150%"}}, "", [](CTestView* v) { EXPECT_EQ(v->opacity, 1); }},
        {"opacity negative", {{"opacity", "-2"}}, "", [](CTestView* v) { EXPECT_EQ(v->opacity, 0); }},
        {"width not a keyword reads as a number", {{"width", "20"}, {"width", "wide"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->value(A::width), 0);
             EXPECT_EQ(v->area->widthMode, A::kSizeFixed);
         }},
        {"width fill", {{"width", "fill"}}, "Invalid width syntax 'fill'.", nullptr},
        {"height fill says height", {{"height", "fill"}}, "Invalid height syntax 'fill'.", nullptr},
        {"empty width", {{"width", ""}}, "Width cannot be empty.", nullptr},
        {"empty height", {{"height", ""}}, "Height cannot be empty.", nullptr},
        {"compact with two blanks", {{"width", "compact  50%"}}, "Invalid compact width syntax 'compact  50%'.",
         nullptr},
        {"compact height with two blanks", {{"height", "compact  50%"}},
         "Invalid compact height syntax 'compact  50%'.", nullptr},
        {"compact ratio", {{"width", "compact 50%"}}, "",
         [](CTestView* v) { EXPECT_EQ(v->area->widthMode, A::kSizeCompactRatio); }},
        {"bad keyword after c", {{"width", "compacted"}}, "Invalid width syntax 'compacted'.", nullptr},
        {"balanced", {{"height", "balanced"}}, "", [](CTestView* v) { EXPECT_EQ(v->area->heightMode, A::kSizeBalanced); }},
        {"bad keyword after b", {{"height", "big"}}, "Invalid height syntax 'big'.", nullptr},
        {"percent width", {{"width", "25%"}}, "", [](CTestView* v) { EXPECT_EQ(v->area->widthMode, A::kSizeRatio); }},
        {"full-simple on an inline view docks it at the top", {{"placement", "inline"}, {"width", "full-simple"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->placement, A::kPlaceTop);
             EXPECT_EQ(v->area->widthMode, A::kSizeFullSimple);
         }},
        {"compact ratio height on an inline view docks it at the left",
         {{"placement", "inline"}, {"height", "compact 50%"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->placement, A::kPlaceLeft);
             EXPECT_EQ(str(v->getAttrString("placement")), "left");
         }},
        {"match ignores later sizes",
         {{"placement-match", "^.target"}, {"placement", "match"}, {"width", "fill"}, {"height", "33"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->heightMode, A::kSizeNone);
             EXPECT_NE(v->area->matchTarget, nullptr);
         }},
        {"match without a target", {{"placement-match", "^.nothing"}, {"placement", "match"}},
         "Invalid match '^.nothing'.", nullptr},
        {"unknown placement", {{"placement", "middle"}}, "Invalid placement 'middle'.", nullptr},
        {"max-width percent", {{"max-width", "50%"}}, "",
         [](CTestView* v) { EXPECT_EQ(v->area->maxWidthMode, A::kSizeRatio); }},
        {"min-height keywords", {{"min-height", "compact"}, {"min-width", "balanced"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->minHeightMode, A::kSizeCompact);
             EXPECT_EQ(v->area->minWidthMode, A::kSizeBalanced);
         }},
        {"min-width number", {{"min-width", "12"}}, "", [](CTestView* v) { EXPECT_EQ(v->area->value(A::minWidth), 12); }},
        {"min-ratio not a number", {{"min-ratio-x", "abc"}}, "",
         [](CTestView* v) { EXPECT_EQ(v->area->minRatioX, 0.0001); }},
        {"inline flags", {{"is-inline-vertical", "true"}, {"is-new-inline-row", "yes"}}, "",
         [](CTestView* v) {
             EXPECT_TRUE(v->area->isInlineVertical);
             EXPECT_FALSE(v->area->isNewInlineRow);
         }},
        {"empty opaque border", {{"opaque-border", "L1"}, {"opaque-border", ""}}, "",
         [](CTestView* v) { EXPECT_FALSE(v->area->hasOpaqueBorder); }},
        {"opaque border of zeros", {{"opaque-border", "0"}}, "",
         [](CTestView* v) { EXPECT_TRUE(v->area->hasOpaqueBorder); }},
        {"border with an added side", {{"inner-border", "4 *T2"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->value(A::innerLeft), 4);
             EXPECT_EQ(v->area->value(A::innerTop), 6);
             EXPECT_EQ(v->area->value(A::innerRight), 4);
             EXPECT_EQ(v->area->value(A::innerBottom), 4);
         }},
        {"border sides by letter", {{"inner-border", "LR5 TB3"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->value(A::innerLeft), 5);
             EXPECT_EQ(v->area->value(A::innerTop), 3);
             EXPECT_EQ(v->area->value(A::innerBottom), 3);
         }},
        {"later sides win", {{"outer-border", "LR5 LR0 +2"}}, "",
         [](CTestView* v) {
             EXPECT_EQ(v->area->value(A::outerLeft), 2);
             EXPECT_EQ(v->area->value(A::outerTop), 2);
         }},
    };
    for (const AttrCase& c : cases) {
        CViewTree t;
        CTestView* root = t.rootView();
        t.view(root, "target");
        CTestView* v = t.view(root, "v");
        std::string message;
        for (const auto& [name, value] : c.attrs) message = CViewTree::set(v, name.c_str(), value.c_str());
        EXPECT_EQ(message, c.message) << c.name;
        if (c.check) c.check(v);
    }
}

TEST(CViewBasePlacementAttrs, ScaledBordersAndSizesFollowTheWindowScale) {
    struct Case {
        double scale;
        double left;
    };
    for (const Case& c : {Case{2, 3}, Case{1.5, 2}}) {
        CViewTree t;
        CTestView* root = t.rootView();
        root->area->scaleRecord->total = c.scale;
        root->area->setScale(c.scale, 1);
        CTestView* v = t.view(root, "v");
        EXPECT_EQ(CViewTree::set(v, "outer-border", "L1.5"), "");
        EXPECT_EQ(v->area->value(A::outerLeft), c.left) << c.scale;
        EXPECT_EQ(CViewTree::set(v, "width", "40"), "");
        EXPECT_EQ(v->area->value(A::width), 40 * c.scale);
    }
}

TEST(CViewBasePlacementAttrs, BorderSyntaxErrorsAreLoggedNotFailed) {
    CViewTree t;
    CTestView* root = t.rootView();
    CTestView* v = t.view(root, "v");
    {
        CCollectingConsole console;
        EXPECT_EQ(CViewTree::set(v, "inner-border", "LQ4"), "");
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0], "Invalid border syntax: 'LQ4' (2) // ui.main.v");
        EXPECT_EQ(v->area->value(A::innerLeft), 0);
    }
    CCollectingConsole console;
    EXPECT_EQ(CViewTree::set(v, "inner-border", "4 Q"), "");
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(v->area->value(A::innerBottom), 4);
}

TEST(CViewBasePlacementAttrs, PlacementOnARootViewDoesNothing) {
    CViewTree t;
    CTestView* root = t.rootView();
    EXPECT_EQ(CViewTree::set(root, "placement", "nonsense"), "");
    EXPECT_EQ(root->area->placement, A::kPlaceFull);
}

}  // namespace
}  // namespace qel::testing
