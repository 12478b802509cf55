// The dynamic colour record: gradient steps from two and three tones, the unchanged test, the stored form
// (sizes, round trip, alpha) and damaged or short records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynamicColorData.h"

using namespace qel;

namespace {

// Entry 255 of a shade table with contrast 0.5 and brightness 0 is the base colour itself (L* x 1).
void expectBase(const CColor* color, int r, int g, int b) {
    ASSERT_NE(color, nullptr);
    ASSERT_NE(color->table, nullptr);
    const uint8_t* e = color->entry(255);
    EXPECT_NEAR(e[0], r, 1);
    EXPECT_NEAR(e[1], g, 1);
    EXPECT_NEAR(e[2], b, 1);
}

std::vector<uint8_t> stored(const CDynamicColorData& data) {
    CWriteSeqBuffer out;
    CErrorTrace* err = data.write(out);
    EXPECT_EQ(err, nullptr);
    freeErrorTrace(err);
    std::vector<uint8_t> bytes(static_cast<size_t>(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

TEST(CDynamicColorData, TwoToneGradientInSixteenSteps) {
    CDynamicColorData data(16, false);
    EXPECT_TRUE(data.update(0xfe5555, 0x000000, -1, 0.0, 0.5, 1.0, 0.0));
    expectBase(data.getStep(0), 254, 85, 85);
    expectBase(data.getStep(1), 237, 79, 79);
    expectBase(data.getStep(15), 0, 0, 0);
    // The channels are interpolated in bytes before any table is built: step 1 is exactly that colour.
    CColor reference;
    reference.buildShadeTable(237, 79, 79, 0.5, 1.0, 0.0);
    EXPECT_EQ(std::memcmp(reference.table, data.getStep(1)->table, 1024), 0);
}

TEST(CDynamicColorData, ThreeStopsMeetTheMiddleToneExactly) {
    CDynamicColorData data(17, true);
    EXPECT_TRUE(data.update(0x204060, 0xa0c0e0, 0x000000, 0.0, 0.5, 0.8, 6.0));
    CColor middle, quarter, hover;
    middle.buildShadeTable(0xa0, 0xc0, 0xe0, 0.5, 0.8, 0.0);
    quarter.buildShadeTable(0x60, 0x80, 0xa0, 0.5, 0.8, 0.0);  // halfway between the first two tones
    hover.buildShadeTable(0x20, 0x40, 0x60, 0.5, 0.8, 6.0);    // first tone, brightness + hover brightness
    EXPECT_EQ(std::memcmp(middle.table, data.getStep(8)->table, 1024), 0);
    EXPECT_EQ(std::memcmp(quarter.table, data.getStep(4)->table, 1024), 0);
    EXPECT_EQ(std::memcmp(hover.table, data.hoverColor->table, 1024), 0);
    EXPECT_DOUBLE_EQ(data.getStep(16)->opacity, 0.8);
}

TEST(CDynamicColorData, UnchangedParametersTouchNothing) {
    CDynamicColorData data(1, false);
    EXPECT_TRUE(data.update(-1, -1, -1, 0.0, 0.5, 1.0, 0.0));
    expectBase(data.getStep(0), 255, 255, 255);  // no tone is white
    const int32_t builds = data.getStep(0)->changeCount;
    EXPECT_FALSE(data.update(-1, -1, -1, 0.0, 0.5, 1.0, 0.0));
    EXPECT_EQ(data.getStep(0)->changeCount, builds);
    EXPECT_TRUE(data.update(-1, -1, -1, NAN, 0.5, 1.0, 0.0));
    EXPECT_TRUE(data.update(-1, -1, -1, NAN, 0.5, 1.0, 0.0));  // NaN never equals
}

TEST(CDynamicColorData, StoredSizesAndRoundTrip) {
    struct {
        int steps;
        bool hover;
        size_t size;
    } cases[] = {{1, false, 825}, {1, true, 1601}, {16, true, 13241}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        CDynamicColorData data(c.steps, c.hover);
        ASSERT_TRUE(data.update(0x336699, 0x996633, -1, 3.5, 0.25, 0.5, 2.0));
        const std::vector<uint8_t> bytes = stored(data);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), data.getStoredSize());
        double first;
        int32_t count;
        std::memcpy(&first, bytes.data(), 8);
        std::memcpy(&count, bytes.data() + 44, 4);
        EXPECT_EQ(first, 3.5);
        EXPECT_EQ(count, c.steps);

        CDynamicColorData back(3, !c.hover);
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        CErrorTrace* err = back.read(reader);
        ASSERT_EQ(err, nullptr) << getErrorTraceText(err).narrowText();
        EXPECT_EQ(back.stepCount, c.steps);
        EXPECT_EQ(back.hoverColor != nullptr, c.hover);
        EXPECT_EQ(back.tone, 0x336699);
        EXPECT_EQ(back.tone3, -1);
        EXPECT_EQ(back.contrast, 0.25);
        for (int i = 0; i < c.steps; ++i) {
            EXPECT_EQ(std::memcmp(back.getStep(i)->table, data.getStep(i)->table, 1024), 0);
            for (int k = 0; k < 256; ++k) EXPECT_EQ(back.getStep(i)->entry(k)[3], 255);
        }
        EXPECT_EQ(stored(back), bytes);
        // The same parameters after a read: nothing to rebuild.
        EXPECT_FALSE(back.update(0x336699, 0x996633, -1, 3.5, 0.25, 0.5, 2.0));
    }
}

TEST(CDynamicColorData, ShortAndDamagedRecordsFail) {
    CDynamicColorData data(4, false);
    ASSERT_TRUE(data.update(0x102030, 0x405060, -1, 1.0, 0.5, 1.0, 0.0));
    std::vector<uint8_t> bytes = stored(data);

    // Ends inside the third step colour: a failure, with the doubles and tones already read.
    CDynamicColorData shortRead(1, false);
    CMemoryReader reader(bytes.data(), 48 + 776 * 2 + 100);
    CErrorTrace* err = shortRead.read(reader);
    ASSERT_NE(err, nullptr);
    freeErrorTrace(err);
    EXPECT_EQ(shortRead.brightness, 1.0);
    EXPECT_EQ(shortRead.tone2, 0x405060);

    // A negative or impossibly large step count is a damaged record.
    for (int32_t count : {-1, 1 << 30}) {
        std::memcpy(bytes.data() + 44, &count, 4);
        CDynamicColorData damaged(2, false);
        CMemoryReader damagedReader(bytes.data(), static_cast<int32_t>(bytes.size()));
        err = damaged.read(damagedReader);
        ASSERT_NE(err, nullptr);
        freeErrorTrace(err);
        EXPECT_EQ(damaged.stepCount, 2);
    }

    // A flag of 0 frees a hover colour the record had.
    CDynamicColorData plain(1, false);
    ASSERT_TRUE(plain.update(0x102030, -1, -1, 0.0, 0.5, 1.0, 0.0));
    const std::vector<uint8_t> plainBytes = stored(plain);
    CDynamicColorData hovered(1, true);
    CMemoryReader plainReader(plainBytes.data(), static_cast<int32_t>(plainBytes.size()));
    ASSERT_EQ(hovered.read(plainReader), nullptr);
    EXPECT_EQ(hovered.hoverColor, nullptr);

    // A record whose colours were never built cannot be written.
    CDynamicColorData empty(1, false);
    CWriteSeqBuffer out;
    err = empty.write(out);
    ASSERT_NE(err, nullptr);
    freeErrorTrace(err);
}

TEST(CDynamicColorData, ColorCountGrowsAndShrinks) {
    CDynamicColorData data(2, false);
    CColor* first = data.getStep(0);
    data.setColorCount(5);
    EXPECT_EQ(data.getStep(0), first);
    EXPECT_EQ(data.getStep(4), nullptr);
    data.setColorCount(1);
    EXPECT_EQ(data.stepCount, 1);
    EXPECT_EQ(data.getStep(1), nullptr);
}

}  // namespace
