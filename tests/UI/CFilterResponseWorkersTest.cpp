// FIR sections of the filter response on worker threads (CWorkerThreadPool jobs beside the calling
// thread): any number of workers gives the same bytes, also with empty chunks, and repeated evaluations
// return every thread and every state block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CWorkerThreadPool.h"
#include "FilterResponseTestSupport.h"

namespace qel::testing {
namespace {

// Processor counts that plan 0, 1, 4 and 8 workers.
const std::pair<int32_t, int32_t> kWorkerPlans[] = {{1, 0}, {3, 1}, {11, 4}, {22, 8}};

std::vector<double> workerNoiseTaps(int32_t n, uint32_t seed) {
    std::vector<double> h;
    for (int32_t k = 0; k < n; ++k) {
        seed = seed * 22695477u + 1u;
        h.push_back(double(seed >> 9) / double(1u << 23) - 1.0);
    }
    return h;
}

// Power and dB of two FIR sections (assigned, then accumulated) over n points, on `processors`.
std::vector<double> evaluateFirPair(CFilterResponse* response, int32_t processors, int32_t taps, int32_t n) {
    response->processorCount = processors;
    response->firParallelWork = 0;
    std::vector<double> out(size_t(2 * n), -7.0);
    const double w0 = 2.0 * std::numbers::pi * 20.0 / 48000.0;
    const double r = n > 1 ? std::exp(std::log(1000.0) / (n - 1)) : 1.0;
    for (int32_t i = 0; i < 2; ++i) {
        CFilterSection* s = makeSection(CSectionCoefs{workerNoiseTaps(taps, uint32_t(11 + i)), {}}, nullptr);
        response->evaluateSection(*s, out.data(), out.data() + n, n, i == 0, w0, r);
        delete s;
    }
    return out;
}

}  // namespace

TEST(CFilterResponseWorkers, AnyWorkerCountGivesTheSameBytes) {
    CBindingTree tree;
    registerResponseTestClasses();
    CObject* r = nullptr;
    ASSERT_EQ(tree.ui->addChild(r, CString("ui:filter-response"), CString("eval"), false), nullptr);
    auto* response = dynamic_cast<CFilterResponse*>(r);
    for (int32_t taps : {1, 37, 4096})
        for (int32_t n : {1, 5, 31, 32, 33, 1200}) {
            const std::vector<double> alone = evaluateFirPair(response, 1, taps, n);
            for (const auto& [processors, workers] : kWorkerPlans) {
                ASSERT_EQ(CFilterResponse::firWorkerCount(processors), workers);
                const std::vector<double> shared = evaluateFirPair(response, processors, taps, n);
                EXPECT_EQ(std::memcmp(alone.data(), shared.data(), alone.size() * sizeof(double)), 0)
                    << taps << " taps, " << n << " points, " << workers << " workers";
            }
            // Every point was written, the lone one of a single-point grid too.
            for (double x : alone) EXPECT_NE(x, -7.0) << taps << " taps, " << n << " points";
        }
}

TEST(CFilterResponseWorkers, CurvesAreTheSameOnEveryWorkerCountAndNothingIsLeftBehind) {
    std::vector<std::vector<double>> curves;
    for (const auto& [processors, workers] : kWorkerPlans) {
        CResponseRig rig;
        ASSERT_EQ(rig.make({{"filter-count", "2"}}, {{"freq", {1000, 5000}}, {"taps", {511, 64}}}, {3, 3}), "");
        rig.response->processorCount = processors;
        rig.response->firParallelWork = 0;
        rig.response->setRange(1200, 20, 20000);
        const CDoubleArray* sum = rig.response->getSummary(false);
        ASSERT_NE(sum, nullptr);
        curves.emplace_back(sum->items(), sum->items() + sum->count());
        const int32_t idle = idleThreadCount();
        // Many evaluations: every job and state block goes back, the threads wait in the idle cache.
        for (int32_t i = 0; i < 500; ++i) {
            rig.response->setRange(100 + i % 7, 20, 20000);
            ASSERT_NE(rig.response->getCurve(i % 2), nullptr);
            ASSERT_NE(rig.response->getSummary(false), nullptr);
        }
        EXPECT_EQ(liveFilterStates(rig.gens), 0);
        EXPECT_EQ(idleThreadCount(), idle);
    }
    for (size_t i = 1; i < curves.size(); ++i) {
        ASSERT_EQ(curves[i].size(), curves[0].size());
        EXPECT_EQ(std::memcmp(curves[i].data(), curves[0].data(), curves[0].size() * sizeof(double)), 0) << i;
    }
}

}  // namespace qel::testing
