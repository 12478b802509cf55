// Links of a container definition ("audio:process-link"): from an output port of a child (or "*", the
// container's own input) to an input port of a child (or "*", its own output), written "name" or
// "name/port". A link may be tied to a state id (a candidate only while a link state of the container has
// that value; -1 = always) and to bypass states that drop it while one of them is on.
// CAudioProcessLinkStateDef names the parameter whose integer value selects the current state; no scheme tag
// creates it in the product, so there only links of state -1 are ever wired.
//
// Threads: built with the shared tree, read-only afterwards.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

class CAudioProcessLinkDef : public CObject {
public:
    CAudioProcessLinkDef() { stateId = -1; }
    ~CAudioProcessLinkDef() override = default;
    // "src", "dst", "state-id" and "bypass-state-id", with the checks and messages of each endpoint.
    [[nodiscard]] CErrorTrace* init() override;

    // The port of an endpoint text: 0 without "/", else the integer after the first "/" (-1 when it is not
    // one); name receives the text before the first "/".
    static int32_t parseEndpoint(const CString& text, CString& name);

    int32_t stateId = -1;
    CIntArray bypassStateIds;
    int32_t bypassStateIdCount = 0;
    CString srcName;
    int32_t srcPort = 0;
    CString dstName;
    int32_t dstPort = 0;
};

class CAudioProcessLinkStateDef : public CObject {
public:
    ~CAudioProcessLinkStateDef() override = default;
    // "param", required.
    [[nodiscard]] CErrorTrace* init() override;

    CString paramName;
};

}  // namespace qel
