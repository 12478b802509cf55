// The product's static initialiser and its application.
#include "Project/CProductInit.h"

#include "Audio/CAudioVizSlotManager.h"
#include "Audio/Processes/CModClasses.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "Core/CExitHandlers.h"
#include "Core/CFrameworkInit.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "DSP/CDSPFFTPlan.h"
#include "Kernels/MathKernels.h"
#include "Other/CImageLayer.h"
#include "Project/CClassTables.h"

namespace qel {

// Defined by the generated resource table of the product (target qel_resources).
extern const CResourceEntry gResourceTable[];

// Names the platform this module is built for; only "_bundle-id" is read back.
const char* const kBuildInfoText =
    "_build-arch-list=x86_64;_build-plat=gcc-linux64;_bundle-id=com.brelmak.vst3.Wendarium;"
    "_is-release-version=true;_plugin-format=VST3";

namespace {

const CFrameworkCoreSetup kCoreSetup = {
    .buildInfo = kBuildInfoText,
    .maker = "Brelmak",
    .group = "Audio Plug-Ins",
    .product = "Wendarium",
    .productName = "Wendarium",
    .format = "VST3",
    .author = "Brelmak",
};

const CApplicationSetup kProductSetup = {
    .classTables = gClassTables,
    .classTableCount = kClassTableCount,
    .resourceTable = gResourceTable,
    .sharedScheme = "SharedData.xml",
};

void releasePlanPool() { CDSPFFTPlan::destroyPool(); }

}  // namespace

const CApplicationSetup& getProductSetup() { return kProductSetup; }

void frameworkStaticInit() {
    initFrameworkCore(kCoreSetup);

    // The block convolver's pool of FFT plans: set up now so that it outlives the shared tree.
    CDSPFFTPlan::pooledCount(0);
    registerExitHandler("FFT plan pool", &releasePlanPool);
    // Idle image resamplers live in the pool: they go before it does, so a framework started again in
    // the same process (a host loading the module again) never takes one whose memory was returned.
    registerExitHandler("idle resamplers", &releaseIdleResamplers);
    // Stacked and multiband definitions make their own process classes; the diffusor's response worker
    // stops (and destroys what it still holds) while the plan pool exists.
    registerProcessContainers();
    registerExitHandler("diffusor worker", &CDiffusorWorker::shutdown);

    // The export slots that instances of the process share: released after every instance's tree.
    registerExitHandler("export slot manager", &releaseVizSlotManager);

    // The shared tree goes right after the application is finalised, while the class metas, the creator
    // map and every store its objects use still exist.
    registerExitHandler("shared tree", &destroySharedObject);

    CErrorTrace* error = createApplication();
    showAppError(&error);
    registerExitHandler("application", &finalizeApplication);
}

void frameworkShutdown() { runExitHandlers(); }

[[nodiscard]] CErrorTrace* createApplication() {
    // The level it picks holds for every kernel call from here on, whatever its status says.
    mathKernelInit();
    CSystem::initBundlePaths();
    return passErrorContext(startApplication(kProductSetup), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

[[nodiscard]] CErrorTrace* onWrapperCreate() { return nullptr; }

void onWrapperDestroy() {}

}  // namespace qel
