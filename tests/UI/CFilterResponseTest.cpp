// The filter response as a display reads it: curves over the grid against long-double references, the
// marker, refused grids, which source recomputes what, weighted curves, the summary and the curve count.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FilterResponseTestSupport.h"

namespace qel::testing {
namespace {

// Kinds of "ui.gens" by index.
enum EResponseKind { kKindPeak = 0, kKindLowPass = 1, kKindFirst = 2, kKindFir = 3, kKindNone = 4, kKindOdd = 5 };

// Section sizes the reference evaluates. Any other section is left out of the product, so a curve
// whose section has another size must match the power of the remaining sections.
bool isSupportedShape(const CSectionCoefs& s) {
    return (s.a.size() == 1 && s.b.size() == 2) || (s.a.size() == 2 && s.b.size() == 3) || s.a.empty();
}

// Product of the supported sections' powers.
long double referenceCurvePower(const std::vector<CSectionCoefs>& sections, long double w) {
    // Starts at 1, so a curve with no usable sections has power 1, which is 0 dB. That is what "no
    // sections: flat" expects.
    long double p = 1;
    for (const CSectionCoefs& s : sections)
        if (isSupportedShape(s)) p *= referencePower(s, w);
    return p;
}

// A null curve becomes an empty vector, so the cases that expect no curve test `empty()`.
std::vector<double> responseCurveValues(const CDoubleArray* a) {
    return a == nullptr ? std::vector<double>{} : std::vector<double>(a->items(), a->items() + a->count());
}

// What the generators were asked for since the last call, sorted: "f<freq>" per filter curve, "s<elements>"
// per spline curve.
std::vector<std::string> takeGenCalls(CResponseRig& rig) {
    std::vector<std::string> out;
    // `int(freq)` truncates: a call at 1000.7 Hz is recorded as "f1000".
    for (const CGenCall& c : rig.journal()) out.push_back("f" + std::to_string(int(c.freq)));
    for (const CGenCall& c : rig.pointJournal) out.push_back("s" + std::to_string(int(c.elementCount)));
    // Both journals are emptied, so the next call reports only new requests.
    rig.journal().clear();
    rig.pointJournal.clear();
    // Sorting removes any dependence on the order of generator calls. As strings, "f100" < "f1000"
    // < "f5000" < "s2".
    std::sort(out.begin(), out.end());
    return out;
}

// Listens for the response's "update" event. A non-empty `heard` means at least one was raised.
CEventCounter* countResponseUpdates(CResponseRig& rig) {
    auto* counter = rig.tree.build<CEventCounter>(rig.tree.ui, "test:counter", "counter", {});
    counter->listenObject(CString("ui.response"), CString("update"), CString("count"));
    return counter;
}

// Reads the summary and every curve, as a display's paint does.
void readEveryCurve(CResponseRig& rig) {
    // Reading everything forces any pending recomputation, so the generator journals show what a
    // repaint would cost.
    rig.response->getSummary(false);
    for (int32_t i = 0; i < rig.response->getCurveCount(); ++i) rig.response->getCurve(i);
}

}  // namespace

TEST(CFilterResponse, CurvesFollowTheGridTheMarkerAndTheMends) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double rate;  // announced by the client; -1: the monitor knows none
        int32_t points;
        double low;
        double high;
        int32_t kind;
        double freq;
        int32_t expectPoints;  // -1: no curve
        bool expectMarker;
        bool expectLog;
    };
    const Case cases[] = {
        {"grid inside", 48000, 200, 20, 20000, kKindPeak, 1000.7, 200, true, false},
        {"unknown rate computes at 44100", -1, 100, 20, 20000, kKindPeak, 3001, 100, true, false},
        {"low above half the rate", 44100, 50, 30000, 40000, kKindPeak, 1000, -1, false, false},
        {"grid reaching half the rate", 48000, 101, 20, 24000, kKindPeak, 1000.7, 100, true, false},
        {"grid past half the rate", 44100, 300, 20, 40000, kKindPeak, 15000.3, 276, true, false},
        {"20 Hz low-pass at 192 kHz", 192000, 2048, 10, 90000, kKindLowPass, 20.2, 2048, true, false},
        {"freq below the grid", 48000, 64, 100, 20000, kKindPeak, 50, 64, false, false},
        {"freq above the grid", 48000, 64, 20, 2000, kKindPeak, 5000, 64, false, false},
        {"freq zero", 48000, 64, 20, 20000, kKindFirst, 0, 64, false, false},
        {"freq negative", 48000, 64, 20, 20000, kKindPeak, -100, 64, false, false},
        {"freq not a number", 48000, 64, 20, 20000, kKindPeak, nan, 64, false, false},
        {"two points", 48000, 2, 100, 10000, kKindPeak, 7000, 2, true, false},
        {"no points yet", 48000, 0, 20, 20000, kKindPeak, 1000, -1, false, false},
        {"one point refused", 48000, 1, 20, 20000, kKindPeak, 1000, -1, false, true},
        {"low zero refused", 48000, 64, 0, 20000, kKindPeak, 1000, -1, false, true},
        {"high below low refused", 48000, 64, 2000, 200, kKindPeak, 1000, -1, false, true},
        {"infinite high refused", 48000, 64, 20, inf, kKindPeak, 1000, -1, false, true},
        {"no sections: flat", 48000, 64, 20, 20000, kKindNone, 1000, 64, false, false},
        {"unsupported first section", 48000, 128, 20, 20000, kKindOdd, 2500.5, 128, true, false},
        {"fir", 48000, 300, 20, 20000, kKindFir, 2000.3, 300, true, false},
    };
    for (const Case& c : cases) {
        CResponseRig rig;
        ASSERT_EQ(rig.make({}, {{"freq", {c.freq}}, {"gain", {9.0}}, {"q", {6.0}}, {"taps", {255}}},
                           {double(c.kind)}),
                  "")
            << c.name;
        // With no announced rate the monitor reports -1, and the curve is expected to be computed
        // at 44100 Hz, as `fs` below assumes.
        if (c.rate > 0) rig.rateClient->announce(c.rate);
        else rig.monitor->effectiveRate = -1.0;
        const double fs = c.rate > 0 ? c.rate : 44100.0;
        CCollectingConsole console;
        rig.response->setRange(c.points, c.low, c.high);
        const std::vector<double> curve = responseCurveValues(rig.response->getCurve(0));
        // Only the refused grids log "invalid range". Empty or out-of-band grids yield no curve
        // silently.
        EXPECT_EQ(indexOf(console, "invalid range") >= 0, c.expectLog) << c.name;
        if (c.expectPoints < 0) {
            EXPECT_TRUE(curve.empty()) << c.name;
            continue;
        }
        // Grid points at or above half the rate are dropped. At 48000 Hz, 101 points from 20 to
        // 24000 Hz end exactly at 24000, so 100 remain.
        ASSERT_EQ(int32_t(curve.size()), c.expectPoints) << c.name;
        ASSERT_FALSE(rig.journal().empty()) << c.name;
        // The generator must have been asked at the announced rate, or at 44100 when there was
        // none.
        EXPECT_EQ(rig.journal().back().sampleRate, fs) << c.name;
        const std::vector<CSectionCoefs>& sections = rig.journal().back().sections;
        // The marker point, worked out apart from the grid.
        int32_t marker = -1;
        // The marker replaces the grid point nearest to `freq` on the log grid. For "grid inside",
        // 199·ln(1000.7/20)/ln(1000) ≈ 112.72, which rounds to index 113.
        if (c.expectMarker)
            marker = int32_t(std::lround(double((c.points - 1) * logl((long double)c.freq / c.low) /
                                                logl((long double)c.high / c.low))));
        for (int32_t k = 0; k < c.expectPoints; ++k) {
            // At the marker index the curve is computed at `freq` itself; every other index uses
            // its grid frequency.
            const long double w = k == marker ? 2.0L * std::numbers::pi_v<long double> * c.freq / fs
                                              : referenceGridW(c.low, c.high, c.points, fs, k);
            ASSERT_LT(w, std::numbers::pi_v<long double>) << c.name << " k " << k;
            const long double p = referenceCurvePower(sections, w);
            // Powers at or below 1e-12 are skipped, because their decibel value is too steep to
            // compare within 1e-6 dB.
            if (p > 1e-12L) EXPECT_NEAR(curve[size_t(k)], double(10.0L * log10l(p)), 1e-6) << c.name << " k " << k;
        }
        // The frequencies are chosen off the grid, so a curve that ignored the marker would miss
        // the marker value by more than 1e-5 dB here.
        if (marker >= 0) {
            // The fixture must tell a marker from a grid point.
            const long double onGrid = referenceCurvePower(sections, referenceGridW(c.low, c.high, c.points, fs, marker));
            EXPECT_GT(std::fabs(curve[size_t(marker)] - double(10.0L * log10l(onGrid))), 1e-5) << c.name;
        }
        // The points past the curve lie at or above half the rate.
        if (c.expectPoints < c.points)
            EXPECT_GE(referenceGridW(c.low, c.high, c.points, fs, c.expectPoints), std::numbers::pi_v<long double> * (1 - 1e-15L))
                << c.name;
    }
}

TEST(CFilterResponse, ARefusedRangeIsLoggedOnceAndAUsableOneRestoresTheCurves) {
    CResponseRig rig;
    // A single point is refused twice in a row. The console must hold only one "invalid range"
    // line for the two calls.
    ASSERT_EQ(rig.make({}, {{"freq", {1000}}, {"gain", {6}}, {"q", {1}}}, {kKindPeak}), "");
    CCollectingConsole console;
    rig.response->setRange(1, 20, 20000);
    rig.response->setRange(1, 30, 20000);
    EXPECT_EQ(rig.response->getCurve(0), nullptr);
    EXPECT_EQ(std::count_if(console.lines.begin(), console.lines.end(),
                            [](const std::string& l) { return l.find("invalid range") != std::string::npos; }),
              1);
    // Any usable range brings the curve back, with exactly the requested number of points.
    rig.response->setRange(50, 20, 20000);
    ASSERT_NE(rig.response->getCurve(0), nullptr);
    EXPECT_EQ(rig.response->getCurve(0)->count(), 50);
}

TEST(CFilterResponse, RecomputesOnlyWhatASourceInvalidated) {
    CResponseRig rig;
    // Three peak filters plus one spline curve of two elements ("s2" in the journal), and a count
    // parameter of 3.
    ASSERT_EQ(rig.make({{"spline-filters", "curve"}},
                       {{"curve", {100, 3, 2000, -4}, true, 2}, {"freq", {100, 1000, 5000}}, {"gain", {3, -3, 6}},
                        {"q", {1, 1, 1}}},
                       {kKindPeak, kKindPeak, kKindPeak}, {3}, true),
              "");
    CEventCounter* counter = countResponseUpdates(rig);
    using Calls = std::vector<std::string>;
    struct Step {
        const char* name;
        std::function<void()> act;
        Calls calls;
        bool raised;
    };
    CResponseRig* r = &rig;
    // Each step acts, then reads every curve. It checks which generators ran and whether an
    // "update" was raised.
    const Step steps[] = {
        {"first read", [r] { r->response->setRange(100, 20, 20000); }, {"f100", "f1000", "f5000", "s2"}, true},
        {"nothing changed", [] {}, {}, false},
        {"the same range", [r] { r->response->setRange(100, 20, 20000); }, {}, false},
        {"a new range", [r] { r->response->setRange(120, 20, 20000); }, {"f100", "f1000", "f5000", "s2"}, true},
        {"a new sample rate", [r] { r->rateClient->announce(96000); }, {"f100", "f1000", "f5000", "s2"}, true},
        {"the same sample rate", [r] { r->rateClient->announce(96000); }, {}, false},
        {"one frequency", [r] { r->update("freq", 1, {1500}); }, {"f1500"}, true},
        {"one type", [r] { r->update("filter-type-param", 2, {kKindLowPass}); }, {"f5000"}, true},
        {"two gains", [r] { r->update("gain", 0, {1, 2}); }, {"f100", "f1500"}, true},
        {"the spline's points", [r] { r->update("curve", 0, {150, 3}, 2); }, {"s2"}, true},
        {"a band level", [r] {
             // A band level changes only the weighted curves: an update is raised, but no
             // generator runs.
             r->listener->setBandCount(3, true);
             r->listener->bandHasData[0] = 1;
             r->listener->bandValue[0] = 0.5;
             r->response->onBandUpdate(0, 0, 1.0);
         }, {}, true},
        {"one more band", [r] { r->update("filter-count-param", 0, {4}); }, {"f0"}, true},
        {"one band less", [r] { r->update("filter-count-param", 0, {3}); }, {}, true},
    };
    // `heard` is cleared before the step, so "raised" reflects only that step.
    for (const Step& s : steps) {
        counter->heard.clear();
        s.act();
        readEveryCurve(rig);
        EXPECT_EQ(takeGenCalls(rig), s.calls) << s.name;
        EXPECT_EQ(!counter->heard.empty(), s.raised) << s.name;
    }
    // Every section went back to the pool.
    EXPECT_EQ(liveFilterStates(rig.gens), 0);
    EXPECT_EQ(liveFilterStates(rig.points), 0);
}

TEST(CFilterResponse, WeightedCurvesMixWithAFlatResponseByTheBandLevel) {
    struct Case {
        const char* name;
        bool hasData;
        double level;
        const char* shows;  // "mix", "plain" or "flat"
    };
    const Case cases[] = {
        {"half level", true, 0.5, "mix"},    {"no level", true, 0.0, "flat"},  {"just below full", true, 0.98, "mix"},
        {"near full", true, 0.99, "plain"}, {"above full", true, 2.0, "plain"}, {"no data", false, 0.1, "plain"},
    };
    for (const Case& c : cases) {
        CResponseRig rig;
        // The timeout bounds how long a band update keeps the weighted curve shown, measured on
        // the UI clock.
        ASSERT_EQ(rig.make({{"inactive-timeout", "0.5"}}, {{"freq", {1000, 4000}}, {"gain", {12, -12}}, {"q", {2, 2}}},
                           {kKindPeak, kKindPeak}, {}, true),
                  "");
        // The last argument of `onBandUpdate` only orders updates against each other. Staleness is
        // measured from the clock at the time of the update, here 10.0, read at 10.0.
        rig.windowData->uiClock = 10.0;
        rig.response->setRange(64, 20, 20000);
        rig.listener->setBandCount(2, true);
        rig.listener->bandHasData[1] = c.hasData ? 1 : 0;
        rig.listener->bandValue[1] = c.level;
        rig.response->onBandUpdate(0, 1, 3.0);
        const std::vector<double> plain = responseCurveValues(rig.response->getCurve(1));
        const std::vector<double> weighted = responseCurveValues(rig.response->getWeightedCurve(1));
        ASSERT_EQ(weighted.size(), plain.size()) << c.name;
        for (size_t k = 0; k < plain.size(); ++k) {
            const double mix = 20.0 * std::log10(c.level * std::pow(10.0, plain[k] / 20.0) + 1.0 - c.level);
            // Level 0 shows flat (0 dB). Levels from 0.99 up, and bands without data, show the
            // plain curve unchanged.
            const double expected = std::string(c.shows) == "plain" ? plain[k] : std::string(c.shows) == "flat" ? 0.0 : mix;
            EXPECT_NEAR(weighted[k], expected, 1e-9) << c.name << " k " << k;
        }
    }
}

TEST(CFilterResponse, WeightedCurvesGoStaleAndIgnoreOlderBandUpdates) {
    CResponseRig rig;
    ASSERT_EQ(rig.make({{"inactive-timeout", "0.5"}}, {{"freq", {1000, 4000}}, {"gain", {12, -12}}, {"q", {2, 2}}},
                       {kKindPeak, kKindPeak}, {}, true),
              "");
    CEventCounter* counter = countResponseUpdates(rig);
    rig.response->setRange(64, 20, 20000);
    rig.listener->setBandCount(2, true);
    rig.listener->bandHasData = {1, 1};
    rig.listener->bandValue = {0.25, 0.5};
    rig.windowData->uiClock = 10.0;
    rig.response->onBandUpdate(0, 0, 6.0);
    // Update at clock 10.0 with timeout 0.5: still shown at 10.5, stale (null) at 10.6.
    const std::pair<double, bool> ages[] = {{10.0, true}, {10.5, true}, {10.6, false}};
    for (const auto& [now, shown] : ages) {
        rig.windowData->uiClock = now;
        EXPECT_EQ(rig.response->getWeightedCurve(0) != nullptr, shown) << now;
    }
    // A band update older than the curve's data changes nothing and says nothing.
    counter->heard.clear();
    rig.listener->bandValue = {0.75, 0.5};
    // Stamp 5.0 is older than the 6.0 already applied. The level stays 0.25 and no update is
    // raised.
    rig.response->onBandUpdate(0, 0, 5.0);
    EXPECT_TRUE(counter->heard.empty());
    // Back inside the timeout, so the weighted curve can be read again.
    rig.windowData->uiClock = 10.0;
    const std::vector<double> plain = responseCurveValues(rig.response->getCurve(0));
    const std::vector<double> weighted = responseCurveValues(rig.response->getWeightedCurve(0));
    EXPECT_NEAR(weighted[10], 20.0 * std::log10(0.25 * std::pow(10.0, plain[10] / 20.0) + 0.75), 1e-9);
    // Cleared bands weigh 1 again: the plain curve shows.
    rig.response->onBandUpdate(0, -1, -1.0);
    EXPECT_EQ(responseCurveValues(rig.response->getWeightedCurve(0)), plain);
    // A display setting a band's activity: the weight is taken at the next read, and an old time is stale.
    rig.response->setCurveActivity(0, 10.0, 0.5);
    EXPECT_NEAR((*rig.response->getWeightedCurve(0))[10], 20.0 * std::log10(0.5 * std::pow(10.0, plain[10] / 20.0) + 0.5),
                1e-9);
    rig.response->setCurveActivity(0, 10.0 - 0.6, 1.0);
    EXPECT_EQ(rig.response->getWeightedCurve(0), nullptr);
    // Without a timeout a weighted curve shows only at the time of its update.
    CResponseRig strict;
    ASSERT_EQ(strict.make({}, {{"freq", {1000}}, {"gain", {12}}, {"q", {2}}}, {kKindPeak}, {}, true), "");
    strict.response->setRange(64, 20, 20000);
    strict.windowData->uiClock = 4.0;
    strict.response->onBandUpdate(0, 0, 1.0);
    EXPECT_NE(strict.response->getWeightedCurve(0), nullptr);
    strict.windowData->uiClock = 4.001;
    EXPECT_EQ(strict.response->getWeightedCurve(0), nullptr);
}

// The summary is the pointwise decibel sum of the curves. Excluding the last one leaves the first
// n-1.
TEST(CFilterResponse, SummaryAddsTheCurvesInDecibels) {
    struct Case {
        const char* name;
        std::vector<double> freqs;
        bool excludeLast;
        int32_t added;  // curves in the sum
    };
    const Case cases[] = {
        {"three curves", {300, 2000, 9000}, false, 3},
        {"without the last", {300, 2000, 9000}, true, 2},
        {"one curve without the last", {300}, true, 1},
    };
    for (const Case& c : cases) {
        CResponseRig rig;
        const std::vector<double> ones(c.freqs.size(), 1.0), types(c.freqs.size(), kKindPeak);
        std::vector<double> gains;
        // Gains 4, 7, 10 dB, so each curve adds something different to the sum.
        for (size_t i = 0; i < c.freqs.size(); ++i) gains.push_back(4.0 + 3.0 * double(i));
        ASSERT_EQ(rig.make({{"filter-count", std::to_string(c.freqs.size()).c_str()}},
                           {{"freq", c.freqs}, {"gain", gains}, {"q", ones}}, types),
                  "");
        rig.response->setRange(80, 20, 20000);
        const std::vector<double> sum = responseCurveValues(rig.response->getSummary(c.excludeLast));
        ASSERT_EQ(sum.size(), 80u) << c.name;
        for (size_t k = 0; k < sum.size(); ++k) {
            double expected = 0.0;
            for (int32_t i = 0; i < c.added; ++i) expected += (*rig.response->getCurve(i))[int32_t(k)];
            EXPECT_NEAR(sum[k], expected, 1e-9) << c.name << " k " << k;
        }
    }
    // No filter types and a count of 0 give zero curves and a null summary.
    CResponseRig empty;
    ASSERT_EQ(empty.make({}, {{"freq", {1000}}}, {}, {0}), "");
    EXPECT_EQ(empty.response->getCurveCount(), 0);
    EXPECT_EQ(empty.response->getSummary(false), nullptr);
}

TEST(CFilterResponse, CurveCountFollowsTheCountParameterWithinBounds) {
    struct Case {
        const char* name;
        const char* filterCount;
        std::vector<double> count;  // empty: no count parameter
        bool answered;              // the band parameter has its info
        int32_t curves;
    };
    // The parameter's count is rounded half away from zero and clamped to 0..1024. Without it, the
    // attribute is used, raised to at least 1 and capped at 1024.
    const Case cases[] = {
        {"count parameter", "1", {2}, true, 2},
        {"rounded half away", "1", {2.5}, true, 3},
        {"negative count", "1", {-5}, true, 0},
        {"huge count", "1", {1e7}, true, 1024},
        {"no parameter", "4", {}, true, 4},
        {"attribute below 2", "0", {}, true, 1},
        {"huge attribute", "99999", {}, true, 1024},
        {"inactive band parameter", "4", {}, false, 0},
    };
    for (const Case& c : cases) {
        CResponseRig rig;
        CObject* r = nullptr;
        if (c.answered) {
            ASSERT_EQ(rig.make({{"filter-count", c.filterCount}}, {{"freq", {1000}}}, {}, c.count), "") << c.name;
        } else {
            // A bridge that never answers keeps its parameter inactive.
            ASSERT_EQ(rig.tree.ui->addChild(r, CString("ui:filter-response"), CString("response"), false), nullptr);
            rig.response = dynamic_cast<CFilterResponse*>(r);
            EXPECT_EQ(r->setAttrString(CString("filter-count"), CString(c.filterCount), false), nullptr);
            EXPECT_EQ(takeMessage(r->init()), "");
            rig.tree.bridge("b-silent", "p.silent");
            CObject* p = nullptr;
            EXPECT_EQ(CResponseRig::buildChildRows(r, "silent", {{"bridge", "ui.b-silent"}, {"genname", "freq"}}, &p),
                      nullptr);
        }
        EXPECT_EQ(rig.response->getCurveCount(), c.curves) << c.name;
    }
}

TEST(CFilterResponse, LogsPrecedenceAndMissingGeneratorsAndKeepsTheLastCurve) {
    CCollectingConsole console;
    CResponseRig rig;
    ASSERT_EQ(rig.make({{"spline-filters", "curve"}}, {{"freq", {1000}}, {"curve", {100, 3}, true, 2}}, {kKindPeak}),
              "");
    // With both a frequency row and the spline's "curve" row present, each is logged as having
    // invalid precedence, tagged with the response's name.
    EXPECT_GE(indexOf(console, "Invalid filter 'freq' precedence. // ui.response"), 0);
    EXPECT_GE(indexOf(console, "Invalid filter 'curve' precedence. // ui.response"), 0);

    CResponseRig lost;
    ASSERT_EQ(lost.make({}, {{"freq", {1000}}, {"gain", {6}}}, {kKindPeak}), "");
    lost.response->setRange(32, 20, 20000);
    const std::vector<double> before = responseCurveValues(lost.response->getCurve(0));
    ASSERT_EQ(before.size(), 32u);
    // "ui.none" names no object, so the generator array becomes null. The gain change that follows
    // must then leave the computed curve in place.
    EXPECT_EQ(lost.response->setAttrString(CString("gen-array"), CString("ui.none"), true), nullptr);
    lost.update("gain", 0, {-6});
    // Cleared after the update, so the log line checked below comes from the read itself.
    console.lines.clear();
    EXPECT_EQ(responseCurveValues(lost.response->getCurve(0)), before);
    EXPECT_GE(indexOf(console, "CFilterResponse :: GenArray is NULL // ui.response"), 0);
}

}  // namespace qel::testing
