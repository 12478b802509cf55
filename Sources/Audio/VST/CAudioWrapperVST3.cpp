// The VST3 component and controller: initialisation with busses and parameters, unit and program-list
// information, the channel-context listener, state calls, and the host notifications the wrapper asks for.
#include "Audio/VST/CAudioWrapperVST3.h"

#include <cstring>
#include <new>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CStreamVST.h"
#include "Audio/VST/CVST3Strings.h"
#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CMemoryReader.h"
#include "Core/CPoolAllocator.h"
#include "Platform/CModuleCodePages.h"
#include "Platform/CRealTimeThread.h"
#include "pluginterfaces/base/ustring.h"

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Largest state a host stream may hand us; the preset of this product is a few kilobytes.
constexpr int64 kMaxStateBytes = 16 * 1024 * 1024;
// zlib cannot expand a stream by more than about 1032 times.
constexpr int64 kMaxInflateRatio = 1032;

// Counts a host call that must not be answered with edits.
struct CHostCallScope {
    explicit CHostCallScope(int32_t& depth) : depth(depth) { ++depth; }
    ~CHostCallScope() { --depth; }
    int32_t& depth;
};

}  // namespace

void* CAudioWrapperVST3::operator new(size_t size) {
    void* block = poolAllocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void CAudioWrapperVST3::operator delete(void* block) { poolFree(block); }

CAudioWrapperVST3::CAudioWrapperVST3() {
    rootUnit.id = kRootUnitId;
    rootUnit.parentUnitId = kNoParentUnitId;
    copyToString16(rootUnit.name, 128, CString("Root"));
    rootUnit.programListId = kProgramListId;
}

CAudioWrapperVST3::~CAudioWrapperVST3() = default;

tresult PLUGIN_API CAudioWrapperVST3::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IUnitInfo::iid)) {
        addRef();
        *obj = static_cast<IUnitInfo*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, ChannelContext::IInfoListener::iid)) {
        addRef();
        *obj = static_cast<ChannelContext::IInfoListener*>(this);
        return kResultOk;
    }
    return SingleComponentEffect::queryInterface(iid, obj);
}

tresult PLUGIN_API CAudioWrapperVST3::initialize(FUnknown* context) {
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    terminated = false;
    mainThread = std::this_thread::get_id();
    if (!initialised) {
        CErrorTrace* error = init();
        if (error != nullptr) {
            showAppError(&error);
            return kResultFalse;
        }
        start();
        initialised = true;
    }
    // A second initialize without terminate (single-component hosts) finds everything in place.
    if (!audioOutputs.empty()) return kResultOk;
    addAudioInput(STR16("Audio In"), SpeakerArr::kStereo);
    addAudioOutput(STR16("Audio Out"), SpeakerArr::kStereo);
    if (useSidechain) addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    addEventInput(STR16("MIDI In"), 1);
    for (int32_t i = 0; i < extParamList->getCount(); ++i)
        parameters.addParameter(new CAudioWrapperVST3Parameter(extParamList->getParam(i), static_cast<ParamID>(i)));
    programParam = new CAudioWrapperVST3ProgramParameter(registry, static_cast<CAudioWrapper*>(this));
    parameters.addParameter(programParam);
    return kResultOk;
}

bool CAudioWrapperVST3::isAudioThread() const {
    if (platform::isRealTimeThread()) return true;
    const std::thread::id self = std::this_thread::get_id();
    return self != mainThread && audioThread.load(std::memory_order_relaxed) == self;
}

void CAudioWrapperVST3::runHandover() {
    if (!initialised || isAudioThread()) return;
    collector->runHandover();
    applyHostState();
}

void CAudioWrapperVST3::restartIfLatencyChanged() {
    runHandover();
    if (latencyRestartPending.exchange(false) && componentHandler != nullptr)
        componentHandler->restartComponent(kLatencyChanged);
}

tresult PLUGIN_API CAudioWrapperVST3::setActive(TBool state) {
    // The blocks that follow may run code this process has not run yet (a kernel of the responses the
    // worker brings after activation): its pages are mapped here, on the host's thread for set-up, not by a
    // fault on its audio thread (which may also call setProcessing, so activate() does not do this).
    if (state) platform::mapModuleCodePages();
    restartIfLatencyChanged();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getState(IBStream* state) {
    if (!initialised || state == nullptr) return kResultFalse;
    // Automation the audio thread applied reaches the parameters' values before they are saved.
    runHandover();
    COutputStreamVST out(state);
    CErrorTrace* error = CAudioWrapper::getState(out);
    if (error == nullptr) return kResultOk;
    freeErrorTrace(error);
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::setState(IBStream* state) {
    if (!initialised || state == nullptr) return kResultFalse;
    // Automation points the audio thread applied before this call reach the parameters first: run after the
    // load, they would put the values it replaced back (into the audio copies and the next saved state).
    runHandover();
    // The whole chunk is read first, bounded by what the stream holds, so that the block's stated size can
    // be checked against it before anything is inflated.
    int64 start = 0;
    int64 end = 0;
    if (state->tell(&start) != kResultOk || state->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk ||
        state->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk || end < start ||
        end - start > kMaxStateBytes)
        return kResultFalse;
    const int32_t size = static_cast<int32_t>(end - start);
    if (size < static_cast<int32_t>(sizeof(CCompressedDataHeader))) return kResultFalse;
    CByteBuffer bytes;
    bytes.setSize(size);
    CInputStreamVST in(state);
    CErrorTrace* error = in.read(bytes.data(), size);
    if (error == nullptr) {
        uint32_t stated = 0;
        std::memcpy(&stated, bytes.data() + 4, 4);
        if (static_cast<int64>(stated) > (size - 12) * kMaxInflateRatio + 64) return kResultFalse;
        CMemoryReader reader(bytes.data(), size);
        CHostCallScope scope(hostCallDepth);
        error = CAudioWrapper::setState(reader);
    }
    if (error == nullptr) {
        stateLoads.fetch_add(1, std::memory_order_release);
        restartForNewValues();
        return kResultOk;
    }
    freeErrorTrace(error);
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::setParamNormalized(ParamID tag, ParamValue value) {
    runHandover();
    const bool isProgram = programParam != nullptr && tag == static_cast<ParamID>(kProgramListId);
    const int32_t n = extParamList->getCount() < kMaxReported ? extParamList->getCount() : kMaxReported;
    double before[kMaxReported] = {};
    for (int32_t i = 0; isProgram && i < n; ++i) before[i] = getParamNormalized(static_cast<ParamID>(i));
    tresult result;
    {
        CHostCallScope scope(hostCallDepth);
        result = SingleComponentEffect::setParamNormalized(tag, value);
    }
    // The values a program changed are reported as edits, not with restartComponent: a host may hold its
    // processing lock around this call (Ardour does when it loads a preset) and take it again in
    // restartComponent, and some hosts update their own controls from edits only.
    for (int32_t i = 0; isProgram && i < n; ++i) {
        const double now = getParamNormalized(static_cast<ParamID>(i));
        if (now != before[i]) reportToHost(i, now, false);
    }
    return result;
}

ParamValue PLUGIN_API CAudioWrapperVST3::getParamNormalized(ParamID tag) {
    if (auto* p = dynamic_cast<CAudioWrapperVST3ValueParameter*>(parameters.getParameter(tag))) return p->getValue();
    return SingleComponentEffect::getParamNormalized(tag);
}

tresult PLUGIN_API CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kResultFalse;
    info = rootUnit;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0 || programParam == nullptr) return kResultFalse;
    info.id = kProgramListId;
    copyToString16(info.name, 128, CString("Programs"));
    info.programCount = programParam->getProgramCount();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != kProgramListId || programParam == nullptr || programIndex < 0 ||
        programIndex >= programParam->getProgramCount())
        return kResultFalse;
    programParam->getProgramText(programIndex, name);
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list) {
    if (list == nullptr || !initialised) return kResultOk;
    TChar name[128] = {};
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof(name)) == kResultTrue) {
        name[127] = 0;
        setTrackName(fromString16(reinterpret_cast<const char16*>(name), 128));
    }
    return kResultOk;
}

// --- Host notifications -----------------------------------------------------------------------------------------

void CAudioWrapperVST3::reportToHost(int32_t index, double value, bool isProgram) {
    const int32_t slot = isProgram ? kMaxReported : index;
    const ParamID id = isProgram ? kProgramListId : static_cast<ParamID>(index);
    if (isAudioThread() || hostCallDepth > 0 || componentHandler == nullptr) {
        if (slot < 0 || slot > kMaxReported) return;
        pendingValues[slot].value.store(value, std::memory_order_relaxed);
        pendingValues[slot].pending.store(true, std::memory_order_release);
        return;
    }
    // An edit inside an editor's open gesture is part of it; any other is a gesture of its own.
    const bool inGesture = !isProgram && index < kMaxReported && openGestures[index] > 0;
    if (!inGesture) beginEdit(id);
    performEdit(id, value);
    if (!inGesture) endEdit(id);
}

void CAudioWrapperVST3::restartForNewValues() {
    // Never from inside a process call (a host that processes on its main thread calls both from there).
    if (componentHandler != nullptr && !platform::isRealTimeThread() && hostCallDepth == 0)
        componentHandler->restartComponent(kParamValuesChanged);
}

void CAudioWrapperVST3::notifyHostParamChange(int32_t index, double value) {
    auto* p = dynamic_cast<CAudioWrapperVST3Parameter*>(parameters.getParameter(static_cast<ParamID>(index)));
    if (p == nullptr) return;
    p->storeValue(value);
    if (started) reportToHost(index, value, false);
}

void CAudioWrapperVST3::notifyHostProgramChange() {
    if (programParam == nullptr) return;
    const double value = programParam->toNormalized(registry->getCurrentProgram());
    programParam->storeValue(value);
    reportToHost(0, value, true);
    if (componentHandler != nullptr && !isAudioThread() && hostCallDepth == 0) {
        IUnitHandler* units = nullptr;
        if (componentHandler->queryInterface(IUnitHandler::iid, reinterpret_cast<void**>(&units)) == kResultOk &&
            units != nullptr) {
            units->notifyProgramListChange(kProgramListId, -1);
            units->release();
        }
    }
}

void CAudioWrapperVST3::hostBeginEdit(int32_t index) {
    if (index >= 0 && index < kMaxReported) ++openGestures[index];
    if (!isAudioThread()) beginEdit(static_cast<ParamID>(index));
}

void CAudioWrapperVST3::hostEndEdit(int32_t index) {
    if (index < 0 || index >= kMaxReported || openGestures[index] == 0) return;
    --openGestures[index];
    if (!isAudioThread()) endEdit(static_cast<ParamID>(index));
}

void CAudioWrapperVST3::onParamEvent(const CAudioWrapperEvent& event) {
    auto* p = dynamic_cast<CAudioWrapperVST3Parameter*>(parameters.getParameter(static_cast<ParamID>(event.index)));
    if (p != nullptr) p->setNormalized(event.value);
}

void CAudioWrapperVST3::onLatencyChanged() {
    CAudioWrapper::onLatencyChanged();
    latencyRestartPending.store(true, std::memory_order_release);
}

}  // namespace qel
