// The product's static initialiser: everything the module needs is built here when the module loads, in a
// fixed order, each piece followed by its exit handler; unload runs the handlers in reverse (finalising
// the application first, handing the allocator's memory back to the system last).
//
// In the shared module the loader runs frameworkStaticInit (and frameworkShutdown at unload) through the
// hooks of CModuleLoad.cpp. A test process links this library without those hooks and calls the two
// itself; after frameworkShutdown the framework may be started again.
//
// Threads: the thread that loads or unloads the module (or the test's thread), while no other framework
// thread runs. Cost: one pass over the class tables, one scheme load.
#pragma once
#include "Core/CApplication.h"
#include "Core/CErrorTrace.h"

namespace qel {

// The build-information text the module carries; only "_bundle-id" is read.
extern const char* const kBuildInfoText;
// The product's part of the application's start-up: its class tables, resources and shared scheme.
const CApplicationSetup& getProductSetup();

// Module load: the framework core's state, the other subsystems' module-wide state, the release of the
// shared tree, then the application (a failure to create it is logged and freed).
void frameworkStaticInit();
// Module unload: runs every exit handler, the last registered first.
void frameworkShutdown();

// Prepares the kernel library and the bundle paths, then starts the application with the product's setup.
[[nodiscard]] CErrorTrace* createApplication();

// Hooks the plug-in wrapper calls while it constructs and destroys an instance object; this product needs
// neither.
[[nodiscard]] CErrorTrace* onWrapperCreate();
void onWrapperDestroy();

}  // namespace qel
