// Image set files the paint tests draw from: alpha layers made from coverage bytes and sets written to the
// test temp folder, named per process so that test programs running side by side keep to their own files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/TextTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

namespace qel::testing {

// An alpha layer of w x h coverage bytes `a` on colour slot `slot`, at design scale `scale`, its top left at
// (x, y) from the point it is drawn at.
inline CImageLayer* coverageLayer(const std::vector<uint8_t>& a, int32_t slot, int32_t w, int32_t h, int32_t x,
                                  int32_t y, double scale) {
    auto* layer = new CImageLayer();
    layer->setup(slot, w, h, x, y, scale, 0.0, 0, 0, 0, 1, 255, a.data(), 8);
    layer->pixels.setSize(int32_t(a.size()));
    std::copy(a.begin(), a.end(), layer->pixels.data());
    return layer;
}

// Writes `set` as <temp folder><pid>_<name>.is; its path.
inline std::string saveTestImageSet(CImageSet& set, const std::string& name) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".is";
    CErrorTrace* error = set.saveFile(CString(path.c_str()));
    EXPECT_EQ(error, nullptr) << takeText(error);
    return path;
}

// Writes a set whose range `range` holds one image per layer, in order; its path.
inline std::string saveOneLayerImageSet(const char* range, const std::vector<CImageLayer*>& layers,
                                        const std::string& name) {
    CImageSet set;
    CImageSetRange& r = set.getOrAddRange(CString(range));
    r.firstIndex = 0;
    r.lastIndex = int32_t(layers.size()) - 1;
    for (size_t i = 0; i < layers.size(); ++i) {
        auto* image = new CImage();
        image->addLayer(layers[i]);
        set.setImage(int32_t(i), image);
    }
    return saveTestImageSet(set, name);
}

}  // namespace qel::testing
