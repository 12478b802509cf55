// The plug-in factory of the module, built from the shared "project" object: the factory record (vendor,
// url, e-mail) and the one class record (class id from "plugin-uuid", name, sub-categories, version), whose
// instances are CAudioWrapperVST3 objects. Also the reference count of the host's ModuleEntry/ModuleExit
// calls (a host may call them more than once): the last ModuleExit shuts the framework down, the next
// ModuleEntry starts it again.
//
// Threads: the host's main thread.
#pragma once
#include <cstdint>

#include "pluginterfaces/base/ipluginbase.h"

namespace qel {

class CString;

// The module's factory with one reference for the caller, created on the first call; null when the class
// id cannot be formed from "plugin-uuid" (then nothing is created).
Steinberg::IPluginFactory* getPluginFactory();
bool moduleEntry();
bool moduleExit();
// ModuleEntry calls not yet balanced by ModuleExit.
int32_t getModuleEntryCount();

// The records as the factory publishes them (zeroed first; every text ends inside its field).
void fillFactoryInfo(Steinberg::PFactoryInfo& info, const CString& vendor, const CString& url, const CString& email);
void fillClassInfo2(Steinberg::PClassInfo2& info, const uint8_t cid[16], const CString& name,
                    const CString& subCategories, const CString& version);

}  // namespace qel
