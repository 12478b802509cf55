// The module's entry points: GetPluginFactory, and the Linux pair ModuleEntry / ModuleExit (bundleEntry /
// bundleExit on macOS). The framework starts when the module loads (Project/CModuleLoad.cpp), before any
// of these is called.
#include "Audio/VST/CPluginEntry.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

QEL_EXPORT Steinberg::IPluginFactory* GetPluginFactory() { return qel::getPluginFactory(); }

#ifdef __APPLE__
QEL_EXPORT bool bundleEntry(void*) { return true; }
QEL_EXPORT bool bundleExit() { return true; }
#else
QEL_EXPORT bool ModuleEntry(void*) { return qel::moduleEntry(); }
QEL_EXPORT bool ModuleExit() { return qel::moduleExit(); }
#endif
