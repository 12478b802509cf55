// Colours: shade and linear ramps against worked values, hues, and the 776-byte stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CColor.h"

using namespace qel;

namespace {
// Copies the four bytes of entry i into ints so that a whole entry compares in one equality, in
// the order red, green, blue, alpha.
std::vector<int> rgba(const CColor& c, int i) {
    const uint8_t* p = c.entry(i);
    return {p[0], p[1], p[2], p[3]};
}
}  // namespace

// Each case builds a table with the fourth argument 0.5 and opacity 0.75, then checks one entry.
// For example, grey 128 at index 128 gives 64, half the base, while indices 0 and 8 both give 6.
TEST(CColor, ShadeTableWorkedExamples) {
    struct Case {
        int r, g, b, index;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {128, 128, 128, 255, {128, 128, 128, 255}}, {128, 128, 128, 128, {64, 64, 64, 255}},
        {128, 128, 128, 64, {34, 34, 34, 255}},     {128, 128, 128, 0, {6, 6, 6, 255}},
        {128, 128, 128, 8, {6, 6, 6, 255}},         {255, 255, 255, 128, {119, 119, 119, 255}},
        {255, 0, 0, 255, {255, 0, 0, 255}},         {255, 0, 0, 128, {167, 0, 0, 255}},
        {255, 0, 0, 0, {95, 0, 0, 255}},            {255, 0, 0, 8, {95, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        CColor color;
        color.buildShadeTable(c.r, c.g, c.b, 0.5, 0.75, 0.0);
        EXPECT_EQ(rgba(color, c.index), c.expected) << c.r << "," << c.g << "," << c.b << " @" << c.index;
        // The fifth argument is kept as the opacity; every entry still carries alpha 255.
        EXPECT_EQ(color.opacity, 0.75);
    }
}

TEST(CColor, ShadeTableShape) {
    CColor color;
    color.buildShadeTable(40, 120, 200, 0.5, 1.0, 0.0);
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(rgba(color, i), rgba(color, 0));
    // Entry 255 is the base colour within the error of the two conversions.
    EXPECT_NEAR(color.entry(255)[0], 40, 1);
    EXPECT_NEAR(color.entry(255)[1], 120, 1);
    EXPECT_NEAR(color.entry(255)[2], 200, 1);
    // Contrast 0.5: L* falls linearly towards entry 8 (grey, so that no shade leaves the gamut).
    CColor grey;
    grey.buildShadeTable(200, 200, 200, 0.5, 1.0, 0.0);
    // Entry i's L* should be the base's L* times i/255, so entry 128 is about half. The 0.8
    // tolerance covers the rounding of the stored 8-bit channels.
    for (int i : {64, 128, 200}) {
        double lab[3], rgb[3] = {double(grey.entry(i)[0]), double(grey.entry(i)[1]), double(grey.entry(i)[2])};
        rgbToLab(rgb, lab);
        double base[3], baseRgb[3] = {200, 200, 200};
        rgbToLab(baseRgb, base);
        EXPECT_NEAR(lab[0], base[0] * i / 255.0, 0.8) << i;
    }
    // With 1.0 as the fourth argument nothing darkens, so every entry equals entry 255.
    CColor flat;
    flat.buildShadeTable(40, 120, 200, 1.0, 1.0, 0.0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(rgba(flat, i), rgba(flat, 255));
    // With a near-white base and 30.0 as the last argument, entry 255 reaches pure white.
    CColor bright;
    bright.buildShadeTable(250, 250, 250, 0.5, 1.0, 30.0);
    EXPECT_EQ(rgba(bright, 255), (std::vector<int>{255, 255, 255, 255}));
}

// Entry i is the base times i/255: 128 * 128 / 255 = 64.25 gives 64. The opacity set just before
// is reset to 1.0.
TEST(CColor, LinearTable) {
    CColor color;
    color.opacity = 0.3;
    color.buildLinearTable(255, 128, 0);
    EXPECT_EQ(rgba(color, 0), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(rgba(color, 128), (std::vector<int>{128, 64, 0, 255}));
    EXPECT_EQ(rgba(color, 255), (std::vector<int>{255, 128, 0, 255}));
    EXPECT_EQ(color.opacity, 1.0);
}

TEST(CColor, Hues) {
    struct Case {
        double hue;
        double r, g, b;
    };
    // -0.5 and 2.0 give red, as 0 and 1 do. 1/12 lies halfway from red to yellow, so green is 0.5;
    // 0.75 lies halfway from blue to magenta, so red is 0.5.
    const Case cases[] = {{-0.5, 1, 0, 0}, {0, 1, 0, 0},       {1.0 / 3, 0, 1, 0}, {0.5, 0, 1, 1},
                          {1.0, 1, 0, 0},  {1.0 / 12, 1, 0.5, 0}, {0.75, 0.5, 0, 1}, {2.0, 1, 0, 0}};
    for (const Case& c : cases) {
        double rgb[3];
        hueToRGB(rgb, c.hue);
        EXPECT_NEAR(rgb[0], c.r, 1e-12) << c.hue;
        EXPECT_NEAR(rgb[1], c.g, 1e-12) << c.hue;
        EXPECT_NEAR(rgb[2], c.b, 1e-12) << c.hue;
    }
}

TEST(CColor, StoredFormRoundTripAndChangeCount) {
    CColor color;
    color.buildShadeTable(10, 200, 90, 0.3, 0.5, 5.0);
    // Each build adds one to changeCount, so three builds give 3, while a read leaves 0.
    EXPECT_EQ(color.changeCount, 1);
    color.buildLinearTable(1, 2, 3);
    color.buildShadeTable(10, 200, 90, 0.3, 0.5, 5.0);
    EXPECT_EQ(color.changeCount, 3);
    CWriteSeqBuffer w;
    ASSERT_EQ(color.write(w), nullptr);
    CByteBuffer stored;
    w.getData(stored);
    // The checks below give the layout: an 8-byte opacity, then 256 red bytes at offset 8, green
    // at 264 and blue at 520, so 8 + 3 * 256 = 776. Alpha is not stored, and read sets it to 255.
    ASSERT_EQ(stored.size(), CColor::kStoredSize);
    double opacity;
    std::memcpy(&opacity, stored.data(), 8);
    EXPECT_EQ(opacity, 0.5);
    EXPECT_EQ(stored.data()[8 + 255], color.entry(255)[0]);
    EXPECT_EQ(stored.data()[264 + 100], color.entry(100)[1]);
    EXPECT_EQ(stored.data()[520 + 7], color.entry(7)[2]);

    CColor back;
    CMemoryReader r(stored.data(), stored.size());
    ASSERT_EQ(back.read(r), nullptr);
    EXPECT_EQ(back.changeCount, 0);
    CWriteSeqBuffer again;
    ASSERT_EQ(back.write(again), nullptr);
    CByteBuffer stored2;
    again.getData(stored2);
    EXPECT_EQ(std::memcmp(stored.data(), stored2.data(), CColor::kStoredSize), 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back.entry(i)[3], 255);

    // A short stream fails; the opacity is replaced, the table kept.
    CColor partial;
    partial.buildLinearTable(9, 9, 9);
    // 100 bytes hold the opacity but not the table.
    CMemoryReader shortReader(stored.data(), 100);
    CErrorTrace* err = partial.read(shortReader);
    EXPECT_NE(err, nullptr);
    freeErrorTrace(err);
    EXPECT_EQ(partial.opacity, 0.5);
    EXPECT_EQ(rgba(partial, 255), (std::vector<int>{9, 9, 9, 255}));
}
