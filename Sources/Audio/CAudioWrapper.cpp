// The wrapper's construction, set-up from the plug-in scheme, start and destruction, its two listeners and
// the data it gives the audio interface base.
#include "Audio/CAudioWrapper.h"

#include <cstdlib>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CModChannelProcesses.h"
#include "Core/CApplication.h"
#include "Core/CObject.h"
#include "Core/CSchemeData.h"
#include "Core/CWorkerThreadPool.h"
#include "DSP/CAudioBufferPool.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CUnfairLock.h"

namespace qel {

// The product's hooks (Project/CProductInit.h). Weak, so that the framework's audio library does not depend
// on the product: a build without them simply has no hooks.
__attribute__((weak)) CErrorTrace* onWrapperCreate();
__attribute__((weak)) void onWrapperDestroy();

namespace {

platform::CUnfairLock gInstanceLock;
uint64_t gInstanceCounter = 0;

// Events a block may carry: 32 points for each of a generous number of exported parameters. The queue is
// sized once, so the audio thread never grows it.
constexpr int32_t kEventCapacity = 1024;

}  // namespace

// --- Listeners --------------------------------------------------------------------------------------------------

void CAudioWrapper::CProgramChangeListener::handleUpdate(const CUpdateItem* item) {
    if (owner == nullptr || !owner->started) return;
    if (item != nullptr && item->payload == static_cast<void*>(owner)) return;
    owner->notifyHostProgramChange();
}

void CAudioWrapper::CWinSizeParamListener::handleUpdate(const CUpdateItem*) {
    if (owner != nullptr) owner->onWindowSizeParamChange();
}

// --- Construction -----------------------------------------------------------------------------------------------

CAudioWrapper::CAudioWrapper() {
    programChangeListener.owner = this;
    events.setCapacity(kEventCapacity);
    uint64_t number = 0;
    gInstanceLock.lock();
    number = ++gInstanceCounter;
    gInstanceLock.unlock();
    noise.seed = number;
    noise.lcg = 0;
    noise.hash = 0;
    for (int i = 0; i < 5; ++i) tessGenStep(noise);
    CErrorTrace* error = onWrapperCreate != nullptr ? onWrapperCreate() : nullptr;
    if (error != nullptr) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

CAudioWrapper::~CAudioWrapper() {
    programChangeListener.listenTo(nullptr, nullptr);
    delete winSizeListener;
    winSizeListener = nullptr;
    // The processes unwatch their parameters in the collector, so they go before the tree.
    deleteRoots();
    if (root != nullptr) root->destroy();
    root = nullptr;
    if (onWrapperDestroy != nullptr) onWrapperDestroy();
    // Idle worker threads would outlive the last instance inside a host that keeps the module loaded; threads
    // lent to another instance's pool are not in the cache and go on working.
    emptyIdleThreadCache();
    delete bufferPoolSet;
    bufferPoolSet = nullptr;
}

void CAudioWrapper::deleteRoots() {
    if (mainRoot != nullptr) mainRoot->unlinkAll();
    delete mainRoot;
    delete outputRoot;
    mainRoot = nullptr;
    outputRoot = nullptr;
    outputProcess = nullptr;
    inputConnection = nullptr;
}

// Both roots from their shared definitions, with this instance's environment, collectors and pool.
CErrorTrace* CAudioWrapper::createRoots() {
    deleteRoots();
    processContext.env = env;
    processContext.bufferPoolSet = bufferPoolSet;
    processContext.paramCollector = collector;
    processContext.vizCollector = vizCollector;
    processContext.defaultPool = bufferPool;
    struct CRoot {
        const char* definition;
        const char* name;
        CString* nameSlot;
        CAudioProcessBase** slot;
    };
    const CRoot roots[] = {{"shared::audio.modMain", "plugin.modMain", &mainRootName, &mainRoot},
                           {"shared::audio.modOutput", "plugin.modOutput", &outputRootName, &outputRoot}};
    for (const CRoot& r : roots) {
        CAudioProcessDefBase* def = nullptr;
        if (CErrorTrace* error = root->findObjectChecked(def, CString(r.definition)))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
        *r.nameSlot = CString(r.name);
        if (CErrorTrace* error = def->createProcess(*r.slot, *r.nameSlot, &processContext, 0, 0, bufferPool, false,
                                                    false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    }
    outputProcess = dynamic_cast<CModOutput*>(outputRoot);
    if (outputProcess == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                                       "'shared::audio.modOutput' is not of required 'CModOutput' type."));
    return nullptr;
}

// --- Set-up -----------------------------------------------------------------------------------------------------

CErrorTrace* CAudioWrapper::acquirePluginCode(const CString& text, uint32_t& code) {
    if (text.length != 4)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in "
                                       "code in string '%1'."),
                               text);
    code = 0;
    for (int i = 0; i < 4; ++i) code = (code << 8) + static_cast<uint32_t>(text.unitAt(i));
    return nullptr;
}

CErrorTrace* CAudioWrapper::parseVersion(const CString& text, int32_t& major, int32_t& minor, int32_t& patch) {
    CStringArray parts;
    text.split(parts, '.', true, true);
    int32_t values[3] = {0, 0, 0};
    bool ok = parts.count() == 2 || parts.count() == 3;
    for (int32_t i = 0; ok && i < parts.count(); ++i) {
        bool isNumber = false;
        const CString& part = parts[i];
        bool digitsOnly = part.length > 0;
        for (int k = 0; k < part.length; ++k) digitsOnly = digitsOnly && part.unitAt(k) >= '0' && part.unitAt(k) <= '9';
        const int value = digitsOnly ? part.toInt(-1, &isNumber) : -1;
        values[i] = isNumber ? value : -1;
        ok = values[i] >= 0;
    }
    if (!ok)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version "
                                       "specification in string '%1'."),
                               text);
    major = values[0];
    minor = values[1];
    patch = values[2];
    return nullptr;
}

CErrorTrace* CAudioWrapper::getHostParam(CAudioParam*& out, const char* name) {
    out = collector->getParam(CString("plugin.modMain.", CString(name)));
    // The registries attach definitions when they next flush their bindings; the wrapper reads and writes
    // these parameters from the start, so it attaches theirs now, through the same name remaps.
    CAudioParamLock lock(out, nullptr);
    CAudioParamChangeContext context;
    out->ensureInfo(registry->defNameRemaps.items(), registry->defNameRemapCount, &lock, context);
    return nullptr;
}

CErrorTrace* CAudioWrapper::init() {
    const uint64_t startNanos = platform::monotonicNanos();
    auto fail = [](int line, const char* message) {
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString, CString(message));
    };
    auto pass = [](CErrorTrace* error, int line) {
        return passErrorContext(error, QEL_SOURCE_PATH, line, gEmptyString);
    };
    if (getApplication() == nullptr) return fail(__LINE__, "@qelstr_CAudioWrapper_init_NoApp No application object created.");
    if (root == nullptr) {
        if (CErrorTrace* error = CApplication::initRootObject(root, gEmptyString)) return pass(error, __LINE__);
    }
    CObject* audio = nullptr;
    if (CErrorTrace* error = root->findObjectChecked(audio, CString("shared::audio"))) return pass(error, __LINE__);
    if (root->findChild(CString("plugin")) == nullptr) {
        CObject* created = nullptr;
        if (CErrorTrace* error =
                root->createChild(created, audio->getAttrString("plugin-tag"), CString("plugin"), true))
            return pass(error, __LINE__);
    }
    plugin = root->findObject(CString("plugin"));
    if (CErrorTrace* error = root->findObjectChecked(project, CString("shared::project"))) return pass(error, __LINE__);

    pluginName = project->getAttrString("app-name");
    vendorName = project->getAttrString("app-vendor");
    if (pluginName.isEmpty())
        return fail(__LINE__, "@qelstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    if (vendorName.isEmpty())
        return fail(__LINE__, "@qelstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");
    intChannelCount = project->getAttrInt("plugin-intchannel-count");
    if (intChannelCount < 1 || intChannelCount > 16)
        return fail(__LINE__, "@qelstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' "
                              "attribute value.");
    groupCount = project->getAttrInt("plugin-group-count");
    if (groupCount < 1 || groupCount > 8)
        return fail(__LINE__, "@qelstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute "
                              "value.");
    if (CErrorTrace* error = acquirePluginCode(project->getAttrString("plugin-code"), pluginCode))
        return pass(error, __LINE__);
    if (CErrorTrace* error =
            parseVersion(project->getAttrString("app-version"), versionMajor, versionMinor, versionPatch))
        return pass(error, __LINE__);
    const CString& tail = project->getAttrString("plugin-tail");
    hasTail = !tail.isEmpty();
    tailSeconds = 0.0;
    if (hasTail) {
        const CByteArray bytes = tail.toUtf8();
        const char* text = reinterpret_cast<const char*>(bytes.items());
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        tailSeconds = end != text && *end == '\0' && value == value ? value : 0.4;
    }

    if (CErrorTrace* error = root->findObjectChecked(env, CString("plugin.audio-env"))) return pass(error, __LINE__);
    if (CErrorTrace* error = root->findObjectChecked(collector, CString("plugin.param-collector")))
        return pass(error, __LINE__);
    if (CErrorTrace* error = root->findObjectChecked(vizCollector, CString("plugin.viz-collector")))
        return pass(error, __LINE__);
    if (CErrorTrace* error = root->findObjectChecked(interfaceBase, CString("plugin.interface-base")))
        return pass(error, __LINE__);
    if (CErrorTrace* error = root->findObjectChecked(extParamList, CString("plugin.ext-param-list")))
        return pass(error, __LINE__);
    if (CErrorTrace* error = root->findObjectChecked(ccTable, CString("plugin.cctable"))) return pass(error, __LINE__);
    if (CErrorTrace* error = root->findObjectChecked(registry, CString("plugin.param-registry")))
        return pass(error, __LINE__);

    (void)getHostParam(paramOversamplingMode, "host-oversampling-mode");
    (void)getHostParam(paramOffline, "host-offline");
    (void)getHostParam(paramLatencyChange, "host-latency-change");
    (void)getHostParam(paramTrackName, "host-track-name");
    (void)getHostParam(paramBypass, "bypass-enable");

    autoOversamplingRtMode = project->getAttrInt("auto-oversampling-rtmode");
    isVizAlwaysActive = project->getAttrBool("is-viz-always-active");
    isSymmetricIO = project->getAttrBool("is-symmetric-io");
    useHostBpm = project->getAttrBool("use-host-bpm");
    if (useHostBpm) {
        hostTempo = -1.0;
        (void)getHostParam(paramBpm, "host-bpm");
    }
    useHostRecording = project->getAttrBool("use-host-recording");
    if (useHostRecording) {
        hostRecording = false;
        (void)getHostParam(paramRec, "host-rec");
    }

    deleteRoots();
    delete bufferPoolSet;
    bufferPoolSet = new CAudioBufferPoolSet();
    bufferPoolSet->init();
    bufferPool = bufferPoolSet->getPool(0);
    if (CErrorTrace* error = createRoots()) return pass(error, __LINE__);

    (void)getHostParam(paramWindowSize, "main-window-size");
    computeWindowSize();
    useWindowResizing = project->getAttrBool("use-window-resizing");
    if (useWindowResizing) {
        onWindowSizeParamChange();
        delete winSizeListener;
        winSizeListener = new CWinSizeParamListener();
        winSizeListener->owner = this;
        winSizeListener->listenTo(collector, paramWindowSize);
    }
    useSidechain = project->getAttrBool("use-sidechain");
    if (useSidechain) {
        (void)getHostParam(paramSidechain, "io-params.sidechain");
        (void)getHostParam(paramSidechainMute, "io-params.sidechain-mute");
    }
    useRouting = project->getAttrBool("use-routing");
    useMidSide = false;
    if (useRouting) {
        useMidSide = project->getAttrBool("use-mid-side");
        (void)getHostParam(paramInChannelNames, "io-params.in-channel-names");
        (void)getHostParam(paramGroupNames, "io-params.group-names");
        (void)getHostParam(paramInRouting, "io-params.in-routing");
        (void)getHostParam(paramGrouping, "io-params.grouping");
        (void)getHostParam(paramOutRouting, "io-params.out-routing");
        if (useMidSide) (void)getHostParam(paramMsPairs, "io-params.ms-pairs");
    }
    useDenorm = project->getAttrBool("use-denorm");
    registry->routingProvider = this;
    inputConnection = mainRoot->addInputConnection(0, 0);
    if (CErrorTrace* error = mainRoot->addOutputTarget(outputRoot, 0, 0)) return pass(error, __LINE__);

    extParamIndex.clear();
    for (int32_t i = 0; i < extParamList->getCount(); ++i) {
        CAudioExtParam* ext = extParamList->getParam(i);
        ext->hostListener = this;
        ext->hostIndex = i;
        if (ext->param != nullptr)
            extParamIndex.getOrAdd(ext->param)->value.getOrAdd((ext->elementIndex << 8) | ext->group)->value = i;
    }
    totalInputChannels = 1;
    outputChannels = 1;
    sidechainChannels = 0;
    configChanged = true;
    updateOversampling(false);

    const uint64_t now = platform::monotonicNanos();
    writeLogLinef("CAudioWrapper init time: %.4f s @ %.4f s", double(now - startNanos) * 1e-9,
                  double(now - getModuleStartNanos()) * 1e-9);
    return nullptr;
}

void CAudioWrapper::start() {
    interfaceBase->setDataProvider(this);
    programChangeListener.listenTo(registry, nullptr);
    collector->bindAllParams();
    // The instance name starts empty (the track name shows instead). Giving it its one element now keeps
    // the first saved state equal to the state saved after that state is restored, which holds the element.
    CAudioParam* instanceName = nullptr;
    (void)getHostParam(instanceName, "instance-name");
    {
        CAudioParamLock lock(instanceName, nullptr);
        CAudioParamChangeContext context;
        if (instanceName->info != nullptr && instanceName->values.getElementCount(0) == 0) {
            instanceName->setString(0, 0, CString(), this, &lock, context);
        }
    }
    activate();
    deactivate();
    started = true;
}

// --- Data for the audio interface base ----------------------------------------------------------------------

int32_t CAudioWrapper::getInputChannelCount() {
    platform::CUnfairLockGuard guard(env->lock);
    return totalInputChannels;
}

int32_t CAudioWrapper::getOutputChannelCount() {
    platform::CUnfairLockGuard guard(env->lock);
    return outputChannels;
}

int32_t CAudioWrapper::getSidechainChannelCount() {
    platform::CUnfairLockGuard guard(env->lock);
    return sidechainChannels;
}

double CAudioWrapper::getSampleRate() {
    platform::CUnfairLockGuard guard(env->lock);
    return env->sampleRate;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, int32_t group, int32_t element) {
    if (!started) return;
    auto* node = extParamIndex.find(param);
    if (node == nullptr) return;
    auto* entry = node->value.find((element << 8) | group);
    if (entry != nullptr) hostBeginEdit(entry->value);
}

void CAudioWrapper::endParamEdit(CAudioParam* param, int32_t group, int32_t element) {
    if (!started) return;
    auto* node = extParamIndex.find(param);
    if (node == nullptr) return;
    auto* entry = node->value.find((element << 8) | group);
    if (entry != nullptr) hostEndEdit(entry->value);
}

void CAudioWrapper::onHostEvent(const CAudioWrapperEvent&) {}

void CAudioWrapper::onParamEvent(const CAudioWrapperEvent& event) {
    CAudioExtParam* ext = extParamList != nullptr ? extParamList->getParam(event.index) : nullptr;
    if (ext != nullptr) ext->setNormalized(event.value);
}

}  // namespace qel
