// Vector primitives of every level: statuses, exact effects, the special scale factors and untouched
// memory around the block, across the sizes where the levels change their stores.
#include "KernelTestSupport.h"
#include <gtest/gtest.h>
#include <limits>

namespace qel::test {
namespace {

// The table gathers each level's four entry points, so every test runs identical checks on all
// levels. Entry i holds level i+1.
struct Level {
    KernelStatus (*copy)(const void*, void*, int32_t);
    KernelStatus (*zero)(double*, int32_t);
    KernelStatus (*zeroBytes)(void*, int32_t);
    KernelStatus (*scale)(double*, int32_t, double);
};
const Level kLevels[4] = {
    {vecCopyLevel1, vecZeroLevel1, vecZeroBytesLevel1, vecScaleInPlaceLevel1},
    {vecCopyLevel2, vecZeroLevel2, vecZeroBytesLevel2, vecScaleInPlaceLevel2},
    {vecCopyLevel3, vecZeroLevel3, vecZeroBytesLevel3, vecScaleInPlaceLevel3},
    {vecCopyLevel4, vecZeroLevel4, vecZeroBytesLevel4, vecScaleInPlaceLevel4},
};

TEST(KernelVector, StatusesBeforeAnyWrite)
{
    // Both values must still be 5 after the loop, proving that no refused call writes before it
    // returns its status.
    double d[2] = {5, 5};
    for (const Level& l : kLevels) {
        // Null is checked before length: a null source with length 0 reports statusNullPointer,
        // not statusBadLength.
        EXPECT_EQ(l.copy(nullptr, d, 0), statusNullPointer);
        EXPECT_EQ(l.copy(d, nullptr, 8), statusNullPointer);
        // A length of zero is refused even with two valid pointers; zeroBytes and scale refuse it
        // likewise.
        EXPECT_EQ(l.copy(d, d + 1, 0), statusBadLength);
        EXPECT_EQ(l.zero(nullptr, 0), statusNullPointer);
        EXPECT_EQ(l.zero(d, -1), statusBadLength);
        EXPECT_EQ(l.zeroBytes(nullptr, 4), statusNullPointer);
        EXPECT_EQ(l.zeroBytes(d, 0), statusBadLength);
        EXPECT_EQ(l.scale(nullptr, 0, 2.0), statusNullPointer);
        EXPECT_EQ(l.scale(d, 0, 2.0), statusBadLength);
        EXPECT_EQ(d[0], 5.0);
        EXPECT_EQ(d[1], 5.0);
    }
}

TEST(KernelVector, ScaleSpecialFactors)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const Level& l : kLevels) {
        std::vector<double> v = {nan, inf, -0.0, 3.0, -inf, 2.5};
        std::vector<double> orig = v;
        // Factor 1.0 must leave the bits unchanged, NaN and -0.0 included. That is compared with
        // memcmp because NaN never compares equal with ==.
        ASSERT_EQ(l.scale(v.data(), 6, 1.0), statusOk);
        EXPECT_EQ(std::memcmp(v.data(), orig.data(), 48), 0);
        // A zero factor of either sign must give +0.0 in every slot. Plain multiplication would
        // instead give NaN from NaN and infinity, and -0.0 from negative inputs.
        for (double zero : {0.0, -0.0}) {
            v = orig;
            ASSERT_EQ(l.scale(v.data(), 6, zero), statusOk);
            for (double x : v) {
                EXPECT_EQ(x, 0.0);
                EXPECT_FALSE(std::signbit(x));
            }
        }
        v = {1.0, -2.0, 0.0};
        ASSERT_EQ(l.scale(v.data(), 3, nan), statusOk);
        for (double x : v) EXPECT_TRUE(std::isnan(x));
    }
}

TEST(KernelVector, ExactBytesAroundEveryAlignment)
{
    for (const Level& l : kLevels) {
        // The sizes straddle 8-, 16-, 32- and 64-byte store widths and run into long blocks,
        // covering each level's head, body and tail paths.
        for (int32_t bytes : {1, 3, 7, 8, 15, 16, 63, 64, 255, 256, 1000, 16384, 32768, 40000}) {
            // The destination offsets misalign the target in different ways, and the source at +3
            // is misaligned too.
            for (size_t off : {0, 1, 8, 13}) {
                std::vector<uint8_t> src(size_t(bytes) + 64), dst(size_t(bytes) + 64, 0xEE);
                // The pattern i*7+1 makes neighbouring bytes differ, so a copy shifted by even one
                // byte fails.
                for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
                ASSERT_EQ(l.copy(src.data() + 3, dst.data() + off, bytes), statusOk);
                for (size_t i = 0; i < dst.size(); ++i) {
                    const bool inside = i >= off && i < off + size_t(bytes);
                    // Bytes outside the block must keep 0xEE, proving nothing is written before or
                    // after it.
                    ASSERT_EQ(dst[i], inside ? src[3 + i - off] : 0xEE) << bytes << " " << off << " " << i;
                }
                std::fill(dst.begin(), dst.end(), 0xEE);
                ASSERT_EQ(l.zeroBytes(dst.data() + off, bytes), statusOk);
                for (size_t i = 0; i < dst.size(); ++i) {
                    const bool inside = i >= off && i < off + size_t(bytes);
                    ASSERT_EQ(dst[i], inside ? 0 : 0xEE);
                }
            }
        }
        // zero counts doubles, not bytes: a count of 1 at d+1 clears d[1] only.
        double d[4] = {9, 9, 9, 9};
        ASSERT_EQ(l.zero(d + 1, 1), statusOk);
        EXPECT_EQ(d[0], 9.0);
        EXPECT_EQ(d[1], 0.0);
        EXPECT_EQ(d[2], 9.0);
    }
}

TEST(KernelVector, LongBlocksGiveTheSameBytesAtEveryLevel)
{
    // Past the cache-aware thresholds (fill above 2 MiB, copies from 1 MiB): same bytes as short ones.
    const int32_t bytes = 3 * 1024 * 1024 + 40;
    // The 16 spare bytes leave room for an untouched byte on each side of the block.
    std::vector<uint8_t> src(size_t(bytes) + 16);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13 + 5);
    for (const Level& l : kLevels) {
        std::vector<uint8_t> dst(size_t(bytes) + 16, 0xEE);
        // Both pointers sit 8 bytes in; dst[7] and the byte just past the end must keep 0xEE.
        ASSERT_EQ(l.copy(src.data() + 8, dst.data() + 8, bytes), statusOk);
        EXPECT_EQ(std::memcmp(dst.data() + 8, src.data() + 8, size_t(bytes)), 0);
        EXPECT_EQ(dst[7], 0xEE);
        EXPECT_EQ(dst[8 + size_t(bytes)], 0xEE);
        std::fill(dst.begin(), dst.end(), 0xEE);
        // The zero fill starts 3 bytes in, so even the long path begins misaligned.
        ASSERT_EQ(l.zeroBytes(dst.data() + 3, bytes), statusOk);
        EXPECT_TRUE(std::all_of(dst.begin() + 3, dst.begin() + 3 + bytes, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(dst[2], 0xEE);
        EXPECT_EQ(dst[3 + size_t(bytes)], 0xEE);
        // The 300000 doubles (2.4 MB) start one element in, so the block is offset by 8 bytes and
        // v[0] must stay 3.0; 3.0*0.5 = 1.5 is exact.
        std::vector<double> v(300000, 3.0);
        ASSERT_EQ(l.scale(v.data() + 1, 299999, 0.5), statusOk);
        EXPECT_EQ(v[0], 3.0);
        EXPECT_TRUE(std::all_of(v.begin() + 1, v.end(), [](double x) { return x == 1.5; }));
    }
}

}  // namespace
}  // namespace qel::test
