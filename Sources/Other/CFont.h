// CFont: a bitmap font: an image set whose image in slot c is the glyph of character code c (a Unicode
// code point), plus line metrics in logical pixels (multiplied by the window scale where used).
//
// Glyph convention (what text layout relies on): the glyph of code c is image c when c >= 32, c is below the
// image count and the slot is filled; otherwise image 164 when the font has at least 165 images; codes
// below 32 never have one. A glyph's first layer is its bitmap, and its `advance` the advance width.
// The product's fonts hold one-layer, one-channel (alpha mask) glyphs, raw at design scale 2.0.
//
// Stored form ("font"; little-endian): u32 font version 1, the image set's stored form (CImageSet), then
// f64 ascent, descent, extraMetric, height. An unknown font version is refused with an error and nothing is
// read; a stream that ends inside the metrics fails with the glyphs and the metrics read so far kept.
//
// Threads and costs as for CImageSet: loaded once, then only read.
#pragma once
#include <cstdint>

#include "Other/CImageSet.h"

namespace qel {

class CFont : public CImageSet {
public:
    static constexpr uint32_t kFontVersion = 1;
    // The image drawn for a code that has no glyph of its own.
    static constexpr int32_t kFallbackGlyph = 164;

    uint32_t getTypeID() const override;
    [[nodiscard]] CErrorTrace* read(CInputStream& stream) override;
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) override;

    // The glyph image of a character code by the convention above, or null.
    CImage* getGlyph(int32_t code) const;

    double ascent = 0.0;
    double descent = 0.0;
    double extraMetric = 0.0;  // stored and written back; nothing reads it
    double height = 0.0;
};

}  // namespace qel
