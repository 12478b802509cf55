/*
 * Gives the base registry's three calls empty bodies: it takes no parameter, and start and
 * applyStoredPreset do nothing.
 */
#include "Audio/CAudioParamRegistryBase.h"

namespace qel {

bool CAudioParamRegistryBase::bindParam(const CString&, CAudioParam*) { return false; }
void CAudioParamRegistryBase::start() {}
void CAudioParamRegistryBase::applyStoredPreset(const CAudioParamChange&, CAudioParamChangeContext&) {}

}  // namespace qel
