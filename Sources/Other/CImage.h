// CImage: one picture of an image set or one glyph of a font: an ordered list of layers drawn together,
// each in the colour of one of the drawing view's colour slots. The first layer stands for the whole image
// where a view needs one value (nominal size, fill colour, a glyph's advance).
//
// Stored form (little-endian): int16 layer count C (signed; 0 or less is an image without layers), then C
// layer records (CImageLayer). Layers read from memory that offers direct data refer to their pixels in
// place, so that memory must outlive the image (the image set keeps its payload for this).
//
// A plain owned record with no lock: its owner reads, writes and destroys it; drawing threads only read
// layers and ask them for display copies. Costs: one pooled record per layer.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CImageLayer;
class CInputStream;
class COutputStream;
struct CErrorTrace;

class CImage : public CCheckedObject {
public:
    CImage() = default;
    ~CImage() override;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Replaces the layers with the stored ones. The layer count always equals the layers actually read, so
    // an image whose read failed holds the complete layers before the failing one and can be destroyed.
    [[nodiscard]] CErrorTrace* read(CInputStream& stream);
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) const;
    // Destroys every layer, first to last; the count becomes 0 (the storage stays).
    void clear();

    // Appends an owned layer.
    void addLayer(CImageLayer* layer) { layers.add(layerCount, layer); }
    // The first layer, or null.
    CImageLayer* getFirstLayer() const { return layerCount > 0 ? layers[0] : nullptr; }

    CPtrArray<CImageLayer> layers;
    int32_t layerCount = 0;
};

}  // namespace qel
