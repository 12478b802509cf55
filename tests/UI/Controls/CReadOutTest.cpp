// The read-out over a gain parameter: the shown text and its fallbacks, typed text as one change (only
// when it differs), the element, the wheel while dragging is left to the knob, and a plain label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextWrapper.h"
#include "UI/CWindowInputClasses.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using CReadOutTestPalette = CStandInPalette;

void registerReadOutTestClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:readout-palette", &createObject<CReadOutTestPalette>, &CDynamicPalette::registerEvents},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// A read-out of a gain (-60..12 dB, at -1.5) with a wheel engine that does not drag; "fallback" (0..100 at
// 42) can be its "ui-param-def".
struct CReadOutFixture {
    explicit CReadOutFixture(CBindingTree::Rows extra = {}, bool bound = true) {
        registerReadOutTestClasses();
        tree.build<CObject>(tree.ui, "test:readout-palette", "palette", {});
        settings = tree.build<CGlobalSettings>(tree.ui, "ui:global-settings", "global-settings", {});
        settings->mouseWheelPrecision = 0.05;
        gain = tree.bridge("gain-bridge", "plugin.gain");
        makeBridgeInfo(gainInfo, "Gain", "real", -60.0, 12.0, false, {0.0});
        tree.client->answer("plugin.gain", gainInfo, {-1.5});
        tree.bridge("def-bridge", "plugin.def");
        makeBridgeInfo(defInfo, "Def", "real", 0.0, 100.0, false, {42.0});
        tree.client->answer("plugin.def", defInfo, {42.0});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}});
        CObject* made = nullptr;
        EXPECT_EQ(main->addChild(made, CString("ui:readout"), CString("readout"), false), nullptr);
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"group-selector", "0"},
            {"ui-param-tag", "ui:ui-param"},
            {"needs-ui-param-controller", "true"},
            {"ui-param-controller-tag", "ui:ui-param-controller"},
            {"is-ui-param-controller-drag-disabled", "true"},
            {"is-vertical-controller", "true"}};
        if (bound) attrs.push_back({"bridge", "ui.gain-bridge"});
        for (const auto& row : extra) attrs.push_back(row);
        for (const auto& [key, value] : attrs)
            EXPECT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
        CErrorTrace* error = made->init();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        error = made->initChilds();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        readout = dynamic_cast<CReadOut*>(made);
        if (readout->getController() != nullptr)
            EXPECT_EQ(readout->getController()->setAttrString(CString("interface-client"), CString("ui.client"), true),
                      nullptr);
    }
    std::string title() { return readout->getAttrString("title").narrowed().narrowText(); }
    // The edit box delivers `text` as the read-out's text.
    void type(const char* text) {
        readout->wrapper->setParagraphText(0, CString(text));
        CErrorTrace* error = readout->notifyTextChanged();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    void setGain(double db) { tree.client->update(gain->listenId, 0, 0, {db}, true); }
    double gainDb() { return gain->getValues(0, 0)[0]; }

    CBindingTree tree;
    CAudioParamInfo gainInfo, defInfo;
    CGlobalSettings* settings = nullptr;
    CParamBridge* gain = nullptr;
    CView* main = nullptr;
    CReadOut* readout = nullptr;
};

TEST(CReadOut, ShowsTheValueAndItsFallbacks) {
    CReadOutFixture f({{"default-value", "--"}});
    ASSERT_NE(f.readout, nullptr);
    ASSERT_NE(f.readout->getUIParam(), nullptr);
    EXPECT_EQ(f.title(), "-1.50");
    f.setGain(3.0);
    EXPECT_EQ(f.title(), "3.00");
    // Element -1: disabled, "default-value" even while the parameter is active.
    ASSERT_EQ(f.readout->setAttrString(CString("element"), CString("-1"), true), nullptr);
    EXPECT_TRUE(f.readout->isDisabled);
    EXPECT_EQ(f.title(), "--");
    ASSERT_EQ(f.readout->setAttrString(CString("element"), CString("0"), true), nullptr);
    EXPECT_FALSE(f.readout->isDisabled);
    EXPECT_EQ(f.title(), "3.00");
    // The fallback parameter speaks while the first gives no text and there is no default.
    CReadOutFixture g({{"bridge-def", "ui.def-bridge"}});
    ASSERT_NE(g.readout->getUIParamDef(), nullptr);
    EXPECT_EQ(g.title(), "-1.50");
    ASSERT_EQ(g.readout->setAttrString(CString("element"), CString("-1"), true), nullptr);
    EXPECT_EQ(g.title(), "");  // not asked for element -1
}

TEST(CReadOut, TypedTextIsOneChangeWhenItDiffers) {
    struct Case {
        const char* typed;
        double gain;
        size_t records;
        const char* title;  // right after typing (the value comes back through the parameter)
    };
    const Case cases[] = {
        {"3", 3.0, 1, "3.00"},
        {"-1.50", -1.5, 0, "-1.50"},  // what is shown already: no change, no record
        {"abc", -1.5, 0, "-1.50"},    // does not parse: value and text stay, no empty undo step
        {"", 0.0, 1, "0.00"},         // empty submits "default-value"
    };
    for (const Case& c : cases) {
        CReadOutFixture f({{"default-value", "0"}});
        f.type(c.typed);
        EXPECT_NEAR(f.gainDb(), c.gain, 1e-9) << c.typed;
        EXPECT_EQ(f.tree.client->history.size(), c.records) << c.typed;
        EXPECT_EQ(f.title(), c.title) << c.typed;
    }
}

TEST(CReadOut, WheelStepsWhileDragIsLeftToTheKnob) {
    CReadOutFixture f;
    CEventParams press;
    press.getOrAdd(CString("x"))->value.setDouble(1.0);
    ASSERT_EQ(f.readout->runEvent(CString("mouse-press"), press), nullptr);
    EXPECT_FALSE(f.readout->getController()->isDragActive);
    ASSERT_EQ(f.readout->runEvent(CString("mouse-release"), press), nullptr);
    CEventParams wheel;
    wheel.getOrAdd(CString("delta"))->value.setDouble(1.0);
    ASSERT_EQ(f.readout->runEvent(CString("mouse-wheel"), wheel), nullptr);
    EXPECT_NEAR(f.gainDb(), -1.5 + 0.05 * 72, 1e-9);
}

TEST(CReadOut, WithoutParameterItIsAnEditableLabel) {
    CReadOutFixture f({}, false);
    EXPECT_EQ(f.readout->getUIParam(), nullptr);
    EXPECT_EQ(f.readout->getController(), nullptr);
    f.type("hello");
    EXPECT_EQ(f.title(), "hello");
}

}  // namespace
}  // namespace qel::testing
