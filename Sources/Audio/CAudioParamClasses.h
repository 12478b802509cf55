// The creatable classes of the parameter layer in one table: the converters under "audio:cvt-..." and the
// parameter definition "audio:param". The module registers these tags through the product's class tables;
// this table serves programs that build parameter trees without the product (tests, tools). Register one
// or the other, never both: a tag registered twice stops the second table.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gAudioParamClassTable[];

}  // namespace qel
