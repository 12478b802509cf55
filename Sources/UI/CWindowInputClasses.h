// The class table of the window layer's input side: global settings, window opener and
// closer, and the URL opener.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gWindowInputClassTable[];

}  // namespace qel
