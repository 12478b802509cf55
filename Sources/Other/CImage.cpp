// Images: the stored list of layers.
#include "Other/CImage.h"

#include "Core/CErrorTrace.h"
#include "Core/CStream.h"
#include "Other/CImageLayer.h"

namespace qel {

CImage::~CImage() { clear(); }

void CImage::clear() {
    for (int32_t i = 0; i < layerCount; ++i) delete layers[i];
    layerCount = 0;
}

CErrorTrace* CImage::read(CInputStream& stream) {
    clear();
    int16_t stored;
    if (CErrorTrace* err = stream.read(&stored, 2)) return QEL_PASS(err);
    const int32_t count = stored;
    if (count <= 0) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        CImageLayer* layer = new CImageLayer();
        if (CErrorTrace* err = layer->read(stream)) {
            delete layer;
            return QEL_PASS(err);
        }
        addLayer(layer);
    }
    return nullptr;
}

CErrorTrace* CImage::write(COutputStream& stream) const {
    const int16_t count = int16_t(uint16_t(uint32_t(layerCount) & 0xFFFF));
    if (CErrorTrace* err = stream.write(&count, 2)) return QEL_PASS(err);
    for (int32_t i = 0; i < layerCount; ++i)
        if (CErrorTrace* err = layers[i]->write(stream)) return QEL_PASS(err);
    return nullptr;
}

}  // namespace qel
