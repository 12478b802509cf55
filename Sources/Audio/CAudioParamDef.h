// CAudioParamDef ("audio:param"): the scheme object that declares one audio parameter. Its init parses the
// attributes once into the CAudioParamInfo it contains: layout, flags, names, converters, ranges, state and
// switch names, and the default values. Every run-time parameter of that name refers to this info.
//
// Threads: built and initialised by the thread that builds the shared tree; read-only afterwards, from any
// thread. Costs: parsing happens once; the info lives as long as the definition.
#pragma once
#include "Audio/CAudioParamInfo.h"
#include "Core/CObject.h"

namespace qel {

class CAudioParamDef : public CObject {
public:
    ~CAudioParamDef() override = default;

    // "element-size", "data-type", "is-single-group", "is-single-element", "is-persistent", "is-storable",
    // "is-global", "visual-name", "param-registry", "converter" (and "converter2" ... per element),
    // "min-values", "max-values", "state-names", "switch-values", "switch-names", "def-values".
    [[nodiscard]] CErrorTrace* init() override;

    CAudioParamInfo info;
};

}  // namespace qel
