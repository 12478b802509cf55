// CBrush: a precomputed antialiased dot for drawing points and thick curves into the software bitmap.
//
// The mask holds one coverage tile (cellSize x cellSize bytes, 0..255) per sub-pixel shift: with
// d = 2^subpixelBits shifts per axis it is an image of (cellSize * d) x (cellSize * d) bytes, and variant
// (j, h), shifted j/d pixel right and h/d pixel down, is the tile whose top-left byte is in column
// j * cellSize of row h * cellSize. A drawing client subtracts centerOffset from a point, takes the floor as
// the tile's pixel position and the fractions times d (truncated) as the variant.
//
// Stored form (little-endian): f64 centerOffset, f64 size, i32 cellSize, i32 subpixelBits, i32 mask byte
// count n, n mask bytes. `read` refuses a brush whose geometry does not match its mask, so a tile
// lookup never leaves the mask.
//
// Round brushes are shared process-wide (getRoundBrush): a map from size to brush under a recursive mutex,
// only ever added to, so a returned brush stays valid and unchanged until the process ends and callers
// read it without locking. Building one costs 40 sub-rows per pixel row of every variant, once per size.
#pragma once
#include <cstdint>

#include "Core/CByteBuffer.h"

namespace qel {

class CInputStream;
class COutputStream;
struct CErrorTrace;

class CBrush {
public:
    static constexpr int32_t kMaxCellSize = 16;
    static constexpr int32_t kMaxSubpixelBits = 8;

    // Builds the disc brush of diameter size (at most 15 pixels drawn; negative or non-finite sizes build
    // the empty brush of size 0). subpixelBits is clamped to 0..kMaxSubpixelBits.
    void buildRound(int32_t subpixelBits, double size);
    // The shared round brush of that size, built with 4 sub-pixel bits on first use. Any thread.
    static const CBrush* getRoundBrush(double size);

    [[nodiscard]] CErrorTrace* read(CInputStream& stream);
    // Writes the brush's coverage, wherever it lies.
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) const;

    const uint8_t* getMask() const { return maskRef ? maskRef : mask.data(); }
    int32_t getMaskSize() const { return maskRef ? maskRefSize : mask.size(); }
    // Top-left byte of variant (j, h); the tile's rows are getMaskStride() bytes apart.
    const uint8_t* getVariant(int32_t j, int32_t h) const {
        return getMask() + (int64_t(h) * getMaskStride() + j) * cellSize;
    }
    int32_t getMaskStride() const { return cellSize << subpixelBits; }

    double centerOffset = 0.0;
    CByteBuffer mask;
    const uint8_t* maskRef = nullptr;  // coverage in a stream's memory (read in place); used instead of mask
    int32_t maskRefSize = 0;
    double size = 0.0;
    int32_t cellSize = 0;
    int32_t subpixelBits = 0;
};

// Renders one coverage tile of a disc of the given diameter centred at (centerX, centerY) in tile
// coordinates (pixel k covers [k, k + 1]), rows rowStride bytes apart; the same rules as a brush variant.
void renderDiscTile(int32_t cellSize, uint8_t* out, int32_t rowStride, double diameter, double centerX,
                    double centerY);

}  // namespace qel
