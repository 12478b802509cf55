// Colour arithmetic: RGB <-> HSV against Python's colorsys, luminance equalising, and band colour derivation
// with its cache.
#include <gtest/gtest.h>

#include <cmath>

#include "UI/Controls/CBandColor.h"

namespace qel {
namespace {

struct CBandHsvRow {
    double r, g, b, h, s, v;
};

// colorsys.rgb_to_hsv of random colours, and the exact corners.
const CBandHsvRow kBandHsvRows[] = {
    {0.324, 0.151, 0.651, 0.72433333333333338, 0.76804915514592931, 0.65100000000000002},
    {0.072, 0.536, 0.366, 0.43893678160919536, 0.86567164179104472, 0.53600000000000003},
    {0.058, 0.507, 0.037, 0.32588652482269503, 0.92702169625246555, 0.50700000000000001},
    {0.434, 0.07, 0.091, 0.99038461538461542, 0.83870967741935487, 0.434},
    {0.425, 0.827, 0.124, 0.2619724988146041, 0.85006045949214026, 0.82699999999999996},
    {0.223, 0.627, 0.948, 0.57379310344827583, 0.76476793248945152, 0.94799999999999995},
    {1, 0, 0, 0, 1, 1},
    {0, 1, 0, 1.0 / 3.0, 1, 1},
    {0, 0, 1, 2.0 / 3.0, 1, 1},
    {1, 1, 0, 1.0 / 6.0, 1, 1},
    {1, 0, 1, 5.0 / 6.0, 1, 1},
    {0.4, 0.4, 0.4, 0, 0, 0.4},
    {0, 0, 0, 0, 0, 0},
};

TEST(CBandColor, RgbToHsvAndBack) {
    for (const CBandHsvRow& row : kBandHsvRows) {
        const double rgb[3] = {row.r, row.g, row.b};
        double hsv[3] = {0, 0, 0};
        rgbToHsv(rgb, hsv);
        EXPECT_NEAR(hsv[0], row.h, 1e-12) << row.r << " " << row.g << " " << row.b;
        EXPECT_NEAR(hsv[1], row.s, 1e-12) << row.r << " " << row.g << " " << row.b;
        EXPECT_NEAR(hsv[2], row.v, 1e-12) << row.r << " " << row.g << " " << row.b;
        double back[3] = {0, 0, 0};
        hsvToRgb(hsv, back);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], rgb[c], 1e-12) << row.r << " " << row.g << " " << row.b;
    }
    // colorsys.hsv_to_rgb; hue 1 is red again.
    const CBandHsvRow toRgb[] = {
        {1.0, 1.0, 0.5, 1.0 / 6.0, 0.5, 1.0},
        {0.56, 0.728, 0.8, 0.55, 0.3, 0.8},
        {0.5, 0.0, 0.15, 0.95, 1.0, 0.5},
        {1.0, 0.0, 0.0, 1.0, 1.0, 1.0},
    };
    for (const CBandHsvRow& row : toRgb) {
        const double hsv[3] = {row.h, row.s, row.v};
        double rgb[3] = {0, 0, 0};
        hsvToRgb(hsv, rgb);
        EXPECT_NEAR(rgb[0], row.r, 1e-12) << row.h;
        EXPECT_NEAR(rgb[1], row.g, 1e-12) << row.h;
        EXPECT_NEAR(rgb[2], row.b, 1e-12) << row.h;
    }
}

TEST(CBandColor, EqualizeLuminance) {
    struct Row {
        double in[3];
        double out[3];
    };
    // L = (0.299 R^2.2 + 0.587 G^2.2 + 0.114 B^2.2)^(1/2.2); L(0.5, 1, 0) = 0.8233592864867046.
    const Row rows[] = {
        {{1, 1, 1}, {1, 1, 1}},
        {{0, 0, 1}, {0, 0, 1}},  // L 0.373: blue clamped back to 1
        {{0.5, 1, 0}, {0.6072683070516067, 1, 0}},
        {{0, 0, 0}, {0, 0, 0}},  // black stays black
    };
    for (const Row& row : rows) {
        double c[3] = {row.in[0], row.in[1], row.in[2]};
        equalizeLuminance(c);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], row.out[i], 1e-12) << row.in[0] << " " << row.in[1];
    }
}

TEST(CBandColor, DerivedColours) {
    struct Row {
        const char* what;
        double source[3];
        int modifier[3];  // -1: no modifier
        double opacity;
        bool equalize;
        int full[3];  // entry 255 of the derived colour
    };
    const Row rows[] = {
        {"no modifier", {0.2, 0.4, 0.6}, {-1, 0, 0}, 1.0, false, {51, 102, 153}},
        // Red lends S 1, V 1 and no hue turn: the source's hue 0.25.
        {"red modifier", {0.5, 1, 0}, {255, 0, 0}, 0.5, false, {128, 255, 0}},
        // Hue 0.9 + 0.3 wraps to 0.2: (0.8, 1, 0).
        {"hue wraps", {0.2, 1, 0}, {255, 0, 153}, 1.0, false, {204, 255, 0}},
        // Equalised (0.607, 1, 0) has hue 0.232; red keeps it.
        {"equalised", {0.5, 1, 0}, {255, 0, 0}, 1.0, true, {155, 255, 0}},
        // A half-grey modifier: S 0, V 0.5.
        {"grey modifier", {0.5, 1, 0}, {128, 128, 128}, 1.0, false, {128, 128, 128}},
    };
    for (const Row& row : rows) {
        CColor modifier;
        if (row.modifier[0] >= 0) modifier.buildLinearTable(row.modifier[0], row.modifier[1], row.modifier[2]);
        modifier.opacity = row.opacity;
        CBandColorEntry entry;
        deriveBandColor(entry, row.source, row.modifier[0] >= 0 ? &modifier : nullptr, row.equalize);
        const uint8_t* full = entry.color.entry(255);
        ASSERT_NE(full, nullptr) << row.what;
        // Within one step: a channel of exactly x.5 may land on either side after the hue round trip.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(full[c], row.full[c], 1) << row.what << " channel " << c;
        EXPECT_EQ(entry.color.entry(0)[0], 0) << row.what;  // a ramp from black
        EXPECT_EQ(entry.color.opacity, row.opacity) << row.what;
    }
    // A modifier without a table yet counts as white: S 0, V 1.
    CColor blank;
    CBandColorEntry entry;
    const double source[3] = {0.5, 1, 0};
    deriveBandColor(entry, source, &blank, false);
    EXPECT_EQ(entry.color.entry(255)[0], 255);
    EXPECT_EQ(entry.color.entry(255)[2], 255);
}

TEST(CBandColor, DerivationRunsOnlyWhenAnInputChanged) {
    CColor modifier;
    modifier.buildLinearTable(255, 0, 0);
    CBandColorEntry entry;
    double source[3] = {0.5, 1, 0};
    struct Step {
        const char* what;
        void (*change)(CColor&, double*);
        int32_t count;  // the entry's change counter afterwards
    };
    const Step steps[] = {
        {"first call", [](CColor&, double*) {}, 1},
        {"same inputs", [](CColor&, double*) {}, 1},
        {"modifier rebuilt alike", [](CColor& m, double*) { m.buildLinearTable(255, 0, 0); }, 2},
        {"source one ulp off", [](CColor&, double* s) { s[0] = std::nextafter(s[0], 1.0); }, 2},
        {"source moved", [](CColor&, double* s) { s[0] = 0.6; }, 3},
    };
    for (const Step& s : steps) {
        s.change(modifier, source);
        deriveBandColor(entry, source, &modifier, true);
        EXPECT_EQ(entry.color.changeCount, s.count) << s.what;
    }
    deriveBandColor(entry, source, &modifier, false);
    EXPECT_EQ(entry.color.changeCount, 4) << "flag changed";
    deriveBandColor(entry, source, nullptr, false);
    EXPECT_EQ(entry.color.changeCount, 5) << "modifier dropped";
}

TEST(CBandColor, ListGrowsAndShrinks) {
    CBandColorList list;
    list.resize(3);
    const double source[3] = {1, 0, 0};
    deriveBandColor(list[2], source, nullptr, false);
    list.resize(1);
    list.resize(3);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list[2].color.entry(255), nullptr);  // a fresh entry
    EXPECT_EQ(list[2].cachedModifierCount, -1);
    list.resize(-2);
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace qel
