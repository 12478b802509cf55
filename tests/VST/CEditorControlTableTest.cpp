// Every control of the product's editor against the parameter it drives, both ways, in our host under a
// private Xvfb with the X server's own input (XTest):
// - the controls are found in the editor's tree (every knob, read-out, button, surface and selector bound to
//   a parameter), and each must have its row in the table below, so that a control nobody listed fails;
// - gesture -> parameter: a wheel step, a drag, a click, a typed value or a pop-up choice on the control
//   changes its row's parameter at the component (and at the host, for the parameters the host sees), no
//   other parameter of the table, and what the control shows;
// - parameter -> drawing: the old value set back at the component, the way a host's state or automation
//   arrives, is drawn again (a control of one value looks exactly as before the gesture).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../Audio/ParamRuntimeTestSupport.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "ComponentHandlerTestSupport.h"
#include "UI/CControlArray.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "EditorXTestSupport.h"

namespace qel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// How the user changes the control: a wheel step over it (up, or down where the value is at its top), a
// drag upwards (or downwards) from its centre (a surface: from its bar's top), a click, a value typed into it, the next choice of its pop-up list; none for the controls
// whose only gesture opens a window of their own (checked in the tree, not driven here).
enum class EGesture { wheel, wheelDown, drag, dragDown, click, type, pick, none };

struct CControlRow {
    std::string path;   // below "ui.main-window."
    EGesture gesture;
    std::string text;   // what a typing gesture types
    std::string param;  // below "plugin.modMain."
    int hostId;         // the host's parameter id, or -1 when the host does not see the parameter
    int element;        // the element the control edits, or -1 for the parameter's first
};

constexpr int kBands = 16;  // the most bands: one read-out per band above each surface

// The table. Per-band read-outs above the surfaces edit their band's element.
std::vector<CControlRow> controlTable() {
    std::vector<CControlRow> rows = {
        {"right.knobs.stereo.knob-base", EGesture::drag, "", "modWendarium.stereo", 4, -1},
        {"right.knobs.stereo.knob-base.readout", EGesture::type, "40", "modWendarium.stereo", 4, -1},
        {"right.knobs.mdrymix.knob-base", EGesture::drag, "", "modWendarium.mdrymix", 2, -1},
        {"right.knobs.mdrymix.knob-base.readout", EGesture::type, "30", "modWendarium.mdrymix", 2, -1},
        {"right.knobs.outgain.knob-base", EGesture::drag, "", "modOutGain.gain", 3, -1},
        {"right.knobs.outgain.knob-base.readout", EGesture::type, "-6", "modOutGain.gain", 3, -1},
        {"surfaces.time.time-surface", EGesture::dragDown, "", "modWendarium.time", -1, 0},
        {"surfaces.drymix.drymix-surface", EGesture::drag, "", "modWendarium.drymix", -1, 0},
        {"top-bar.bypass", EGesture::click, "", "bypass-enable", 0, -1},
        {"top-bar.ab", EGesture::none, "", "ab-state", -1, -1},
        {"top-bar.preset", EGesture::none, "", "preset-name", -1, -1},
    };
    for (const char* surface : {"time", "drymix"})
        for (int band = 0; band < kBands; ++band)
            rows.push_back({std::string("surfaces.") + surface + ".ruler-values.label" +
                                (band == 0 ? "" : "#" + std::to_string(band)),
                            // Each band's time starts at the top of its range.
                            surface == std::string("time") ? EGesture::wheelDown : EGesture::wheel, "",
                            std::string("modWendarium.") + surface, -1, band});
    // After the per-band rows: the band range and count change the per-band parameters' sizes.
    const std::vector<CControlRow> bandRow = {
        {"band-row.bandwidth.box.readout", EGesture::wheel, "", "modWendarium.param-group-mb.bandwidth", -1, -1},
        {"band-row.min-freq.box.readout", EGesture::wheel, "", "modWendarium.param-group-mb.min-freq", -1, -1},
        {"band-row.max-freq.box.readout", EGesture::wheel, "", "modWendarium.param-group-mb.max-freq", -1, -1},
        {"band-row.seed.box.readout", EGesture::wheel, "", "modWendarium.seed", -1, -1},
        {"band-row.type.param-value-selector", EGesture::pick, "", "modWendarium.type", 1, -1},
        {"band-row.rnd.param-value-selector", EGesture::pick, "", "modWendarium.rnd", -1, -1},
        {"band-row.band-count.box.readout", EGesture::wheel, "", "modWendarium.param-group-mb.band-count", -1, -1},
    };
    rows.insert(rows.end(), bandRow.begin(), bandRow.end());
    // Once more with a wheel step: the knobs, their read-outs and the band-row choices (the choices take it
    // with the user's setting for the wheel on lists, which the fixture turns on, and step to the next one).
    const size_t listed = rows.size();
    for (size_t i = 0; i < listed; ++i) {
        CControlRow row = rows[i];
        if (row.path.rfind("right.knobs.", 0) == 0) row.gesture = EGesture::wheel;
        else if (row.path.rfind("band-row.", 0) == 0 && row.gesture == EGesture::pick) row.gesture = EGesture::wheelDown;
        else continue;
        rows.push_back(row);
    }
    return rows;
}

class CEditorControlTableTest : public testing::CEditorXTest {
protected:
    void SetUp() override {
        CEditorXTest::SetUp();
        if (IsSkipped() || display == nullptr) return;
        if (!hasXTest()) GTEST_SKIP() << "no XTest";
        ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
        view = newView();
        ASSERT_EQ(attach(view), kResultOk);
        ASSERT_TRUE(painted(view));
        auto* settings = dynamic_cast<CGlobalSettings*>(view->getUIRoot()->findObject(CString("ui.global-settings")));
        ASSERT_NE(settings, nullptr);
        settings->isMouseWheelOnLists = true;
        wheelStep = settings->mouseWheelPrecision;
        serve(5);
    }
    void TearDown() override {
        if (view != nullptr) {
            view->removed();
            view->release();
        }
        if (wrapper != nullptr) wrapper->setComponentHandler(nullptr);
        CEditorXTest::TearDown();
    }
    CAudioParam* param(const std::string& name) {
        return wrapper->collector->getParam(CString(("plugin.modMain." + name).c_str()));
    }
    std::vector<double> values(const std::string& name) {
        CAudioParam* p = param(name);
        if (p == nullptr) return {};
        CAudioParamLock lock(p, nullptr);
        return testing::groupValues(p->values, 0);
    }
    // Element e of a per-band parameter's values: the stored values end with the last one that differs from
    // the bands after it.
    static double element(const std::vector<double>& v, int e) {
        return v.empty() ? -99.0 : v[std::min(size_t(e), v.size() - 1)];
    }
    // The pointer away from every control, hover faded.
    void park() {
        XTestFakeMotionEvent(display, -1, 300, 532, 0);
        serve(10);
    }
    // The controls of the editor: the views that own a parameter the user can change through them.
    std::set<std::string> controlsInTree() {
        std::set<std::string> out;
        const std::string prefix = "ui.main-window.";
        std::vector<CObject*> stack{view->getUIRoot()->findObject(CString("ui.main-window"))};
        while (!stack.empty()) {
            CObject* o = stack.back();
            stack.pop_back();
            for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
            auto* p = dynamic_cast<CUIParam*>(o);
            if (p == nullptr || p->getBridge() == nullptr) continue;
            CObject* owner = o->parent;
            if (dynamic_cast<CControlSurfaceLayer*>(owner) != nullptr) owner = owner->parent;
            const bool control = dynamic_cast<CKnob*>(owner) != nullptr || dynamic_cast<CTextView*>(owner) != nullptr ||
                                 dynamic_cast<CControlSurface*>(owner) != nullptr ||
                                 dynamic_cast<CControlArray*>(owner) != nullptr ||
                                 dynamic_cast<CButton*>(owner) != nullptr ||
                                 dynamic_cast<CQuickPresetSelector*>(owner) != nullptr;
            if (!control) continue;
            const std::string name = testing::str(owner->getFullName());
            out.insert(name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name);
        }
        return out;
    }
    // Where the gesture lands: the control's centre; on a surface, the top of its band's bar.
    void gestureAt(CView* control, const CControlRow& row, int& x, int& y) {
        const CRect r = onScreen(control);
        x = int(r.x + r.width / 2);
        y = int(r.y + r.height / 2);
        auto* surface = dynamic_cast<CControlSurface*>(control);
        if (surface == nullptr || surface->sliderRects.empty()) return;
        const size_t band = size_t(std::max(row.element, 0));
        if (band >= surface->sliderRects.size()) return;
        const CRect& bar = surface->sliderRects[band];
        CSurfaceLayerData* layer = surface->layerAt(0);
        const double value = layer != nullptr && int32_t(band) < layer->pointCount
                                 ? std::clamp(layer->pointAt(int32_t(band)).y, 0.0, 1.0) : 0.0;
        x = int(std::lround(r.x + bar.x + bar.width / 2));
        y = int(std::lround(r.y + bar.y + bar.height * (1.0 - value))) - 1;
    }

    // Opens the pop-up list of the selector at (x, y) and clicks the choice after the current one.
    void pickNext(int x, int y) {
        clickAt(x, y);
        auto* list = dynamic_cast<CTextView*>(below(windowOf(view->getUIRoot(), "ui:window-app-popup-list"), "frame.list"));
        ASSERT_NE(list, nullptr) << "no pop-up list";
        list->wrapper->update();
        const int32_t n = list->wrapper->getParagraphCount();
        ASSERT_GT(n, 1);
        const int32_t next = (std::max(list->wrapper->selectedParagraph, 0) + 1) % n;
        const CTextParagraph* p = list->wrapper->getParagraph(next);
        const CRect r = onScreen(list);
        const int px = int(r.x + 24), py = int(r.y + p->y + p->height / 2 + list->area->value(CViewArea::innerTop));
        XTestFakeMotionEvent(display, -1, px, py, 0);
        serve(3);
        clickAt(px, py);
        serve(5);
    }

    testing::CRecordingHandler handler;
    CAudioWrapperVST3Editor* view = nullptr;
    double wheelStep = 0.0;  // the user's wheel step, in normalised value
};

TEST_F(CEditorControlTableTest, EveryControlIsInTheTable) {
    std::set<std::string> listed;
    for (const CControlRow& row : controlTable()) listed.insert(row.path);
    for (const std::string& found : controlsInTree()) EXPECT_TRUE(listed.count(found)) << found << " has no row";
    for (const CControlRow& row : controlTable())
        EXPECT_NE(view->getUIRoot()->findObject(CString(("ui.main-window." + row.path).c_str())), nullptr)
            << row.path << " is not in the editor";
}

TEST_F(CEditorControlTableTest, EachGestureDrivesItsParameterAndItsParameterIsDrawn) {
    std::set<std::string> params;
    for (const CControlRow& row : controlTable()) params.insert(row.param);
    for (const CControlRow& row : controlTable()) {
        if (row.gesture == EGesture::none) continue;
        SCOPED_TRACE(row.path);
        CView* control = viewAt(view, ("ui.main-window." + row.path).c_str());
        ASSERT_NE(control, nullptr);
        // The read-outs of the bands beyond the band count are hidden, as those bands are.
        if (!control->area->isEffectivelyVisible) continue;
        park();
        const std::vector<unsigned long> before = pixels(control);
        std::map<std::string, std::vector<double>> was;
        for (const std::string& p : params) was[p] = values(p);
        handler.calls.clear();
        const double hostBefore = row.hostId >= 0 ? wrapper->getParamNormalized(ParamID(row.hostId)) : 0.0;
        int x = 0, y = 0;
        gestureAt(control, row, x, y);
        switch (row.gesture) {
            case EGesture::wheel:
            case EGesture::wheelDown:
                XTestFakeMotionEvent(display, -1, x, y, 0);
                serve(3);
                XTestFakeButtonEvent(display, row.gesture == EGesture::wheel ? 4 : 5, 1, 0);
                XTestFakeButtonEvent(display, row.gesture == EGesture::wheel ? 4 : 5, 0, 0);
                serve(8);
                break;
            case EGesture::drag:
            case EGesture::dragDown:
                XTestFakeMotionEvent(display, -1, x, y, 0);
                serve(3);
                XTestFakeButtonEvent(display, 1, 1, 0);
                serve(2);
                for (int step = 1; step <= 6; ++step) {
                    XTestFakeMotionEvent(display, -1, x, y + (row.gesture == EGesture::drag ? -6 : 6) * step, 0);
                    serve();
                }
                XTestFakeButtonEvent(display, 1, 0, 0);
                serve(8);
                break;
            case EGesture::click:
                clickAt(x, y);
                break;
            case EGesture::type:
                clickAt(x, y);
                serve(5);
                typeText(row.text + "\n");
                break;
            case EGesture::pick:
                pickNext(x, y);
                break;
            case EGesture::none:
                break;
        }
        park();
        // Gesture -> parameter, at the component: its own parameter (its element) changed, no other one.
        const std::vector<double> now = values(row.param);
        const std::vector<double>& then = was[row.param];
        if (row.element >= 0)
            EXPECT_NE(element(now, row.element), element(then, row.element)) << "its parameter did not change";
        else
            EXPECT_NE(now, then) << "its parameter did not change";
        for (const std::string& p : params)
            if (p != row.param) EXPECT_EQ(values(p), was[p]) << p << " changed as well";
        // ... and at the host: edits of its parameter only.
        bool performed = false;
        for (const std::string& call : handler.calls) {
            if (call.rfind("perform ", 0) != 0) continue;
            const int id = std::stoi(call.substr(8));
            if (id == row.hostId) performed = true;
            else EXPECT_EQ(id, row.hostId) << "the host was told of another parameter";
        }
        if (row.hostId >= 0) EXPECT_TRUE(performed) << "the host was not told";
        // A wheel step moves a choice to the next one, a value of steps by one step, any other value by the
        // user's wheel step.
        const bool wheeled = row.gesture == EGesture::wheel || row.gesture == EGesture::wheelDown;
        if (wheeled && dynamic_cast<CControlArray*>(control) != nullptr)
            EXPECT_EQ(std::fabs(element(now, 0) - element(then, 0)), 1.0) << "not the next choice";
        else if (wheeled && row.hostId >= 0) {
            ParameterInfo info{};
            for (int32 i = 0; i < wrapper->getParameterCount(); ++i)
                if (wrapper->getParameterInfo(i, info) == kResultOk && info.id == ParamID(row.hostId)) break;
            ASSERT_EQ(info.id, ParamID(row.hostId));
            const double step = info.stepCount > 0 ? 1.0 / info.stepCount : wheelStep;
            EXPECT_NEAR(std::fabs(wrapper->getParamNormalized(ParamID(row.hostId)) - hostBefore), step, 1e-6)
                << "not one wheel step";
        }
        const std::vector<unsigned long> changed = pixels(control);
        EXPECT_NE(changed, before) << "the control did not show its change";
        // Parameter -> drawing: the old value set back at the component is drawn again. A per-band control
        // is checked for the change only (a surface keeps the bar the gesture chose marked; the surface test
        // below compares its pixels exactly).
        std::vector<double> back = then;
        if (row.element >= 0 && size_t(row.element) < now.size()) {
            back = now;
            back[size_t(row.element)] = element(then, row.element);
        }
        testing::setGroup(param(row.param), 0, back);
        serve(10);
        park();
        if (row.element >= 0)
            EXPECT_EQ(element(values(row.param), row.element), element(then, row.element));
        else
            EXPECT_EQ(values(row.param), then);
        const std::vector<unsigned long> restored = pixels(control);
        EXPECT_NE(restored, changed) << "the control does not show its parameter";
        if (row.element < 0) EXPECT_EQ(restored, before) << "not drawn as before";
    }
}

// Parameter -> drawing on the surfaces, after a drag let go over the band row below the dry-mix surface
// (the pointer is hidden while a bar is dragged, so the user cannot see where it ends): a band's value set at
// the component moves its bar, and the old value set back draws the surface exactly as before. Band 3 lies
// past the stored values of the dry mix, which end with the last band that differs.
TEST_F(CEditorControlTableTest, EachSurfaceDrawsItsBandsValues) {
    CView* drymix = viewAt(view, "ui.main-window.surfaces.drymix.drymix-surface");
    ASSERT_NE(drymix, nullptr);
    park();
    int x = 0, y = 0;
    gestureAt(drymix, CControlRow{"", EGesture::dragDown, "", "modWendarium.drymix", -1, 0}, x, y);
    XTestFakeMotionEvent(display, -1, x, y, 0);
    serve(3);
    XTestFakeButtonEvent(display, 1, 1, 0);
    serve(2);
    for (int step = 1; step <= 6; ++step) {
        XTestFakeMotionEvent(display, -1, x, y + 12 * step, 0);
        serve();
    }
    XTestFakeButtonEvent(display, 1, 0, 0);
    serve(8);
    for (const char* name : {"time", "drymix"}) {
        const std::string path = std::string("ui.main-window.surfaces.") + name + "." + name + "-surface";
        auto* surface = dynamic_cast<CControlSurface*>(viewAt(view, path.c_str()));
        ASSERT_NE(surface, nullptr);
        CParamBridge* bridge = surface->layerAt(0)->paramY->getBridge();
        const double low = bridge->getMinValue(0), high = bridge->getMaxValue(0);
        const std::string p = std::string("modWendarium.") + name;
        for (int band : {0, 3}) {
            SCOPED_TRACE(std::string(name) + " band " + std::to_string(band));
            park();
            const std::vector<unsigned long> before = pixels(surface);
            const std::vector<double> was = values(p);
            std::vector<double> moved(size_t(std::max<int>(band + 1, int(was.size()))));
            for (size_t e = 0; e < moved.size(); ++e) moved[e] = element(was, int(e));
            moved[size_t(band)] = low + (high - low) * (element(was, band) > (low + high) / 2 ? 0.2 : 0.7);
            testing::setGroup(param(p), 0, moved);
            serve(10);
            park();
            EXPECT_NE(pixels(surface), before) << "the bar did not move";
            testing::setGroup(param(p), 0, was);
            serve(10);
            park();
            EXPECT_EQ(pixels(surface), before) << "not drawn as before";
        }
    }
}

}  // namespace
}  // namespace qel
