// The tags of the drawn controls (rulers and their label areas, frames, captions, pictures, overlays, the value
// engine, sliders and scroller bars).
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gControlsClassTable[];

}  // namespace qel
