// Helpers for the controls' view tests: the view tree of ViewClassTestSupport.h with the controls' tags and
// image sets registered, the synthetic set (data/frametest.txt) as "ui.set", and a view painted alone into
// a tile of its window's size.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Core/ClassTableTestSupport.h"
#include "Other/CImageSetObject.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/ViewClassTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/RenderTileTestSupport.h"

namespace qel::testing {

inline void registerControlsTestClasses() {
    static const bool registered = [] {
        registerViewClassTables();
        static const CClassTableEntry table[] = {
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        if (error != nullptr) freeErrorTrace(error);  // another view test may have registered it
        return true;
    }();
    (void)registered;
    registerControlsClassTable();
}

// The synthetic set's object line, empty without the image-set builder.
inline std::string controlsSetXml() {
#ifdef QEL_UICONTROLS_SET
    return std::string(R"(<imageset name="set" file=")") + QEL_UICONTROLS_SET + "\"/>\n";
#else
    return "";
#endif
}

// A root view `width` x `height` holding `views`, under the window parts and the synthetic set.
inline std::string controlsRootXml(int width, int height, const std::string& views) {
    return controlsSetXml() + R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width=")" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n" + views + "\n</ui:view>";
}

// Sets the window scale of the tree whose root view is `main` and lays it out again.
inline void setControlsScale(CView* main, double scale) {
    *main->area->scaleRecord = {1.0, 1.0, scale, 1.0 / scale};
    main->area->setScale(scale, 1.0);
    CErrorTrace* error = main->updateLayout();
    EXPECT_EQ(error, nullptr) << takeText(error);
}

// A tile covering (0, 0, width, height) of the window, cleared to black.
struct CControlsTile {
    CControlsTile(int32_t width, int32_t height) { (void)aimTile(tile, 0, 0, width, height); }
    // Prepares `view` as a frame does and paints it, cut to its total record.
    void paint(CUiTree& tree, CView* view) {
        view->prepareRender();
        tree.shared->prepareScaledLayers(0);
        tile.paintRect = {0, 0, tile.tileWidth, tile.tileHeight};
        CPixelRect rect;
        if (!intersectClipWithTile(*view->clipRects[1], tile, rect)) return;
        tile.paintRect = rect;
        view->paintView(&tile);
        tile.paintRect = {0, 0, tile.tileWidth, tile.tileHeight};
    }
    const uint8_t* at(int32_t x, int32_t y) const { return tile.bitmap.pixelAt(x, y); }
    CRenderTile tile;
};

}  // namespace qel::testing
