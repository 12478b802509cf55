// The part of a parameter registry that parameters and the collector talk to: the hierarchy prefix by
// which the collector orders registries, the flags that decide how parameters are offered and marked as
// edited, and the three calls the parameter side makes into a registry. CAudioParamRegistry derives from it
// and gives the calls their meaning; the base answers as a registry that takes nothing.
//
// Threads: the collector calls bindParam and start under its mutex; a parameter calls applyStoredPreset
// under its own lock. The fields are set while the instance tree is built and only read afterwards.
#pragma once
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

class CAudioParam;
struct CAudioParamChange;
struct CAudioParamChangeContext;

class CAudioParamRegistryBase : public CObject {
public:
    ~CAudioParamRegistryBase() override = default;

    // Offered a parameter by the collector; true when this registry took it.
    virtual bool bindParam(const CString& fullName, CAudioParam* param);
    // Once, after every parameter that exists at start-up has been offered.
    virtual void start();
    // A change of the parameter whose value selects this registry's presets.
    virtual void applyStoredPreset(const CAudioParamChange& change, CAudioParamChangeContext& context);

    // "hierarchy" with "." appended: the prefix of the names this registry covers.
    CString hierarchy;
    bool isEnumerated = false;
    bool isGlobalParamStorable = false;
    // The parameter that shows the current preset's name, or null.
    CAudioParam* presetNameParam = nullptr;
};

}  // namespace qel
