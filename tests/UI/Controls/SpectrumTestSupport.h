// Helpers of the spectrum view and container tests: their tags in a table of their own (the product's tag
// table has none), a tree with the exchange, palette, colour swatch, ranges, group selector and channel
// lists a spectrum view reaches for, parameter bridges whose elements hold numbers or data items, and
// spectrum records to feed in.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CVizExchange.h"
#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "Core/CTimerQueued.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ViewClassTestSupport.h"

namespace qel::testing {

// Registers the tags the spectrum tests build, skipping those another test of the program registered.
inline void registerSpectrumTestClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"ui:spectrum", &CSpectrum::create, &CSpectrum::registerEvents},
            {"ui:spectrum-container", &CSpectrumContainer::create, &CSpectrumContainer::registerEvents},
            {"ui:viz-exchange", &createObject<CVizExchange>, &CVizExchange::registerEvents},
            {"ui:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
            {"ui:view", &CView::create, &CView::registerEvents},
            {"ui:dynamic-palette", &CTestPalette::create, &CDynamicPalette::registerEvents},
            {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::registerEvents},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
            {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
        };
        for (const CClassTableEntry& entry : table) {
            if (findCreator(CString(entry.tag)) != nullptr) continue;
            const CClassTableEntry one[] = {entry, {nullptr, nullptr, nullptr}};
            CErrorTrace* error = ::qel::testing::registerClassTableOnce(one);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        return true;
    }();
    (void)done;
}

// A spectrum record of `n` linear levels, all `level`, with a block size of 2 (n - 1) at 48 kHz, of export
// slot 0 unless told.
inline std::unique_ptr<CAudioVizDataSpectrum> spectrumRecord(int32_t channel, int32_t n, double level,
                                                             int32_t group = 0, int32_t slot = 0, int32_t stream = 0) {
    auto record = std::make_unique<CAudioVizDataSpectrum>();
    CAudioVizDataSpectrum& r = *record;
    r.channel = channel;
    r.group = group;
    r.slot = slot;
    r.stackIndex = stream;
    r.setValueCount(n);
    for (int32_t k = 0; k < n; ++k) r.values[k] = level;
    r.sampleRate = 48000.0;
    r.fftSize = 2 * (n - 1);
    r.mode = 2;
    return record;
}

// The objects around spectrum views: "ui.palette" (colours "Red", "Blue" and the three opacity entries),
// "ui.viz-exchange", "ui.swatch" (1 Red, 2 Blue), "ui.levels" (-100 .. 0 dB), "ui.freqs" (20 Hz .. 20 kHz,
// logarithmic), "ui.groups" (group selector, group 0) and the root view "ui.main".
class CSpectrumTree {
public:
    CSpectrumTree() {
        registerSpectrumTestClasses();
        palette = tree.build<CTestPalette>(tree.ui, "ui:dynamic-palette", "palette", {});
        palette->setColor("Red", 220, 40, 40);
        palette->setColor("Blue", 40, 90, 230);
        palette->setColor("SpectrumFillOpacity", 0, 0, 0, 0.5);
        palette->setColor("SpectrumLineOpacity", 0, 0, 0, 0.8);
        palette->setColor("SpectrumSecondaryOpacity", 0, 0, 0, 0.25);
        exchange = tree.build<CVizExchange>(tree.ui, "ui:viz-exchange", "viz-exchange", {});
        swatch = tree.build<CColorSwatch>(tree.ui, "ui:color-swatch", "swatch", {});
        tree.build<CObject>(swatch, "core:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "Red"}});
        tree.build<CObject>(swatch, "core:object", "c2", {{"is-color", "true"}, {"index", "2"}, {"color", "Blue"}});
        EXPECT_EQ(swatch->initChilds(), nullptr);
        levels = tree.build<CMinMax>(tree.ui, "ui:min-max", "levels", {{"min", "-100"}, {"max", "0"}});
        freqs = tree.build<CMinMax>(tree.ui, "ui:min-max", "freqs",
                                    {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}});
        groups = tree.build<CParamGroupSelector>(tree.ui, "ui:param-group-selector", "groups", {});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}});
        shared = dynamic_cast<CWindowSharedData*>(tree.ui->findObject(CString("ui.window-shared-data")));
    }
    // A channel list under `owner`, named as the view looks for it, with the given items.
    CValueList* list(CObject* owner, const char* name, const std::vector<const char*>& items) {
        auto* l = tree.build<CValueList>(owner, "ui:value-list-manual", name, {});
        setItems(l, items);
        return l;
    }
    static void setItems(CValueList* l, const std::vector<const char*>& items) {
        CStringArray values;
        for (const char* item : items) values.add(CString(item));
        CErrorTrace* error = l->setValues(values);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    // Places a view: total and visible rectangle from (x, y), w x h.
    // The layout engine stores the rectangles in the view's area before it delivers them.
    static void place(CView* v, double x, double y, double w, double h) {
        v->area->totalRect = CRect{x, y, w, h};
        v->area->clipRect = CRect{x, y, w, h};
        CErrorTrace* error = v->handleViewAreaUpdate(CRect{x, y, w, h}, CRect{x, y, w, h});
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    void setTime(double t) {
        if (shared != nullptr) shared->uiClock = t;
    }
    // A bridge of `values.size()` elements of numbers.
    CParamBridge* numberBridge(const char* name, const std::vector<double>& values) {
        CParamBridge* b = tree.bridge(name, name);
        CAudioParamInfo info;
        makeBridgeInfo(info, name, "real", -1e6, 1e6, true, values);
        tree.client->answer(name, info, values);
        return b;
    }
    // A bridge of `count` elements holding data items (all empty at first).
    CParamBridge* dataBridge(const char* name, int32_t count) {
        CParamBridge* b = tree.bridge(name, name);
        CAudioParamInfo info;
        std::vector<double> zeros(size_t(count), 0.0);
        makeBridgeInfo(info, name, "real", 0.0, 2147483647.0, true, zeros);
        info.dataType = kParamDataRaw;
        info.defaults.reset(1, kParamDataRaw, false, false);
        CAudioParamChange change;
        change.count = count;
        change.isReplacing = true;
        change.values = zeros.data();
        info.defaults.applyChange(change);
        int32_t id = -1;
        for (const auto& [key, path] : tree.client->paths)
            if (path == name) id = key;
        EXPECT_NE(id, -1) << name;
        CWriteSeqBuffer out;
        int32_t flag = 1;
        EXPECT_EQ(out.write(&flag, 4), nullptr);
        CErrorTrace* error = info.save(out);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        const std::string bytes = bufferBytes(out);
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        error = tree.client->listeners[id]->onParamInfo(reader);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        // The current values: empty items in every element.
        CAudioParamData items;
        change.group = 0;
        change.dataType = kParamDataRaw;
        change.data = &items;
        tree.client->listeners[id]->onParamChange(change);
        return b;
    }

    CBindingTree tree;
    CTestPalette* palette = nullptr;
    CVizExchange* exchange = nullptr;
    CColorSwatch* swatch = nullptr;
    CMinMax* levels = nullptr;
    CMinMax* freqs = nullptr;
    CParamGroupSelector* groups = nullptr;
    CView* main = nullptr;
    CWindowSharedData* shared = nullptr;
};

}  // namespace qel::testing
