#include "Audio/VST/CAudioWrapperVST3Parameter.h"

#include <cmath>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CVST3Strings.h"

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool CAudioWrapperVST3ValueParameter::setNormalized(ParamValue v) {
    if (std::isnan(v)) return false;
    v = v > 1.0 ? 1.0 : v < 0.0 ? 0.0 : v;
    if (v == getValue()) return false;
    storeValue(v);
    changed();
    return true;
}

CAudioWrapperVST3Parameter::CAudioWrapperVST3Parameter(CAudioExtParam* ext, ParamID id) : ext(ext) {
    info.id = id;
    copyToString16(info.title, 128, ext->extName.narrowed());
    info.shortTitle[0] = 0;
    copyToString16(info.units, 128, ext->getUnitLabel().narrowed());
    const bool isBypass = ext->extName == "Bypass";
    info.stepCount = isBypass ? 1 : 0;
    info.defaultNormalizedValue = ext->param != nullptr ? ext->getDefaultNormalized() : 0.5;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate | (isBypass ? ParameterInfo::kIsBypass : 0);
    valueNormalized = ext->lastNormalized;
    storeValue(ext->lastNormalized);
}

bool CAudioWrapperVST3Parameter::setNormalized(ParamValue v) {
    if (static_cast<float>(v) == static_cast<float>(getValue())) return false;
    return CAudioWrapperVST3ValueParameter::setNormalized(v);
}

void CAudioWrapperVST3Parameter::toString(ParamValue normalized, String128 string) const {
    copyToString16(string, 128, ext->normalizedToText(normalized).narrowed());
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& normalized) const {
    bool ok = false;
    const double value = ext->textToNormalized(fromString16(reinterpret_cast<const char16*>(string), 128), &ok);
    normalized = ok ? value : getValue();
    return ok;
}

void CAudioWrapperVST3Parameter::changed(int32 message) {
    ext->setNormalized(getValue());
    Parameter::changed(message);
}

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(CAudioParamRegistry* registry, void* originator)
    : registry(registry), originator(originator), programCount(registry->getFactoryPresetCount()) {
    info.id = kId;
    copyToString16(info.title, 128, CString("Program"));
    info.shortTitle[0] = 0;
    info.units[0] = 0;
    // Fewer than two programs leave nothing to choose: a valid parameter with no steps.
    info.stepCount = programCount > 1 ? programCount - 1 : 0;
    info.defaultNormalizedValue = 0.0;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
    valueNormalized = toNormalized(registry->getCurrentProgram());
    storeValue(valueNormalized);
}

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue normalized) const {
    return programCount > 1 ? normalized * (programCount - 1) : 0.0;
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue plain) const {
    if (programCount <= 1) return 0.0;
    const double v = plain / (programCount - 1);
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

void CAudioWrapperVST3ProgramParameter::getProgramText(int32_t index, String128 string) const {
    const CString name = registry->getProgramName(index);
    const int colon = name.find(CString(":"), 0);
    copyToString16(string, 128, (colon < 0 ? name : CString(name, colon + 1, -1)).narrowed());
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue normalized, String128 string) const {
    getProgramText(static_cast<int32_t>(std::lround(toPlain(normalized))), string);
}

void CAudioWrapperVST3ProgramParameter::changed(int32 message) {
    if (programCount > 0)
        registry->setCurrentProgram(static_cast<int32_t>(std::lround(toPlain(getValue()))), originator);
    Parameter::changed(message);
}

}  // namespace qel
