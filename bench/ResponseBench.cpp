// The filter response's curve computation: 64 curves of two biquads each plus their summary at 600 and
// 1,200 points (everything recomputed, as after a sample-rate change), and single FIR sections of 1,024
// and 4,096 taps at 1,200 points on the calling thread alone and with the machine's workers. The pool's
// set-up cost is the time of a one-tap, one-point FIR with workers (the work itself is nothing). The
// response graph over those 64 curves (all shown, 600 and 1,200 px wide): a curve rebuild and frame
// preparation from the response's cached curves, as after a selection change.
//
// Run: bench_response --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventHub.h"
#include "Core/CModuleInfo.h"
#include "Core/CObject.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFilterResponse.h"
#include "UI/CViewArea.h"
#include "UI/CResponseClasses.h"
#include "UI/CUIBindingClasses.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CGraph.h"

using namespace qel;

namespace {

void check(CErrorTrace* error) {
    if (error == nullptr) return;
    printErrorTrace(error);
    std::fflush(stdout);
    std::abort();
}

// Two sections of a peak and a shelf-like low-pass at fixed settings, as a two-biquad band would give.
class CTwoBiquadGen : public CAudioFilterGen {
public:
    int32_t generate(CFilterSectionList& out, const CFilterGenInput&, int32_t, double fs) override {
        const double w = 2.0 * std::numbers::pi * 1000.0 / fs, alpha = std::sin(w) / 2.0, c = std::cos(w);
        const double a = std::pow(10.0, 6.0 / 40.0), a0 = 1.0 + alpha / a;
        auto* peak = new CFilterSection();
        for (double b : {(1.0 + alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha * a) / a0}) peak->numerator.add(b);
        for (double d : {-2.0 * c / a0, (1.0 - alpha / a) / a0}) peak->denominator.add(d);
        auto* low = new CFilterSection();
        const double l0 = 1.0 + alpha;
        for (double b : {(1.0 - c) / 2.0 / l0, (1.0 - c) / l0, (1.0 - c) / 2.0 / l0}) low->numerator.add(b);
        for (double d : {-2.0 * c / l0, (1.0 - alpha) / l0}) low->denominator.add(d);
        out.add(peak);
        out.add(low);
        return 2;
    }
};

CObject* child(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CObject* c = nullptr;
    check(parent->addChild(c, CString(tag), CString(name), false));
    for (const auto& [key, value] : attrs) check(c->setAttrString(CString(key), CString(value), false));
    check(c->init());
    check(c->buildChilds());
    return c;
}

class CBenchGraphPalette : public CDynamicPalette {
public:
    CErrorTrace* initChilds() override { return CObject::initChilds(); }
};

// "ui" with its shared data, a generator array and a response of 64 filter curves whose type parameter is
// a simple attribute (every band uses generator 0).
struct CBenchTree {
    CBenchTree() {
        static const bool registered = [] {
            initProcessorCount();
            CObject::registerEvents(&defaultClassMeta());
            static const CClassTableEntry table[] = {
                {"core:object", &createPlainObject, &CObject::registerEvents},
                {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
                {"bench:two-biquads", &createObject<CTwoBiquadGen>, &CObject::registerEvents},
                {"bench:gens", &createObject<CAudioFilterGenArray>, &CObject::registerEvents},
                {"bench:gen-item", &createObject<CAudioFilterGenArrayItem>, &CObject::registerEvents},
                {"bench:palette", &createObject<CBenchGraphPalette>, &CDynamicPalette::registerEvents},
                {"ui:view", &CView::create, &CView::registerEvents},
                {"", nullptr, nullptr},
            };
            check(registerClassTable(table));
            check(registerClassTable(gUIBindingClassTable));
            check(registerResponseClasses());
            check(registerGraphClasses());
            return true;
        }();
        (void)registered;
        root = createPlainObject();
        root->setupRoot(new CEventHub());
        CObject* ui = child(root, "core:object", "ui", {});
        check(ui->initChilds());
        check(child(ui, "ui:window-shared-data", "window-shared-data", {})->initChilds());
        check(child(ui, "bench:two-biquads", "two-biquads", {})->initChilds());
        CObject* gens = child(ui, "bench:gens", "gens", {});
        check(child(gens, "bench:gen-item", "item", {{"fltgen", "ui.two-biquads"}, {"index", "0"}})->initChilds());
        check(gens->initChilds());
        CObject* r = child(ui, "ui:filter-response", "response",
                           {{"gen-array", "ui.gens"}, {"filter-count", "64"}, {"combo-mode", "max"},
                            {"combo-mode-peak", "max"}});
        CObject* type = child(r, "ui:ui-param", "filter-type-param",
                              {{"is-simple-attr", "true"}, {"simple-max-value", "8"}, {"shared-attribute-value", "0"}});
        check(type->initChilds());
        check(r->initChilds());
        response = dynamic_cast<CFilterResponse*>(r);
        uiRoot = ui;
    }
    // A graph of `width` x 200 px over the response, every band shown, in a root view of its own.
    CGraph* addGraph(int32_t width) {
        check(child(uiRoot, "bench:palette", "palette", {})->initChilds());
        check(child(uiRoot, "ui:param-group-selector", "groups", {})->initChilds());
        check(child(uiRoot, "ui:min-max", "freqs", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}})->initChilds());
        check(child(uiRoot, "ui:min-max", "gains", {{"min", "-24"}, {"max", "24"}})->initChilds());
        check(child(uiRoot, "core:object", "fade", {})->initChilds());
        CObject* main = child(uiRoot, "ui:view", "main", {{"is-root-view", "true"}});
        check(main->initChilds());
        CObject* g = child(main, "ui:graph", "graph",
                           {{"group-selector", "ui.groups"}, {"filter-response", "ui.response"},
                            {"min-max-freq", "ui.freqs"}, {"min-max-gain", "ui.gains"}, {"fade-timer", "ui.fade"},
                            {"is-all-graphs-shown", "true"}, {"current-graph", "3"}, {"brush-size-current", "1.5"},
                            {"brush-size-summary", "2.5"}, {"current-color", "/Cur"}, {"summary-color", "/Sum"}});
        check(g->initChilds());
        check(g->runPendingAttrHandlers());
        auto* graph = dynamic_cast<CGraph*>(g);
        const CRect rect{0.0, 0.0, double(width), 200.0};
        graph->area->totalRect = rect;
        graph->area->clipRect = rect;
        check(graph->handleViewAreaUpdate(rect, rect));
        graph->prepareRender();
        return graph;
    }
    ~CBenchTree() { root->destroy(); }
    CObject* root = nullptr;
    CObject* uiRoot = nullptr;
    CFilterResponse* response = nullptr;
};

void BM_SixtyFourBandsAndSummary(benchmark::State& state) {
    CBenchTree tree;
    tree.response->setRange(int32_t(state.range(0)), 20.0, 20000.0);
    for (auto _ : state) {
        (void)tree.response->invalidateAll();
        benchmark::DoNotOptimize(tree.response->getSummary(false));
    }
    state.counters["curves"] = tree.response->getCurveCount();
}
BENCHMARK(BM_SixtyFourBandsAndSummary)->Arg(600)->Arg(1200)->Unit(benchmark::kMicrosecond);

// The graph's curve rebuild and frame preparation at 64 bands; the response's curves stay cached.
void BM_GraphRebuildAndPrepare(benchmark::State& state) {
    CBenchTree tree;
    CGraph* graph = tree.addGraph(int32_t(state.range(0)));
    for (auto _ : state) {
        graph->isCurvesDirty = true;
        benchmark::DoNotOptimize(graph->preparePaint());
    }
    state.counters["curves"] = graph->curveCount();
    state.counters["items"] = graph->drawItemCount();
}
BENCHMARK(BM_GraphRebuildAndPrepare)->Arg(600)->Arg(1200)->Unit(benchmark::kMicrosecond);

// Args: taps, points, workers (0: the calling thread alone; 1: the machine's plan).
void BM_Fir(benchmark::State& state) {
    CBenchTree tree;
    const int32_t taps = int32_t(state.range(0)), n = int32_t(state.range(1));
    tree.response->processorCount = state.range(2) != 0 ? 0 : 1;
    tree.response->firParallelWork = 0;
    CFilterSection section;
    for (int32_t k = 0; k < taps; ++k) section.numerator.add(std::sin(0.37 * k) / (1.0 + k));
    std::vector<double> power(static_cast<size_t>(n)), db(static_cast<size_t>(n));
    const double w0 = 2.0 * std::numbers::pi * 20.0 / 48000.0, r = n > 1 ? std::pow(1000.0, 1.0 / (n - 1)) : 1.0;
    for (auto _ : state) {
        tree.response->evaluateSection(section, power.data(), db.data(), n, true, w0, r);
        benchmark::DoNotOptimize(power.data());
    }
    state.counters["workers"] =
        state.range(2) != 0 ? CFilterResponse::firWorkerCount(getProcessorCount()) : 0;
}
BENCHMARK(BM_Fir)
    ->Args({1024, 1200, 0})
    ->Args({1024, 1200, 1})
    ->Args({4096, 1200, 0})
    ->Args({4096, 1200, 1})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({64, 1200, 0})
    ->Args({64, 1200, 1})
    ->Args({16, 1200, 0})
    ->Args({16, 1200, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
