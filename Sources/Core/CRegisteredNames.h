// The framework core's share of the class tables: every tag whose class the core itself specifies, sorted
// by tag in byte order, with its creator and the operation that fills its class meta. The application
// registers these rows with the rest of the module's tags (Core/CClassRegistry.h); the tables of other
// areas list their own classes.
//
// What each class answers, beyond "release-child-bridged" (with parameters), which every class answers:
//   "core:attr-doubler"      attribute "value"
//   "core:shared-attribute"  event "update"
//   "core:timer"             attributes "fps", "interval", "is-high-precision"
//   "core:object", "ui:param-data", "ui:state-data", "ui:textview-p"   nothing (plain objects)
//
// Threads: read once while the module loads. Cost: none at run time.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

// Ends with the row whose creator is null.
extern const CClassTableEntry kCoreClassTable[];

}  // namespace qel
