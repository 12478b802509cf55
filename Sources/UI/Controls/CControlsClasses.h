// The tags of the drawn controls (level meter, rulers and their label areas).
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gControlsClassTable[];

}  // namespace qel
