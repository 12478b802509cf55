// The caption layout: measuring (whole and fine last advance), alignment, the outline and shadow runs,
// inline images with and without a palette colour, logged tags, and the pixels of a drawn caption against
// a hand-computed fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "Other/CFontObject.h"
#include "TextWrapperTestSupport.h"
#include "UI/CCaptionLayout.h"
#include "UI/CRenderTile.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

const char* const kCaptionWindow =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="32" height="16">
      <ui:view name="cap" placement="overlay" width="32" height="16" color="Text"/>
    </ui:view>)";

// A 2 x 3 opaque block standing on the baseline, advance 3.4 (3 inside the text, 3 or 3.4 at its end).
CImage* blockGlyph() {
    const uint8_t raw[6] = {255, 255, 255, 255, 255, 255};
    auto* layer = new CImageLayer();
    layer->setup(0, 2, 3, 0, -3, 1.0, 3.4, 0, 0, 0, 1, 255, raw, 8);
    layer->setPixels(raw, 8);
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

// A font object whose regular style holds "A" (ascent 4, descent 1); the other styles are missing.
class CCaptionFont {
public:
    CCaptionFont() {
        object = static_cast<CFontObject*>(createObject<CFontObject>());
        for (int i = 0; i < CFontObject::kStyleCount; ++i) object->fonts.add(object->fontCount, nullptr);
        auto* regular = new CFont();
        regular->setImage('A', blockGlyph());
        regular->ascent = 4.0;
        regular->descent = 1.0;
        regular->height = 3.0;
        object->fonts[CFontObject::kRegular] = regular;
    }
    ~CCaptionFont() { object->destroy(); }
    CFontObject* object = nullptr;
};

class CCaption : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        tree.palette->setColor("Text", 0, 0, 0);
        tree.palette->fixedColors["Text"].fillUniform(200, 40, 40);
        tree.palette->setColor("Shadow", 0, 0, 0);
        tree.palette->fixedColors["Shadow"].fillUniform(10, 10, 10);
        tree.palette->setColor("Action", 0, 0, 0);
        tree.palette->fixedColors["Action"].fillUniform(0, 250, 0);
        view = tree.view("ui.main.cap");
        ASSERT_NE(view, nullptr);
        view->colorTable->variantNames.add(CString("/Shadow"));
        view->colorTable->isDirty = true;
        layout.font = font.object;
        layout.colourSlot = 0;
        layout.areaWidth = 20;
        layout.areaHeight = 10;
        layout.windowScale = 1.0;
    }
    void measureAndLayout(const char* text) {
        layout.text = CString(text);
        layout.measure(layout.textWidth, layout.textHeight, false);
        ASSERT_TRUE(layout.layout());
    }
    std::string positions() {
        std::string out;
        for (int i = 0; i < layout.placementCount; ++i)
            out += std::to_string(layout.placements[i].x) + "," + std::to_string(layout.placements[i].y) + " ";
        return out;
    }

    texttest::CTestImageTree images;
    CUiTree tree{kCaptionWindow, "caption"};
    CCaptionFont font;
    CView* view = nullptr;
    CCaptionLayout layout{nullptr};
};

TEST_F(CCaption, MeasureWholeAndFine) {
    layout.text = CString("AA");
    double width = 0, height = 0;
    layout.measure(width, height, false);
    EXPECT_DOUBLE_EQ(width, 6.0);
    EXPECT_DOUBLE_EQ(height, 5.0);
    layout.measure(width, height, true);
    EXPECT_DOUBLE_EQ(width, 6.4);
    layout.font = nullptr;
    layout.measure(width, height, false);
    EXPECT_EQ(width, 0.0);
    EXPECT_FALSE(layout.layout());
}

TEST_F(CCaption, AlignmentAndShadowRuns) {
    layout.ownerView = view;
    layout.alignH = 0;  // centre: (20 - 6) / 2
    measureAndLayout("AA");
    EXPECT_EQ(positions(), "7,4 10,4 ");

    // Scale 2 with a shadow: four outline runs, two shadow runs at 0.75 and 1.5 pixels, then the text.
    layout.windowScale = 2.0;
    layout.alignH = -1;
    layout.shadowColourSlot = 1;
    measureAndLayout("A");
    EXPECT_DOUBLE_EQ(layout.textHeight, 10.0);
    // Baseline 8; 1.5 rounds up to 2, 0.75 to 1.
    EXPECT_EQ(positions(), "-1,8 0,7 1,8 0,9 1,9 2,10 0,8 ");
    EXPECT_EQ(layout.placements[0].item->colorTable, tree.palette->fixedColors["Shadow"].table);
    EXPECT_EQ(layout.placements[6].item->colorTable, tree.palette->fixedColors["Text"].table);
}

TEST_F(CCaption, InlineImagesAndLoggedTags) {
    layout.ownerView = view;
    measureAndLayout("[IMG=is.button#HR:Action]A[IMG=is.button#HR]");
    ASSERT_EQ(layout.placementCount, 3);
    EXPECT_EQ(layout.placements[0].item->colorTable, tree.palette->fixedColors["Action"].table);
    EXPECT_EQ(layout.placements[2].item->colorTable, tree.palette->fixedColors["Text"].table);
    // Images are centred in the area whatever the alignment: 10 / 2 - 4 / 2.
    EXPECT_EQ(layout.placements[0].y, 3);
    EXPECT_EQ(layout.placements[1].x, 30);  // after the 30-pixel rule

    CCollectingConsole log;
    measureAndLayout("[B]A[IMG=a#b]");
    EXPECT_EQ(layout.placementCount, 1);
    ASSERT_GE(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Errors in caption: [B]A[IMG=a#b]");
}

TEST_F(CCaption, DrawnPixelsMatchTheFixture) {
    layout.ownerView = view;
    measureAndLayout("AA");
    CRenderTile tile;
    ASSERT_EQ(tile.bitmap.resize(8, 6, true), nullptr);
    tile.tileWidth = 8;
    tile.tileHeight = 6;
    tile.tileRect = {0, 0, 8, 6};
    tile.paintRect = {0, 0, 8, 6};
    layout.paint(&tile);
    // Glyphs at x 0 and 3 on baseline 4, three rows up: columns 0-1 and 3-4 of rows 1-3.
    const char* expected[6] = {"........", "##.##...", "##.##...", "##.##...", "........", "........"};
    for (int y = 0; y < 6; ++y) {
        std::string row;
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = tile.bitmap.pixelAt(x, y);
            if (p[0] == 200 && p[1] == 40 && p[2] == 40) row += '#';
            else if (p[0] == 0 && p[1] == 0 && p[2] == 0) row += '.';
            else row += '?';
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

}  // namespace
}  // namespace qel::testing
