#include "Audio/VST/CPluginEntry.h"

#include <cstring>
#include <mutex>
#include <new>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CVST3Strings.h"
#include "Audio/VST/SDK/CPluginFactory.h"
#include "Core/CObject.h"
#include "Core/CApplication.h"
#include "Core/CSystem.h"
#include "Project/CProductInit.h"

namespace qel {

using namespace Steinberg;

namespace {

std::mutex gEntryMutex;
int32_t gEntryCount = 0;

FUnknown* createAudioWrapperVST3(void*) {
    // The pooled allocation is the only thing that can fail here; the instance then does not exist.
    try {
        return static_cast<Vst::IAudioProcessor*>(new CAudioWrapperVST3());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void fillFactoryInfo(PFactoryInfo& info, const CString& vendor, const CString& url, const CString& email) {
    std::memset(&info, 0, sizeof(info));
    copyToString8(info.vendor, PFactoryInfo::kNameSize, vendor);
    copyToString8(info.url, PFactoryInfo::kURLSize, url);
    copyToString8(info.email, PFactoryInfo::kEmailSize, email);
    info.flags = PFactoryInfo::kUnicode;
}

void fillClassInfo2(PClassInfo2& info, const uint8_t cid[16], const CString& name, const CString& subCategories,
                    const CString& version) {
    std::memset(&info, 0, sizeof(info));
    std::memcpy(info.cid, cid, 16);
    info.cardinality = PClassInfo::kManyInstances;
    copyToString8(info.category, PClassInfo::kCategorySize, CString("Audio Module Class"));
    copyToString8(info.name, PClassInfo::kNameSize, name);
    info.classFlags = 0;
    copyToString8(info.subCategories, PClassInfo2::kSubCategoriesSize, subCategories);
    copyToString8(info.version, PClassInfo2::kVersionSize, version);
    copyToString8(info.sdkVersion, PClassInfo2::kVersionSize, CString("VST 3.6.5"));
}

IPluginFactory* getPluginFactory() {
    if (gPluginFactory != nullptr) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    CObject* shared = getSharedObject();
    CObject* project = shared != nullptr ? shared->findObject(CString("shared::project")) : nullptr;
    if (project == nullptr) return nullptr;
    uint8_t cid[16] = {};
    if (!parseUUID(project->getAttrString("plugin-uuid"), cid)) return nullptr;

    static PFactoryInfo factoryInfo;
    static PClassInfo2 classInfo;
    static bool recordsBuilt = false;
    if (!recordsBuilt) {
        fillFactoryInfo(factoryInfo, project->getAttrString("app-vendor"), project->getAttrString("app-vendor-url"),
                        project->getAttrString("app-vendor-email"));
        fillClassInfo2(classInfo, cid, project->getAttrString("app-name"),
                       project->getAttrString("plugin-category-vst3"), project->getAttrString("app-version"));
        recordsBuilt = true;
    }
    gPluginFactory = new CPluginFactory(factoryInfo);
    gPluginFactory->registerClass(classInfo, &createAudioWrapperVST3);
    return gPluginFactory;
}

// The framework starts when the module loads, so that hosts which never call ModuleEntry work too. The last
// ModuleExit shuts it down while every static of the module still lives (a shutdown left to the unload
// would run after the destructors of statics initialised after the loader hook); a later ModuleEntry
// starts it again.
bool moduleEntry() {
    std::lock_guard<std::mutex> guard(gEntryMutex);
    if (gEntryCount == 0 && getApplication() == nullptr) frameworkStaticInit();
    ++gEntryCount;
    return true;
}

bool moduleExit() {
    std::lock_guard<std::mutex> guard(gEntryMutex);
    if (gEntryCount == 0) return false;
    if (--gEntryCount == 0) {
        frameworkShutdown();
    }
    return true;
}

int32_t getModuleEntryCount() {
    std::lock_guard<std::mutex> guard(gEntryMutex);
    return gEntryCount;
}

}  // namespace qel
