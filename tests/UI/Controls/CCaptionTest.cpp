// The caption view: alignment words, what it feeds its layout (area, right inner border, gap, scale,
// colour slots), the right-aligned start, outline and shadow copies per scale, "title-changed" only on a
// change, compact sizes, and the font attribute's failures.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/ClassTableTestSupport.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

// A font object ("test:caption-font") whose regular style holds "A": a 2 x 3 block, advance 10, ascent 4,
// descent 1, all at design scale 1; the other styles are missing.
class CCaptionTestFont : public CFontObject {
public:
    [[nodiscard]] CErrorTrace* initChilds() override {
        if (CErrorTrace* error = CObject::initChilds()) return error;
        for (int i = 0; i < kStyleCount; ++i) fonts.add(fontCount, nullptr);
        const uint8_t raw[6] = {255, 255, 255, 255, 255, 255};
        auto* layer = new CImageLayer();
        layer->setup(0, 2, 3, 0, -3, 1.0, 10.0, 0, 0, 0, 1, 255, raw, 8);
        layer->setPixels(raw, 8);
        auto* image = new CImage();
        image->addLayer(layer);
        auto* regular = new CFont();
        regular->setImage('A', image);
        regular->ascent = 4.0;
        regular->descent = 1.0;
        regular->height = 3.0;
        fonts[kRegular] = regular;
        return nullptr;
    }
};

void registerCaptionTestClasses() {
    registerControlsTestClasses();
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:caption-font", &createObject<CCaptionTestFont>, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
}

// A tree with the font "ui.font" and the caption "ui.main.c" (extra attributes `attrs`), laid out.
struct CCaptionFixture {
    explicit CCaptionFixture(const std::string& attrs, double scale = 1.0)
        : tree(R"(<test:caption-font name="font"/>)" +
                   controlsRootXml(200, 100, R"(<ui:caption name="c" placement="overlay" font-name="ui.font" )" + attrs + "/>"),
               "caption") {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        caption = dynamic_cast<CCaption*>(tree.view("ui.main.c"));
        if (caption == nullptr) return;
        if (scale != 1.0) setControlsScale(tree.view("ui.main"), scale);
        tree.frame(0.05);
        // The first geometry queues a measurement at the real scale for the next layout pass.
        CErrorTrace* error = tree.view("ui.main")->updateLayout();
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    CUiTree tree;
    CCaption* caption = nullptr;
};

}  // namespace

TEST(CCaption, AlignmentWordsAreMatchedExactly) {
    registerCaptionTestClasses();
    struct Case {
        const char* h;
        const char* v;
        int32_t alignH, alignV;
    } const cases[] = {
        {"right", "bottom", 1, 1}, {"center", "center", 0, 0}, {"Right", "middle", -1, -1},
        {"", "", -1, -1},          {"left", "top", -1, -1},    {"Center", "Bottom", -1, -1},
    };
    for (const Case& c : cases) {
        CCaptionFixture f(std::string("width=\"50\" height=\"20\" text-alignment=\"") + c.h + "\" text-alignment-v=\"" +
                          c.v + "\"");
        ASSERT_NE(f.caption, nullptr);
        EXPECT_EQ(f.caption->layout.alignH, c.alignH) << c.h;
        EXPECT_EQ(f.caption->layout.alignV, c.alignV) << c.v;
    }
}

// A right-aligned caption 100 wide (window pixels) at scale 2 with a 40-pixel text ("AA", 20 each), gap 2
// and right inner border 5 starts at x0 + 100 - 40 - 4 - 5 = x0 + 51. The shadow colour adds a one-pixel
// outline (four copies) and round(scale) diagonal copies under the text.
TEST(CCaption, FeedsItsLayoutAndPlacesOutlineAndShadow) {
    registerCaptionTestClasses();
    struct Case {
        double scale;
        const char* shadow;
        int32_t copies;  // runs of the text: outline + shadow + the text itself
    } const cases[] = {{2.0, "Shadow", 4 + 2 + 1}, {1.0, "Shadow", 4 + 1 + 1}, {2.0, "", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.scale) + " " + c.shadow);
        CCaptionFixture f(std::string(R"(title="AA" width="50" height="20" outer-border="L10 T4" inner-border="R2.5" )") +
                              R"(text-alignment="right" right-side-gap="2" color="Btn" text-color="Text" shadow-color=")" +
                              c.shadow + "\"",
                          c.scale);
        ASSERT_NE(f.caption, nullptr);
        f.tree.palette->setColor("BtnText", 250, 250, 250);
        f.tree.palette->setColor("BtnShadow", 5, 5, 5);
        const CCaptionLayout& l = f.caption->layout;
        EXPECT_EQ(l.windowScale, c.scale);
        EXPECT_EQ(l.originX, 10 * c.scale);
        EXPECT_EQ(l.areaWidth, 50 * c.scale);
        EXPECT_EQ(l.insetRight, std::round(2.5 * c.scale));  // borders are whole pixels
        EXPECT_EQ(l.rightGap, 2.0);
        EXPECT_EQ(l.colourSlot, 0);
        EXPECT_EQ(l.shadowColourSlot, *c.shadow ? 1 : -1);
        ASSERT_TRUE(f.caption->preparePaint());
        ASSERT_EQ(l.placementCount, 2 * c.copies);
        if (c.scale == 2.0) {
            // The text's own run comes last.
            EXPECT_EQ(l.placements[l.placementCount - 2].x, 20 + 51);
            if (*c.shadow) {
                // Shadow copies at 0.75 and 1.5 pixels: 71.75 -> 72 and 72.5 -> 73.
                EXPECT_EQ(l.placements[8].x, 72);
                EXPECT_EQ(l.placements[10].x, 73);
            }
        }
        ASSERT_NE(f.caption->colorTable, nullptr);
        EXPECT_EQ(str(f.caption->colorTable->variantNames[0]), "Text");
    }
}

TEST(CCaption, TitleChangedFiresOnlyOnAChange) {
    registerCaptionTestClasses();
    CCaptionFixture f(R"(title="A" width="compact" height="24")");
    ASSERT_NE(f.caption, nullptr);
    f.tree.watchEvent("ui.main.c", "title-changed");
    CUiTree::events();
    struct Step {
        const char* title;
        bool fires;
        double compactWidth;
    } const steps[] = {{"A", false, 10}, {"AA", true, 20}, {"AA", false, 20}, {"", true, 0}};
    for (const Step& s : steps) {
        ASSERT_EQ(f.caption->setAttrString(CString("title"), CString(s.title), true), nullptr);
        const std::vector<std::string> events = CUiTree::events();
        EXPECT_EQ(events.size(), s.fires ? 1u : 0u) << s.title;
        EXPECT_EQ(f.caption->getAttrDouble("compact-width"), s.compactWidth) << s.title;
        // A fixed height is the compact height; measuring never overwrites it.
        EXPECT_EQ(str(f.caption->getAttrString("compact-height")), "24") << s.title;
    }
}

TEST(CCaption, FontNameFailures) {
    registerCaptionTestClasses();
    CCaptionFixture f(R"(title="A" width="compact" height="compact")");
    ASSERT_NE(f.caption, nullptr);
    EXPECT_EQ(f.caption->layout.windowScale, 1.0);
    EXPECT_EQ(f.caption->getAttrDouble("compact-height"), 5.0);  // ascent + descent
    struct Case {
        const char* value;
        const char* message;
    } const cases[] = {{"", "Attribute 'font-name' is empty"},
                       {"ui.nothing", "Font 'ui.nothing' not found."},
                       {"ui.main", "Font 'ui.main' not found."}};
    for (const Case& c : cases) {
        EXPECT_EQ(takeMessage(f.caption->setAttrString(CString("font-name"), CString(c.value), true)), c.message);
        EXPECT_NE(f.caption->layout.font, nullptr) << "the previous font stays";
    }
}

}  // namespace qel::testing

namespace qel::testing {

// A frame whose top edge carries the caption re-cuts the edge when the caption's title changes, and only
// then.
TEST(CCaption, FrameFollowsItsTitle) {
#ifndef QEL_UICONTROLS_SET
    GTEST_SKIP() << "no image-set builder";
#else
    registerCaptionTestClasses();
    CUiTree tree(R"(<test:caption-font name="font"/>)" +
                     controlsRootXml(300, 100, R"(<ui:frame-base name="f" placement="overlay" width="232" height="40"
        image-set="ui.set" color="Panel" has-borders="true" has-center="true" path-caption="^c"/>
        <ui:caption name="c" placement="overlay" width="60" height="10" font-name="ui.font" title=""/>)"),
                 "captionframe");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* frame = dynamic_cast<CFrame*>(tree.view("ui.main.f"));
    auto* caption = dynamic_cast<CCaption*>(tree.view("ui.main.c"));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(caption, nullptr);
    tree.frame(0.05);
    frame->prepareRender();
    auto topWidth = [frame] { return frame->clipRects[size_t(frame->pieceClip[1][0])]->requestedRect.width; };
    EXPECT_EQ(topWidth(), 200);
    ASSERT_EQ(caption->setAttrString(CString("title"), CString("A"), true), nullptr);
    EXPECT_TRUE(frame->isLayoutDirty);
    frame->prepareRender();
    EXPECT_EQ(topWidth(), 65);
    ASSERT_EQ(caption->setAttrString(CString("title"), CString("A"), true), nullptr);
    EXPECT_FALSE(frame->isLayoutDirty);
#endif
}

}  // namespace qel::testing
