// A sheet of the product's image sets that only the scheme draws (ruler, csurfacebg2, csurfacebg2b and the
// maker's logo brelmak), every range of each, in a window opened through the off-screen window system and
// painted by its render timer on a virtual clock: one golden checksum per backing scale.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there; data/asset-sheet-1x.png and -2x.png are the
// frames the checksums stand for.
#include <gtest/gtest.h>

#include "UI/CGlobalSettings.h"
#include "UI/Controls/SheetTestSupport.h"

namespace qel::testing {
namespace {

// Frames of a nine-piece set (its centre tiled when `textured`) and pictures of single-image ranges.
std::string assetFrame(const char* name, int x, int y, int w, int h, const char* set, bool textured) {
    // The x and y become the outer-border offsets, so the surface frame is placed with "L8 T8"
    // inside the overlay; the set name gets the "ui." prefix that matches the imageset elements
    // declared under <ui> in assetSheetXml.
    return std::string(R"(    <ui:frame-base name=")") + name + R"(" placement="overlay" outer-border="L)" +
           std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" image-set=\"ui." + set + R"(" has-borders="true" has-center="true" color="Surface"
        second-layer-color="Grid" is-textured-background=")" +
           (textured ? "true" : "false") + "\"/>\n";
}

// A picture draws one named range of a set, centred both ways in its box, in the Mark and Hub
// colours that paintAssetSheet puts into the palette.
std::string assetPicture(const char* name, int x, int y, int w, int h, const char* set, const char* range) {
    return std::string(R"(    <ui:picture name=")") + name + R"(" placement="overlay" outer-border="L)" +
           std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" image-set=\"ui." + set + "\" image-set-range=\"" + range +
           R"(" color="Mark" second-layer-color="Hub" pic-alignment-h="center" pic-alignment-v="center"/>
)";
}

// Builds the whole scheme: a 320 x 140 main window with a full-size back frame, then the frames
// and pictures, each placed by its offsets.
std::string assetSheetXml() {
    std::string xml = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <test:asset-sheet-settings name="global-settings"/>
  <imageset name="framex1" file="../../../Gfx/Imagesets/framex1.is"/>
  <imageset name="ruler" file="../../../Gfx/Imagesets/ruler.is"/>
  <imageset name="csurfacebg2" file="../../../Gfx/Imagesets/csurfacebg2.is"/>
  <imageset name="csurfacebg2b" file="../../../Gfx/Imagesets/csurfacebg2b.is"/>
  <imageset name="brelmak" file="../../../Gfx/Imagesets/brelmak.is"/>
  <ui:view name="main" is-root-view="true" width="320" height="140" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <ui:frame-base name="back" placement="overlay" width="100%" height="100%" image-set="ui.framex1"
                   has-borders="false" color="Back"/>
)";
    // Layout check: surface spans x 8 to 138 and surface-b starts at 146, an 8-pixel gap; both end
    // at y 84, and the ruler row starts 8 pixels lower at 92.
    xml += assetFrame("surface", 8, 8, 130, 76, "csurfacebg2", true);
    xml += assetFrame("surface-b", 146, 8, 130, 76, "csurfacebg2b", true);
    xml += assetFrame("ruler", 8, 92, 200, 18, "ruler", false);
    xml += assetPicture("tick", 216, 92, 10, 18, "ruler", "Tick");
    xml += assetPicture("dot", 232, 92, 10, 18, "ruler", "Dot");
    // The logo spans x 284 to 312, inside the 320 width; logo-small (289 + 18 / 2 = 298) shares
    // the logo's centre (284 + 28 / 2 = 298), so it sits under it.
    xml += assetPicture("logo", 284, 8, 28, 28, "brelmak", "Logo");
    xml += assetPicture("logo-small", 289, 44, 18, 18, "brelmak", "LogoSmall");
    // The two grid pictures sit in the ruler row, at 250 to 266 and 270 to 286, each 16 high
    // against the row's 18.
    xml += assetPicture("grid", 250, 92, 16, 16, "csurfacebg2", "Grid");
    xml += assetPicture("grid-b", 270, 92, 16, 16, "csurfacebg2b", "Grid");
    xml += "  </ui:view>\n</ui>\n";
    return xml;
}

// Gives the scheme's test:asset-sheet-settings tag the CGlobalSettings creator and events; the
// table ends with its null row.
void registerAssetSheetClasses() {
    static const CClassTableEntry table[] = {
        {"test:asset-sheet-settings", &CGlobalSettings::create, &CGlobalSettings::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    registerSheetClasses(table);
}

// Returns 0 instead of a frame checksum when the palette does not load or the window does not
// open.
uint64_t paintAssetSheet(double backing, const char* name) {
    scene::CSceneWindow w;
    w.system.backingScale = backing;
    CObject* ui = addSceneTree(w);
    CTestPalette* palette = loadSheetPalette(w.root, ui, name);
    if (palette == nullptr) return 0;
    palette->setColor("Back", 26, 28, 32);
    palette->setColor("Surface", 32, 35, 40);
    palette->setColor("Grid", 200, 204, 210);
    palette->setColor("Mark", 63, 167, 214);
    palette->setColor("Hub", 230, 232, 235);
    CErrorTrace* error = w.open(w.root, ui, compileSchemeText(assetSheetXml(), name));
    EXPECT_EQ(error, nullptr) << takeText(error);
    // Painting needs both the renderer and the platform window; if either is missing there is no
    // frame to checksum.
    if (w.renderer == nullptr || w.window == nullptr) return 0;
    return settledFrame(w, name);
}

}  // namespace

// One painted frame per backing scale, each checked against its own golden value and named after
// its data frame.
TEST(CAssetSheet, GoldenAtScalesOneAndTwo) {
#if !defined(QEL_UICONTROLS_RESOURCES)
    // The test is skipped, not failed, when the image-set resources are not built in.
    GTEST_SKIP() << "the product's resources are not linked";
#else
    registerAssetSheetClasses();
    expectScaleGoldens({{1.0, 0x876cb3c25a76a5acull, "asset-sheet-1x"}, {2.0, 0x113acfd4c628a7b9ull, "asset-sheet-2x"}},
                       paintAssetSheet);
#endif
}

}  // namespace qel::testing
