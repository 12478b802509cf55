// The creatable classes of the preset layer: the parameter registry, the exported host parameters and
// their list, and the MIDI controller table. The application registers the table once while the module
// loads, beside the parameter layer's tables.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gAudioPresetClassTable[];

}  // namespace qel
