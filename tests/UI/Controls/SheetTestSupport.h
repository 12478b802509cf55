// Golden sheets in a window of the off-screen system: the product's resource table (its image sets and fonts
// by their "../../../Gfx/..." names), the classes a sheet's scheme uses, its palette loaded before the window,
// a frame painted by the render timer and left to settle, and a table of one golden checksum per backing scale.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Core/CResourceReader.h"
#include "Core/ClassTableTestSupport.h"
#include "UI/Controls/ControlsTestSupport.h"
#include "UI/FrameCheckSupport.h"
#include "UI/RenderScene.h"

#ifdef QEL_UICONTROLS_RESOURCES
namespace qel {
extern const CResourceEntry gResourceTable[];
}
#endif

namespace qel::testing {

// Makes the product's resources findable by name; false when they are not linked into this program.
inline bool registerProductResources() {
#ifdef QEL_UICONTROLS_RESOURCES
    registerResourceTable(gResourceTable);
    return true;
#else
    return false;
#endif
}

// The controls' and the scene window's classes, the sheet's own `table` (ended by a null row) and the
// product's resources; safe to call again.
inline void registerSheetClasses(const CClassTableEntry* table) {
    registerControlsTestClasses();
    CErrorTrace* error = scene::registerSceneClasses();
    EXPECT_EQ(error, nullptr) << takeText(error);
    error = registerClassTableOnce(table);
    EXPECT_EQ(error, nullptr) << takeText(error);
    registerProductResources();
}

// A tree for the scene window, which owns its root from now on: the root with its hub and "ui", with an event
// bridge on this thread; returns "ui".
inline CObject* addSceneTree(scene::CSceneWindow& w) {
    w.root = createPlainObject();
    w.root->setupRoot(new CEventHub());
    return add(w.root, "ui", "test:bridge");
}

// Loads a dynamic palette as "ui.palette" into `ui` ahead of the window, so that views which look a colour up
// once find it when they are made; null (reported) when it did not come.
inline CTestPalette* loadSheetPalette(CObject* root, CObject* ui, const std::string& name) {
    CErrorTrace* error = ui->loadXMLData(
        CString(compileSchemeText("<?xml version=\"1.0\"?>\n<ui><ui:dynamic-palette name=\"palette\"/></ui>\n",
                                  name + "-palette")
                    .c_str()),
        false);
    EXPECT_EQ(error, nullptr) << takeText(error);
    auto* palette = dynamic_cast<CTestPalette*>(root->findObject(CString("ui.palette")));
    EXPECT_NE(palette, nullptr) << name << ": no palette";
    return palette;
}

// Ticks until the render timer presents a frame, then 8 more so that what the first frame started settles;
// writes the frame when QEL_WRITE_FRAMES asks and returns its checksum.
inline uint64_t settledFrame(scene::CSceneWindow& w, const char* name) {
    int32_t painted = 0;
    for (int i = 0; i < 40 && painted == 0; ++i) painted = w.tick();
    EXPECT_GT(painted, 0) << name << ": no paint within one second";
    for (int i = 0; i < 8; ++i) w.tick();
    frames::writeIfAsked(w.window, name);
    return frames::checksum(w.window);
}

// One golden frame: the backing scale it is painted at, its checksum and the name its PNG and PPM go by.
struct CScaleGolden {
    double backing;
    uint64_t checksum;
    const char* name;
};

// Paints each case with paint(backing, name) and compares the checksum (shown in hex when it differs).
template <class Paint>
void expectScaleGoldens(std::initializer_list<CScaleGolden> cases, Paint paint) {
    for (const CScaleGolden& c : cases) {
        const uint64_t sum = paint(c.backing, c.name);
        EXPECT_EQ(sum, c.checksum) << c.name << std::hex << " 0x" << sum;
    }
}

}  // namespace qel::testing
