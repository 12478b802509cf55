// The loader's hooks of the shared module: start the framework when the module is loaded, before any entry
// point is called, and shut it down when the module is unloaded. Linked only into the module itself (test
// processes start and stop the framework explicitly).
//
// The shutdown is registered as the module's unload handler from inside the load hook, after the start-up
// has run: it then runs at unload, before the destructors of every static that the start-up constructed,
// so each exit handler still finds the state it releases; and never after the module is gone.
#include "Platform/CModuleUnload.h"
#include "Project/CProductInit.h"

namespace {

void onModuleUnload() { qel::frameworkShutdown(); }

__attribute__((constructor)) void onModuleLoad() {
    qel::frameworkStaticInit();
    qel::platform::registerModuleUnloadHandler(&onModuleUnload);
}

}  // namespace
