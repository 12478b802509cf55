#include "UI/Controls/CControlSurfaceSweep.h"

#include "UI/CValueList.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

void CControlSurfaceSweep::readTempPointSettings(CControlSurfaceBase* surface) {
    owner = surface;
    if (surface == nullptr) return;
    // An absent attribute means no temporary filter mode, as the scheme's default "-1" does.
    tempFilterMode = surface->getAttrString("temp-point-filter-mode").isEmpty() ? -1
                                                                              : surface->getAttrInt("temp-point-filter-mode");
    if (tempFilterMode != -1) {
        audioGroups.bind(surface, gEmptyString, gEmptyString, nullptr, CString("temp-point-audio-groups"));
        audioGroups.isRequired = true;
    }
    const int32_t layer = surface->findLayerByName(surface->getAttrString("temp-point-layer-name"));
    if (layer != -1) tempLayer = layer;
}

}  // namespace qel
