// Where a pop-up that opens downward from its opener view lands: below the opener when it fits and the
// opener sits in the upper half of its window, flipped to end on the opener's top edge when the opener sits
// in the lower half or the work area has no room below, and left below when there is no room above either.
#include <gtest/gtest.h>

#include <string>

#include "../Core/TextTestSupport.h"
#include "Core/CEventHub.h"
#include "RenderScene.h"
#include "ViewClassTestSupport.h"
#include "WindowInputTestSupport.h"

namespace qel::testing {
namespace {

// "main" (300 x 200) with an opener view near its top ("high", y 20) and one near its bottom ("low", y 150),
// each 30 tall; "pop", a pop-up of the given height asked for at `popupTop` (where the opener puts it: under
// its own bottom edge).
std::string popupPlacementScheme(const char* opener, int popupHeight, int popupTop) {
    const char* timers = R"(<ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
        <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>)";
    std::string xml = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <template name="ui:update-timer"><ui:update-timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="300" height="200" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">)";
    xml += timers;
    xml += R"(</ui:window-renderer>
    <test:painted-view name="high" placement="overlay" width="80" height="30" outer-border="L20 T20"/>
    <test:painted-view name="low" placement="overlay" width="80" height="30" outer-border="L20 T150"/>
  </ui:view>
  <ui:view name="pop" is-root-view="true" width="100" height=")" + std::to_string(popupHeight) +
           R"(" window-x="400" window-y=")" + std::to_string(popupTop) +
           R"(" window-alignment="bottom" is-popup-window="true" opener="ui.main.)" + opener + R"(">
    <ui:window-renderer name="window-renderer" fps="40" timer-tag="ui:update-timer">)";
    xml += timers;
    xml += R"(<ui:update-timer name="deactivate-timer" fps="10"/></ui:window-renderer>
  </ui:view>
</ui>
)";
    return xml;
}

TEST(CPopupPlacement, DownwardPopupsFlipAboveTheirOpenerWhenTheyShould) {
    registerWindowInputClasses();
    static const bool registered = [] {
        CErrorTrace* error = scene::registerSceneClasses();
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
    enum EWhere { below, above };
    const struct {
        const char* name;
        const char* opener;
        int height;
        int workHeight;  // of the work area under a 25-point panel; even, so the centred main window sits on
                         // a whole point
        EWhere where;
    } cases[] = {
        {"upper half, room below", "high", 60, 876, below},
        {"lower half, room above", "low", 60, 876, above},
        {"upper half, no room below nor above", "high", 420, 600, below},
        {"lower half, no room above", "low", 320, 600, below},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene::CSceneWindow w;
        w.system.screens[0].workArea = {0, 25, 1440, double(c.workHeight)};
        const int mainTop = (c.workHeight - 200) / 2 + 25;
        const int openerTop = mainTop + (std::string(c.opener) == "high" ? 20 : 150);
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        CObject* ui = add(root, "ui", "test:bridge");
        CErrorTrace* error = w.open(root, ui, compileSchemeText(popupPlacementScheme(c.opener, c.height, openerTop + 30),
                                                                std::string("popup-") + c.opener));
        ASSERT_EQ(error, nullptr) << takeText(error);
        auto* pop = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.pop.window-renderer")));
        ASSERT_NE(pop, nullptr);
        ASSERT_NE(pop->contentView, nullptr);
        for (int i = 0; i < 4; ++i) w.tick();
        ASSERT_EQ(w.renderer->contentView->getContentFrame().y, mainTop);
        const platform::CPointRect popup = pop->contentView->getContentFrame();
        if (c.where == below)
            EXPECT_EQ(popup.y, openerTop + 30);
        else
            EXPECT_EQ(popup.y + popup.height, openerTop);
    }
}

}  // namespace
}  // namespace qel::testing
