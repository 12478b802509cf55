// The product's class tables: every tag the module can create, with its creator and the operation that
// fills its class meta, in eight tables registered in order at start-up. Within a table the tags are
// sorted in byte order. Classes join their table as their subsystems arrive.
#pragma once
#include <cstdint>

#include "Core/CClassRegistry.h"

namespace qel {

inline constexpr int32_t kClassTableCount = 10;

// Table 1 first; each table ends with the row whose creator is null.
extern const CClassTableEntry* const gClassTables[kClassTableCount];

}  // namespace qel
