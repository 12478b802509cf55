// A sheet of the controls drawn from the product's own image sets and font (framex1, button, buttonab,
// checkbox, "base"), in their states, in a window opened through the off-screen window system and painted
// by its render timer on a virtual clock: the same pixels with no render workers and with several, and one
// golden checksum per backing scale.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there to look at; data/controls-sheet-1x.png and
// -2x.png are the frames the checksums stand for.
#include <gtest/gtest.h>

#include "Other/CFontObject.h"
#include "UI/CGlobalSettings.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/SheetTestSupport.h"

namespace qel::testing {
namespace {

// One button of the sheet: framed with its caption, or a picture of `set`; its looks pick image ranges.
std::string sheetButton(const char* name, int x, int y, int w, int h, const char* set, const char* title) {
    // `picture` is true exactly when no title is given. It sets is-picture and decides below
    // whether a caption child is added, so the checkbox and buttonab buttons show only images from
    // their set.
    const bool picture = title == nullptr;
    // The attributes are joined by concatenation. For example, sheetButton("normal", 8, 96, 56,
    // 22, ...) yields outer-border="L8 T96" width="56" height="22". The four view states tie a
    // state name to an image-set range (Pushed, Active, B) or to the colour state Hover, and
    // paintSheet later switches them on by those names.
    std::string xml = std::string(R"(<ui:button-base name=")") + name + R"(" placement="overlay" outer-border="L)" +
                      std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
                      "\" height=\"" + std::to_string(h) + "\" image-set=\"ui." + set +
                      R"(" color="Button" second-layer-color="ButtonBorder" has-borders="true" has-center="true"
        has-view-states="true" is-picture=")" + (picture ? "true" : "false") + R"(" pic-alignment-h="center"
        pic-alignment-v="center">
      <ui:view-state name="s-pushed" state-name="pushed" state-attrs="image-set-range" image-set-range="Pushed"/>
      <ui:view-state name="s-active" state-name="active" state-attrs="image-set-range" image-set-range="Active"/>
      <ui:view-state name="s-b" state-name="b-state" state-attrs="image-set-range" image-set-range="B"/>
      <ui:view-state name="s-hover" state-name="hover" state-attrs="color-state" color-state="Hover"/>
)";
    // Only titled buttons get a caption, which fills the whole button and centres its title in
    // ui.font-base on both axes.
    if (!picture)
        xml += std::string(R"(      <ui:caption name="c" placement="overlay" width="100%" height="100%" title=")") + title +
               R"(" font-name="ui.font-base" text-alignment="center" text-alignment-v="center" color="Button"
                  text-color="Text"/>
)";
    // Closes the element opened above; the caller appends the result inside the main view before
    // that view is closed.
    return xml + "    </ui:button-base>\n";
}

// Produces the same scheme text on every call, so every paint, at either scale and with any worker
// count, opens an identical window.
std::string controlsSheetXml() {
    // Resources and shared objects (timer template, window data, settings, four image sets, the
    // font) come before the main view that refers to them by their ui. names. The 320 x 180 root
    // view carries the window renderer with its render and interval timers.
    std::string xml = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <test:sheet-settings name="global-settings"/>
  <imageset name="framex1" file="../../../Gfx/Imagesets/framex1.is"/>
  <imageset name="button" file="../../../Gfx/Imagesets/button.is"/>
  <imageset name="buttonab" file="../../../Gfx/Imagesets/buttonab.is"/>
  <imageset name="checkbox" file="../../../Gfx/Imagesets/checkbox.is"/>
  <font name="font-base"><core:object name="regular" is-font-style="true" file="../../../Gfx/Fonts/base.fnt"/></font>
  <ui:view name="main" is-root-view="true" width="320" height="180" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <!-- The background covers the whole window, so every pixel of it is painted and presented. -->
    <ui:frame-base name="back" placement="overlay" width="100%" height="100%" image-set="ui.framex1"
                   has-borders="false" color="Back"/>
    <ui:frame-base name="panel" placement="overlay" outer-border="L8 T10" width="110" height="70"
                   image-set="ui.framex1" has-borders="true" has-center="true" color="Panel"
                   second-layer-color="Border" path-caption="^title"/>
    <ui:caption name="title" placement="overlay" outer-border="L38 T2" width="50" height="18" title="Panel"
                font-name="ui.font-base" text-alignment="center" color="Panel" text-color="Text"/>
    <ui:gradient-base name="band" placement="overlay" outer-border="L8 T10" width="110" height="70"
                      mult-top="1.0" mult-center="1.6" mult-bottom="1.0"/>
    <ui:frame-base name="corners" placement="overlay" outer-border="L126 T10" width="60" height="40"
                   image-set="ui.framex1" has-borders="false" has-corners-only="true" has-center="false"
                   color="Panel" second-layer-color="Border"/>
    <ui:frame-base name="fill" placement="overlay" outer-border="L194 T10" width="40" height="40"
                   image-set="ui.framex1" has-borders="false" color="Accent"/>
    <ui:frame-base name="lit" placement="overlay" outer-border="L242 T10" width="70" height="70"
                   image-set="ui.framex1" has-borders="true" has-center="true" color="Panel"
                   second-layer-color="Border">
      <ui:spotlight-base name="light" placement="overlay" width="100%" height="100%" color="Light"
                         brightness="1.0" radius="30" center-x="30%" center-y="30%"/>
    </ui:frame-base>
    <ui:picture name="rule" placement="overlay" outer-border="L126 T60" width="108" height="2" image-set="ui.button"
                image-set-range="HR" is-tiling-x="true" color="Border"/>
)";
    // The titled buttons form one row at y 96, each 56 wide with an 8-pixel gap (x 8, 72, 136,
    // 200). Their names match the view paths that paintSheet puts into states.
    xml += sheetButton("normal", 8, 96, 56, 22, "button", "Push");
    xml += sheetButton("hover", 72, 96, 56, 22, "button", "Hover");
    xml += sheetButton("pushed", 136, 96, 56, 22, "button", "Pushed");
    xml += sheetButton("active", 200, 96, 56, 22, "button", "Active");
    // The picture buttons form a second row at y 130. check-on and ab-b are changed later;
    // check-off and ab-a stay in their plain look beside them for comparison.
    xml += sheetButton("check-off", 8, 130, 20, 20, "checkbox", nullptr);
    xml += sheetButton("check-on", 36, 130, 20, 20, "checkbox", nullptr);
    xml += sheetButton("ab-a", 72, 130, 40, 20, "buttonab", nullptr);
    xml += sheetButton("ab-b", 120, 130, 40, 20, "buttonab", nullptr);
    // Closes the main view and the root element opened in the raw string.
    xml += "  </ui:view>\n</ui>\n";
    return xml;
}

// Makes the "font" element and the "test:sheet-settings" element of the scheme buildable by
// mapping them to their create and event-registration functions.
void registerControlsSheetClasses() {
    // The table is static and closed by an all-null row.
    static const CClassTableEntry table[] = {
        {"font", &createObject<CFontObject>, &CObject::registerEvents},
        {"test:sheet-settings", &CGlobalSettings::create, &CGlobalSettings::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    registerSheetClasses(table);
}

// Opens the sheet at `backing`, with `workers` render and prepare workers, puts the buttons in their states
// and paints once; the checksum of the window.
uint64_t paintSheet(double backing, int32_t workers, const char* name) {
    // The backing scale is set on the window system before anything is opened, so the tree and
    // every frame are built at that scale.
    scene::CSceneWindow w;
    w.system.backingScale = backing;
    CObject* ui = addSceneTree(w);
    // The palette comes first, so that the views (the spotlight's colour is looked up once) find its colours.
    CTestPalette* palette = loadSheetPalette(w.root, ui, name);
    // Without a palette there is nothing to paint, and 0 is returned in place of a checksum.
    if (palette == nullptr) return 0;
    palette->setColor("Back", 28, 30, 36);
    palette->setColor("Panel", 62, 68, 80);
    palette->setColor("Border", 120, 132, 150);
    palette->setColor("PanelText", 230, 232, 236);
    palette->setColor("Accent", 200, 120, 40);
    // Light is the only colour given a fourth value, 0.6, and it is used by the spotlight over the
    // "lit" frame.
    palette->setColor("Light", 255, 240, 200, 0.6);
    palette->setColor("Button", 78, 86, 100);
    palette->setColor("Button_Hover", 96, 106, 122);
    palette->setColor("ButtonBorder", 150, 160, 178);
    palette->setColor("ButtonBorder_Hover", 190, 200, 215);
    palette->setColor("ButtonText", 240, 240, 240);
    // The compiled sheet is opened in the scene window under `name`, after the palette, so the
    // views find their colours.
    CErrorTrace* error = w.open(w.root, ui, compileSchemeText(controlsSheetXml(), name));
    EXPECT_EQ(error, nullptr) << takeText(error);
    // A failed open leaves no renderer or window to set workers on or to paint, so the function
    // stops here.
    if (w.renderer == nullptr || w.window == nullptr) return 0;
    // The worker counts are forced after opening but before any state change or frame, so every
    // frame checked uses the same count for both the render and the prepare stage.
    w.renderer->forcedRenderWorkers = workers;
    w.shared->forcedPrepareWorkers = workers;
    // Fires one named event on the view at `path`. A missing view or an error is recorded as a
    // test failure, but the remaining states are still applied.
    auto run = [&w](const char* path, const char* event) {
        CView* v = w.view(path);
        EXPECT_NE(v, nullptr) << path;
        if (v == nullptr) return;
        CEventParams params;
        CErrorTrace* e = v->runEvent(CString(event), params);
        EXPECT_EQ(e, nullptr) << takeText(e);
    };
    // Pointer entry on the hover button and a press on the pushed button drive their view states
    // through the events the controls handle.
    run("ui.main.hover", "mouse-enter-top");
    run("ui.main.pushed", "mouse-press");
    // The active button and the checked checkbox are switched with is-active directly. A missing
    // view ends the paint with 0, since the sheet would be incomplete.
    for (const char* path : {"ui.main.active", "ui.main.check-on"}) {
        CView* v = w.view(path);
        if (v == nullptr) {
            ADD_FAILURE() << path;
            return 0;
        }
        CErrorTrace* e = v->setAttrString(CString("is-active"), CString("true"), true);
        EXPECT_EQ(e, nullptr) << takeText(e);
    }
    CView* ab = w.view("ui.main.ab-b");
    if (ab == nullptr) {
        ADD_FAILURE() << "ui.main.ab-b";
        return 0;
    }
    // Selecting b-state on ab-b picks the image-set range B, so the two buttonab pictures differ.
    CErrorTrace* e = ab->setStates(CString("b-state"), false);
    EXPECT_EQ(e, nullptr) << takeText(e);
    // The checksum comes from settledFrame once the view states have been applied.
    return settledFrame(w, name);
}

}  // namespace

TEST(CControlsSheet, GoldenAtScalesOneAndTwoWithAnyWorkers) {
#if !defined(QEL_UICONTROLS_RESOURCES)
    GTEST_SKIP() << "the product's resources are not linked";
#else
    registerControlsSheetClasses();
    expectScaleGoldens({{1.0, 0x85f40d25fefa47ffull, "controls-sheet-1x"}, {2.0, 0x653ab66875410ed8ull, "controls-sheet-2x"}},
                       [](double backing, const char* name) {
                           // The paint with no workers is the reference. A second paint with 3
                           // workers, under its own name, must produce the same checksum, and only
                           // the reference goes on to the golden comparison for that scale.
                           const uint64_t none = paintSheet(backing, 0, name);
                           EXPECT_EQ(paintSheet(backing, 3, "controls-sheet-workers"), none) << name << " with 3 workers";
                           return none;
                       });
#endif
}

}  // namespace qel::testing
