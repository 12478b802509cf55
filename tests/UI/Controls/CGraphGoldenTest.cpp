// The response graph drawn into a frame at window scales 1 and 2: three peak bands selected on a colorized
// surface with their fills down to the 0 dB line, the summary over them, and the same with the fills ending
// at the summary (relative mode), as golden frames (checksums of data/graph-bands-1x.png, graph-bands-2x.png,
// graph-relative-1x.png, graph-relative-2x.png); and one preparation painted by four threads at once, a
// quarter each, giving the same pixels.
//
// QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there, to look at it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "UI/Controls/GraphTestSupport.h"
#include "UI/FrameCheckSupport.h"

namespace qel::testing {
namespace {

// Bands 0..2 selected with band 1 current, colorized, the fills ending at 0 dB (half height).
void setUpGraphFrame(CGraphRig& r) {
    r.surface->colorized = true;
    r.surface->selection = {0, 1, 2};
    r.setInt("current-graph", 1);
    r.graph->zeroLevel = 0.5;
    ASSERT_TRUE(r.prepare());
}

void writeGraphFrame(const CRenderTile& tile, int32_t w, int32_t h, const std::string& name) {
    const char* folder = std::getenv("QEL_WRITE_FRAMES");
    if (folder == nullptr) return;
    std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out.write(reinterpret_cast<const char*>(tile.bitmap.pixelAt(x, y)), 3);
}

struct CGraphGoldenCase {
    bool relative;
    double scale;
    uint64_t checksum;
    const char* name;
};

const CGraphGoldenCase kGraphGoldenCases[] = {
    {false, 1.0, 0xcfd5cdc872b5ae16ull, "graph-bands-1x"},
    {false, 2.0, 0x5c1db6ee4471c21aull, "graph-bands-2x"},
    {true, 1.0, 0xa34e32ed3161828aull, "graph-relative-1x"},
    {true, 2.0, 0xaf1ed204024a5702ull, "graph-relative-2x"},
};

}  // namespace

TEST(CGraphGolden, BandsSummaryAndFillsAtScalesOneAndTwo) {
    for (const CGraphGoldenCase& c : kGraphGoldenCases) {
        CGraphRig r({{"is-relative-to-summary", c.relative ? "true" : "false"}}, c.scale);
        setUpGraphFrame(r);
        CRenderTile tile;
        r.paint(tile, 0, 0, r.pixelWidth, r.pixelHeight);
        writeGraphFrame(tile, r.pixelWidth, r.pixelHeight, c.name);
        const uint64_t sum = frames::checksum(tile.bitmap, r.pixelWidth, r.pixelHeight);
        EXPECT_EQ(sum, c.checksum) << c.name << std::hex << " 0x" << sum;
    }
}

// Render workers paint tiles of one frame at once; the graph only reads what the preparation built.
TEST(CGraphGolden, FourThreadsPaintTheSameFrame) {
    for (const CGraphGoldenCase& c : kGraphGoldenCases) {
        CGraphRig r({{"is-relative-to-summary", c.relative ? "true" : "false"}}, c.scale);
        setUpGraphFrame(r);
        const int32_t differing = quarterTilesDiffer(
            r.pixelWidth, r.pixelHeight,
            [&r](CRenderTile& tile, int32_t x0, int32_t y0, int32_t w, int32_t h) { r.paint(tile, x0, y0, w, h); });
        EXPECT_EQ(differing, 0) << c.name;
    }
}

}  // namespace qel::testing
