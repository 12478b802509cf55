// The control surface of the product (one slider layer whose count follows a band-count bridge and whose
// heights are a per-band bridge) on a silent interface client: a band-count change 16 -> 64 read into
// the points and laid out, and a flush of 64 edited sliders (one run of 64 elements); a frame of 64 sliders
// drawn from the product's "csurface" set at window scales 1 and 2 (its preparation and its paint into one
// tile of the whole surface). System allocations are counted in the steady loops through wrapped malloc,
// calloc and realloc. (The columns a moved slider invalidates are counted by the surface's golden test.)
//
// Run: bench_surface --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamClasses.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventBridge.h"
#include "Core/CEventHub.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTemplate.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CImageSetObject.h"
#include "SystemAllocCount.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CInputState.h"
#include "UI/CParamBridge.h"
#include "UI/CRenderTile.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CControlsClasses.h"

using namespace qel;

#ifdef QEL_BENCH_RESOURCES
namespace qel {
// Declared only when QEL_BENCH_RESOURCES is defined; registerBenchClasses passes it to
// registerResourceTable under the same macro.
extern const CResourceEntry gResourceTable[];
}
#endif

namespace {

// Answers listens and drops every request: the surface's own cost, not a channel's.
class CSilentClient : public CObject, public CParamBridgeClient {
public:
    // Keys each listener by its narrowed path and returns the map's size as the id. For example,
    // listening to "plugin.band-count" and then "plugin.time" gives 1 and 2. Listening again on a
    // known path replaces the listener and returns the unchanged size.
    int32_t listenParam(const CString& path, CParamBridgeListener* listener) override {
        listeners[path.narrowed().narrowText()] = listener;
        return static_cast<int32_t>(listeners.size());
    }
    // Every request from the bridges ends here with no effect, so the benchmarks time only the
    // surface and its bridges.
    void unlistenParam(int32_t) override {}
    void changeParam(int32_t, const CAudioParamChange&, int32_t) override {}
    void resetParam(int32_t, int32_t, int32_t, int32_t, bool) override {}
    // Each undo record gets the next number, starting at 1.
    int32_t createUndoData(const CString&, bool, int32_t) override { return ++undo; }
    void submitUndoData(int32_t, const CString&) override {}
    void removeUndoData(int32_t) override {}
    // Names group g after g + 1, so group 0 is named from 1.
    void getGroupName(CString& out, int32_t group) override { out = CString(group + 1); }
    CErrorTrace* deliverNow() override { return nullptr; }
    // The scene pushes infos and value changes to the bridges through these listeners, as a host
    // would; a path that was never listened makes the scene's lookups throw.
    std::map<std::string, CParamBridgeListener*> listeners;
    int32_t undo = 0;
};

class CBenchUI : public CObjectEventBridgeHandler {
public:
    // The thread bridge is opened on construction, before the scene builds any child under this
    // object.
    CBenchUI() { openThreadBridge(); }
};

class CBenchPalette : public CDynamicPalette {
public:
    // Calls CObject's initChilds directly, so the palette's children are initialised without the
    // CDynamicPalette-level step.
    CErrorTrace* initChilds() override { return CObject::initChilds(); }
};

// Any failure ends the program: a benchmark never runs on a half-built scene. stdout is flushed
// first because abort does not flush stdio buffers.
void check(CErrorTrace* error) {
    if (error == nullptr) return;
    printErrorTrace(error);
    std::fflush(stdout);
    std::abort();
}

// Attributes are set before init, then buildChilds and initChilds run in that order. The first
// failing step aborts through check.
CObject* make(CObject* parent, const char* tag, const char* name,
              std::vector<std::pair<const char*, const char*>> attrs) {
    CObject* child = nullptr;
    check(parent->addChild(child, CString(tag), CString(name), false));
    for (const auto& [key, value] : attrs) check(child->setAttrString(CString(key), CString(value), false));
    check(child->init());
    check(child->buildChilds());
    check(child->initChilds());
    return child;
}

void registerBenchClasses() {
    // The static initialiser runs once per process, so each benchmark can build its own scene
    // without registering the tables twice.
    static const bool done = [] {
        CObject::registerEvents(&defaultClassMeta());
        // The table ends with an entry whose tag is empty and whose functions are null.
        static const CClassTableEntry table[] = {
            {"core:object", &createPlainObject, &CObject::registerEvents},
            {"core:timer", &createPlainObject, &CObject::registerEvents},
            {"bench:client", &createObject<CSilentClient>, &CObject::registerEvents},
            {"bench:ui", &createObject<CBenchUI>, &CObject::registerEvents},
            {"ui:dynamic-palette", &createObject<CBenchPalette>, &CDynamicPalette::registerEvents},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
            {"ui:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {"ui:param-bridge", &createObject<CParamBridge>, &CParamBridge::registerEvents},
            {"ui:ui-param", &createObject<CUIParam>, &CUIParam::registerEvents},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {"", nullptr, nullptr},
        };
        // The benchmark's own classes are registered before the product's control and parameter
        // tables.
        check(registerClassTable(table));
#ifdef QEL_BENCH_RESOURCES
        registerResourceTable(gResourceTable);
#endif
        check(registerClassTable(gControlsClassTable));
        check(registerClassTable(gAudioParamClassTable));
        return true;
    }();
    (void)done;
}

// The product's surface at 16 bands with 64 stored per-band values, 640 x 200 at window scale 1; with a
// `scale`, drawn from the product's "csurface" set at that window scale.
class CSurfaceScene {
public:
    // A scale of 0 or less gives the plain 640 x 200 surface with no image set. A positive scale
    // adds the "csurface" set and multiplies the view area by it.
    explicit CSurfaceScene(double scale = 0.0) {
        registerBenchClasses();
        root = createPlainObject();
        root->setupRoot(new CEventHub());
        CObject* t = nullptr;
        check(root->addChild(t, CString("template"), CString("core:timer"), false));
        auto* data = new CObjectTemplateData();
        data->rootTag = "core:timer";
        t->setTemplateData(data);
        root->registerTemplate(t);
        // The shared tree is a second root with no event hub. The converter built under
        // audio/paramcvt is the one that bridge() names "shared::audio.paramcvt.real".
        shared = createPlainObject();
        shared->setupRoot(nullptr);
        setSharedObject(shared);
        CObject* audio = nullptr;
        CObject* paramcvt = nullptr;
        check(shared->addChild(audio, CString("core:object"), CString("audio"), false));
        check(audio->addChild(paramcvt, CString("core:object"), CString("paramcvt"), false));
        // Null if the built child is not a CAudioParamConverter.
        converter = dynamic_cast<CAudioParamConverter*>(
            make(paramcvt, "audio:cvt-real", "real", {{"label", ""}, {"is-discrete", "false"}, {"decimals", "2"}}));
        ui = make(root, "bench:ui", "ui", {});
        make(ui, "ui:window-shared-data", "window-shared-data", {});
        make(ui, "ui:dynamic-palette", "palette", {});
        auto* swatch = static_cast<CColorSwatch*>(make(ui, "ui:color-swatch", "swatch", {}));
        swatch->colorNames[0] = CString("Band");
        // Named "client" under "ui", so the "ui.client" attributes of the surface and of every
        // bridge resolve to it.
        client = static_cast<CSilentClient*>(make(ui, "bench:client", "client", {}));
        // Bridges are built before the surface, because its ui-params name "ui.band-count-bridge"
        // and "ui.time-bridge". The count bridge starts at 16 bands, while the per-band bridge
        // already holds 64 values of 5.0.
        bridge("band-count", 1.0, 64.0, {16.0});
        std::vector<double> times(64, 5.0);
        bridge("time", 0.0, 10.0, times);
        std::vector<std::pair<const char*, const char*>> attrs = {{"is-root-view", "true"},
                                                                  {"is-slider-mode", "true"},
                                                                  {"update-fps", "15"},
                                                                  {"unhold-time", "0.2"},
                                                                  {"interface-client", "ui.client"},
                                                                  {"timer-tag", "ui:update-timer"},
                                                                  {"interval-timer-tag", "ui:interval-timer"},
                                                                  {"color-swatch", "ui.swatch"},
                                                                  {"ui-style-shadow-hidden", "false"}};
        // The image set exists only for drawn scenes and is named "ui.set" for the surface's
        // image-set attribute.
        if (scale > 0.0) {
            make(ui, "imageset", "set", {{"file", "../../../Gfx/Imagesets/csurface.is"}});
            attrs.emplace_back("image-set", "ui.set");
        }
        surface = static_cast<CControlSurface*>(make(ui, "ui:control-surface", "surface", attrs));
        // Both axes get the scale and its reciprocal. For example, scale 2 stores {2, 0.5, 2, 0.5}
        // and then sets the area's scale to 2 x 2.
        if (scale > 0.0) {
            *surface->area->scaleRecord = {scale, 1.0 / scale, scale, 1.0 / scale};
            surface->area->setScale(scale, scale);
        }
        CObject* layer = nullptr;
        // The layer is built by hand rather than through make: its two ui-params must be added
        // after buildChilds but before initChilds, so initChilds sees them. A point count of 0
        // leaves the count to the band-count bridge.
        check(surface->addChild(layer, CString("ui:control-surface-layer"), CString("sliders"), false));
        for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{{"is-balanced", "true"},
                                                                                         {"is-editable", "true"},
                                                                                         {"is-fixed-x", "true"},
                                                                                         {"is-vertical", "true"},
                                                                                         {"kind", "point"},
                                                                                         {"point-count", "0"}})
            check(layer->setAttrString(CString(key), CString(value), false));
        check(layer->init());
        check(layer->buildChilds());
        make(layer, "ui:ui-param", "ui-param-count", {{"bridge", "ui.band-count-bridge"}});
        make(layer, "ui:ui-param", "ui-param-y", {{"bridge", "ui.time-bridge"}});
        check(layer->initChilds());
        // The area is in scaled pixels. Scale 2 gives 1280 x 400, and the same rect is passed as
        // both old and new area.
        const double s = scale > 0.0 ? scale : 1.0;
        area = CRect{0.0, 0.0, 640.0 * s, 200.0 * s};
        check(surface->handleViewAreaUpdate(area, area));
    }
    // The posted-call queue is drained after the root is destroyed and before the shared tree is
    // cleared and destroyed. Calls posted during the root's teardown therefore run while the
    // shared objects still exist.
    ~CSurfaceScene() {
        root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
        setSharedObject(nullptr);
        shared->destroy();
    }
    void bridge(const char* name, double lo, double hi, std::vector<double> values) {
        // For example, name "time" gives the path "plugin.time" and a bridge object "time-bridge"
        // under "ui".
        const std::string path = std::string("plugin.") + name;
        make(ui, "ui:param-bridge", (std::string(name) + "-bridge").c_str(),
             {{"interface-client", "ui.client"}, {"param", path.c_str()}});
        CAudioParamInfo info;
        info.elementSize = 1;
        info.converters.add(info.converterCount, converter);
        info.converterNames.add(CString("shared::audio.paramcvt.real"));
        info.minValues.add(lo);
        info.maxValues.add(hi);
        info.visualName = CString(name);
        info.name = CString(name);
        // The default is one float element equal to lo, written by a replacing change of one
        // value.
        info.defaults.reset(1, kParamDataFloat, false, false);
        std::vector<double> d{lo};
        CAudioParamChange defaults;
        defaults.count = 1;
        defaults.isReplacing = true;
        defaults.values = d.data();
        info.defaults.applyChange(defaults);
        CWriteSeqBuffer out;
        // The stream handed to the listener starts with a 4-byte integer 1, followed by the saved
        // info.
        int32_t flag = 1;
        check(out.write(&flag, 4));
        check(info.save(out));
        // The bytes are copied into a string that outlives the reader, because the reader reads
        // from this buffer during onParamInfo.
        std::string bytes(static_cast<size_t>(out.getSize()), '\0');
        out.copyTo(bytes.data());
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        // at() throws if the bridge built above did not listen on this path.
        CParamBridgeListener* listener = client->listeners.at(path);
        check(listener->onParamInfo(reader));
        send(name, values);
    }
    void send(const char* name, std::vector<double> values) {
        CAudioParamChange change;
        // A replacing change over every given value. The values vector is a by-value parameter, so
        // the pointer stays valid for the whole call.
        change.count = static_cast<int32_t>(values.size());
        change.isReplacing = true;
        change.values = values.data();
        client->listeners.at(std::string("plugin.") + name)->onParamChange(change);
    }
    CObject* root = nullptr;
    CObject* shared = nullptr;
    CAudioParamConverter* converter = nullptr;
    CObject* ui = nullptr;
    CSilentClient* client = nullptr;
    CControlSurface* surface = nullptr;
    CRect area;
};

// The host changes the band count: the layer re-spreads its sliders, reads the heights, lays them out.
void BM_BandCountTo64(benchmark::State& state) {
    CSurfaceScene scene;
    CAudioParamChange to16, to64;
    double v16 = 16.0, v64 = 64.0;
    // Both changes are single replacing values; only the pointed-to number differs.
    to16.count = to64.count = 1;
    to16.isReplacing = to64.isReplacing = true;
    to16.values = &v16;
    to64.values = &v64;
    CParamBridgeListener* count = scene.client->listeners.at("plugin.band-count");
    long allocs = 0;
    for (auto _ : state) {
        // Each iteration first returns to 16 bands, relays out and drains posted calls, all
        // outside the timing. The timed part is therefore always a full 16 to 64 change.
        state.PauseTiming();
        count->onParamChange(to16);
        check(scene.surface->handleViewAreaUpdate(scene.area, scene.area));
        CPostedCallQueue::ofCurrentThread()->drain();
        // Only allocations made in the timed part count.
        const long before = gSystemAllocs;
        state.ResumeTiming();
        count->onParamChange(to64);
        check(scene.surface->handleViewAreaUpdate(scene.area, scene.area));
        allocs += gSystemAllocs - before;
    }
    // Aborts unless the final change left 64 sliders.
    if (scene.surface->sliderCount != 64) std::abort();
    // kAvgIterations divides the total by the iteration count, giving allocations per change.
    state.counters["allocs/iter"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BandCountTo64)->Unit(benchmark::kMicrosecond);

// 64 sliders edited and written: one run of 64 elements of the per-band parameter.
void BM_Flush64(benchmark::State& state) {
    CSurfaceScene scene;
    scene.send("band-count", {64.0});
    check(scene.surface->handleViewAreaUpdate(scene.area, scene.area));
    // Layer 0 is "sliders", the only layer the scene adds.
    CSurfaceLayerData& layer = *scene.surface->layers.at(0);
    long allocs = 0;
    double y = 0.25;
    for (auto _ : state) {
        // y climbs from 0.25 by 0.01 and falls back to 0.25 once it passes 0.5, so each iteration
        // writes a value different from the last.
        y = y > 0.5 ? 0.25 : y + 0.01;
        for (int32_t i = 0; i < 64; ++i) {
            layer.pointAt(i).rawY = y;
            // All 64 points are marked dirty before the flush, so one flush writes the whole run.
            scene.surface->markPointDirty(CSurfacePointRef{0, i});
        }
        const long before = gSystemAllocs;
        check(scene.surface->flushPendingChanges());
        allocs += gSystemAllocs - before;
    }
    state.counters["allocs/iter"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Flush64)->Unit(benchmark::kMicrosecond);

// One drag step over 64 selected sliders with its flush (the update timer's write).
void BM_DragStep64(benchmark::State& state) {
    CSurfaceScene scene;
    scene.send("band-count", {64.0});
    check(scene.surface->handleViewAreaUpdate(scene.area, scene.area));
    CControlSurface& s = *scene.surface;
    // Every slider is selected, so one drag moves all 64.
    for (int32_t i = 0; i < 64; ++i) s.selection->add(CSurfacePointRef{0, i}, false);
    CInputState* input = s.getInputState();
    input->refX = 100.0;
    input->refY = 100.0;
    const CSurfacePointRef first{0, 0};
    // The drag starts on point 0 with the same press and reference positions as the input state,
    // 100, 100.
    check(s.beginPointDrag(&first, 100.0, 100.0, 100.0, 100.0));
    long allocs = 0;
    int step = 0;
    for (auto _ : state) {
        // refY alternates between 89 (odd steps) and 90 (even steps), so every step moves the
        // sliders.
        input->refY = 100.0 - 10.0 - (++step & 1);
        const long before = gSystemAllocs;
        check(s.dragPoints(false, false));
        check(s.flushPendingChanges());
        allocs += gSystemAllocs - before;
    }
    // The drag is ended before the scene is destroyed.
    s.endPointDrag();
    state.counters["allocs/iter"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DragStep64)->Unit(benchmark::kMicrosecond);

// A steady frame's preparation of 64 sliders (one held, one hovered): the render list only.
void BM_Prepare64(benchmark::State& state) {
    CSurfaceScene scene;
    scene.send("band-count", {64.0});
    check(scene.surface->handleViewAreaUpdate(scene.area, scene.area));
    CControlSurface& s = *scene.surface;
    // One selected point and one hovered point give the held and hovered items. The untimed first
    // preparePaint keeps first-frame costs out of the loop.
    s.selection->add(CSurfacePointRef{0, 3}, false);
    s.hoverList = {CSurfacePointRef{0, 5}};
    s.preparePaint();
    long allocs = 0;
    for (auto _ : state) {
        const long before = gSystemAllocs;
        benchmark::DoNotOptimize(s.preparePaint());
        allocs += gSystemAllocs - before;
    }
    // A plain counter: the size of the last render list, not an average.
    state.counters["items"] = double(s.renderItemCount);
    state.counters["allocs/iter"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Prepare64)->Unit(benchmark::kMicrosecond);

// A steady frame of 64 sliders (one held, one hovered) drawn from the "csurface" set at window scale 1 or 2:
// the preparation (render list, prepared images, the window's layer preparation) and the paint of one tile
// of the whole surface, timed apart. The first frame scales the set's layers; later ones reuse them.
void BM_Frame64(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    // The benchmark argument is the window scale: 1 or 2.
    CSurfaceScene scene(double(state.range(0)));
    scene.send("band-count", {64.0});
    check(scene.surface->handleViewAreaUpdate(scene.area, scene.area));
    CControlSurface& s = *scene.surface;
    s.selection->add(CSurfacePointRef{0, 3}, false);
    s.hoverList = {CSurfacePointRef{0, 5}};
    CRenderTile tile;
    // The tile matches the whole area: 640 x 200 at scale 1, 1280 x 400 at scale 2.
    const int32_t w = int32_t(scene.area.width), h = int32_t(scene.area.height);
    check(tile.bitmap.resize(w, h, true));
    tile.tileWidth = w;
    tile.tileHeight = h;
    tile.tileRect = tile.paintRect = tile.localRect = CPixelRect{0, 0, w, h};
    s.preparePaint();
    s.windowSharedData->prepareScaledLayers(0);
    s.paint(&tile);
    long allocs = 0;
    double prepared = 0.0, painted = 0.0;
    for (auto _ : state) {
        const long before = gSystemAllocs;
        // The allocation count spans both preparation and paint, while the two clocks split their
        // times.
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(s.preparePaint());
        s.windowSharedData->prepareScaledLayers(0);
        const auto t1 = Clock::now();
        s.paint(&tile);
        const auto t2 = Clock::now();
        allocs += gSystemAllocs - before;
        prepared += std::chrono::duration<double, std::micro>(t1 - t0).count();
        painted += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    if (s.renderItemCount < 64 * 4) std::abort();  // pits, bars, caps, knobs (and the shadows)
    state.counters["prepare_us"] = benchmark::Counter(prepared, benchmark::Counter::kAvgIterations);
    state.counters["paint_us"] = benchmark::Counter(painted, benchmark::Counter::kAvgIterations);
    state.counters["allocs/iter"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}
// One run at window scale 1 and one at scale 2.
BENCHMARK(BM_Frame64)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

// Provides main, which reads flags such as --benchmark_min_time.
BENCHMARK_MAIN();
