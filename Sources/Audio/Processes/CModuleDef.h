// The pieces every processing module shares: the module parameter slot (a value store and a changed flag,
// one per parameter index), the registration of a module's slots by index, the seeding of a module's own
// guard noise, and the definition template that makes a module's process class.
//
// Threads: registration and set-up run where the terminal creates and places its instances (the audio
// thread after the first layout); nothing here locks (the seed counter is one atomic word).
#pragma once
#include <cstdint>

#include "Audio/CAudioGuardNoise.h"
#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CAudioProcessTerminal.h"

namespace qel {

struct CModuleParam {
    const CAudioParamStorage* storage = nullptr;
    bool changed = false;
};

// Points changedFlags entry i at params[i].changed and fetches parameter i's store, for i = 0 .. count - 1.
void registerModuleParams(CAudioModule* module, CModuleParam* params, int32_t count);

// A fresh guard-noise state from the framework's seed counter, five steps run in.
void seedModuleNoise(CTessGenState& state);

// Switches are on at 0.5 or more.
inline bool isOn(double v) { return v >= 0.5; }
// Whether a parameter holds values at all (otherwise the module's own defaults apply).
inline bool hasValues(const CAudioParamStorage* s) { return s != nullptr && s->isValid(); }

// The definition of one module tag: everything is CAudioProcessDefBase's; it only makes its process class.
template <class P>
class CModuleDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() override { return new P(); }
};

}  // namespace qel
