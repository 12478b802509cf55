// The simple slider over its engine: the handle's hit box, double-click reset, drag speed, the pointer put
// back where it grabbed, Alt with the multi-change display, the handle's position from the value, the shadow
// and a slider without its engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CInputState.h"
#include "UI/CViewArea.h"
#include "UI/CWindowInputClasses.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using CSliderPaletteProbe = CStandInPalette;

// A window without a platform window: records where the pointer is moved to.
class CSliderWindow : public CStandInWindow {
public:
    [[nodiscard]] CErrorTrace* onMoveMouseCursor(CEventParams* params) override {
        moves.emplace_back(readAttrDouble(findAttrValue(*params, "x")), readAttrDouble(findAttrValue(*params, "y")));
        return nullptr;
    }
    std::vector<std::pair<double, double>> moves;
};

// The multi-change display's part the slider uses: it records its calls and sets the engine's flag.
class CSliderPopup : public CObject, public CMultiChangePopup {
public:
    [[nodiscard]] CErrorTrace* update(bool allGroups) override {
        calls.push_back(allGroups ? "update all" : "update");
        if (engine != nullptr) engine->isAllGroups = allGroups;
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* show() override {
        if (calls.empty() || calls.back() != "show") calls.push_back("show");
        return nullptr;
    }
    std::vector<std::string> calls;
    CUIParamController* engine = nullptr;
};

void registerSliderClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:slider-palette", &createObject<CSliderPaletteProbe>, &CDynamicPalette::registerEvents},
            {"test:slider-window", &createObject<CSliderWindow>, &CWindowRenderer::registerEvents},
            {"test:slider-popup", &createObject<CSliderPopup>, &CObject::registerEvents},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// A horizontal slider 200 x 20 at (30, 40) in its window, handle 20 x 20 (travel 180), over a per-group
// parameter "gain" (groups 0 and 1 at 0.5) or a global one; drag precision 0.01, shift-key precision 0.5.
struct CSliderFixture {
    explicit CSliderFixture(bool global = false, bool withEngine = true) {
        registerSliderClasses();
        tree.build<CObject>(tree.ui, "test:slider-palette", "palette", {});
        settings = tree.build<CGlobalSettings>(tree.ui, "ui:global-settings", "global-settings", {});
        settings->dragPrecision = 0.01;
        settings->shiftKeyPrecision = 0.5;
        bridge = tree.bridge("gain-bridge", "plugin.gain");
        makeBridgeInfo(info, "Gain", "real", 0.0, 1.0, global, {0.0});
        tree.client->answer("plugin.gain", info, {0.5});
        if (!global) tree.client->update(bridge->listenId, 1, 0, {0.5}, true);
        window = tree.build<CSliderWindow>(tree.ui, "test:slider-window", "window", {});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}, {"window", "ui.window"}});
        auto* groups = tree.build<CValueList>(tree.ui, "ui:value-list-manual", "groups", {});
        CStringArray items;
        for (const char* item : {"Main;1", "Side;2"}) items.add(CString(item));
        EXPECT_EQ(groups->setValues(items), nullptr);
        CObject* made = nullptr;
        EXPECT_EQ(main->addChild(made, CString("ui:simple-slider"), CString("slider"), false), nullptr);
        EXPECT_EQ(made->setAttrString(CString("multichange-display"), CString(".multichange-display"), false), nullptr);
        EXPECT_EQ(made->init(), nullptr);
        slider = dynamic_cast<CSimpleSlider*>(made);
        param = tree.param(slider, "ui-param", {{"bridge", "ui.gain-bridge"}, {"group-selector", "0"}});
        if (withEngine)
            engine = tree.build<CUIParamController>(slider, "ui:ui-param-controller", "ui-param-controller",
                                                    {{"ui-param", "ui.main.slider.ui-param"},
                                                     {"interface-client", "ui.client"},
                                                     {"is-vertical", "false"},
                                                     {"is-param-min-max-enabled", "true"},
                                                     {"sensitivity", "1.0"},
                                                     {"active-audio-groups", "ui.groups"}});
        display = tree.build<CSliderPopup>(slider, "test:slider-popup", "multichange-display", {});
        display->engine = engine;
        EXPECT_EQ(slider->initChilds(), nullptr);
        // The geometry a 20 x 20 handle gives in a 200 x 20 area at (30, 40).
        slider->area->totalRect = CRect{30, 40, 200, 20};
        slider->handleWidth = slider->handleHeight = 20.0;
        slider->travel = 180.0;
        slider->originX = 30;
        slider->originY = 40;
        slider->handleY = 50;
        EXPECT_TRUE(slider->preparePaint());
    }
    // The handle's centre in view coordinates.
    double handleCentreX() { return slider->handleX - 30.0; }
    // A pointer event at (x, y) in view coordinates; the pointer moves there (window pixels).
    void mouse(const char* event, double x, double y, std::vector<std::pair<const char*, const char*>> flags = {}) {
        CInputState* input = slider->getInputState();
        input->refX = x + 30;
        input->refY = y + 40;
        CEventParams p;
        p.getOrAdd(CString("x"))->value.setDouble(x);
        p.getOrAdd(CString("y"))->value.setDouble(y);
        for (const auto& [key, value] : flags) p.getOrAdd(CString(key))->value.setString(CString(value));
        CErrorTrace* error = slider->runEvent(CString(event), p);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_TRUE(slider->preparePaint());
    }
    double value(int32_t group = 0) { return bridge->getNormalizedValues(group, 0)[0]; }

    CBindingTree tree;
    CAudioParamInfo info;
    CGlobalSettings* settings = nullptr;
    CParamBridge* bridge = nullptr;
    CSliderWindow* window = nullptr;
    CView* main = nullptr;
    CSimpleSlider* slider = nullptr;
    CUIParam* param = nullptr;
    CUIParamController* engine = nullptr;
    CSliderPopup* display = nullptr;
};

TEST(CSimpleSlider, HandleFollowsTheValue) {
    CSliderFixture f;
    EXPECT_DOUBLE_EQ(f.slider->value, 0.5);
    EXPECT_EQ(f.slider->handleX, 30 + 10 + 90);
    for (const auto& [v, x] : {std::pair{0.0, 40}, std::pair{1.0, 220}}) {
        f.tree.client->update(f.bridge->listenId, 0, 0, {v}, true);
        EXPECT_TRUE(f.slider->preparePaint());
        EXPECT_EQ(f.slider->handleX, x) << v;  // flush with the ends: the centre half a handle in
    }
}

TEST(CSimpleSlider, PressesOnAndBesideTheHandle) {
    struct Case {
        const char* what;
        double x;  // from the handle centre; the central box reaches 8 pixels either way
        bool doubleClick;
        bool drags;
        const char* sent;  // a message the press sent, or ""
    };
    const Case cases[] = {
        {"inside the box", 8, false, true, ""},
        {"outside the box", 8.5, false, false, ""},
        {"double click resets", 0, true, false, "reset-param"},  // in a record of its own
        {"double click beside", 9, true, false, ""},
    };
    for (const Case& c : cases) {
        CSliderFixture f;
        f.tree.client->clearSent();
        f.mouse("mouse-press", f.handleCentreX() + c.x, 10, {{"is-double-click", c.doubleClick ? "true" : "false"}});
        EXPECT_EQ(f.engine->isDragActive, c.drags) << c.what;
        const auto names = f.tree.client->names();
        const std::vector<std::string> expected =
            std::string(c.sent).empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{"create-undo-data", c.sent, "submit-undo-data"};
        EXPECT_EQ(names, expected) << c.what;
        EXPECT_DOUBLE_EQ(f.value(), 0.5) << c.what;  // no jump to the pointer
    }
}

TEST(CSimpleSlider, DragsAtTwiceTheSpeedAndGivesThePointerBack) {
    struct Case {
        const char* what;
        bool shift;
        double expected;
    };
    for (const Case& c : {Case{"plain", false, 0.7}, Case{"shift", true, 0.6}}) {
        CSliderFixture f;
        const double grabX = f.handleCentreX() - 3, grabY = 12;
        f.mouse("mouse-press", grabX, grabY);
        const char* shift = c.shift ? "true" : "false";
        f.mouse("mouse-move", grabX + 4, grabY, {{"is-shift", shift}});
        f.mouse("mouse-move", grabX + 10, grabY, {{"is-shift", shift}});
        EXPECT_NEAR(f.value(), c.expected, 1e-12) << c.what;
        f.mouse("mouse-release", grabX + 10, grabY);
        EXPECT_FALSE(f.engine->isDragActive);
        EXPECT_EQ(f.tree.client->history, std::vector<std::string>{"Gain change (1)"}) << c.what;
        ASSERT_FALSE(f.window->moves.empty());
        // The handle moved on; the pointer is put at the same place on it, in window pixels.
        EXPECT_DOUBLE_EQ(f.window->moves.back().first, f.slider->handleX - 3) << c.what;
        EXPECT_DOUBLE_EQ(f.window->moves.back().second, 40 + grabY) << c.what;
        EXPECT_TRUE(f.slider->isHover) << c.what;
    }
}

TEST(CSimpleSlider, AltEditsEveryActiveGroup) {
    struct Case {
        bool global;
        bool alt;
        std::vector<std::string> calls;
        double group1;
    };
    const Case cases[] = {
        {false, true, {"update all", "show", "update"}, 0.7},
        {false, false, {"update", "show", "update"}, 0.5},
        {true, true, {"update", "show", "update"}, 0.7},  // one value for all groups: Alt changes nothing
    };
    for (const Case& c : cases) {
        CSliderFixture f(c.global);
        const double x = f.handleCentreX();
        f.mouse("mouse-press", x, 10, {{"is-alt", c.alt ? "true" : "false"}});
        f.mouse("mouse-move", x + 10, 10);
        f.mouse("mouse-release", x + 10, 10);
        EXPECT_EQ(f.display->calls, c.calls) << c.global << c.alt;
        EXPECT_NEAR(f.value(0), 0.7, 1e-12);
        EXPECT_NEAR(f.value(1), c.group1, 1e-12) << c.global << c.alt;
    }
}

TEST(CSimpleSlider, WheelAndShadowHidden) {
    CSliderFixture f;
    f.settings->mouseWheelPrecision = 0.05;
    f.mouse("mouse-wheel", 0, 0, {{"delta", "2"}});
    EXPECT_NEAR(f.value(), 0.6, 1e-12);
    ASSERT_EQ(f.slider->setAttrString(CString("ui-style-shadow-hidden"), CString("true"), true), nullptr);
    EXPECT_TRUE(f.slider->isShadowHidden);
}

TEST(CSimpleSlider, WithoutItsEngineInputIsIgnored) {
    CSliderFixture f(false, false);
    EXPECT_EQ(f.slider->getController(), nullptr);
    const double x = f.handleCentreX();
    f.mouse("mouse-press", x, 10, {{"is-double-click", "true"}});
    f.mouse("mouse-press", x, 10);
    f.mouse("mouse-move", x + 10, 10);
    f.mouse("mouse-release", x + 10, 10);
    f.mouse("mouse-wheel", x, 10, {{"delta", "1"}});
    EXPECT_DOUBLE_EQ(f.value(), 0.5);
    f.mouse("mouse-move", x, 10);
    EXPECT_TRUE(f.slider->isHover);  // hover still follows the pointer
    f.slider->paint(nullptr);        // nothing prepared to draw, and no engine to ask
}

}  // namespace
}  // namespace qel::testing
