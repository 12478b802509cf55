// The tags of the drawn controls (level meter, rulers and their label areas, the value engine, the control
// surface and the other controls of the editor).
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gControlsClassTable[];

}  // namespace qel
