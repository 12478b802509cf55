// The ruler scale engine: the stepping syntax, value mapping and the tick and label layouts, with oracles
// worked out by hand from the layout rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "UI/Controls/CRulerArea.h"

using namespace qel;

namespace {

// Gathers label texts in layout order as narrow strings, so that whole vectors can be compared
// with one EXPECT_EQ.
std::vector<std::string> texts(const CRulerScale& s) {
    std::vector<std::string> out;
    for (const CRulerLabel& l : s.labels) out.emplace_back(l.text.narrowed().narrowText());
    return out;
}

std::vector<double> positions(const CRulerScale& s) {
    std::vector<double> out;
    for (const CRulerLabel& l : s.labels) out.push_back(l.position);
    return out;
}

// The level indexes s.ticks directly; the tests read levels 0 to 3, with the ends on level 3 and
// the finest ticks on level 0.
std::vector<double> tickPositions(const CRulerScale& s, int level) {
    std::vector<double> out;
    for (const CRulerTick& t : s.ticks[size_t(level)]) out.push_back(t.position);
    return out;
}

// Positions come from repeated subtraction of steps such as 0.1 x 1000: equal within a millionth of a pixel.
void expectPositions(const std::vector<double>& got, const std::vector<double>& expected) {
    // The sizes are asserted first, so the loop never reads past the end of the expected vector.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
}

// Builds a scale whose label spacing is 1.6 times the label size, so a label size of 10 gives the
// 16 px spacing that the layout oracles rely on. A stepping that fails to parse is an expectation
// failure, but the scale is still returned.
CRulerScale rulerScale(double minimum, double maximum, double start, double end, const char* stepping,
                       const char* format, double labelSize) {
    CRulerScale s;
    s.minimum = minimum;
    s.maximum = maximum;
    s.start = start;
    s.end = end;
    s.labelFormat = format;
    s.labelSize = labelSize;
    s.labelSpacing = 1.6 * labelSize;
    EXPECT_TRUE(parseRulerStepping(CString(stepping), s.steppings));
    return s;
}

}  // namespace

TEST(CRulerScaleTest, ParsesSteppingTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::array<double, 3>> steps;
        std::vector<std::array<double, 3>> fractions;
    };
    // Each entry holds three steps, and an "a/b" pair repeats its first value, so "2/5" gives {2,
    // 2, 5}. "x" reads as 0 and a comma works as a decimal point, as "1,5" gives 1.5. Percent
    // parts leave the steps at zero and store fractions instead, so "10%" gives 0.1. A lone
    // number, a list with a lone number in it and four parts all fail.
    const Case cases[] = {
        {"", true, {}, {}},
        {"0.5/1/3 1/3/6 3/6/12", true, {{0.5, 1, 3}, {1, 3, 6}, {3, 6, 12}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"2/5", true, {{2, 2, 5}}, {{0, 0, 0}}},
        {"  1/2    3//4  ", true, {{1, 1, 2}, {3, 3, 4}}, {{0, 0, 0}, {0, 0, 0}}},
        {"10%/20%", true, {{0, 0, 0}}, {{0.1, 0.1, 0.2}}},
        {"1,5/x/4", true, {{1.5, 0, 4}}, {{0, 0, 0}}},
        {"-2/4", true, {{2, 2, 4}}, {{0, 0, 0}}},  // a negative step walks by its magnitude
        {"5", false, {}, {}},
        {"1/2 5", false, {}, {}},
        {"1/2/3/4", false, {}, {}},
    };
    for (const Case& c : cases) {
        // The vector starts with three stale entries. The size check then shows that the parser
        // replaces the contents rather than appending to them, and that a failure leaves the
        // vector empty.
        std::vector<CRulerStepping> out(3);
        EXPECT_EQ(parseRulerStepping(CString(c.text), out), c.ok) << c.text;
        ASSERT_EQ(out.size(), c.steps.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i)
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_DOUBLE_EQ(out[i].steps[k], c.steps[i][k]) << c.text;
                EXPECT_DOUBLE_EQ(out[i].fractions[k], c.fractions[i][k]) << c.text;
                // A percent flag must be set exactly where a non-zero fraction was stored.
                EXPECT_EQ(out[i].isPercent[k] != 0, c.fractions[i][k] != 0) << c.text;
            }
    }
}

TEST(CRulerScaleTest, MapsValuesToPositions) {
    struct Case {
        const char* name;
        double minimum, maximum, start, end, power;
        bool isLog, isWaveform, invert, absolute;
        double value, expected;
    };
    // Linear positions count down from the end: 2.5 in 0..10 over 0..100 gives 100 - 25 = 75, and
    // 20 extrapolates to -100 without clamping. With start 20, the non-absolute result is still
    // 75, while the absolute one adds the start, giving 95. For log, log10(200/20) /
    // log10(20000/20) = 1/3, so 300 - 100 = 200; a minimum of 0 falls back to 300. Power 2 maps
    // 0.5 to 0.25, giving 75. A waveform puts 0 in the middle at 50.
    const Case cases[] = {
        {"linear max", 0, 10, 0, 100, 1, false, false, false, true, 10, 0},
        {"linear min", 0, 10, 0, 100, 1, false, false, false, true, 0, 100},
        {"linear mid", 0, 10, 0, 100, 1, false, false, false, true, 2.5, 75},
        {"outside", 0, 10, 0, 100, 1, false, false, false, true, 20, -100},
        {"offset", 0, 10, 20, 120, 1, false, false, false, false, 2.5, 75},
        {"absolute", 0, 10, 20, 120, 1, false, false, false, true, 2.5, 95},
        {"reversed axis", 0, 10, 100, 0, 1, false, false, false, true, 2.5, 25},
        {"reversed offset", 0, 10, 100, 0, 1, false, false, false, false, 2.5, 25},
        {"inverted", 0, 10, 0, 100, 1, false, false, true, true, 2.5, 25},
        {"log", 20, 20000, 0, 300, 1, true, false, false, true, 200, 200},
        {"log bad range", 0, 20000, 0, 300, 1, true, false, false, true, 200, 300},
        {"power", 0, 1, 0, 100, 2, false, false, false, true, 0.5, 75},
        {"power below", 0, 1, 0, 100, 2, false, false, false, true, -0.5, 100},
        {"waveform max", 0, 1, 0, 100, 1, false, true, false, true, 1, 0},
        {"waveform min", 0, 1, 0, 100, 1, false, true, false, true, 0, 50},
        {"zero range", 5, 5, 0, 100, 1, false, false, false, true, 7, 100},
    };
    // A fresh scale is used for each case, so fields the case does not set keep their defaults.
    for (const Case& c : cases) {
        CRulerScale s;
        s.minimum = c.minimum;
        s.maximum = c.maximum;
        s.start = c.start;
        s.end = c.end;
        s.power = c.power;
        s.isLog = c.isLog;
        s.isWaveform = c.isWaveform;
        EXPECT_NEAR(CRulerArea::valueToPosition(s, c.invert, c.absolute, c.value), c.expected, 1e-9) << c.name;
    }
}

TEST(CRulerScaleTest, PercentSteppingBlocksMiddleTicksUnderCoarseOnes) {
    // The scale runs 0..1000 over 1000 px, so a 20 % step is 200 px and a 10 % step is 100 px.
    CRulerScale s = rulerScale(0, 1000, 0, 1000, "10%/20%", "%.0f", 10);
    CRulerArea::buildLabels(s, true);
    // Position = 1000 - value: the maximum lies at start.
    std::vector<double> ends = tickPositions(s, 3);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    EXPECT_EQ(ends, (std::vector<double>{0, 1000}));
    // The coarse 20 % ticks fall at 200..800. The 10 % middle level keeps only the odd hundreds,
    // because each even hundred already carries a coarse tick.
    expectPositions(tickPositions(s, 2), (std::vector<double>{200, 400, 600, 800}));
    expectPositions(tickPositions(s, 1), (std::vector<double>{100, 300, 500, 700, 900}));
    expectPositions(tickPositions(s, 0), (std::vector<double>{100, 300, 500, 700, 900}));
    for (const CRulerTick& t : s.ticks[0]) EXPECT_EQ(t.isFine, 1);
    // The ends come first (maximum, then minimum), then the coarse pass, then the middle pass.
    EXPECT_EQ(texts(s), (std::vector<std::string>{"1000", "0", "800", "600", "400", "200", "900", "700", "500",
                                                 "300", "100"}));
    // labelValues runs parallel to labels, one value per label.
    EXPECT_EQ(s.labelValues.size(), s.labels.size());
}

TEST(CRulerScaleTest, MeterScaleAtScalesOneAndTwo) {
    for (double k : {1.0, 2.0}) {
        // The range is 54 dB over 99*k px, about 1.83 px per dB at k = 1. The same texts at both
        // factors, with every position scaled by k, show that scaleFactor does not change which
        // stepping entry is chosen.
        CRulerScale s = rulerScale(-48, 6, 0, 99 * k, "0.5/1/3 1/3/6 3/6/12", "%.0f", 10);
        s.scaleFactor = k;
        CRulerArea::buildLabels(s, true);
        // No entry's middle step reaches 16 px, so the coarsest entry lays out: coarse labels every 12 dB,
        // middle ones every 6 dB between them.
        EXPECT_EQ(texts(s), (std::vector<std::string>{"6", "-48", "0", "-12", "-24", "-36", "-6", "-18", "-30", "-42"}))
            << k;
        // Positions at k = 1: 0 dB lies 6 dB below the top, so 6 * 99 / 54 = 11; -12 dB lies at 18
        // * 99 / 54 = 33, and so on in steps of 22 px.
        const std::vector<double> expected = {0, 99, 11, 33, 55, 77, 22, 44, 66, 88};
        const std::vector<double> got = positions(s);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i] * k, 1e-9) << k << " " << i;
        EXPECT_EQ(tickPositions(s, 2).size(), 3u);
        // Fine ticks every 3 dB except under the coarse ones and at the ends and zero.
        EXPECT_EQ(tickPositions(s, 0).size(), 13u) << k;
    }
}

TEST(CRulerScaleTest, LogScaleWritesThousandsWithK) {
    CRulerScale s = rulerScale(20, 20000, 0, 300, "1/2", "%.0f", 10);
    s.isLog = true;
    // With false passed to buildLabels, only level 1 receives ticks on this log scale, as the next
    // line checks.
    CRulerArea::buildLabels(s, false);
    for (int level : {0, 2, 3}) EXPECT_TRUE(s.ticks[size_t(level)].empty()) << level;
    const std::vector<std::string> got = texts(s);
    // The end labels lead the list: 20000 is written as "20k", and the minimum stays "20".
    EXPECT_EQ(got[0], "20k");
    EXPECT_EQ(got[1], "20");
    for (const char* t : {"10k", "1k", "100"})
        EXPECT_NE(std::find(got.begin(), got.end(), t), got.end()) << t;
    // Every tick lies inside the range, the ends excluded from the walk.
    for (const CRulerTick& t : s.ticks[1]) {
        EXPECT_GE(t.position, 0);
        EXPECT_LE(t.position, 300);
    }
}

TEST(CRulerScaleTest, FormatsLabels) {
    struct Case {
        bool isLog;
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {false, "%.0f", -0.3, "0"},     {false, "%.1f", -0.04, "-0.0"}, {true, "%.0f", 1000, "1k"},
        {true, "%.0f", 999, "999"},     {false, "%.0f", 1000, "1000"},  {true, "%.1f", 2500, "2.5k"},
        {false, "%d", 2.5, "2.5"},      {false, "%s%f", 2.5, "2.5"},    {false, "%.1f%%", 12.34, "12.3%"},
        {false, "", 0.25, "0.25"},      {false, "%5.2f dB", 3, " 3.00 dB"},
    };
    // -0.3 with "%.0f" prints "0" rather than "-0", while -0.04 with "%.1f" keeps "-0.0". Log
    // values from 1000 upwards are divided by 1000 and suffixed with "k", so 2500 with "%.1f"
    // gives "2.5k". The formats "%d" and "%s%f" and an empty format all print the plain value.
    // "%%" yields a literal percent sign, and field widths are honoured.
    for (const Case& c : cases)
        EXPECT_STREQ(CRulerArea::formatLabel(c.isLog, CString(c.format), nullptr, c.value, 0, 1).narrowed().narrowText(),
                     c.expected)
            << c.format << " " << c.value;
}

TEST(CRulerScaleTest, LineCountLaysOutEvenLinesAndBisectsOnlyWhilePassesFit) {
    CRulerScale s;
    s.start = 0;
    s.end = 100;
    s.lineCount = 5;
    s.visibleLow = 0;
    s.visibleHigh = 100;
    // With lineCount 5 over 0..100, the lines fall every 25 px, and all five sit on level 1 with
    // no level-0 lines.
    CRulerArea::buildLabels(s, true);
    expectPositions(positions(s), (std::vector<double>{100, 75, 50, 25, 0}));
    EXPECT_EQ(tickPositions(s, 1).size(), 5u);
    EXPECT_TRUE(s.ticks[0].empty());

    s.visibleHigh = 60;
    CRulerArea::buildLabels(s, true);
    expectPositions(positions(s), (std::vector<double>{50, 25, 0, 37.5, 12.5}));
    expectPositions(tickPositions(s, 1), (std::vector<double>{50, 25, 0}));
    expectPositions(tickPositions(s, 0), (std::vector<double>{37.5, 12.5}));

    // Nothing visible: the bisection stops once lines would fall under a pixel apart.
    s.visibleLow = 500;
    s.visibleHigh = 600;
    CRulerArea::buildLabels(s, true);
    EXPECT_TRUE(s.labels.empty());
}

TEST(CRulerScaleTest, DegenerateRangesAndHangingSteppingsFinish) {
    CRulerScale zero = rulerScale(0, 0, 0, 100, "1/2", "%.0f", 10);
    // A zero value range produces no labels at all.
    CRulerArea::buildLabels(zero, true);
    EXPECT_TRUE(zero.labels.empty());
    CRulerScale flat = rulerScale(0, 10, 40, 40, "1/2", "%.0f", 10);
    CRulerArea::buildLabels(flat, true);
    // A zero-length axis (start = end = 40) produces only the maximum's label.
    EXPECT_EQ(texts(flat), (std::vector<std::string>{"10"}));
    // Zero, tiny, negative and huge steppings must all return, still laying out at least the two
    // end labels.
    for (const char* stepping : {"0/0", "1e-12/1e-12/1e-12", "-1/-2", "1e-300/1", "1e308/1e308"}) {
        CRulerScale s = rulerScale(0, 10, 0, 100, stepping, "%.0f", 10);
        CRulerArea::buildLabels(s, true);
        EXPECT_GE(s.labels.size(), 2u) << stepping;
    }
}

TEST(CRulerScaleTest, MergesDuplicateWholeNumberLabels) {
    CRulerScale s;
    const std::pair<const char*, double> made[] = {{"5", 5}, {"2", 2.4}, {"2", 1.6}, {"3", 2.6}, {"5", 4.6}, {"x", 9}};
    for (const auto& [text, value] : made) {
        s.labels.push_back(CRulerLabel{value, CString(text)});
        s.labelValues.push_back(value);
    }
    // Labels with equal text are merged, keeping the first one: "2" at 2.4 stays and "2" at 1.6
    // goes, and "5" at 4.6 gives way to "5" at 5. labelValues drops the same entries.
    CRulerArea::mergeDuplicateLabels(s, 1);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"5", "2", "3", "x"}));
    EXPECT_EQ(s.labelValues, (std::vector<double>{5, 2.4, 2.6, 9}));

    // A format with a point that does not end in ".0f" keeps its repeats; a whole-number one merges them.
    CRulerScale whole = rulerScale(0, 1, 0, 100, "0.1/0.2", "%.0f", 0.5);
    // Every 0.1 step in 0..1 prints as "0" or "1" under "%.0f", so the repeats merge down to the
    // two ends. "%.1f" keeps all 11 labels distinct.
    CRulerArea::buildLabels(whole, true);
    EXPECT_EQ(texts(whole), (std::vector<std::string>{"1", "0"}));
    CRulerScale tenths = rulerScale(0, 1, 0, 100, "0.1/0.2", "%.1f", 0.5);
    CRulerArea::buildLabels(tenths, true);
    EXPECT_EQ(tenths.labels.size(), 11u);
}

TEST(CRulerScaleTest, WaveformMirrorsSteppedLabels) {
    // A waveform over 0..1 mirrors around the middle at 50. Value 1 sits at both 0 and 100, 0 sits
    // at 50, and 0.5 appears at 25 and at 75.
    CRulerScale s = rulerScale(0, 1, 0, 100, "0.25/0.5", "%.2f", 5);
    s.isWaveform = true;
    CRulerArea::buildLabels(s, true);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"1.00", "1.00", "0.00", "0.50", "0.75", "0.25", "0.50", "0.75",
                                                 "0.25"}));
    expectPositions(positions(s), (std::vector<double>{0, 100, 50, 25, 12.5, 37.5, 75, 87.5, 62.5}));
    // The coarse 0.5 step yields one level-2 tick on each half of the mirror.
    expectPositions(tickPositions(s, 2), (std::vector<double>{25, 75}));
}
