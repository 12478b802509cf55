// The core's module-wide state in construction order, each piece followed by its exit handler.
#include "Core/CFrameworkInit.h"

#include "Core/CAppData.h"
#include "Core/CBenchmark.h"
#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CExitHandlers.h"
#include "Core/CModuleInfo.h"
#include "Core/CPoolAllocator.h"
#include "Core/CResourceReader.h"
#include "Core/CSchemeData.h"
#include "Core/CSeedSource.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "Core/CUpdateNotifier.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/CMonotonicClock.h"

namespace qel {

namespace {

void releaseBundlePaths() {
    gBundlePath = CString();
    gBundleFolder = CString();
}

void releaseDefaultClassMeta() {
    CClassMeta& meta = defaultClassMeta();
    meta.eventHandlers.clear();
    meta.attrHandlers.clear();
}

}  // namespace

void initFrameworkCore(const CFrameworkCoreSetup& setup) {
    // Timing log lines count from here.
    setModuleStartNanos(platform::monotonicNanos());

    initSeedSource();
    registerExitHandler("seed source", &releaseSeedSource);

    poolInit();
    registerExitHandler("pooled allocator", &poolShutdown);

    resetBenchSlots();
    registerExitHandler("benchmark slots", &writeBenchLines);

    initProcessorCount();

    initBuildInfo(setup.buildInfo);
    registerExitHandler("build information", &releaseBuildInfo);

    // Filled by the application's bundle set-up.
    releaseBundlePaths();
    registerExitHandler("bundle paths", &releaseBundlePaths);

    initModuleNames(setup.maker, setup.group, setup.product, setup.productName, setup.format, setup.author);
    registerExitHandler("module names", &releaseModuleNames);

    // The registries below are set up now, so that they outlive every module-wide object that uses them.
    initThreadNameRegistry();

    emptyIdleThreadCache();
    registerExitHandler("idle threads", &emptyIdleThreadCache);

    initLiveNotifierTable();

    releaseResourceMap();
    registerExitHandler("resource map", &releaseResourceMap);

    createAppDataStores(setup.maker, setup.group, setup.product);
    registerExitHandler("application data stores", &releaseAppDataStores);

    releaseDefaultClassMeta();
    registerExitHandler("default class meta", &releaseDefaultClassMeta);

    releaseCreatorMap();
    registerExitHandler("creator map", &releaseCreatorMap);

    releaseClassMetas();
    registerExitHandler("class metas", &releaseClassMetas);
}

}  // namespace qel
