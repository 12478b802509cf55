// Brushes: the worked disc masks, geometry by size, the shared cache and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"
#include "Other/CBrush.h"

using namespace qel;

namespace {
// The rows of variant (j, h) are gathered as cellSize by cellSize values, skipping any stride
// padding beyond cellSize in each row.
std::vector<int> variantRows(const CBrush& b, int j, int h) {
    std::vector<int> v;
    const uint8_t* p = b.getVariant(j, h);
    for (int y = 0; y < b.cellSize; ++y)
        for (int x = 0; x < b.cellSize; ++x) v.push_back(p[y * b.getMaskStride() + x]);
    return v;
}
}  // namespace

TEST(CBrush, WorkedMasks) {
    CBrush three;
    // With 4 subpixel bits there are 16*16 = 256 variants of a 4*4 cell, hence 4096 mask bytes.
    three.buildRound(4, 3.0);
    EXPECT_EQ(three.cellSize, 4);
    EXPECT_EQ(three.centerOffset, 1.0);
    EXPECT_EQ(three.mask.size(), 4 * 4 * 256);
    EXPECT_EQ(variantRows(three, 0, 0),
              (std::vector<int>{139, 248, 139, 0, 248, 255, 248, 0, 139, 248, 139, 0, 0, 0, 0, 0}));

    CBrush one;
    one.buildRound(4, 1.0);
    EXPECT_EQ(one.cellSize, 2);
    EXPECT_EQ(variantRows(one, 0, 0), (std::vector<int>{201, 0, 0, 0}));

    CBrush zero;
    zero.buildRound(4, 0.0);
    EXPECT_EQ(zero.cellSize, 1);
    // Size 0 still gets a one-pixel cell with 256 variants, all zero.
    EXPECT_EQ(zero.centerOffset, -0.5);
    EXPECT_EQ(zero.mask.size(), 256);
    for (int i = 0; i < zero.mask.size(); ++i) ASSERT_EQ(zero.mask.data()[i], 0);
}

TEST(CBrush, GeometryBySize) {
    struct Case {
        double size;
        int cell;
        double offset;
    };
    // In these rows the offset equals size/2 - 0.5 with the size clamped to [0, 16]; 14.5 gives
    // 6.75, and 1e300 and -3.0 clamp to 16 and 0.
    const Case cases[] = {{5.0, 6, 2.0}, {14.5, 16, 6.75}, {20.0, 16, 7.0}, {1e300, 16, 7.0}, {-3.0, 1, -0.5}};
    for (const Case& c : cases) {
        CBrush b;
        b.buildRound(4, c.size);
        EXPECT_EQ(b.cellSize, c.cell) << c.size;
        EXPECT_EQ(b.centerOffset, c.offset) << c.size;
        EXPECT_EQ(b.mask.size(), c.cell * c.cell * 256) << c.size;
    }
}

TEST(CBrush, CoverageMatchesDiscArea) {
    CBrush b;
    b.buildRound(4, 7.0);
    for (int j : {0, 5, 15}) {
        double sum = 0;
        for (int v : variantRows(b, j, 15 - j)) sum += v;
        // Each variant's coverage in pixels, sum/255, must be within 0.3 of the disc area
        // pi*3.5*3.5, about 38.48, wherever the centre falls.
        EXPECT_NEAR(sum / 255.0, M_PI * 3.5 * 3.5, 0.3) << j;
    }
    // Wholly inside: 255; wholly outside: 0.
    EXPECT_EQ(b.getVariant(0, 0)[3 * b.getMaskStride() + 3], 255);
    EXPECT_EQ(b.getVariant(0, 0)[7 * b.getMaskStride() + 7], 0);
    // renderDiscTile draws variant (j, h) when centred like it.
    uint8_t tile[8 * 8];
    // Centre 3.5 + 5/16 across and 3.5 + 9/16 down matches variant (5, 9), each subpixel step
    // being 1/16 pixel.
    renderDiscTile(8, tile, 8, 7.0, 3.5 + 5.0 / 16, 3.5 + 9.0 / 16);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(tile[y * 8 + x], b.getVariant(5, 9)[y * b.getMaskStride() + x]);
}

TEST(CBrush, SharedRoundBrushes) {
    const CBrush* a = CBrush::getRoundBrush(3.0);
    // The cache is keyed on the exact size: the next double above 3.0 gets a different brush.
    EXPECT_EQ(a, CBrush::getRoundBrush(3.0));
    EXPECT_NE(a, CBrush::getRoundBrush(std::nextafter(3.0, 4.0)));
    EXPECT_EQ(a->subpixelBits, 4);
    EXPECT_EQ(variantRows(*a, 0, 0)[5], 255);
    // NaN and negative sizes share the empty brush instead of growing the cache.
    const CBrush* n = CBrush::getRoundBrush(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(n, CBrush::getRoundBrush(std::numeric_limits<double>::quiet_NaN()));
    // NaN and -1.0 map to the same shared empty brush, so invalid sizes do not grow the cache.
    EXPECT_EQ(n, CBrush::getRoundBrush(-1.0));
    EXPECT_EQ(n->cellSize, 1);
}

TEST(CBrush, StoredForm) {
    CBrush b;
    // 2 subpixel bits give 4*4 = 16 variants of 16 bytes each, so the stored form is a 28-byte
    // header plus 256 mask bytes.
    b.buildRound(2, 3.0);
    CWriteSeqBuffer w;
    ASSERT_EQ(b.write(w), nullptr);
    CByteBuffer stored;
    w.getData(stored);
    ASSERT_EQ(stored.size(), 28 + 16 * 16);
    for (bool inPlace : {false, true}) {
        CBrush back;
        CErrorTrace* err = qel::test::readStored(back, stored, inPlace);
        ASSERT_EQ(err, nullptr);
        EXPECT_EQ(back.mask.size(), inPlace ? 0 : 256);
        // When read in place, the mask is referenced inside the stored buffer just past the
        // 28-byte header, and the owned mask stays empty.
        EXPECT_EQ(back.maskRef, inPlace ? stored.data() + 28 : nullptr);
        EXPECT_EQ(std::memcmp(back.getMask(), b.mask.data(), 256), 0);
        EXPECT_EQ(variantRows(back, 1, 3), variantRows(b, 1, 3));
        // Written again, wherever its mask lies, it gives the same bytes.
        CWriteSeqBuffer again;
        ASSERT_EQ(back.write(again), nullptr);
        CByteBuffer copy;
        again.getData(copy);
        // The rewritten bytes must match the original whether the mask was owned or referenced.
        EXPECT_EQ(std::memcmp(copy.data(), stored.data(), size_t(stored.size())), 0);
    }
    // A mask that does not match the geometry is refused.
    for (int32_t cell : {0, 5, 17}) {
        CByteBuffer bad(stored);
        // Each value of cell is written over the 4 bytes at offset 16 of the header, and the read
        // must refuse every one.
        std::memcpy(bad.data() + 16, &cell, 4);
        CMemoryReaderStatic r(bad.data(), bad.size());
        CBrush back;
        CErrorTrace* err = back.read(r);
        EXPECT_NE(err, nullptr) << cell;
        freeErrorTrace(err);
        // After a refused read the brush holds no mask; the returned trace is released just
        // before.
        EXPECT_EQ(back.getMaskSize(), 0);
    }
}
