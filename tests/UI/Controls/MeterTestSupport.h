// Helpers for the level meter and ruler tests: the binding and control tags registered next to the view
// classes (tolerating tags another helper registered first), and a small editor page with a min-max object,
// a meter and its scale ruler beside it, built from scheme XML and laid out.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioVizData.h"
#include "Core/CClassRegistry.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CUIBindingClasses.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CRuler.h"
#include "UI/ViewClassTestSupport.h"

namespace qel::testing {

// One meter record to a listener whose viz name is "meter": channel, level and peak in dB.
inline void sendMeterRecord(CLevelMeterListener* listener, int32_t channel, double levelDb, double peakDb) {
    CAudioVizDataMeter r;
    r.channel = channel;
    r.level = std::pow(10.0, levelDb / 20.0);
    r.peak = std::pow(10.0, peakDb / 20.0);
    listener->onVizDataArrived(CString("meter"), r);
}

inline void registerMeterTestClasses() {
    static const bool done = [] {
        registerViewClassTables();
        for (const CClassTableEntry* table : {gUIBindingClassTable, gControlsClassTable})
            for (const CClassTableEntry* row = table; row->creator != nullptr; ++row) {
                if (findCreator(CString(row->tag)) != nullptr) continue;
                const CClassTableEntry one[] = {*row, {nullptr, nullptr, nullptr}};
                CErrorTrace* error = ::qel::testing::registerClassTableOnce(one);
                EXPECT_EQ(error, nullptr) << takeText(error);
            }
        return true;
    }();
    (void)done;
}

// A vertical meter of `height` pixels (10 wide) on -48..6 dB with its scale ruler on the left, inside a box
// at (40, 20). `meterAttrs` and `rulerAttrs` are added to the two elements.
inline std::string meterPageXml(int height, const std::string& meterAttrs, const std::string& rulerAttrs = "") {
    return R"(<ui:min-max name="mm" min="-48" max="6"/>
<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="200" height="200">
  <ui:view name="box" placement="overlay" width="30" height=")" +
           std::to_string(height) + R"(" outer-border="L40 T20">
    <ui:ruler name="scale" placement="left" ruler-size="20" height="full-simple" ruled-view="^meter" min-max="ui.mm"
              hairline-lengths="4 5 6 8" is-show-hairlines="true" is-show-labels="true" label-format="%.0f"
              label-size="13" label-shift="12" ruler-stepping="0.5/1/3 1/3/6 3/6/12" color="Hair"
              label-area-path=".label-area" )" +
           rulerAttrs + R"(>
      <ui:ruler-area name="label-area" placement="window-overlay" text-color="Text"/>
    </ui:ruler>
    <ui:level-meter name="meter" placement="full" width="full-simple" height="full-simple" color="LevelMeter" combo-mode="sum" combo-mode-peak="max"
                    is-vertical="true" is-peak-shown="true" zone-yellow="-12" zone-red="0" out-format="%0.1f"
                    min-max="ui.mm" ruler-scale="^scale" is-update-ruler-scale="true" )" +
           meterAttrs + R"(>
      <ui:level-meter-listener name="listener" viz-name="meter"/>
    </ui:level-meter>
  </ui:view>
</ui:view>)";
}

class CMeterPage {
public:
    explicit CMeterPage(int height, const std::string& meterAttrs = "lamp-size=\"4\"", const std::string& rulerAttrs = "",
                        const char* name = "meter-page") {
        registerMeterTestClasses();
        tree = std::make_unique<CUiTree>(meterPageXml(height, meterAttrs, rulerAttrs), name);
        EXPECT_EQ(tree->error, nullptr) << takeText(tree->error);
        meter = dynamic_cast<CLevelMeter*>(tree->root->findObject(CString("ui.main.box.meter")));
        ruler = dynamic_cast<CRuler*>(tree->root->findObject(CString("ui.main.box.scale")));
        listener = dynamic_cast<CLevelMeterListener*>(tree->root->findObject(CString("ui.main.box.meter.listener")));
        tree->palette->setColor("LevelMeterZone1", 0, 200, 0);
        tree->palette->setColor("LevelMeterZone2", 200, 200, 0);
        tree->palette->setColor("LevelMeterZone3", 200, 0, 0);
        tree->palette->setColor("LevelMeterPeak", 250, 250, 250);
        tree->palette->setColor("LevelMeterPeakRed", 255, 40, 40);
        tree->palette->setColor("LevelMeterThreshold", 40, 40, 255);
        layout();
    }
    // Runs the layout until nothing is queued.
    void layout() {
        CView* root = tree->view("ui.main");
        ASSERT_NE(root, nullptr);
        for (int i = 0; i < 4; ++i) {
            CErrorTrace* error = root->updateLayout();
            ASSERT_EQ(error, nullptr) << takeText(error);
        }
    }
    // One meter record: channel, level and peak in dB.
    void send(int32_t channel, double levelDb, double peakDb) { sendMeterRecord(listener, channel, levelDb, peakDb); }

    std::unique_ptr<CUiTree> tree;
    CLevelMeter* meter = nullptr;
    CRuler* ruler = nullptr;
    CLevelMeterListener* listener = nullptr;
};

}  // namespace qel::testing
