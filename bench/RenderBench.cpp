// The window renderer against cairo and pixman, side by side in one process:
// - a full repaint of the product's editor as the user gets it: the plug-in's view embedded in a host
//   window of our host on a private Xvfb, at UI scales 1, 1.5, 1.75 and 2, from the repaint request to the
//   pixels on the server (the paint pass with the render workers the editor picks, the presentation by
//   XShmPutImage or XPutImage, XSync): median, smallest and largest wall-clock milliseconds over the rounds
//   (aim at 1.75: at most 8 ms);
// - the same main window's paint pass alone (the editor scheme "UserInterface.xml" of an instance at its
//   defaults, on the off-screen window system, nothing presented), on the UI thread alone: the share of the
//   frame above that is our drawing;
// - a full frame of the 622 x 540 scene (background, six knobs, 200 glyphs, meter, filled curve, 600-point
//   brush line) at scales 0.8 to 2 drawn by the UI thread alone, and at 1 and 2 with render workers too,
//   against the same scene drawn into a cairo image surface;
// - a frame that repaints one knob (aim: below 0.5 ms);
// - blending throughput in Mpixel/s: a fill at 0.5, blendRect at 0.5 and a 4-channel blit, against pixman
//   OVER with a solid half-opaque source, a source under a half-opaque mask, and a premultiplied image.
// Frames are timed on the wall clock (workers run beside the UI thread); system allocations of steady frames
// are counted through wrapped malloc, calloc and realloc.
//
// Run: bench_render --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CEventHub.h"
#include "PairedBench.h"
#include "Project/CProductInit.h"
#include "SystemAllocCount.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSectorMap.h"
#include "UI/CWindowPlacement.h"
#include "UI/RenderScene.h"
#include "Platform/CX11WindowSystem.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "EditorBenchHost.h"

using namespace qel;

namespace {

class CBenchBridge : public CObjectEventBridgeHandler {
public:
    CBenchBridge() { openThreadBridge(); }
};

[[noreturn]] void fail(CErrorTrace* error) {
    printErrorTrace(error);
    std::fflush(stdout);
    std::abort();
}

// The scene's palette: the product's, without the colour editor's list (the scene has no colour editor).
class CBenchPalette : public CDynamicPalette {
public:
    static CObject* create() { return createObject<CBenchPalette>(); }
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
};

// The scene's classes; those the product registered already (the main window runs first) are kept.
void registerClasses() {
    static const bool done = [] {
        CObject::registerEvents(&defaultClassMeta());
        static const CClassTableEntry table[] = {
            {"core:object", &createPlainObject, &CObject::registerEvents},
            {"ui:view", &CView::create, &CView::registerEvents},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
            {"bench:palette", &CBenchPalette::create, &CDynamicPalette::registerEvents},
            {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::registerEvents},
            {"bench:bridge", &createObject<CBenchBridge>, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = testing::registerClassTableOnce(table);
        if (error == nullptr) error = scene::registerSceneClasses();
        if (error != nullptr) fail(error);
        return true;
    }();
    (void)done;
}

std::string compiledScene() {
    static const std::string path = [] {
        const std::string base = "/tmp/qel_bench_render_" + std::to_string(getpid());
        std::string xml = scene::sceneSchemeXml();
        const std::string tag = "ui:dynamic-palette";
        xml.replace(xml.find(tag), tag.size(), "bench:palette");
        std::ofstream(base + ".xml") << xml;
        const std::string command = std::string(QEL_SCHEMEC) + " '" + base + ".xml' '" + base + ".compiled'";
        if (std::system(command.c_str()) != 0) std::abort();
        return base + ".compiled";
    }();
    return path;
}

// The scene window, opened and painted once.
struct CBenchWindow {
    explicit CBenchWindow(double backing) {
        registerClasses();
        w.system.backingScale = backing;
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        // The scene's own visual scale: without it the window takes the user's stored "ui-scale", which the
        // editor benchmarks leave at their last scale, and would draw up to four times the pixels of the
        // cairo side, which draws at the backing scale alone.
        if (CErrorTrace* error = root->setAttrDouble(CString("VisualScale"), 1.0, true)) fail(error);
        CObject* ui = nullptr;
        if (root->addChild(ui, CString("bench:bridge"), CString("ui"), false) != nullptr) std::abort();
        if (CErrorTrace* error = w.open(root, ui, compiledScene())) fail(error);
        for (int i = 0; i < 40 && w.tick() == 0; ++i) {
        }
        // Both sides draw the same pixels or the ratio means nothing.
        if (std::fabs(w.renderer->windowScaleValue() - backing) > 1e-9) {
            std::fprintf(stderr, "the scene draws at scale %g, not %g\n", w.renderer->windowScaleValue(), backing);
            std::abort();
        }
        background = w.view("ui.main.background");
        knob = w.view("ui.main.knob2");
    }
    // Everything again: the background view drops every sector's cached background.
    void fullFrame() {
        background->invalidate();
        paint();
    }
    void knobFrame() {
        value = value > 0.5 ? 0.2 : 0.8;
        if (knob->setAttrDouble(CString("value"), value, true) != nullptr) std::abort();
        knob->invalidate();
        paint();
    }
    void paint() {
        if (CErrorTrace* error = w.renderer->flushRedraws()) fail(error);
        w.renderer->requestDisplay(w.renderer->sectorMap->getDirtyPixelRect());
        w.window->servePaint();
    }
    scene::CSceneWindow w;
    CView* background = nullptr;
    CView* knob = nullptr;
    double value = 0.2;
};

// The product's main window at a UI scale: an instance at its defaults and the editor tree built from the
// embedded scheme as the plug-in's view builds it, settled on the virtual clock (values arrived, animations
// over), its renderer on the UI thread alone.
struct CMainWindow {
    explicit CMainWindow(double scale) {
        wrapper = new CAudioWrapperVST3();
        if (wrapper->initialize(&hostApp) != Steinberg::kResultOk) std::abort();
        CObject* root = nullptr;
        if (CErrorTrace* error = CApplication::initRootObject(root, gEmptyString)) fail(error);
        w.root = root;
        if (CErrorTrace* error = root->setAttrInt(CString("IsVST3"), 1, true)) fail(error);
        if (CErrorTrace* error = root->setAttrPointer(CString("BaseConnectorRootPtr"), &wrapper->root, true))
            fail(error);
        if (CErrorTrace* error = root->setAttrDouble(CString("VisualScale"), scale, true)) fail(error);
        if (CErrorTrace* error = root->loadXMLData(CString("UserInterface.xml"), true)) fail(error);
        w.renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
        main = dynamic_cast<CView*>(root->findObject(CString("ui.main-window")));
        if (w.renderer == nullptr || main == nullptr) std::abort();
        w.renderer->forcedRenderWorkers = 0;
        for (int i = 0; i < 80; ++i) w.tick();
    }
    ~CMainWindow() {
        w.root->destroy();
        w.root = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
        wrapper->terminate();
        wrapper->release();
    }
    // Everything again, as when the window is first shown or its scale changes.
    void fullFrame() {
        main->invalidate();
        if (CErrorTrace* error = w.renderer->flushRedraws()) fail(error);
        w.renderer->requestDisplay(w.renderer->sectorMap->getDirtyPixelRect());
        w.system.servePaints();
    }
    scene::CSceneWindow w;
    Steinberg::Vst::HostApplication hostApp;
    CAudioWrapperVST3* wrapper = nullptr;
    CView* main = nullptr;
};

// Arg: UI scale in hundredths. Thread CPU time per frame: median, smallest and largest over the rounds.
void BM_MainWindowFullFrame(benchmark::State& state) {
    CMainWindow window(double(state.range(0)) / 100.0);
    const int rounds = qelbench::smokeRun() ? 1 : 31, calls = qelbench::smokeRun() ? 1 : 4;
    window.fullFrame();
    std::vector<double> ms;
    for (auto _ : state)
        for (int r = 0; r < rounds; ++r) {
            auto frame = [&] { window.fullFrame(); };
            ms.push_back(qelbench::timeCalls(frame, calls, qelbench::PairClock::Thread) * 1e3);
        }
    std::sort(ms.begin(), ms.end());
    state.counters["frame_ms"] = qelbench::median(ms);
    state.counters["frame_ms_min"] = ms.front();
    state.counters["frame_ms_max"] = ms.back();
}

// Arg: UI scale in hundredths. The editor in a host window on a private X server, repainted whole and put on
// the server: wall-clock milliseconds per frame, median, smallest and largest over the rounds.
void BM_EditorWindowFullFrame(benchmark::State& state) {
    CAppData::writeString(getAppDataLocal(), CString("ui-scale"),
                          CString(std::to_string(double(state.range(0)) / 100.0).c_str()), nullptr);
    qelbench::CEditorBenchHost host;
    CAudioWrapperVST3Editor* view = host.wrapper != nullptr ? host.open() : nullptr;
    if (view == nullptr || !host.waitFirstFrame(view)) {
        state.SkipWithError("no Xvfb, or the editor did not show");
        if (view != nullptr) qelbench::CEditorBenchHost::close(view);
        return;
    }
    host.frame.runFor(800);  // values arrived, animations over
    CWindowRenderer* renderer = view->getRenderer();
    auto* system = dynamic_cast<platform::CX11WindowSystem*>(&platform::windowSystem());
    if (renderer == nullptr || renderer->rootView == nullptr || system == nullptr) {
        state.SkipWithError("no X11 window");
        qelbench::CEditorBenchHost::close(view);
        return;
    }
    auto* display = static_cast<Display*>(system->display);
    // From the request to the pixels on the server, as a scale change or an expose of the whole window.
    auto frame = [&] {
        const int32_t before = renderer->paintCount;
        renderer->rootView->invalidate();
        if (CErrorTrace* error = renderer->flushRedraws()) fail(error);
        renderer->requestDisplay(renderer->sectorMap->getDirtyPixelRect());
        for (int i = 0; i < 1000 && renderer->paintCount == before; ++i) system->dispatchPending(i > 0, 1 << 30, 5);
        XSync(display, False);
    };
    const int rounds = qelbench::smokeRun() ? 1 : 31, calls = qelbench::smokeRun() ? 1 : 4;
    frame();
    std::vector<double> ms;
    for (auto _ : state)
        for (int r = 0; r < rounds; ++r) ms.push_back(qelbench::timeCalls(frame, calls, qelbench::PairClock::Wall) * 1e3);
    std::sort(ms.begin(), ms.end());
    state.counters["frame_ms"] = qelbench::median(ms);
    state.counters["frame_ms_min"] = ms.front();
    state.counters["frame_ms_max"] = ms.back();
    state.counters["shm"] = system->usesShm() ? 1 : 0;
    qelbench::CEditorBenchHost::close(view);
}

// The same scene in a cairo image surface.
class CCairoScene {
public:
    explicit CCairoScene(double scale) : s(scale) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(622 * s), int(540 * s));
        cr = cairo_create(surface);
        scene::CSceneAssets& assets = scene::CSceneAssets::get();
        for (CImageLayer* layer : assets.glyphs) {
            // The glyph at display scale, made once, as our layer cache does.
            const int gw = int(std::lround(8 * s)), gh = int(std::lround(12 * s));
            cairo_surface_t* g = cairo_image_surface_create(CAIRO_FORMAT_A8, gw, gh);
            cairo_surface_flush(g);
            unsigned char* p = cairo_image_surface_get_data(g);
            const int stride = cairo_image_surface_get_stride(g);
            for (int y = 0; y < gh; ++y)
                for (int x = 0; x < gw; ++x) p[y * stride + x] = layer->pixels.data()[int(y * 2 / s) * 16 + int(x * 2 / s)];
            cairo_surface_mark_dirty(g);
            glyphs.push_back(g);
        }
    }
    ~CCairoScene() {
        for (cairo_surface_t* g : glyphs) cairo_surface_destroy(g);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void frame() {
        cairo_set_source_rgb(cr, 34 / 255.0, 38 / 255.0, 46 / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgba(cr, 0.5, 0.55, 0.6, 0.5);
        for (double y = 20 * s; y < 540 * s; y += 20 * s) cairo_rectangle(cr, 0, y, 622 * s, s);
        cairo_fill(cr);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (int i = 0; i < 6; ++i) {
            const double cx = (60 + i * 95) * s, cy = 60 * s, r = 27 * s;
            cairo_set_line_width(cr, 3 * s);
            cairo_set_source_rgb(cr, 0.6, 0.63, 0.68);
            cairo_arc(cr, cx, cy, r, -2.4 - M_PI / 2, 2.4 - M_PI / 2);
            cairo_stroke(cr);
            const double t = -2.4 + 4.8 * (0.1 + 0.15 * i);
            cairo_set_source_rgb(cr, 0.98, 0.78, 0.31);
            cairo_move_to(cr, cx, cy);
            cairo_line_to(cr, cx + 0.8 * r * std::sin(t), cy - 0.8 * r * std::cos(t));
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 0.86, 0.88, 0.9);
        for (int i = 0; i < 200; ++i)
            cairo_mask_surface(cr, glyphs[size_t(i % 26)], std::lround((40 + (i % 40) * 13.0) * s),
                               std::lround((120 + (i / 40) * 22.0) * s));
        for (int i = 0; i < 30; ++i) {
            const double h = 200 * s / 30;
            cairo_set_source_rgba(cr, i < 22 ? 0.24 : 0.9, i < 22 ? 0.78 : 0.27, i < 22 ? 0.35 : 0.2, i < 18 ? 1.0 : 0.35);
            cairo_rectangle(cr, 20 * s, 300 * s + 200 * s - (i + 1) * h, 20 * s, h - s);
            cairo_fill(cr);
        }
        const double ax = 60 * s, ay = 300 * s, aw = 540 * s, ah = 200 * s;
        cairo_move_to(cr, ax, ay + ah);
        for (int x = 0; x < int(aw); ++x) cairo_line_to(cr, ax + x, ay + ah * (0.55 + 0.3 * std::sin(x / (40.0 * s))));
        cairo_line_to(cr, ax + aw, ay + ah);
        cairo_close_path(cr);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, ay, 0, ay + ah);
        cairo_pattern_add_color_stop_rgba(gradient, 0, 0.27, 0.55, 0.94, 0.7);
        cairo_pattern_add_color_stop_rgba(gradient, 1, 0.27, 0.55, 0.94, 0.14);
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.47);
        cairo_set_line_width(cr, 2 * s);
        for (int i = 0; i < 600; ++i) {
            const double x = ax + aw * i / 599.0, y = ay + ah * (0.45 + 0.35 * std::sin(i * 0.05) * std::cos(i * 0.013));
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
        cairo_surface_flush(surface);
    }

private:
    double s;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<cairo_surface_t*> glyphs;
};

// Full frames: args scale in hundredths, workers (-1: as many as the machine's cap allows).
void BM_FullFrame(benchmark::State& state) {
    const double scale = double(state.range(0)) / 100.0;
    // The cap the renderer would take on this machine (the framework reads the count at start-up, which a
    // benchmark does not run).
    const int32_t cap = renderWorkerCap(int32_t(std::thread::hardware_concurrency()));
    const int32_t workers = state.range(1) < 0 ? cap : int32_t(state.range(1));
    CBenchWindow ours(scale);
    ours.w.renderer->forcedRenderWorkers = workers;
    ours.w.shared->forcedPrepareWorkers = workers;
    CCairoScene cairo(scale);
    qelbench::PairedResult r;
    long allocs = 0;
    for (auto _ : state) {
        r = qelbench::pairedRun([&] { ours.fullFrame(); }, [&] { cairo.frame(); }, 15, 4, qelbench::PairClock::Wall);
        const long before = gSystemAllocs;
        for (int i = 0; i < 8; ++i) ours.fullFrame();
        allocs = gSystemAllocs - before;
    }
    qelbench::reportPaired(state, r, "ours_ms", "cairo_ms", 1e3);
    state.counters["workers"] = workers;
    state.counters["allocs_per_frame"] = double(allocs) / 8;
}
// Registered first: they start the product's framework, whose classes the synthetic scene then shares.
BENCHMARK(BM_EditorWindowFullFrame)->Arg(100)->Arg(150)->Arg(175)->Arg(200)->ArgName("scale%")->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainWindowFullFrame)->Arg(100)->Arg(150)->Arg(175)->Arg(200)->ArgName("scale%")->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrame)
    ->ArgsProduct({{80, 100, 125, 150, 175, 200}, {0}})
    ->Args({100, -1})
    ->Args({200, -1})
    ->ArgNames({"scale%", "workers"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_OneKnobFrame(benchmark::State& state) {
    CBenchWindow ours(double(state.range(0)));
    for (int i = 0; i < 20; ++i) ours.knobFrame();
    const long before = gSystemAllocs;
    for (auto _ : state) ours.knobFrame();
    state.counters["allocs_per_frame"] = double(gSystemAllocs - before) / double(state.iterations());
}
BENCHMARK(BM_OneKnobFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- Blending ---

constexpr int32_t kSide = 512;

struct CBlendPair {
    CBlendPair() {
        if (dest.resize(kSide, kSide, true) != nullptr || source.resize(kSide, kSide, true) != nullptr) std::abort();
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                uint8_t* p = source.pixelAt(x, y);
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = uint8_t(x ^ y);
                p[3] = uint8_t(x + y);  // alpha for the 4-channel blit
            }
        colour.buildLinearTable(200, 120, 60);
        // A coded 4-channel layer of the same pixels (R, G, B, A rows) for drawRenderItem.
        layer.setup(0, kSide, kSide, 0, 0, 1.0, 0, 0, 0, 0, 4, 128, source.pixels, 32);
        layer.setPixels(source.pixels, 32);
        item.set(&layer, nullptr, true, 1.0);
        pixDest = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, nullptr, 0);
        pixSource = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, nullptr, 0);
        pixPremul = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, nullptr, 0);
        auto* premul = reinterpret_cast<uint32_t*>(pixman_image_get_data(pixPremul));
        for (int32_t i = 0; i < kSide * kSide; ++i) {
            const uint8_t* p = source.pixels + 4 * i;
            auto m = [&](uint8_t c) { return uint32_t((c * p[3] + 127) / 255); };
            premul[i] = uint32_t(p[3]) << 24 | m(p[0]) << 16 | m(p[1]) << 8 | m(p[2]);
        }
        const pixman_color_t half{0x8000 * 200 / 255, 0x8000 * 120 / 255, 0x8000 * 60 / 255, 0x8000};
        solidHalf = pixman_image_create_solid_fill(&half);
        const pixman_color_t maskColour{0, 0, 0, 0x8000};
        maskHalf = pixman_image_create_solid_fill(&maskColour);
    }
    ~CBlendPair() {
        for (pixman_image_t* i : {pixDest, pixSource, pixPremul, solidHalf, maskHalf}) pixman_image_unref(i);
    }
    CLinearBitmap dest, source;
    CColor colour;
    CImageLayer layer;
    CRenderItem item;
    pixman_image_t *pixDest, *pixSource, *pixPremul, *solidHalf, *maskHalf;
};

void BM_Blend(benchmark::State& state) {
    CBlendPair b;
    const CPixelRect all{0, 0, kSide, kSide};
    const int kind = int(state.range(0));
    auto ours = [&] {
        if (kind == 0) b.dest.fillRect(all, &b.colour, 255, 0.5);
        if (kind == 1) b.dest.blendRect(b.source, all, 0.5);
        if (kind == 2) b.dest.drawRenderItem(b.item, 0, 0, all);
    };
    auto peer = [&] {
        if (kind == 0) pixman_image_composite32(PIXMAN_OP_OVER, b.solidHalf, nullptr, b.pixDest, 0, 0, 0, 0, 0, 0, kSide, kSide);
        if (kind == 1) pixman_image_composite32(PIXMAN_OP_OVER, b.pixSource, b.maskHalf, b.pixDest, 0, 0, 0, 0, 0, 0, kSide, kSide);
        if (kind == 2) pixman_image_composite32(PIXMAN_OP_OVER, b.pixPremul, nullptr, b.pixDest, 0, 0, 0, 0, 0, 0, kSide, kSide);
    };
    qelbench::PairedResult r;
    for (auto _ : state) r = qelbench::pairedRun(ours, peer, 31, 8, qelbench::PairClock::Thread);
    const double mpixels = double(kSide) * kSide * 1e-6;
    qelbench::reportRatio(state, r);
    state.counters["ours_Mpix_s"] = mpixels / r.oursSeconds;
    state.counters["pixman_Mpix_s"] = mpixels / r.peerSeconds;
}
BENCHMARK(BM_Blend)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"fill_blend_blit"})->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The product's framework (its classes and the embedded scheme), with preferences in a fresh folder.
    static char folder[] = "/tmp/qel-bench-render-XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
    frameworkStaticInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
