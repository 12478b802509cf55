// The level meter's per-frame cost and its rebuilds, in a window on the off-screen system:
// - a frame as the renderer runs it for the meter alone (new levels held, preparePaint, paint into one tile)
//   with 2 and 64 strips at scales 1 and 2; aim: 50 us, no system allocation in steady frames;
// - the records of one frame through the listener into the read-outs, for 2 and 64 channels;
// - the strip images (lamp colours and both strip images rebuilt); aim: 1 ms;
// - one update of the dB ruler beside the meter (range, scale engine, hairlines, captions); aim: 50 us.
// System allocations of the steady loops are counted through wrapped malloc, calloc and realloc and reported
// per iteration ("allocs").
//
// Run: bench_meter --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Audio/CAudioVizData.h"
#include "Core/CEventHub.h"
#include "SystemAllocCount.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CRenderTile.h"
#include "UI/CUIBindingClasses.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/RenderScene.h"

using namespace qel;

namespace {

class CMeterBenchBridge : public CObjectEventBridgeHandler {
public:
    CMeterBenchBridge() { openThreadBridge(); }
};

// A palette without colour lists: every colour is the palette's default.
class CMeterBenchPalette : public CDynamicPalette {
public:
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
};

void registerClasses() {
    static const bool done = [] {
        CObject::registerEvents(&defaultClassMeta());
        static const CClassTableEntry table[] = {
            {"core:object", &createPlainObject, &CObject::registerEvents},
            {"ui:view", &CView::create, &CView::registerEvents},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
            {"ui:dynamic-palette", &createObject<CMeterBenchPalette>, &CDynamicPalette::registerEvents},
            {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::registerEvents},
            {"bench:bridge", &createObject<CMeterBenchBridge>, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = registerClassTable(table);
        if (error == nullptr) error = scene::registerSceneClasses();
        // The binding table and the controls' table, skipping tags the tables above already hold.
        for (const CClassTableEntry* t : {gUIBindingClassTable, gControlsClassTable})
            for (const CClassTableEntry* row = t; error == nullptr && row->creator != nullptr; ++row)
                if (findCreator(CString(row->tag)) == nullptr) {
                    const CClassTableEntry one[] = {*row, {nullptr, nullptr, nullptr}};
                    error = registerClassTable(one);
                }
        if (error != nullptr) {
            std::fprintf(stderr, "%s\n", getErrorTraceText(error).narrowed().narrowText());
            std::abort();
        }
        return true;
    }();
    (void)done;
}

// A meter of `width` x 200 points with its dB ruler, in a window as wide as needed.
std::string compiledMeter(int width) {
    const std::string base = "/tmp/qel_bench_meter_" + std::to_string(getpid()) + "_" + std::to_string(width);
    const std::string w = std::to_string(width);
    std::ofstream(base + ".xml") << R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <ui:min-max name="mm" min="-48" max="6" scale-power="1.0"/>
  <ui:view name="main" is-root-view="true" width=")" << width + 60 << R"(" height="220" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <ui:view name="box" placement="overlay" width=")" << width + 30 << R"(" height="200" outer-border="L10 T10">
      <ui:ruler name="scale" placement="left" height="full-simple" ruled-view="^meter" min-max="ui.mm"
                label-format="%.0f" label-shift="12" label-size="13" ruler-size="30"
                ruler-stepping="0.5/1/3 1/3/6 3/6/12" hairline-lengths="4 5 6 8" is-show-hairlines="true"
                is-show-labels="true" label-area-path=".label-area">
        <ui:ruler-area name="label-area" placement="window-overlay" text-color="Text"/>
      </ui:ruler>
      <ui:level-meter name="meter" placement="full" width="full-simple" height="full-simple" color="LevelMeter"
                      combo-mode="sum" combo-mode-peak="max" is-vertical="true" is-peak-shown="true" lamp-size="4"
                      zone-yellow="-12" zone-red="0" out-format="%0.1f" min-max="ui.mm" ruler-scale="^scale"
                      is-update-ruler-scale="true">
        <ui:level-meter-listener name="listener" viz-name="meter" inactive-timeout="0"/>
      </ui:level-meter>
    </ui:view>
  </ui:view>
</ui>
)";
    const std::string command = std::string(QEL_SCHEMEC) + " '" + base + ".xml' '" + base + ".compiled'";
    if (std::system(command.c_str()) != 0) std::abort();
    return base + ".compiled";
}

struct CMeterWindow {
    CMeterWindow(int32_t strips, double backing) {
        registerClasses();
        w.system.backingScale = backing;
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        CObject* ui = nullptr;
        if (root->addChild(ui, CString("bench:bridge"), CString("ui"), false) != nullptr) std::abort();
        if (CErrorTrace* error = w.open(root, ui, compiledMeter(strips <= 2 ? 30 : 5 * strips))) {
            std::fprintf(stderr, "%s\n", getErrorTraceText(error).narrowed().narrowText());
            std::abort();
        }
        meter = dynamic_cast<CLevelMeter*>(w.view("ui.main.box.meter"));
        ruler = dynamic_cast<CRuler*>(w.view("ui.main.box.scale"));
        listener = dynamic_cast<CLevelMeterListener*>(root->findObject(CString("ui.main.box.meter.listener")));
        if (meter == nullptr || ruler == nullptr || listener == nullptr) std::abort();
        this->strips = strips;
        feed(0);
        for (int i = 0; i < 40 && w.tick() == 0; ++i) {
        }
        // The tile the meter is painted into: its own area, in window pixels.
        const CRect& a = meter->area->totalRect;
        tile.originX = int32_t(a.x);
        tile.originY = int32_t(a.y);
        const int32_t tw = int32_t(std::ceil(a.width)) + 1, th = int32_t(std::ceil(a.height)) + 1;
        if (tile.bitmap.resize(tw, th, true) != nullptr) std::abort();
        tile.tileWidth = tw;
        tile.tileHeight = th;
        tile.tileRect = {tile.originX, tile.originY, tw, th};
        tile.localRect = {0, 0, tw, th};
        tile.paintRect = {0, 0, tw, th};
    }
    void feed(int32_t frame) {
        for (int32_t c = 0; c < strips; ++c) {
            CAudioVizDataMeter record;
            record.channel = c;
            const double db = -40.0 + 35.0 * (0.5 + 0.5 * std::sin(0.3 * frame + c));
            record.level = std::pow(10.0, db / 20.0);
            record.peak = std::pow(10.0, (db + 3.0) / 20.0);
            listener->onVizDataArrived(CString("meter"), record);
        }
    }
    // New levels as the listener holds them after its records (the records' own cost is BM_MeterRecords).
    void hold(int32_t frame) {
        for (int32_t c = 0; c < strips; ++c) {
            const double db = -40.0 + 35.0 * (0.5 + 0.5 * std::sin(0.3 * frame + c));
            listener->channelValueDb[size_t(c)] = db;
            listener->channelPeakDb[size_t(c)] = db + 3.0;
        }
    }
    // What the renderer does for the meter in one frame.
    void frame(int32_t n) {
        hold(n);
        w.shared->renderItems.releaseFrame();
        if (!meter->preparePaint()) std::abort();
        meter->paint(&tile);
    }

    scene::CSceneWindow w;
    CLevelMeter* meter = nullptr;
    CRuler* ruler = nullptr;
    CLevelMeterListener* listener = nullptr;
    CRenderTile tile;
    int32_t strips = 2;
};

void BM_MeterFrame(benchmark::State& state) {
    CMeterWindow m(int32_t(state.range(0)), double(state.range(1)));
    int32_t n = 0;
    for (int i = 0; i < 8; ++i) m.frame(n++);
    const long before = gSystemAllocs;
    for (auto _ : state) m.frame(n++);
    state.counters["allocs"] = benchmark::Counter(double(gSystemAllocs - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeterFrame)->Args({2, 1})->Args({2, 2})->Args({64, 1})->Args({64, 2})->Unit(benchmark::kMicrosecond);

// One record per strip through the listener into the base's read-outs.
void BM_MeterRecords(benchmark::State& state) {
    CMeterWindow m(int32_t(state.range(0)), 1.0);
    int32_t n = 0;
    for (auto _ : state) m.feed(n++);
}
BENCHMARK(BM_MeterRecords)->Arg(2)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_MeterStripImages(benchmark::State& state) {
    CMeterWindow m(2, double(state.range(0)));
    for (auto _ : state)
        if (m.meter->computeLampColors() != nullptr) std::abort();
}
BENCHMARK(BM_MeterStripImages)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_MeterRulerUpdate(benchmark::State& state) {
    CMeterWindow m(2, double(state.range(0)));
    for (int i = 0; i < 4; ++i)
        if (m.ruler->update() != nullptr) std::abort();
    const long before = gSystemAllocs;
    for (auto _ : state)
        if (m.ruler->update() != nullptr) std::abort();
    state.counters["allocs"] = benchmark::Counter(double(gSystemAllocs - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeterRulerUpdate)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
