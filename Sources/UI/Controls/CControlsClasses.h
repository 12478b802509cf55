// The tags of the drawn controls (rulers and their label areas, the value engine).
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gControlsClassTable[];

}  // namespace qel
