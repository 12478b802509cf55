// Golden frames by checksum: FNV-1a over the R, G, B bytes of an off-screen window's framebuffer or of a
// bitmap's area, and QEL_WRITE_FRAMES=<folder>, which writes a window's frame as a PPM there to look at it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/COffscreenWindowSystem.h"
#include "UI/CLinearBitmap.h"

namespace qel::testing::frames {

// FNV-1a over the R, G, B bytes of the w x h pixels from the top left of `pixels` (anything with pixelAt).
template <class Pixels>
uint64_t checksumRgb(const Pixels& pixels, int32_t w, int32_t h) {
    uint64_t sum = 1469598103934665603ull;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) sum = (sum ^ pixels.pixelAt(x, y)[c]) * 1099511628211ull;
    return sum;
}

inline uint64_t checksum(const platform::COffscreenWindow* w) {
    return checksumRgb(*w, w->pixelWidth(), w->pixelHeight());
}

inline uint64_t checksum(const CLinearBitmap& b, int32_t w, int32_t h) { return checksumRgb(b, w, h); }

// Writes the window's frame as <folder>/<name>.ppm when QEL_WRITE_FRAMES names a folder.
inline void writeIfAsked(const platform::COffscreenWindow* w, const std::string& name) {
    const char* folder = std::getenv("QEL_WRITE_FRAMES");
    if (folder == nullptr) return;
    std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << w->pixelWidth() << " " << w->pixelHeight() << "\n255\n";
    for (int32_t y = 0; y < w->pixelHeight(); ++y)
        for (int32_t x = 0; x < w->pixelWidth(); ++x) out.write(reinterpret_cast<const char*>(w->pixelAt(x, y)), 3);
}

}  // namespace qel::testing::frames
