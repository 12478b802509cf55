// Showing tile bitmaps: the region is cut to the tile, widened to the scale-step grid and copied to the
// window's pixels at its place.
#include <gtest/gtest.h>

#include "Platform/COffscreenWindowSystem.h"
#include "UI/CLinearBitmapDC.h"

using namespace qel;
using namespace qel::platform;

TEST(CLinearBitmapDC, RegionsWidenToTheScaleStep)
{
    CLinearBitmapDC tile;
    ASSERT_EQ(tile.resize(10, 10, true), nullptr);
    tile.tileRect = {10, 0, 10, 10};
    tile.scaleStep = 2;
    EXPECT_EQ(tile.shownRegion({13, 3, 6, 1}), (CPixelRect{12, 2, 8, 2}));
    EXPECT_TRUE(tile.shownRegion({0, 0, 10, 10}).isEmpty());
    tile.scaleStep = 1;
    EXPECT_EQ(tile.shownRegion({13, 3, 6, 1}), (CPixelRect{13, 3, 6, 1}));
}

TEST(CLinearBitmapDC, DrawToViewCopiesTheRegionToItsPlace)
{
    COffscreenWindowSystem system;
    COffscreenWindow* w = static_cast<COffscreenWindow*>(system.createWindow(EWindowKind::main, {0, 0, 20, 10}, nullptr));
    CLinearBitmapDC tile;
    ASSERT_EQ(tile.resize(10, 10, true), nullptr);
    tile.tileRect = {10, 0, 10, 10};
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            tile.pixelAt(x, y)[0] = uint8_t(10 * y + x);
    tile.drawToView(w, {0, 0, 5, 5});  // misses the tile
    EXPECT_EQ(w->presentCount, 0);
    tile.drawToView(w, {12, 2, 3, 4});
    EXPECT_EQ(w->presentCount, 1);
    EXPECT_EQ(w->pixelAt(12, 2)[0], 22);
    EXPECT_EQ(w->pixelAt(14, 5)[0], 54);
    EXPECT_EQ(w->pixelAt(15, 5)[0], 0);
    tile.drawToView(nullptr, {12, 2, 3, 4});
}
