// Section evaluation of the filter response against long-double direct sums: first- and second-order
// sections on cached tables, FIR sections by their recurrence, the single-point path and the power bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FilterResponseTestSupport.h"

namespace qel::testing {
namespace {

// A response that is only an evaluator: created and linked, never initialised.
struct CSectionEvalFixture {
    // Makes a filter-response child named "eval" under the tree's ui node; a null return from
    // addChild means it was created. A processorCount of 1 plans no workers (firWorkerCount(1) is
    // 0), so every section is evaluated on the calling thread.
    CSectionEvalFixture() {
        registerResponseTestClasses();
        CObject* r = nullptr;
        EXPECT_EQ(tree.ui->addChild(r, CString("ui:filter-response"), CString("eval"), false), nullptr);
        response = dynamic_cast<CFilterResponse*>(r);
        response->processorCount = 1;
    }
    // Evaluates the sections (the first assigned) over n points of the grid low..high at fs.
    void evaluate(const std::vector<CSectionCoefs>& sections, int32_t n, double low, double high, double fs) {
        // The -7 fill marks any point that evaluateSection leaves unwritten.
        power.assign(size_t(n), -7.0);
        db.assign(size_t(n), -7.0);
        // w0 is the angle of the lowest grid point and r the ratio between neighbouring points, so
        // the last point lands on high. For example, n 3, low 20 and high 20000 give r =
        // sqrt(1000), about 31.6. With one point r is 1.
        const double w0 = 2.0 * std::numbers::pi * low / fs;
        const double r = n > 1 ? std::exp(std::log(high / low) / (n - 1)) : 1.0;
        for (size_t i = 0; i < sections.size(); ++i) {
            CFilterSection* s = makeSection(sections[i], nullptr);
            // Only the first section assigns; the later ones are folded into the same arrays. The
            // tests check this against a product of the sections' powers.
            response->evaluateSection(*s, power.data(), db.data(), n, i == 0, w0, r);
            delete s;
        }
    }
    CBindingTree tree;
    CFilterResponse* response = nullptr;
    std::vector<double> power;
    std::vector<double> db;
};

// Deterministic taps in -1..1.
std::vector<double> noiseTaps(int32_t n, uint32_t seed) {
    std::vector<double> h;
    for (int32_t k = 0; k < n; ++k) {
        // The seed steps as a 32-bit linear congruential generator. Its top 24 bits over 2^24 give
        // a value in 0..1, which the next line maps to -1 up to just below 1.
        seed = seed * 1664525u + 1013904223u;
        h.push_back(double(seed >> 8) / double(1u << 24) * 2.0 - 1.0);
    }
    return h;
}

}  // namespace

TEST(CFilterResponseSections, FirstAndSecondOrderMatchDirectSums) {
    struct Case {
        const char* name;
        std::vector<CSectionCoefs> sections;
        double fs;
        double low;
        double high;
    };
    const Case cases[] = {
        {"20 Hz low-pass at 192 kHz", {lowPassBiquad(20.0, 0.7071, 192000.0)}, 192000.0, 10.0, 90000.0},
        {"narrow peak", {peakBiquad(1000.0, 18.0, 40.0, 48000.0)}, 48000.0, 20.0, 23000.0},
        {"deep narrow cut", {peakBiquad(3000.0, -30.0, 25.0, 96000.0)}, 96000.0, 20.0, 40000.0},
        {"first order", {lowPassFirstOrder(150.0, 44100.0)}, 44100.0, 20.0, 22000.0},
        {"two sections accumulate",
         {peakBiquad(500.0, 6.0, 2.0, 44100.0), lowPassFirstOrder(8000.0, 44100.0)},
         44100.0, 20.0, 20000.0},
    };
    // A fresh fixture for each case and point count, so no grid tables carry over from the
    // previous run.
    for (const Case& c : cases)
        for (int32_t n : {2, 3, 31, 600, 2048}) {
            CSectionEvalFixture f;
            f.evaluate(c.sections, n, c.low, c.high, c.fs);
            for (int32_t k = 0; k < n; ++k) {
                const long double w = referenceGridW(c.low, c.high, n, c.fs, k);
                long double p = 1;
                for (const CSectionCoefs& s : c.sections) p *= referencePower(s, w);
                // Points with power at or below 1e-12 are skipped, such as the floor of the deep
                // cut, where a relative check means nothing.
                if (p <= 1e-12L) continue;
                // The dB check is absolute, to 1e-6 dB; the power check on the next line is
                // relative, to 1e-9.
                EXPECT_NEAR(f.db[size_t(k)], double(10.0L * log10l(p)), 1e-6) << c.name << " n " << n << " k " << k;
                EXPECT_NEAR(f.power[size_t(k)] / double(p), 1.0, 1e-9) << c.name << " n " << n << " k " << k;
            }
        }
}

TEST(CFilterResponseSections, FirMatchesDirectSums) {
    struct Case {
        const char* name;
        std::vector<double> taps;
        double fs;
    };
    const std::vector<double> sinc4096 = sincFir(4096, 1000.0, 48000.0).b;
    const Case cases[] = {
        {"one tap", {0.75}, 44100.0},
        {"two taps", {0.5, -0.25}, 48000.0},
        {"three taps", noiseTaps(3, 1), 96000.0},
        {"odd 1023 noise", noiseTaps(1023, 7), 48000.0},
        {"even 1024 noise", noiseTaps(1024, 9), 192000.0},
        {"sinc 4096", sinc4096, 48000.0},
        {"noise 4096", noiseTaps(4096, 3), 44100.0},
    };
    for (const Case& c : cases)
        for (int32_t n : {2, 5, 600}) {
            CSectionEvalFixture f;
            // The grid stops at 0.49 fs, just under Nyquist.
            f.evaluate({CSectionCoefs{c.taps, {}}}, n, 20.0, c.fs * 0.49, c.fs);
            // The sum of |h| bounds |H(w)| for any w, so the tolerance grows with the taps. Taps
            // {0.5, -0.25} give 0.75, which allows 7.5e-12.
            double sumAbs = 0.0;
            for (double h : c.taps) sumAbs += std::fabs(h);
            for (int32_t k = 0; k < n; ++k) {
                const long double w = referenceGridW(20.0, c.fs * 0.49, n, c.fs, k);
                const double reference = double(sqrtl(referencePower(CSectionCoefs{c.taps, {}}, w)));
                // Magnitudes are compared, not powers, so the tolerance stays linear in the taps.
                EXPECT_NEAR(std::sqrt(f.power[size_t(k)]), reference, 1e-11 * sumAbs)
                    << c.name << " n " << n << " k " << k;
            }
        }
}

TEST(CFilterResponseSections, SinglePointIsExactAndKeepsTheGridTables) {
    const double fs = 48000.0;
    const std::vector<CSectionCoefs> sections = {peakBiquad(1000.0, 9.0, 4.0, fs), lowPassFirstOrder(300.0, fs),
                                                 CSectionCoefs{noiseTaps(257, 5), {}}};
    for (const CSectionCoefs& s : sections) {
        CSectionEvalFixture f;
        // Tables of a 64-point grid first.
        f.evaluate({peakBiquad(2000.0, 3.0, 1.0, fs)}, 64, 20.0, 20000.0, fs);
        const std::vector<double> cosBefore(f.response->grid.cosW.items(), f.response->grid.cosW.items() + 64);
        const double start = f.response->grid.start;
        const double w = 2.0 * std::numbers::pi * 1234.5 / fs;
        double p = -1.0, q = -1.0;
        CFilterSection* section = makeSection(s, nullptr);
        // With n 1 the point is w itself and r is unused. The checks below show that this path
        // neither rebuilds nor overwrites the 64-point tables.
        f.response->evaluateSection(*section, &p, &q, 1, true, w, 1.0);
        delete section;
        const long double ref = referencePower(s, w);
        EXPECT_NEAR(p / double(ref), 1.0, 1e-12);
        EXPECT_NEAR(q, double(10.0L * log10l(ref)), 1e-9);
        EXPECT_EQ(f.response->grid.pointCount, 64);
        EXPECT_EQ(f.response->grid.start, start);
        EXPECT_EQ(std::memcmp(cosBefore.data(), f.response->grid.cosW.items(), 64 * sizeof(double)), 0);
    }
}

TEST(CFilterResponseSections, PowersStayBoundedAndUnsupportedShapesChangeNothing) {
    struct Case {
        const char* name;
        CSectionCoefs section;
        double w;
        bool assign;
        double power;  // -7 when the arrays must stay as they were
        double db;
    };
    // The zero cases are clamped to 1e-200, and 10 log10(1e-200) is -2000 dB; the pole at w 0 is
    // clamped to 1e200, +2000 dB. In "zero over zero", 1 - 1 is 0 on both sides at w 0, and it
    // takes the lower bound. The last four shapes are not supported, so the -7 fill must survive.
    const Case cases[] = {
        {"vanishing numerator", {{0.0, 0.0, 0.0}, {0.5, 0.25}}, 1.0, true, 1e-200, -2000.0},
        {"vanishing fir", {{0.0, 0.0, 0.0, 0.0}, {}}, 1.0, true, 1e-200, -2000.0},
        {"pole on the point", {{1.0, 0.0}, {-1.0}}, 0.0, true, 1e200, 2000.0},
        {"zero over zero", {{1.0, -1.0}, {-1.0}}, 0.0, true, 1e-200, -2000.0},
        {"na 1 nb 3", {{1.0, 0.5, 0.25}, {0.5}}, 1.0, true, -7.0, -7.0},
        {"na 2 nb 2", {{1.0, 0.5}, {0.5, 0.1}}, 1.0, false, -7.0, -7.0},
        {"no taps", {{}, {}}, 1.0, true, -7.0, -7.0},
        {"na 3", {{1.0, 0.5, 0.25, 0.1}, {0.5, 0.1, 0.1}}, 1.0, true, -7.0, -7.0},
    };
    for (const Case& c : cases)
        for (int32_t n : {1, 40}) {
            CSectionEvalFixture f;
            std::vector<double> power(size_t(n), -7.0), db(size_t(n), -7.0);
            CFilterSection* s = makeSection(c.section, nullptr);
            f.response->evaluateSection(*s, power.data(), db.data(), n, c.assign, c.w, 1.0);
            delete s;
            // The power at the first point must match exactly; the dB only to 1e-9.
            EXPECT_EQ(power[0], c.power) << c.name << " n " << n;
            EXPECT_NEAR(db[0], c.db, 1e-9) << c.name << " n " << n;
            // Any bad input may leave NaN in no dB point.
            for (double x : db) EXPECT_FALSE(std::isnan(x)) << c.name;
        }
}

TEST(CFilterResponseSections, WorkerCountFollowsTheProcessors) {
    // Below 3 processors no workers are planned, and the plan never passes 8, even at 1000
    // processors.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {2, 0},  {3, 1},  {5, 1},  {6, 2},
                                                 {8, 2}, {9, 3}, {21, 7}, {22, 8}, {64, 8}, {1000, 8}};
    for (const auto& [processors, workers] : cases)
        EXPECT_EQ(CFilterResponse::firWorkerCount(processors), workers) << processors;
}

}  // namespace qel::testing
