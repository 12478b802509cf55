// The control-surface rig: a binding tree with the fake interface client, bridges answered with parameter
// infos, and surfaces loaded from scheme XML compiled by the product's compiler, the way the editor builds
// them. The product's slider surface is one layer "sliders" whose count follows a band-count bridge and
// whose heights are the elements of a per-band bridge.
#pragma once
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/CErrorTraceMacros.h"
#include "Core/CObjectTemplate.h"
#include "Core/CTimerQueued.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CUpdateTimer.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ViewClassTestSupport.h"

namespace qel::testing {

// A palette without colour lists.
using CSurfacePaletteProbe = CStandInPalette;

// Slider and point images of fixed sizes (times the window scale) instead of an image set.
class CSurfaceProbe : public CControlSurface {
public:
    void pointImageSize(int32_t index, double& width, double& height) override {
        const double s = windowScale();
        const int32_t kind = index % 10;
        width = (kind == 0 ? 12.0 : kind == 2 ? 10.0 : kind == 4 ? 14.0 : 8.0) * s;
        height = (kind == 0 ? 16.0 : kind == 2 ? 6.0 : kind == 4 ? 4.0 : 8.0) * s;
    }
    // The x scroller: a content of scrollExtent pixels showing scrollVisible of it at its "offset-x".
    void scrollState(CView* view, int32_t axis, double& offset, double& visible, double& extent) override {
        offset = axis == 0 && view != nullptr ? view->getAttrDouble("offset-x") : 0.0;
        visible = axis == 0 ? scrollVisible : 1.0;
        extent = axis == 0 ? scrollExtent : 0.0;
    }
    using CControlSurfaceVisual::scrollState;
    // A flush that fails while failFlush is set (a parameter write refused mid-gesture).
    CErrorTrace* flushPendingChanges() override {
        if (failFlush) return QEL_FAIL("flush refused");
        return CControlSurface::flushPendingChanges();
    }
    bool failFlush = false;
    double scrollVisible = 1.0;
    double scrollExtent = 0.0;
};

// A ruler stand-in that records the span it is given.
class CSurfaceRulerProbe : public CObject, public CSurfaceRulerLink {
public:
    bool isRulerVertical() const override { return getAttrBoolConst("is-vertical"); }
    void setExternalRange(double start, double end) override {
        rangeStart = start;
        rangeEnd = end;
        ++ranges;
    }
    bool getAttrBoolConst(const char* name) const { return const_cast<CSurfaceRulerProbe*>(this)->getAttrBool(name); }
    double rangeStart = 0.0, rangeEnd = 0.0;
    int ranges = 0;
};

inline void registerSurfaceClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:surface-palette", &createObject<CSurfacePaletteProbe>, &CDynamicPalette::registerEvents},
            {"test:control-surface", &createObject<CSurfaceProbe>, &CControlSurfaceEvents::registerEvents},
            {"test:surface-ruler", &createObject<CSurfaceRulerProbe>, &CObject::registerEvents},
            {"ui:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
            {"ui:view", &CView::create, &CView::registerEvents},
            {"ui:view-command", &CViewCommand::create, &CObject::registerEvents},
            {"ui:param-data", &createPlainObject, &CObject::registerEvents},
            {"", nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        // Tests tick the surface's timers by hand; the framework's timer stays idle without a main loop's
        // timer service, and the window tests of the program (golden frames) need the real one.
        if (findCreator(CString("core:timer")) == nullptr) {
            static const CClassTableEntry timer[] = {
                {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
                {"", nullptr, nullptr},
            };
            CErrorTrace* timerError = ::qel::testing::registerClassTableOnce(timer);
            EXPECT_EQ(timerError, nullptr) << takeMessage(timerError);
        }
        ::qel::testing::registerControlsClassTable();
        return true;
    }();
    (void)done;
}

// The product's surface written as scheme XML: `y` names the per-band bridge, `extra` adds attributes.
inline std::string sliderSurfaceXml(const char* name, const char* y, const std::string& extra = "") {
    return std::string(R"(<test:control-surface name=")") + name + R"(" is-root-view="true" is-slider-mode="true"
        update-fps="15" unhold-time="0.2" max-dist-to-segment="6.0" min-dist-to-segment-vertex="11.0"
        brush-size-segment="1.8" brush-size-hovered-segment="2.5" freehand-right-button-delta="3"
        is-freehand-mode-allowed="true" is-selection-area-enabled="true" is-sweeping-enabled="true"
        is-scale-multiple-points="true" is-gain-shown="true" ruler="^ruler-gain ^ruler-values ^ruler-freqs"
        interface-client="ui.client" timer-tag="ui:update-timer" interval-timer-tag="ui:interval-timer"
        color-swatch="ui.swatch" csv-table-format="0" )" + extra + R"(>
      <ui:control-surface-layer name="sliders" base-point-num="1" color="0"
          freeform-drawing-distance-threshold="0.05" freeform-drawing-point-count="60" is-balanced="true"
          is-drag-segments="false" is-editable="true" is-fixed-x="true" is-fixed-y="false" is-hidden="false"
          is-sorted="false" is-vertical="true" kind="point" min-distance="-1" linked-layer="underlays"
          point-count="0">
        <ui:ui-param name="ui-param-count" bridge="ui.band-count-bridge"/>
        <ui:ui-param name="ui-param-y" bridge=")" + y + R"("/>
      </ui:control-surface-layer>
    </test:control-surface>)";
}

// "ui" with the fake client, palette, colour swatch and the bridges of the product's two surfaces.
class CSurfaceRig {
public:
    CSurfaceRig() {
        registerSurfaceClasses();
        tree.addTimerTemplate();
        tree.build<CObject>(tree.ui, "test:surface-palette", "palette", {});
        swatch = tree.build<CColorSwatch>(tree.ui, "ui:color-swatch", "swatch", {});
        swatch->colorNames[0] = CString("Band0");
        swatch->colorNames[1] = CString("Band1");
    }
    // A bridge answered with `values` in group 0.
    CParamBridge* bridge(const char* name, const char* title, double lo, double hi, const std::vector<double>& values,
                         const char* converter = "real", std::vector<double> defaults = {0.0}) {
        const std::string path = std::string("plugin.") + name;
        CParamBridge* b = tree.bridge(name, path.c_str());
        infos.emplace_back(new CAudioParamInfo());
        makeBridgeInfo(*infos.back(), title, converter, lo, hi, false, defaults);
        tree.client->answer(path.c_str(), *infos.back(), values);
        return b;
    }
    // The listen id of a bridge's parameter path.
    int32_t listenId(const char* name) const {
        const std::string path = std::string("plugin.") + name;
        for (const auto& [id, p] : tree.client->paths)
            if (p == path) return id;
        return -1;
    }
    // Loads XML into "ui"; the error text ("" on success).
    std::string load(const std::string& body, const char* name = "surface") {
        const std::string xml = "<?xml version=\"1.0\"?>\n<ui>\n" + body + "\n</ui>\n";
        return takeText(tree.ui->loadXMLData(CString(compileSchemeText(xml, name).c_str()), false));
    }
    template <class T>
    T* find(const char* path) {
        return dynamic_cast<T*>(tree.ui->findObject(CString((std::string(".") + path).c_str())));
    }
    // Messages "change-param" sent for a bridge since the last clearSent.
    int changesOf(const char* name) const {
        const int32_t id = listenId(name);
        int n = 0;
        const std::vector<std::string> names = tree.client->names();
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != "change-param") continue;
            const std::string& m = tree.client->sent[i];
            int32_t got = 0;
            std::memcpy(&got, m.data() + 4 + names[i].size(), 4);
            if (got == id) ++n;
        }
        return n;
    }
    static void drain() { CPostedCallQueue::ofCurrentThread()->drain(); }

    CBindingTree tree;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
    CColorSwatch* swatch = nullptr;
};

// The product's rulers in scheme text replaced by the stand-in "test:surface-ruler" (the real ruler needs the
// product's fonts), without the label areas that only a real ruler places.
inline void standInSurfaceRulers(std::string& xml) {
    auto replaceAll = [&xml](const std::string& from, const std::string& to) {
        for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
            xml.replace(at, from.size(), to);
    };
    for (size_t at = xml.find("<ui:ruler-area "); at != std::string::npos; at = xml.find("<ui:ruler-area ", at))
        xml.erase(at, xml.find("/>", at) + 2 - at);
    replaceAll("<ui:ruler ", "<test:surface-ruler ");
    replaceAll("</ui:ruler>", "</test:surface-ruler>");
}

inline CUIParamValue surfaceValue(double v0, double v1 = 0.0) {
    CUIParamValue v;
    v[0] = v0;
    v[1] = v1;
    return v;
}

}  // namespace qel::testing
