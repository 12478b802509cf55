// The framework core's part of module start-up: the module-wide state that the core owns, constructed in
// a fixed order with one exit handler registered right after each piece (CExitHandlers.h), so that unload
// releases it in reverse:
//
//   start time; seed source; pooled allocator; benchmark slots; processor count; build-information map;
//   bundle path and folder; module names; thread-name registry; idle-thread cache; live-notifier table;
//   resource map; the three application data stores; default class meta; creator map; class-meta list.
//
// The product's static initialiser calls initFrameworkCore first, adds the state of the other subsystems,
// then registers the release of the shared tree and creates the application (whose finalisation is thus
// the first exit handler to run). A test process does the same explicitly and shuts down with
// runExitHandlers, after which the framework may be started again.
//
// Threads: the loading thread, before any other framework thread exists. Cost: a few small allocations.
#pragma once

namespace qel {

struct CFrameworkCoreSetup {
    const char* buildInfo = "";  // "key=value;..." text of the build (see parseBuildInfo)
    const char* maker = "";
    const char* group = "";
    const char* product = "";
    const char* productName = "";
    const char* format = "";
    const char* author = "";
};

void initFrameworkCore(const CFrameworkCoreSetup& setup);

}  // namespace qel
