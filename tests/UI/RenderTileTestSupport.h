// A render tile for painting views by hand, as a renderer's worker would.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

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

// Paints a width x height frame whole, then as four quarter tiles on four threads at once, as render workers
// do; the number of pixels in which the two differ. paint(tile, x0, y0, w, h) paints into `tile` aimed there.
template <class Paint>
int32_t quarterTilesDiffer(int32_t width, int32_t height, Paint paint) {
    CRenderTile whole;
    paint(whole, 0, 0, width, height);
    const int32_t hw = width / 2, hh = height / 2;
    CRenderTile parts[4];
    std::vector<std::thread> workers;
    for (int32_t i = 0; i < 4; ++i)
        workers.emplace_back([&, i] {
            const int32_t x0 = (i % 2) * hw, y0 = (i / 2) * hh;
            paint(parts[i], x0, y0, i % 2 ? width - hw : hw, i / 2 ? height - hh : hh);
        });
    for (std::thread& t : workers) t.join();
    int32_t differing = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t i = (x >= hw ? 1 : 0) + (y >= hh ? 2 : 0);
            const uint8_t* a = whole.bitmap.pixelAt(x, y);
            const uint8_t* b = parts[i].bitmap.pixelAt(x - (i % 2) * hw, y - (i / 2) * hh);
            differing += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
    return differing;
}

}  // namespace qel::testing
