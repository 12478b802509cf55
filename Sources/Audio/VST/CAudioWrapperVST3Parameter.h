// The VST3 parameters of an instance. CAudioWrapperVST3Parameter is one exported parameter: title, unit,
// texts and value all come from its CAudioExtParam, and a changed value reaches the ext param through
// changed. CAudioWrapperVST3ProgramParameter is the program-change parameter "Program" (id 999), which
// selects a program of the master registry by index. Both keep their normalised value in one atomic
// (CAudioWrapperVST3ValueParameter) instead of the SDK's plain field.
//
// Threads: setNormalized and changed on the host's main thread (setParamNormalized) or the audio thread
// (automation through the wrapper's events); storeValue from the audio thread (host automation) and from
// whatever thread ends an instance's change (a state load on the main thread); getValue anywhere.
#pragma once
#include <atomic>
#include <cstdint>

#include "public.sdk/source/vst/vstparameters.h"

namespace qel {

class CAudioExtParam;
class CAudioParamRegistry;

// A parameter whose normalised value is one atomic double; the SDK's `valueNormalized` is not used after
// construction (the wrapper's getParamNormalized reads getValue).
class CAudioWrapperVST3ValueParameter : public Steinberg::Vst::Parameter {
public:
    static_assert(std::atomic<double>::is_always_lock_free);

    Steinberg::Vst::ParamValue getValue() const { return value.load(std::memory_order_relaxed); }
    // Stores a value the instance made, without passing it back.
    void storeValue(Steinberg::Vst::ParamValue normalized) { value.store(normalized, std::memory_order_relaxed); }
    // Clamped to 0..1; a NaN or a value equal to the current one changes nothing (false), any other is
    // stored and passed on through changed.
    bool setNormalized(Steinberg::Vst::ParamValue v) SMTG_OVERRIDE;

    OBJ_METHODS(CAudioWrapperVST3ValueParameter, Parameter)

protected:
    std::atomic<double> value{0.0};
};

class CAudioWrapperVST3Parameter : public CAudioWrapperVST3ValueParameter {
public:
    CAudioWrapperVST3Parameter(CAudioExtParam* ext, Steinberg::Vst::ParamID id);

    // A value equal to the current one at 32-bit precision changes nothing: hosts that store parameters as
    // floats (Ardour) send them back after restoring a state, and must not move the settings the state set.
    bool setNormalized(Steinberg::Vst::ParamValue v) SMTG_OVERRIDE;
    void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    // False for a text that does not parse (the value is then the current one).
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& normalized) const SMTG_OVERRIDE;
    void changed(Steinberg::int32 message = kChanged) SMTG_OVERRIDE;

    OBJ_METHODS(CAudioWrapperVST3Parameter, CAudioWrapperVST3ValueParameter)

private:
    CAudioExtParam* ext;
};

class CAudioWrapperVST3ProgramParameter : public CAudioWrapperVST3ValueParameter {
public:
    static constexpr Steinberg::Vst::ParamID kId = 999;

    CAudioWrapperVST3ProgramParameter(CAudioParamRegistry* registry, void* originator);

    int32_t getProgramCount() const { return programCount; }
    // The display name of a program: the part of its name after the first ':'.
    void getProgramText(int32_t index, Steinberg::Vst::String128 string) const;

    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const SMTG_OVERRIDE;
    void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    bool fromString(const Steinberg::Vst::TChar*, Steinberg::Vst::ParamValue&) const SMTG_OVERRIDE { return false; }
    void changed(Steinberg::int32 message = kChanged) SMTG_OVERRIDE;

    OBJ_METHODS(CAudioWrapperVST3ProgramParameter, CAudioWrapperVST3ValueParameter)

private:
    CAudioParamRegistry* registry;
    void* originator;
    int32_t programCount;
};

}  // namespace qel
