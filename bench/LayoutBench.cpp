// Layout of a synthetic editor of about 2,000 views: 40 sections docked at the top, each flowing 49 knobs
// in rows of 12. Measured: building the areas, the first layout, a change of window scale, one width
// change, and a 1,000-step width morph (with the growth of the constant table it causes). System
// allocations are counted in the steady-state loops through wrapped malloc, calloc and realloc.
//
// Run: bench_layout --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "SystemAllocCount.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

using namespace qel;

namespace {

// Handler that returns no error trace for every area update, so layout runs with no window behind
// it.
class CSilentOwner : public CViewAreaUpdateHandler {
public:
    CErrorTrace* handleViewAreaUpdate(const CRect&, const CRect&) override { return nullptr; }
};

// The tree holds 1 + 40 × (49 + 1) = 2001 areas in creation order: the root, then each section
// followed directly by its 49 knobs.
class CSyntheticTree {
public:
    static constexpr int kSections = 40;
    static constexpr int kKnobs = 49;

    CSyntheticTree() {
        // Reserving the exact count keeps push_back from reallocating while the tree is built, so
        // BM_BuildAreas does not time vector growth.
        areas.reserve(1 + kSections * (kKnobs + 1));
        CViewArea* root = add(nullptr);
        root->setWidth(1200);
        root->setHeight(900);
        for (int s = 0; s < kSections; ++s) {
            CViewArea* section = add(root);
            section->setPlacement(CViewArea::kPlaceTop);
            section->setWidthFullSimple();
            section->setHeightCompact();
            section->setInlineAlignmentH(-1);
            section->setOuterBorderBottom(4);
            for (int k = 0; k < kKnobs; ++k) {
                CViewArea* knob = add(section);
                knob->setPlacement(CViewArea::kPlaceInline);
                knob->setWidth(30 + k % 3);
                knob->setHeight(30);
                knob->setOuterBorderLeft(2);
                // Knobs 0, 12, 24, 36 and 48 each start a row, giving five rows per section with
                // one knob in the last.
                if (k % 12 == 0) knob->setNewInlineRow(true);
            }
        }
    }
    ~CSyntheticTree() {
        // Destroys areas in reverse creation order, so each knob goes before its section and every
        // section before the root.
        for (size_t i = areas.size(); i-- > 0;) areas[i].reset();
    }
    CViewArea* root() { return areas[0].get(); }
    // Section s sits at 1 + s × 50, and the +1 skips the section itself; knob(20, 25) is 1 + 1000
    // + 1 + 25 = 1027.
    CViewArea* knob(int section, int k) { return areas[1 + section * (kKnobs + 1) + 1 + k].get(); }
    void layout() {
        CErrorTrace* error = root()->updateLayout();
        // Aborts on any layout error, so a failed layout is never reported as a fast one.
        if (error != nullptr) std::abort();
    }

private:
    CViewArea* add(CViewArea* parent) {
        areas.push_back(std::make_unique<CViewArea>(&owner, parent, false));
        return areas.back().get();
    }
    // Declared before areas, so the owner is destroyed after them.
    CSilentOwner owner;
    std::vector<std::unique_ptr<CViewArea>> areas;
};

void BM_BuildAreas(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = std::make_unique<CSyntheticTree>();
        benchmark::DoNotOptimize(tree->root());
        // Teardown is left out of the timing, so only construction is measured.
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}

void BM_FirstLayout(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<CSyntheticTree>();
        state.ResumeTiming();
        tree->layout();
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["views"] = 1 + CSyntheticTree::kSections * (CSyntheticTree::kKnobs + 1);
}

void BM_ScaleChange(benchmark::State& state) {
    CSyntheticTree tree;
    tree.layout();
    bool up = true;
    for (auto _ : state) {
        const double f = up ? 1.5 : 1.0;
        // Alternates between 1.5 and 1.0, so every iteration is a real change of scale.
        tree.root()->scaleRecord->total = f;
        tree.root()->setScale(f, 1.0);
        tree.layout();
        up = !up;
    }
}

void BM_OneWidthChange(benchmark::State& state) {
    CSyntheticTree tree;
    tree.layout();
    CViewArea* knob = tree.knob(20, 25);
    // Four toggles before counting, so allocations made by the first width changes are not charged
    // to the steady loop.
    for (int warm = 0; warm < 4; ++warm) {
        knob->setWidth(warm % 2 ? 31 : 30);
        tree.layout();
    }
    const long before = gSystemAllocs;
    bool wide = true;
    for (auto _ : state) {
        knob->setWidth(wide ? 31 : 30);
        tree.layout();
        wide = !wide;
    }
    state.counters["system_allocs"] = double(gSystemAllocs - before);
}

void BM_WidthMorph1000(benchmark::State& state) {
    CSyntheticTree tree;
    tree.layout();
    CViewArea* knob = tree.knob(5, 7);
    CLayoutExprEngine* engine = tree.root()->engine;
    const int constantsBefore = engine->constantCount();
    long allocs = 0;
    for (auto _ : state) {
        const long before = gSystemAllocs;
        for (int step = 0; step < 1000; ++step) {
            // Widths run from 30 to 59.97 in steps of 0.03, so each step sets a width not used
            // before; the growth of the engine's constant table this causes is reported as
            // constants_added.
            knob->setWidth(30 + step * 0.03);
            tree.layout();
        }
        allocs += gSystemAllocs - before;
    }
    state.counters["constants_added"] = engine->constantCount() - constantsBefore;
    // Averages the allocations over all the morphs run, one per iteration.
    state.counters["system_allocs_per_morph"] = double(allocs) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_BuildAreas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWidthChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidthMorph1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
