// The text view on the view trees: its sources (title, value list with separator and single value, manual
// paragraphs, no items), selection validation, tab groups, and the prepared paint: glyph pixels, the
// disabled paragraph's opacity and an image layer's numbered palette colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Other/CFontObject.h"
#include "TextWrapperTestSupport.h"
#include "UI/CTextView.h"
#include "UI/CValueList.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

// Registers the view class tables and the four classes below only once per process: the static
// flag is set by a lambda that runs on the first call, so the fixture and the keyboard tests can
// call this freely. The table ends with an all-null entry, and a failed registration shows up as a
// test failure instead of stopping the run.
void registerTextViewClasses() {
    static const bool registered = [] {
        registerViewClassTables();
        static const CClassTableEntry table[] = {
            {"ui:textview", &CTextView::create, &CTextView::registerEvents},
            {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
            {"test:tv-list", &createObject<CValueList>, &CValueList::registerEvents},
            {"test:tv-font", &createObject<CFontObject>, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// The tests compare this as the paragraphs joined with '|', so "one|two" means two paragraphs.
std::string texts(CTextView* view) { return texttest::paragraphTexts(*view->wrapper); }

// A tree with a font "ui.font" (the synthetic fonts installed after loading) and the given views.
class CTextViewTree {
public:
    // The font object and the value list "ui.list" sit beside the 64 x 48 root view. After the
    // tree loads, the font's style slots are padded with nulls so that kRegular can be indexed,
    // and the fourth synthetic font moves into it: release() hands its ownership from the test
    // fonts to the font object.
    explicit CTextViewTree(const std::string& views) {
        registerTextViewClasses();
        tree = std::make_unique<CUiTree>(
            R"(<test:tv-font name="font"/><test:tv-list name="list"/>
            <ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="64" height="48">)" +
                views + "</ui:view>",
            "textview");
        EXPECT_EQ(tree->error, nullptr) << takeText(tree->error);
        font = dynamic_cast<CFontObject*>(tree->root->findObject(CString("ui.font")));
        for (int i = 0; i < CFontObject::kStyleCount; ++i) font->fonts.add(font->fontCount, nullptr);
        font->fonts[CFontObject::kRegular] = fonts.fonts[3].release();
    }
    CTextView* view(const char* name) { return dynamic_cast<CTextView*>(tree->root->findObject(CString(name))); }
    CValueList* list() { return dynamic_cast<CValueList*>(tree->root->findObject(CString("ui.list"))); }

    texttest::CTestFonts fonts;
    std::unique_ptr<CUiTree> tree;
    CFontObject* font = nullptr;
};

// The title wins over both the list and the manual child paragraph. An empty list shows
// no-items-title and disables the view, and a filled list enables it again. Index 5 of a
// three-value list still gives one paragraph, which is empty. A source that resolves to nothing
// falls back to the manual paragraphs.
TEST(CTextView, SourcesTitleListManualAndEmpty) {
    CTextViewTree t(R"(<ui:textview name="titled" title="Hello" text-source="ui.list" allow-no-paragraphs="true">
                         <ui:textview-p name="p" content="ignored"/></ui:textview>
                       <ui:textview name="listed" text-source="ui.list" separator-char="|" allow-no-paragraphs="true"
                                    no-items-title="--none--"/>
                       <ui:textview name="single" text-source="ui.list" text-source-single-value="5"
                                    allow-no-paragraphs="true"/>
                       <ui:textview name="manual" text-source="ui.nothing">
                         <ui:textview-p name="a" content="one"/><ui:textview-p name="b" content="two"/></ui:textview>)");
    EXPECT_EQ(texts(t.view("ui.main.titled")), "Hello");
    EXPECT_EQ(texts(t.view("ui.main.manual")), "one|two");
    CTextView* listed = t.view("ui.main.listed");
    EXPECT_EQ(texts(listed), "--none--");
    EXPECT_EQ(listed->getAttrInt("is-disabled"), 1);

    CStringArray values;
    values.add(CString("A|B|C"));
    values.add(CString("x"));
    values.add(CString("y"));
    ASSERT_EQ(t.list()->setValues(values), nullptr);
    EXPECT_EQ(texts(listed), "A|B|x|y");
    EXPECT_EQ(listed->getAttrInt("is-disabled"), 0);
    EXPECT_EQ(texts(t.view("ui.main.single")), "");  // value 5 of 3: one empty paragraph
    EXPECT_EQ(t.view("ui.main.single")->wrapper->getParagraphCount(), 1);

    // Only the changed paragraph is stored again; a shorter list drops paragraphs from the end.
    const CTextParagraph* first = listed->wrapper->getParagraph(0);
    // The values become "A|B|C", "x", "z": only the third changes, so the first paragraph must
    // keep its pointer. Cutting to one value then leaves "A|B".
    values[2] = CString("z");
    values.setCount(3);
    ASSERT_EQ(t.list()->setValues(values), nullptr);
    EXPECT_EQ(listed->wrapper->getParagraph(0), first);
    values.setCount(1);
    ASSERT_EQ(t.list()->setValues(values), nullptr);
    EXPECT_EQ(texts(listed), "A|B");
}

// Even without allow-no-paragraphs, an empty source keeps the single no-items paragraph.
TEST(CTextView, EmptySourceWithoutAllowNoParagraphsStopsAtOne) {
    CTextViewTree t(R"(<ui:textview name="v" text-source="ui.list" no-items-title="none"/>)");
    EXPECT_EQ(texts(t.view("ui.main.v")), "none");
}

// An empty text gives -1. No selection with paragraphs gives 0. Index 7 of three is clamped to 2.
// A disabled "[N/A]" paragraph cannot stay selected and gives -1. A valid index is kept.
TEST(CTextView, ValidateSelectionTable) {
    struct {
        const char* paragraphs;
        int selected;
        int expected;
    } cases[] = {{"", -1, -1}, {"a|b", -1, 0}, {"a|b|c", 7, 2}, {"a|[N/A]b", 1, -1}, {"a|b", 1, 1}};
    CTextViewTree t(R"(<ui:textview name="v" is-paragraph-selectable="true" allow-no-paragraphs="true"/>)");
    CTextView* v = t.view("ui.main.v");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paragraphs);
        v->wrapper->clear();
        std::string all = c.paragraphs;
        // An empty case adds no paragraph. For the last piece, bar is npos, so substr's length
        // exceeds the rest and takes all of it.
        for (size_t start = 0; !all.empty();) {
            const size_t bar = all.find('|', start);
            v->wrapper->addParagraph(CString(all.substr(start, bar - start).c_str()));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        v->wrapper->selectedParagraph = c.selected;
        ASSERT_EQ(v->validateSelection(false), nullptr);
        EXPECT_EQ(v->wrapper->selectedParagraph, c.expected);
    }
}

// Both views share the tab group "a.b#c", so a single list named after it ("a--b--c") is created
// under the root view. It holds the views' full names in order, and destroying a view removes its
// entry.
TEST(CTextView, TabGroupListUnderTheRootView) {
    CTextViewTree t(R"(<ui:textview name="one" tab-group="a.b#c" value-list-manual-tag="test:tv-list"/>
                       <ui:textview name="two" tab-group="a.b#c" value-list-manual-tag="test:tv-list"/>)");
    auto* list = dynamic_cast<CValueList*>(t.tree->root->findObject(CString("ui.main.tab-group-value-list-a--b--c")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->values.count(), 2);
    EXPECT_EQ(str(list->values[1]), "ui.main.two");
    t.view("ui.main.one")->destroy();
    ASSERT_EQ(list->values.count(), 1);
    EXPECT_EQ(str(list->values[0]), "ui.main.two");
}

TEST(CTextView, PreparedPaintPixelsOpacityAndNumberedColours) {
    CTextViewTree t(R"(<ui:textview name="v" placement="overlay" width="64" height="48" text-alignment="left"
                                    text-color="/Ink" disabled-paragraph-opacity="0.33" allow-no-paragraphs="true"/>)");
    texttest::CTestImageTree images;
    // A second image set entry with two layers, the second of colour number 2.
    CImage* knob = texttest::makeImage(3, 3, 0.0);
    auto* second = new CImageLayer();
    const uint8_t raw[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
    // The second layer is 3 x 3 with every pixel 255, and it is set up with colour number 2, as
    // the comment above says.
    second->setup(2, 3, 3, 0, 0, 1.0, 0.0, 0, 0, 0, 1, 128, raw, 8);
    second->setPixels(raw, 8);
    knob->addLayer(second);
    auto* set = static_cast<CImageSetObject*>(images.root->findObject(CString("is.button")))->imageSet;
    set->setImage(2, knob);
    // The range "Two" starts at index 2, so "is.button#Two" in the markup resolves to this
    // two-layer knob.
    set->getOrAddRange(CString("Two")).firstIndex = 2;

    CUiTree& tree = *t.tree;
    // Ink's fixed table is filled with 250, so a lit pixel reads 250 in its first channel. "Knob"
    // and "Knob[2]" are separate palette entries for the image's layers.
    tree.palette->setColor("Ink", 0, 0, 0);
    tree.palette->fixedColors["Ink"].fillUniform(250, 250, 250);
    tree.palette->setColor("Knob", 0, 0, 0);
    tree.palette->setColor("Knob[2]", 0, 0, 0);
    CTextView* v = t.view("ui.main.v");
    ASSERT_EQ(v->setAttrString(CString("font-name"), CString("ui.font"), true), nullptr);
    v->wrapper->clear();
    v->wrapper->addParagraph(CString("ab"));
    v->wrapper->addParagraph(CString("[N/A]a[IMG=is.button#Two:Knob]"));
    tree.frame(0.05);
    // Marking the colour table dirty makes preparePaint rebuild it against the palette set just
    // above.
    v->colorTable->isDirty = true;
    ASSERT_TRUE(v->preparePaint());

    // The two paragraphs fit the 64-pixel width, so there is one cached line each.
    ASSERT_EQ(v->lineCacheCount, 2);
    const CTextLineItems& line0 = v->lineCache[0];
    ASSERT_EQ(line0.glyphs.size(), 2u);
    EXPECT_EQ(line0.glyphs[0].pixelX, 0);
    EXPECT_EQ(line0.glyphs[1].pixelX, 6);  // the first advance floored
    EXPECT_EQ(line0.glyphs[0].pixelY, 10);  // ceil(11.998) - ceil(2)
    EXPECT_EQ(line0.glyphs[0].layers[0]->colorTable, tree.palette->fixedColors["Ink"].table);
    // The enabled paragraph's glyph has alpha 32768, and the disabled one below must stay under
    // 0.34 of that.
    EXPECT_EQ(line0.glyphs[0].layers[0]->alpha, 32768);
    const CTextLineItems& line1 = v->lineCache[1];
    ASSERT_EQ(line1.glyphs.size(), 2u);
    EXPECT_LT(line1.glyphs[0].layers[0]->alpha, 32768 * 0.34);  // disabled paragraph at 0.33
    // The image glyph carries both knob layers: layer 0 takes the plain "Knob" table and the
    // colour-number-2 layer takes "Knob[2]".
    ASSERT_EQ(line1.glyphs[1].layerCount, 2);
    EXPECT_EQ(line1.glyphs[1].layers[0]->colorTable, tree.palette->fixedColors["Knob"].table);
    EXPECT_EQ(line1.glyphs[1].layers[1]->colorTable, tree.palette->fixedColors["Knob[2]"].table);

    // The glyphs land on the tile: "a" is a 5 x 8 block whose top-left is at its drawing position.
    CRenderTile tile;
    // The tile and paint rectangles cover the whole 64 x 48 view, so paint draws every glyph.
    ASSERT_EQ(tile.bitmap.resize(64, 48, true), nullptr);
    tile.tileWidth = 64;
    tile.tileHeight = 48;
    tile.tileRect = {0, 0, 64, 48};
    tile.paintRect = {0, 0, 64, 48};
    v->paint(&tile);
    auto lit = [&](int x, int y) { return tile.bitmap.pixelAt(x, y)[0] == 250; };
    // "a" fills x 0..4 and y 10..17, so (0,10) and (4,17) are its corners. (5,10) is the gap
    // before "b", which starts at the floored advance 6, and (0,9) is just above the block.
    EXPECT_TRUE(lit(0, 10));
    EXPECT_TRUE(lit(4, 17));
    EXPECT_FALSE(lit(5, 10));
    EXPECT_TRUE(lit(6, 10));
    EXPECT_FALSE(lit(0, 9));
}

}  // namespace
}  // namespace qel::testing
