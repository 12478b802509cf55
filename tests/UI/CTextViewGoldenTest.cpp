// Text views in a real window on the off-screen system: a list (selected, hovered and disabled items, a C1
// span, the hovered item's remove glyph) and an editable field with a text selection and its caret, rendered by the window's render timer.
// Golden frames at backing scales 1 and 2, and the same pixels with any number of render and prepare workers.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there, to look at it; data/textview-1x.png and
// -2x.png are the frames the checksums stand for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RenderScene.h"
#include "TextViewTestSupport.h"
#include "UI/FrameCheckSupport.h"

namespace qel::testing {
namespace {

using scene::CSceneWindow;

const char* const kTextViewWindow = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <test:tv-list name="list"/>
  <ui:view name="main" is-root-view="true" width="160" height="80" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:painted-view name="panel" placement="overlay" width="160" height="80"/>
    <ui:textview name="list" placement="overlay" width="62" height="66" outer-border="L4 T4" font-name="ui.font"
                 text-source="ui.list" allow-no-paragraphs="true" is-paragraph-hoverable="true"
                 is-paragraph-selectable="true" is-read-only="true" text-alignment="left" text-alignment-v="top"
                 text-color="/Ink" text-color1="/Accent" paragraph-hover-color="/HoverBg"
                 paragraph-select-color="/SelectBg" paragraph-select-text-color="/SelectInk"
                 disabled-paragraph-opacity="0.33" paragraph-spacing="2" is-paragraph-removable="true"
                 remove-paragraph-image-set="shared::is.button" remove-paragraph-glyph="Remove"/>
    <ui:textview name="field" placement="overlay" width="50" height="16" outer-border="L108 T4" font-name="ui.font"
                 title="Edit me" is-read-only="false" is-focusable="true" text-alignment="left" text-color="/Ink"/>
  </ui:view>
</ui>
)";

// A regular font whose glyphs stand on the baseline (5 x 8 design pixels, top 8 above it) and differ by
// code: a pattern of the code's bits, with a blank space. Advances 6.5, space 3.5; ascent 10, descent 2.
std::unique_ptr<CFont> makeGoldenFont() {
    auto font = std::make_unique<CFont>();
    for (int code = 32; code <= 164; ++code) {
        // A design layer (raw, coded per display scale on first use), so that scale 2 draws it twice as big.
        auto* layer = new CImageLayer();
        layer->setup(0, 5, 8, 0, -8, 1.0, code == 32 ? 3.5 : 6.5, 0, 0, 0, 1, 128, nullptr, 8);
        layer->pixels.setSize(40);
        uint8_t* raw = layer->pixels.data();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 5; ++x)
                raw[y * 5 + x] = code == 32 ? 0 : (y == 0 || x == 0 || ((code >> ((x + y) % 7)) & 1)) ? 255 : 96;
        auto* image = new CImage();
        image->addLayer(layer);
        font->setImage(code, image);
    }
    font->ascent = 10.0;
    font->descent = 2.0;
    font->height = 8.0;
    return font;
}

// The text view window at a backing scale, with `workers` render and prepare workers (-1: the renderer's
// own choice), drawn once with every mark in place; the window's frame checksum.
uint64_t renderTextViews(double backing, int32_t workers, const char* name) {
    registerTextViewClasses();
    freeErrorTrace(scene::registerSceneClasses());  // other tests of the program may have registered them
    std::unique_ptr<CFont> regular = makeGoldenFont();
    // The remove glyph: a 6 x 6 cross in the shared image set.
    texttest::CTestImageTree images;
    auto* set = static_cast<CImageSetObject*>(images.root->findObject(CString("is.button")))->imageSet;
    auto* crossLayer = new CImageLayer();
    crossLayer->setup(0, 6, 6, 0, 0, 1.0, 0.0, 0, 0, 0, 1, 128, nullptr, 8);
    crossLayer->pixels.setSize(36);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) crossLayer->pixels.data()[y * 6 + x] = (x == y || x == 5 - y) ? 255 : 0;
    auto* cross = new CImage();
    cross->addLayer(crossLayer);
    set->setImage(2, cross);
    set->getOrAddRange(CString("Remove")).firstIndex = 2;
    CSceneWindow w;
    w.system.backingScale = backing;
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = add(root, "ui", "test:bridge");
    auto* font = dynamic_cast<CFontObject*>(add(ui, "font", "test:tv-font"));
    for (int i = 0; i < CFontObject::kStyleCount; ++i) font->fonts.add(font->fontCount, nullptr);
    font->fonts[CFontObject::kRegular] = regular.release();
    CErrorTrace* error = w.open(root, ui, compileSchemeText(kTextViewWindow, name));
    EXPECT_EQ(error, nullptr) << takeText(error);
    if (w.renderer == nullptr || w.window == nullptr) return 0;
    if (workers >= 0) {
        w.renderer->forcedRenderWorkers = workers;
        w.shared->forcedPrepareWorkers = workers;
    }
    auto* palette = dynamic_cast<CTestPalette*>(root->findObject(CString("ui.palette")));
    palette->setColor("Panel", 30, 34, 40);
    palette->setColor("Ink", 220, 220, 210);
    palette->setColor("Accent", 250, 170, 40);
    palette->setColor("HoverBg", 60, 70, 90);
    palette->setColor("SelectBg", 40, 110, 200);
    palette->setColor("SelectInk", 255, 255, 255);

    auto* list = dynamic_cast<CValueList*>(root->findObject(CString("ui.list")));
    CStringArray values;
    for (const char* v : {"Alpha [C1]one[/C1]", "Beta", "[N/A]Gamma", "Delta"}) values.add(CString(v));
    EXPECT_EQ(list->setValues(values), nullptr);
    auto* listView = dynamic_cast<CTextView*>(w.view("ui.main.list"));
    auto* field = dynamic_cast<CTextView*>(w.view("ui.main.field"));
    listView->wrapper->setSelectedParagraph(1);
    EXPECT_EQ(listView->updateLayout(), nullptr);
    // The first item is hovered: its remove glyph shows at its right end, and the text stops short of it.
    const CTextParagraph* hovered = listView->wrapper->getParagraph(0);
    listView->wrapper->onPointerMove(false, 5.0, hovered->y + hovered->height / 2);
    // The field reached by Tab: all selected; two Shift+Left leave "Edit " selected and the caret after it.
    EXPECT_EQ(w.shared->setKeyFocus(field, true), nullptr);
    for (int i = 0; i < 2; ++i) {
        CEventParams key;
        key.getOrAdd(CString("keycode"))->value.setInt(0xE00B);
        key.getOrAdd(CString("is-shift"))->value.setInt(1);
        EXPECT_EQ(field->runEvent(CString("key-press"), key), nullptr);
    }
    bool painted = false;
    for (int i = 0; i < 40 && !painted; ++i) painted = w.tick() > 0;
    EXPECT_TRUE(painted);
    // A later frame with nothing changed draws the same.
    for (int i = 0; i < 3; ++i) w.tick();
    frames::writeIfAsked(w.window, name);
    return frames::checksum(w.window);
}

TEST(CTextViewGolden, ListAndFieldAtBackingScalesOneAndTwo) {
    struct Case {
        double backing;
        uint64_t checksum;
        const char* name;
    } const cases[] = {
        {1.0, 0x4b3ad901330360fbull, "textview-1x"},
        {2.0, 0x22394499b2dfdcccull, "textview-2x"},
    };
    for (const Case& c : cases) {
        const uint64_t sum = renderTextViews(c.backing, -1, c.name);
        EXPECT_EQ(sum, c.checksum) << c.name << std::hex << " 0x" << sum;
    }
}

TEST(CTextViewGolden, AnyNumberOfWorkersGivesTheSamePixels) {
    const uint64_t first = renderTextViews(2.0, 0, "textview-workers-0");
    for (int32_t workers : {1, 3, 6})
        EXPECT_EQ(renderTextViews(2.0, workers, "textview-workers"), first) << workers << " workers";
}

}  // namespace
}  // namespace qel::testing
