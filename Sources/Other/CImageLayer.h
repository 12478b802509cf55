// CImageLayer: one layer of an image or glyph: the stored layer data (CImageLayerData) plus the colour slot
// of the drawing view that paints it and a cache of display copies.
//
// A design layer (isCoded 0) holds raw pixels at its design scale and is never drawn itself: getScaled makes,
// once per display scale, a run-coded copy (resampled through a CImageResampler when the scales differ) and
// keeps it for the layer's life. A coded layer (isCoded 1: every copy, and every layer built with setup and
// setPixels) is drawn directly and is its own copy. A design layer whose block does not hold its pixels
// (set up and never filled) gives fully transparent copies.
//
// Threads: getScaled runs on the renderer's prepare threads at once. One process-wide unfair lock guards every
// layer's copy list and the idle resampler list, held only for searches and pointer updates; resampling and
// coding run outside it, so two threads may build the same copy and the one that appends second drops its
// own. Copies are appended complete and never change, so callers read them without locking. Reading,
// writing, set-up, reset and destruction are the owner's business and must not overlap getScaled.
//
// Costs: each copy is resampled once per distinct scale (compared exactly); further requests are a locked
// linear search of a short list. Resamplers are reused with their kernel tables and never freed before
// releaseIdleResamplers at unload.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Other/CImageLayerData.h"

namespace qel {

// Where a display copy lies relative to its layer (see CImageLayer::getScaledGeometry).
struct CScaledGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    double startX = 0.0;  // source position (layer pixels, pixel k centred at k) of the copy's first column
    double startY = 0.0;
    double step = 1.0;    // layer pixels per copy pixel
};

class CImageLayer : public CImageLayerData {
public:
    CImageLayer() = default;
    ~CImageLayer() { clear(); }
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;

    // Layers and copies are pooled records.
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;

    // int16 colorSlot (signed), then the layer data record. A design scale that is not a positive finite
    // number is refused (no copy geometry could be computed from it), and the layer is left empty.
    [[nodiscard]] CErrorTrace* read(CInputStream& stream);
    // The low 16 bits of colorSlot, then the layer data record (the referenced block for a layer read in
    // place).
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) const;

    // Sets the geometry and drawing values of a layer whose pixels the caller then codes with setPixels
    // (same raw buffer and bit count); invScale = 1 / scale, isCoded 0. A negative shadeIndex is derived
    // from the raw buffer (see deriveShadeIndex).
    void setup(int32_t colorSlot, int32_t width, int32_t height, int32_t offsetX, int32_t offsetY, double scale,
               double advance, int32_t extraWidth, int32_t extraHeight, uint32_t alignFlags, int32_t channels,
               int32_t shadeIndex, const uint8_t* raw, int32_t bitsPerPixel);

    // The layer itself when coded, else its copy for that display scale, made on first request (a scale
    // that is not a positive number asks for the design scale). The copy belongs to the layer.
    CImageLayer* getScaled(double displayScale);
    // Size, offsets and source sampling of the copy at that display scale. Sizes that no buffer could hold
    // (negative, or a scale that is not finite) come out as 0.
    CScaledGeometry getScaledGeometry(double displayScale) const;

    // Releases the copies (last first) with their storage, and the pixel storage.
    void clear();
    // The empty state: scale 1, geometry and flags 0, shadeIndex 128, advance 0, one channel, raw, no
    // pixels. colorSlot and copies are left alone.
    void reset();

    // Number of display copies made so far, and copy i (for the renderer's diagnostics and tests); read
    // under the copy lock.
    int32_t getScaledCopyCount() const;
    CImageLayer* getScaledCopy(int32_t index) const;

    CPtrArray<CImageLayer> scaledCopies;
    int32_t scaledCopyCount = 0;
    int32_t colorSlot = 0;
};

// The shade index derived from raw pixels of width x height: for 4 bytes per pixel the mean of byte 0 over
// columns and rows 1 .. min(size - 1, 6), rounded half up (255 when either size is below 2); for any other
// pixel size byte 0 of the first pixel (255 without pixels).
int32_t deriveShadeIndex(const uint8_t* raw, int32_t width, int32_t height, int32_t bytesPerPixel);

// Frees the idle resamplers (module unload; no getScaled may run).
void releaseIdleResamplers();

}  // namespace qel
