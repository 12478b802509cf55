// CImageLayerData: the stored part of an image layer: geometry, drawing values, channel count and one
// pixel block, either raw (as designed, at `scale`) or run-coded at display resolution for the renderer.
//
// Channel layouts: 1 = alpha mask (drawn in the layer colour's full shade); 2 = shade index, alpha;
// 4 = colour and alpha (raw pixels B, G, R, A; coded pixels R, G, B, A, the bitmap's byte order).
//
// Run-coded block (little-endian): u16 row count (low 16 bits of `height`); `height` u32 row offsets from
// the block start (0 = a row with no visible pixel); then each row's runs, covering exactly `width` pixels.
// A run of n pixels (1..8191) of type t is one byte n*8+t for n <= 31, else the u16 n*8+4+t (bit 2 of the
// first byte tells the form). Types: 0 transparent (alpha 0..3, no payload), 1 blended (alpha 4..253,
// n * channels bytes), 2 opaque (alpha >= 254, n * o bytes), 3 solid (opaque, one pixel of o bytes), where
// o, the bytes of an opaque pixel, is 0, 1 or 4 for 1, 2 or 4 channels (4-channel opaque pixels store 255).
//
// Stored record (little-endian, 39 + N bytes): f64 scale, i16 width, height, offsetX, offsetY, extraWidth,
// extraHeight, alignFlags, shadeIndex, f64 advance, i16 channels, u8 isCoded, i32 N, N block bytes.
//
// `read` trusts nothing: a block that does not fit its geometry (raw: fewer than width * height * channels
// bytes; coded: a row offset, run or payload outside the block, or runs not covering exactly the width) or
// a channel count other than 1, 2 and 4 fails, and the layer is left empty (0 x 0, no block), so a drawing
// client can always walk a block that `read` or `setPixels` produced without bounds checks of its own.
// A negative width or height (the stored fields are signed) is kept and means no pixels.
//
// A plain record with no lock: its owner serialises read, write and setPixels; coded blocks are published
// only after coding and never change, so drawing threads read them without locking. setPixels is one pass
// over the raw pixels with one scratch run of 8191 pixels.
#pragma once
#include <cstdint>

#include "Core/CByteBuffer.h"

namespace qel {

class CInputStream;
class COutputStream;
struct CErrorTrace;

// Bytes of one opaque pixel in a coded block for a channel count (1, 2, 4 -> 0, 1, 4).
constexpr int32_t codedOpaqueBytes(int32_t channels) { return channels == 4 ? 4 : channels - 1; }

// Run types of a coded block.
enum ELayerRunType : int32_t { kRunTransparent = 0, kRunBlended = 1, kRunOpaque = 2, kRunSolid = 3 };

// Longest run of a coded block.
inline constexpr int32_t kMaxLayerRun = 8191;

struct CImageLayerData {
    double scale = 1.0;
    double invScale = 1.0;     // 1 / scale; not stored
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t extraWidth = 0;
    int32_t extraHeight = 0;
    uint32_t alignFlags = 0;   // bits 0-1 horizontal mode, bits 2-3 vertical mode
    int32_t shadeIndex = 128;  // negative: derive from the pixels when a copy is made
    double advance = 0.0;
    int32_t channels = 1;
    uint8_t isCoded = 0;
    CByteBuffer pixels;
    // When set, the block lies here in memory the layer does not own (read in place); takes precedence.
    const uint8_t* pixelRef = nullptr;
    int32_t pixelRefSize = 0;  // bytes at pixelRef

    // The layer's pixel block and its size, wherever it lies.
    const uint8_t* getPixelData() const { return pixelRef ? pixelRef : pixels.data(); }
    int32_t getPixelDataSize() const { return pixelRef ? pixelRefSize : pixels.size(); }

    [[nodiscard]] CErrorTrace* read(CInputStream& stream);
    // What a refused read leaves: no size and no pixel block.
    void discardPixels();
    // Writes the layer's own block (the referenced one for a layer read in place).
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) const;
    // Run-codes raw pixels (stride bitsPerPixel / 8; alpha at byte 0, 1 or 3 for 8, 16 or 32 bits, any
    // other width opaque) for the current width, height and channels. A raw layout that cannot feed the
    // channel count gives a block of empty rows.
    void setPixels(const uint8_t* raw, int32_t bitsPerPixel);

    // Whether the block fits the geometry and format (see the class comment).
    bool isPixelDataValid() const;

private:
    // Takes the fields before the pixel block from their stored form.
    void unpackFixedFields(const uint8_t* fixed);
    // The end of a read: null for a valid block, else the error with the pixels discarded.
    [[nodiscard]] CErrorTrace* checkPixels();
};

}  // namespace qel
