// A handler bound to the shared object that contains the caller: it runs when that object is unloaded
// (dlclose), or among the exit handlers when the process ends with it still loaded. Either way it runs
// before the destructors of the object's statics that were constructed before the registration.
//
// Plain atexit() from inside a module is not enough: a runtime that provides its own atexit (a
// sanitizer's, a preloaded library's) keeps the handler for the end of the process, when the module may
// long be gone, and a host that unloaded us would then jump into unmapped code.
//
// Threads: the thread that loads the module, during its load. Cost: one entry in the C library's list.
#pragma once

namespace qel::platform {

// False when the C library refused the entry.
bool registerModuleUnloadHandler(void (*handler)());

}  // namespace qel::platform
