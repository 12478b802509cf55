// CControlSurfaceSweep: a sweep auditions a band that does not exist yet. A ctrl press on empty plot area
// adds a temporary point in the surface's current parameter group and in every group the value list
// "temp-point-audio-groups" names; the pointer drags it like any point and the release removes every copy.
// No step leaves an undo record. During the sweep the unit labels read "Hz" and "dB" and a bound response
// graph leaves the temporary band out of its sum. The band width of the temporary point is remembered
// from one sweep to the next.
//
// Threads: UI thread only; a member of the surface.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "Core/CTarget.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qel {

class CControlSurfaceBase;
class CValueList;

class CControlSurfaceSweep {
public:
    // Reads the temporary point's settings from the surface's attributes.
    void readTempPointSettings(CControlSurfaceBase* surface);
    // Adds the temporary points at the press position (view pixels). A begin that adds none changes nothing.
    [[nodiscard]] CErrorTrace* begin(double x, double y);
    // Removes every temporary point and restores labels, layer and graph.
    [[nodiscard]] CErrorTrace* end();
    // The parameter groups of the sweep being started: the list's 1-based numbers after the last ';',
    // then the current layer's count parameter's group.
    void collectGroups();

    double rememberedBandwidth = 0.5;
    int32_t tempFilterMode = -1;
    // -1 until "temp-point-layer-name" names a layer: removing a point of layer 0 in simple-xy mode must not
    // take the temporary layer's path when the scheme names no temporary layer at all.
    int32_t tempLayer = -1;
    std::map<int32_t, CSurfacePointRef> groupPoints;
    CSurfacePointRef mainPoint;
    std::vector<int32_t> groups;
    CTarget<CValueList*> audioGroups;
    int32_t savedLayer = -1;
    CString savedTitleX;
    CString savedTitleY;
    CControlSurfaceBase* owner = nullptr;
};

}  // namespace qel
