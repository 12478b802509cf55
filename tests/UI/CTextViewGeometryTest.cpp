// The text view's geometry work: the automatic height under "max-text-height", the scroll ratios of a
// scrollable view and scrolling a paragraph into the middle. With the synthetic font a text of n paragraphs
// at paragraph spacing s is 12 n + s (n - 1) pixels high.
#include <gtest/gtest.h>

#include "TextViewTestSupport.h"
#include "UI/CViewArea.h"

namespace qel::testing {
namespace {

// Two paragraphs at the spacing that makes the text `height` pixels high (height >= 24).
void twoParagraphsOfHeight(CTextView* v, double height) {
    v->wrapper->clear();
    v->wrapper->setParagraphSpacing(height - 24.0);
    v->wrapper->addParagraph(CString("ab"));
    v->wrapper->addParagraph(CString("cd"));
}

// Delivers the view's geometry again (the layout's answer to a changed text).
void redeliver(CTextView* v) {
    v->requestTextGeometryUpdate();
    CErrorTrace* error = v->updateLayout();
    ASSERT_EQ(error, nullptr) << takeText(error);
}

TEST(CTextViewGeometry, AutomaticHeightFollowsTheTextUpToTheLimit) {
    CTextViewTree t(R"(<ui:textview name="v" placement="overlay" width="60" height="20" font-name="ui.font"
                                    allow-no-paragraphs="true" max-text-height="100"/>)",
                    "", R"(width="64" height="200")", "autoheight");
    CTextView* v = t.view("ui.main.v");
    // Below the limit plus 8 the view is the text's height plus 0.3; from there on the limit itself.
    struct Case {
        double text, height;
    } const cases[] = {{50, 50.3}, {104, 104.3}, {109, 100}, {60, 60.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        twoParagraphsOfHeight(v, c.text);
        redeliver(v);
        EXPECT_NEAR(v->getAttrDouble("height"), c.height, 1e-9);
        EXPECT_EQ(v->lastTextHeight, c.text);
    }
}

TEST(CTextViewGeometry, ScrollRatiosOfAScrollableView) {
    struct Case {
        double viewHeight, text, offsetBefore, ratio, offsetAfter;
    } const cases[] = {
        {40, 50, 0.5, 0.8, 0.2},     // an offset beyond 1 - ratio is pulled back
        {40, 50, 0.1, 0.8, 0.1},     // one inside stays
        {199, 200, 0.0, 1.0, 0.0},   // 0.995 counts as everything shown
        {40, 0, 0.3, 1.0, 0.0},      // no text: a content of 1 pixel or less shows everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string size = "width=\"60\" height=\"" + std::to_string(int(c.viewHeight)) + "\"";
        CTextViewTree t(R"(<ui:textview name="v" placement="overlay" is-scrollable="true" font-name="ui.font"
                                        allow-no-paragraphs="true" )" + size + "/>",
                        "", R"(width="64" height="240")", "scrollratios");
        CTextView* v = t.view("ui.main.v");
        ASSERT_TRUE(v->area->isScrollable);
        if (c.text > 0) twoParagraphsOfHeight(v, c.text);
        else v->wrapper->clear();
        ASSERT_EQ(v->setAttrDouble(CString("offset-y"), c.offsetBefore, true), nullptr);
        ASSERT_EQ(v->updateLayout(), nullptr);
        ASSERT_EQ(v->updateScrollRatios(), nullptr);
        EXPECT_NEAR(v->getAttrDouble("ratio-y"), c.ratio, 1e-9);
        EXPECT_NEAR(v->getAttrDouble("offset-y"), c.offsetAfter, 1e-9);
        EXPECT_NEAR(v->getAttrDouble("ratio-x"), 1.0, 1e-9);
    }
}

TEST(CTextViewGeometry, ScrollToParagraphCentresItWithinTheText) {
    // Five paragraphs of 12 pixels in a view 40 high: text 60, ratio 2/3.
    CTextViewTree t(R"(<ui:textview name="v" placement="overlay" width="60" height="40" is-scrollable="true"
                                    font-name="ui.font" allow-no-paragraphs="true"/>)",
                    "", R"(width="64" height="64")", "scrollto");
    CTextView* v = t.view("ui.main.v");
    v->wrapper->clear();
    for (const char* p : {"a", "b", "c", "d", "e"}) v->wrapper->addParagraph(CString(p));
    ASSERT_EQ(v->updateCompactSize(), nullptr);
    ASSERT_EQ(v->updateLayout(), nullptr);
    ASSERT_NEAR(v->area->value(CViewArea::ratioY), 40.0 / 60.0, 1e-9);
    struct Case {
        int32_t target;
        bool fromLayout;
        double before, after;
    } const cases[] = {
        {2, false, 0.0, (30.0 - 20.0) / 60.0},   // the middle of paragraph 2 in the middle of the view
        {3, false, 0.0, 1.0 / 3.0},              // (42 - 20) / 60, held at 1 - ratio
        {5, false, 0.0, 1.0 / 3.0},              // past the last paragraph: the end of the text
        {0, true, 0.25, 0.25},                   // the first paragraph is left alone by the early scroll
        {0, false, 0.25, 0.0},                   // but not when asked directly
        {-1, false, 0.25, 0.25},                 // no target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(v->setAttrDouble(CString("offset-y"), c.before, true), nullptr);
        v->scrollTargetParagraph = c.target;
        ASSERT_EQ(v->scrollToParagraph(c.fromLayout), nullptr);
        EXPECT_NEAR(v->getAttrDouble("offset-y"), c.after, 1e-9);
    }
}

}  // namespace
}  // namespace qel::testing
