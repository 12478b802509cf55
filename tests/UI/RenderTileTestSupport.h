// A render tile for painting views by hand, as a renderer's worker would.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "UI/CRenderTile.h"

namespace qel::testing {

// Aims `tile` at the part (x0, y0, w, h) of the window: its bitmap w x h and black, all of it to be painted.
// False (reported) when the bitmap could not be made.
[[nodiscard]] inline bool aimTile(CRenderTile& tile, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    CErrorTrace* error = tile.bitmap.resize(w, h, true);
    EXPECT_EQ(error, nullptr);
    if (error != nullptr) return false;
    tile.originX = x0;
    tile.originY = y0;
    tile.tileWidth = w;
    tile.tileHeight = h;
    tile.tileRect = {x0, y0, w, h};
    tile.paintRect = {0, 0, w, h};
    return true;
}

}  // namespace qel::testing
