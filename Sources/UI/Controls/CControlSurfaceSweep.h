// CControlSurfaceSweep: the temporary-point state the surface keeps for sweeps over its bands. This holds the
// part that editing reads: the temporary point's settings ("temp-point-filter-mode",
// "temp-point-audio-groups", "temp-point-layer-name"), the band width new temporary points take, and the
// temporary point of each parameter group while a sweep runs. Starting, moving and ending sweeps belong to
// the mouse handling.
//
// Threads: UI thread only; a member of the surface.
#pragma once
#include <cstdint>
#include <map>

#include "Core/CTarget.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qel {

class CControlSurfaceBase;
class CValueList;

class CControlSurfaceSweep {
public:
    // Reads the temporary point's settings from the surface's attributes.
    void readTempPointSettings(CControlSurfaceBase* surface);

    double rememberedBandwidth = 0.5;
    int32_t tempFilterMode = -1;
    // -1 until "temp-point-layer-name" names a layer: removing a point of layer 0 in simple-xy mode must not
    // take the temporary layer's path when the scheme names no temporary layer at all.
    int32_t tempLayer = -1;
    std::map<int32_t, CSurfacePointRef> groupPoints;
    CSurfacePointRef mainPoint;
    CTarget<CValueList*> audioGroups;
    CControlSurfaceBase* owner = nullptr;
};

}  // namespace qel
