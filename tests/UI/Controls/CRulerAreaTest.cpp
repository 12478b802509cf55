// The ruler's label area: its text colour slot and the caption list it lays out and paints.
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/Controls/ControlsClassTableSupport.h"

namespace qel::testing {
namespace {

// A palette without colour lists: nothing here resolves colours.
using CRulerPaletteProbe = CStandInPalette;

// Registers the palette and the controls class tables once per process through the static lambda,
// then builds a fresh palette and a root ruler area named "label-area" in the caller's tree, with
// the given text colour name.
CRulerArea* makeRulerArea(CBindingTree& tree, const char* textColor) {
    static const bool done = [] {
        static const CClassTableEntry table[] = {
            {"test:ruler-palette", &createObject<CRulerPaletteProbe>, &CDynamicPalette::registerEvents},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(qel::testing::registerClassTableOnce(table), nullptr);
        EXPECT_EQ(qel::testing::registerClassTableOnce(gControlsClassTable), nullptr);
        return true;
    }();
    (void)done;
    tree.build<CObject>(tree.ui, "test:ruler-palette", "palette", {});
    return tree.build<CRulerArea>(tree.ui, "ui:ruler-area", "label-area",
                                  {{"is-root-view", "true"}, {"text-color", textColor}});
}

}  // namespace

TEST(CRulerArea, TextColourNamesSlotZero) {
    // An empty colour name is checked as well as a real one: either way the area must hold exactly
    // one slot name, and it must equal the given text.
    for (const char* name : {"Text", ""}) {
        CBindingTree tree;
        CRulerArea* area = makeRulerArea(tree, name);
        ASSERT_NE(area, nullptr);
        ASSERT_NE(area->colorTable, nullptr);
        ASSERT_EQ(area->colorTable->slotNames.count(), 1);
        EXPECT_EQ(area->colorTable->slotNames[0].compare(CString(name)), 0) << name;
    }
}

TEST(CRulerArea, CaptionsWithoutAFontKeepTheAreaOutOfTheFrame) {
    CBindingTree tree;
    CRulerArea* area = makeRulerArea(tree, "Text");
    ASSERT_NE(area, nullptr);
    // With no captions at all, preparePaint still returns true and paint may be handed a null
    // tile.
    EXPECT_TRUE(area->preparePaint());
    area->paint(nullptr);  // no captions: nothing is drawn, the tile is not touched
    CCaptionLayout* first = area->addCaption();
    // A new caption starts with colour slot -1 and no font.
    EXPECT_EQ(first->colourSlot, -1);
    EXPECT_EQ(first->font, nullptr);
    // Once a caption without a font exists, preparePaint returns false, so the area is left out of
    // the frame.
    EXPECT_FALSE(area->preparePaint());
    area->addCaption()->text = "b";
    // Index 0 removes the first caption; index 5 lies past the end and leaves the list unchanged,
    // so only the "b" caption remains.
    area->removeCaption(0);
    area->removeCaption(5);
    ASSERT_EQ(area->captions.size(), 1u);
    EXPECT_EQ(area->captions[0]->text.compare(CString("b")), 0);
}

}  // namespace qel::testing
