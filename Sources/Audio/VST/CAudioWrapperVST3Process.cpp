// The VST3 processing call and bus arrangements: host parameter queues become the wrapper's events, offline
// mode and tempo are noted, channel counts follow the buffers the host passes (within the wrapper's
// limits), and the block goes to processBlock. Arrangements the host offers are fitted to the instance's
// internal channel count.
#include <cmath>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/Processes/CModChannelProcesses.h"
#include "Platform/CRealTimeThread.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const char* const kSpeakerNames[28] = {"L",   "R",   "C",   "Lfe", "Ls",  "Rs",  "Lc",  "Rc",   "S",   "Sl",
                                       "Sr",  "Tm",  "Tfl", "Tfc", "Tfr", "Trl", "Trc", "Trr",  "Lfe2", "M",
                                       "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs"};

struct CArrangementEntry {
    int32_t channels;
    SpeakerArrangement arrangement;
};
const CArrangementEntry kArrangements[] = {{8, 0x63f}, {7, 0x63b}, {6, 0x3f}, {5, 0x3b},
                                           {4, 0x10b}, {3, 0x103}, {2, 0x3},  {1, 0x80000}};

int32_t bitCount(SpeakerArrangement a) { return __builtin_popcountll(static_cast<uint64>(a)); }

int32_t clampChannels(int32_t n, int32_t limit) { return n < 0 ? 0 : n > limit ? limit : n; }

}  // namespace

const char* CAudioWrapperVST3::speakerName(int bit) { return bit >= 0 && bit < 28 ? kSpeakerNames[bit] : ""; }

SpeakerArrangement CAudioWrapperVST3::arrangementByChannelCount(int32_t channels) {
    for (const CArrangementEntry& e : kArrangements)
        if (e.channels <= channels) return e.arrangement;
    return kArrangements[7].arrangement;
}

tresult PLUGIN_API CAudioWrapperVST3::canProcessSampleSize(int32 size) {
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
}

void CAudioWrapperVST3::setChannelCounts(int32_t main, int32_t sidechain, int32_t outputs) {
    // Only the processing thread writes the counts, so it compares them unlocked; the lock that other
    // threads read them under is taken only when they change (a reconfiguration, never in steady processing).
    if (main + sidechain == totalInputChannels && sidechain == sidechainChannels && outputs == outputChannels) return;
    env->lock.lock();
    totalInputChannels = main + sidechain;
    sidechainChannels = sidechain;
    outputChannels = outputs;
    configChanged = true;
    env->lock.unlock();
}

tresult PLUGIN_API CAudioWrapperVST3::setupProcessing(ProcessSetup& setup) {
    if (!initialised || !isSupportedSampleRate(setup.sampleRate)) return kResultFalse;
    runHandover();
    deactivate();
    // The channels the host's buffers will carry, from the busses as arranged: the graph takes that layout
    // in the priming sample below rather than in the first block, on the audio thread.
    SpeakerArrangement in = 0, out = 0;
    if (getBusArrangement(kInput, 0, in) == kResultOk && getBusArrangement(kOutput, 0, out) == kResultOk &&
        bitCount(in) > 0 && bitCount(out) > 0)
        setChannelCounts(clampChannels(bitCount(in), kMaxInputs), 0, clampChannels(bitCount(out), kMaxOutputs));
    setSampleRate(setup.sampleRate);
    setOffline(setup.processMode == kOffline);
    // The offline oversampling level depends on the sample rate.
    updateOversampling(offline);
    processSetup = setup;
    env->isProcessingSetUp.store(true, std::memory_order_relaxed);
    activate();
    restartIfLatencyChanged();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setProcessing(TBool state) {
    if (!initialised) return kResultFalse;
    runHandover();
    if (state)
        activate();
    else
        deactivate();
    restartIfLatencyChanged();
    return kResultOk;
}

uint32 PLUGIN_API CAudioWrapperVST3::getLatencySamples() {
    if (!initialised) return 0;
    // A change the audio thread saw is acknowledged with the query that answers it.
    if (!isAudioThread()) applyHostState();
    acknowledgeLatency();
    return env->latencySamples;
}

uint32 PLUGIN_API CAudioWrapperVST3::getTailSamples() {
    if (!hasTail || !initialised) return 0;
    return static_cast<uint32>(std::lround(tailSeconds * getSampleRate()));
}

void CAudioWrapperVST3::flushEvents() {
    for (int32_t i = 0; i < eventCount; ++i) {
        const CAudioWrapperEvent& e = events[i];
        if (e.kind == 0)
            onHostEvent(e);
        else if (e.kind == 1)
            onParamEvent(e);
    }
    eventCount = 0;
}

void CAudioWrapperVST3::onAutomationPoint(int32_t index, int32_t, double value) {
    // The controller's copy follows the host's points; the framework parameter takes them from the
    // collector's block steps.
    auto* p = static_cast<CAudioWrapperVST3Parameter*>(parameters.getParameter(static_cast<ParamID>(index)));
    if (p != nullptr) p->storeValue(value);
}

void CAudioWrapperVST3::writeOutputChanges(IParameterChanges* out) {
    if (out == nullptr) return;
    const int32_t n = extParamList->getCount() < kMaxReported ? extParamList->getCount() : kMaxReported;
    for (int32_t slot = 0; slot <= kMaxReported; ++slot) {
        if (slot < kMaxReported && slot >= n) continue;
        CPendingValue& p = pendingValues[slot];
        if (!p.pending.exchange(false, std::memory_order_acquire)) continue;
        const ParamID id = slot == kMaxReported ? static_cast<ParamID>(kProgramListId) : static_cast<ParamID>(slot);
        int32 queueIndex = 0;
        IParamValueQueue* queue = out->addParameterData(id, queueIndex);
        int32 pointIndex = 0;
        if (queue == nullptr || queue->addPoint(0, p.value.load(std::memory_order_relaxed), pointIndex) != kResultOk)
            p.pending.store(true, std::memory_order_release);  // the host had no room: try again next block
    }
}

tresult PLUGIN_API CAudioWrapperVST3::process(ProcessData& data) {
    if (!initialised) return kResultOk;
    // The whole call is the audio thread's: nothing waits, allocates or calls out.
    platform::CRealTimeScope realTime;
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    env->isOffline.store(data.processMode == kOffline, std::memory_order_relaxed);
    noteOffline(data.processMode == kOffline);
    if (data.processContext != nullptr && (data.processContext->state & ProcessContext::kTempoValid))
        noteHostTempo(data.processContext->tempo);
    const uint32_t loads = stateLoads.load(std::memory_order_acquire);
    if (loads != stateLoadsSeen) {
        stateLoadsSeen = loads;
        collector->dropWaitingAutomation();
    }
    const bool hasAudio = data.numInputs > 0 && data.numOutputs > 0 && data.numSamples > 0 &&
                          data.outputs != nullptr && data.inputs != nullptr;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        const int32 extCount = extParamList->getCount();
        for (int32 i = 0; i < queues; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) continue;
            const ParamID id = queue->getParameterId();
            if (id >= static_cast<ParamID>(extCount)) continue;
            const int32 n = queue->getPointCount();
            if (n <= 0) continue;
            CAudioExtParam* ext = extParamList->getParam(static_cast<int32_t>(id));
            const int32 m = n < kMaxPointsPerQueue ? n : kMaxPointsPerQueue;
            for (int32 j = 0; j < m; ++j) {
                const int32 index = j == m - 1 ? n - 1 : static_cast<int32>((static_cast<int64>(j) * n) / m);
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(index, offset, value) != kResultOk) continue;
                // A NaN is no value: the parameter keeps its last one. Anything else is taken within 0..1,
                // as the controller shows it.
                if (std::isnan(value)) continue;
                value = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
                // Points before the block count at its start; points beyond its end go with the block.
                if (offset < 0) offset = 0;
                if (hasAudio && offset >= data.numSamples) continue;
                if (!hasAudio) offset = 0;
                ext->pushAutomation(offset, value);
                onAutomationPoint(static_cast<int32_t>(id), offset, value);
            }
        }
    }

    // A call without busses or samples carries parameter changes only: they apply now.
    if (!hasAudio) {
        collector->beginBlock();
        flushEvents();
        collector->endBlock();
        writeOutputChanges(data.outputParameterChanges);
        return kResultOk;
    }
    const bool is64 = data.symbolicSampleSize == kSample64;
    const AudioBusBuffers& mainIn = data.inputs[0];
    const int32_t c = clampChannels(mainIn.numChannels, kMaxInputs);
    inputIs64 = is64;
    int32_t s = 0;
    sidechainBuffers = nullptr;
    if (data.numInputs >= 2 && data.inputs[1].numChannels > 0 && data.inputs[1].channelBuffers32 != nullptr) {
        const AudioBusBuffers& side = data.inputs[1];
        const int32_t sideChannels = clampChannels(side.numChannels, kMaxInputs - c);
        const uint64 mask = sideChannels >= 64 ? ~0ull : (1ull << sideChannels) - 1;
        if (sideChannels > 0 && (side.silenceFlags & mask) != mask) {
            s = sideChannels;
            sidechainBuffers = reinterpret_cast<const void* const*>(side.channelBuffers32);
            sidechainIs64 = is64;
        }
    }
    AudioBusBuffers& mainOut = data.outputs[0];
    const int32_t d = clampChannels(mainOut.numChannels, kMaxOutputs);
    outputIs64 = is64;
    setChannelCounts(c, s, d);
    const bool reconfigure = configChanged;
    outputProcess->is64Bit = is64;
    outputProcess->isInterleaved = false;
    outputProcess->outputChannelCount = d;
    mainOut.silenceFlags = 0;
    if (reconfigure) {
        applyChannelConfig();
        updateRoutingLabels(true, nullptr, nullptr);
    }
    processBlock(reinterpret_cast<const void* const*>(mainIn.channelBuffers32),
                 reinterpret_cast<void* const*>(mainOut.channelBuffers32), data.numSamples);
    writeOutputChanges(data.outputParameterChanges);
    return kResultOk;
}

void CAudioWrapperVST3::setChannelNamesFrom(SpeakerArrangement input, SpeakerArrangement sidechain) {
    CStringArray inputNames;
    CStringArray sidechainNames;
    for (int bit = 0; bit < 64; ++bit) {
        if (input & (SpeakerArrangement(1) << bit)) inputNames.add(CString(speakerName(bit)));
        if (sidechain & (SpeakerArrangement(1) << bit)) sidechainNames.add(CString(speakerName(bit)));
    }
    setChannelNames(inputNames, sidechainNames);
}

tresult PLUGIN_API CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns <= 0 || numOuts <= 0 || inputs == nullptr || outputs == nullptr || !initialised) return kResultFalse;
    SpeakerArrangement inArr = inputs[0];
    SpeakerArrangement outArr = outputs[0];
    int32_t inCh = bitCount(inArr);
    int32_t outCh = bitCount(outArr);
    const int32_t sc = numIns >= 2 && useSidechain && inputs[1] != 0 ? bitCount(inputs[1]) : 0;
    SpeakerArrangement scArr = sc > 0 ? inputs[1] : 0;
    bool accepted = true;
    const int32_t n = intChannelCount;
    if (inCh <= 0 || inCh > n) {
        inCh = n;
        inArr = arrangementByChannelCount(n);
        accepted = false;
    }
    if (outCh <= 0 || outCh > n) {
        outCh = n;
        outArr = arrangementByChannelCount(n);
        accepted = false;
    }
    if (sc >= 3) {
        scArr = SpeakerArr::kStereo;
        accepted = false;
    }
    if (inCh != outCh) {
        if (isSymmetricIO) {
            inArr = outArr = arrangementByChannelCount(inCh > outCh ? inCh : outCh);
            accepted = false;
        } else if (inCh != 1 && outCh != 2) {
            inArr = SpeakerArr::kMono;
            outArr = SpeakerArr::kStereo;
            accepted = false;
        }
    }
    removeAudioBusses();
    addAudioInput(STR16("Audio In"), inArr);
    addAudioOutput(STR16("Audio Out"), outArr);
    if (sc > 0) addAudioInput(STR16("Sidechain"), scArr, kAux, 0);
    setChannelNamesFrom(inArr, scArr);
    return accepted ? kResultTrue : kResultFalse;
}

}  // namespace qel
