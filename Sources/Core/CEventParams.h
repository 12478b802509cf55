// CEventParams: the named parameters of one event or posted call, an attribute map from parameter name to
// CAttrValue. Callers create it empty (usually on the stack), fill it through getOrAdd and the value
// setters, and own it; deliveries add "sender", "event-name", "listener", "listener-id" and "listener-proc".
// No lock: one thread fills and reads it; a bridge that posts it across threads takes a copy.
#pragma once
#include "Core/CAttrValue.h"
#include "Core/CNameMap.h"

namespace qel {

class CEventParams : public CAttrMap {
public:
    // The parameter as text (the shared empty string when absent or not convertible).
    const CString& getString(const char* name) const { return readAttrString(findAttrValue(*this, name)); }
    // The parameter as int (0 when absent or not convertible).
    int32_t getInt(const char* name) const { return readAttrInt(findAttrValue(*this, name)); }
    // Sets the parameter, adding it when absent.
    void setInt(const char* name, int32_t value) { getOrAdd(CString(name))->value.setInt(value); }
    void setDouble(const char* name, double value) { getOrAdd(CString(name))->value.setDouble(value); }
};

// A parameter of an event that may come without parameters: false or 0 when absent or not convertible.
inline bool readEventBool(const CEventParams* params, const char* name) {
    return params != nullptr && readAttrBool(findAttrValue(*params, name));
}
inline double readEventDouble(const CEventParams* params, const char* name) {
    return params != nullptr ? readAttrDouble(findAttrValue(*params, name)) : 0.0;
}

}  // namespace qel
