// CAudioWrapperVST3: the one object a VST3 host sees per instance: audio processor, component and edit
// controller (SingleComponentEffect), unit and program-list information, channel-context listener, and the
// host-independent CAudioWrapper. The factory creates it from the pooled allocator.
//
// Values the instance changes itself (program changes, preset and state loads, editor edits) reach the
// host as begin/perform/end edit on the main thread, or, when they happen on the audio thread or inside a
// host call that must not be answered with edits (setParamNormalized, setState), through the next
// process call's output parameter changes. A program change or a state load also asks the host to read
// every value again when its call returns.
//
// A state load replaces whatever the host's automation did before it: the points the audio thread has
// applied are run on the message side first (their echoes would otherwise put older values back at the
// next main-thread call), and points still waiting for a block are dropped.
//
// Threads: the host's main thread, except process (audio thread) and notifyHostParamChange (whatever thread
// ends a change).
#pragma once
#include <atomic>
#include <thread>
#include <vector>

#include "Audio/CAudioWrapper.h"
#include "Audio/VST/SDK/SingleComponentEffect.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qel {

class CAudioWrapperVST3Editor;
class CAudioWrapperVST3ProgramParameter;

class CAudioWrapperVST3 : public Steinberg::Vst::SingleComponentEffect,
                          public Steinberg::Vst::IUnitInfo,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public CAudioWrapper {
public:
    using tresult = Steinberg::tresult;
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;

    static constexpr int32_t kProgramListId = 999;
    // Exported parameters the output queue can report (more are not reported through process).
    static constexpr int32_t kMaxReported = 64;

    CAudioWrapperVST3();
    ~CAudioWrapperVST3() override;
    // Instances live in pooled blocks.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // --- Component and controller (CAudioWrapperVST3.cpp) ---
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) SMTG_OVERRIDE;
    // The parameter's atomic value (the audio thread stores automation into it).
    ParamValue PLUGIN_API getParamNormalized(ParamID tag) SMTG_OVERRIDE;
    // The editor view for the name "editor" (else null), sized for the stored UI scale.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;
    // Closes the trees of the open editors first: they read the instance through its root.
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // --- Editors (CAudioWrapperVST3Editor.cpp) ---
    void addEditor(CAudioWrapperVST3Editor* editor);
    void removeEditor(CAudioWrapperVST3Editor* editor);

    // --- IUnitInfo ---
    Steinberg::int32 PLUGIN_API getUnitCount() SMTG_OVERRIDE { return 1; }
    tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) SMTG_OVERRIDE;
    Steinberg::int32 PLUGIN_API getProgramListCount() SMTG_OVERRIDE { return 1; }
    tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) SMTG_OVERRIDE;
    tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                      Steinberg::Vst::String128 name) SMTG_OVERRIDE;
    tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::Vst::CString,
                                      Steinberg::Vst::String128) SMTG_OVERRIDE {
        return Steinberg::kResultFalse;
    }
    tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID, Steinberg::int32) SMTG_OVERRIDE {
        return Steinberg::kResultFalse;
    }
    tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::int16,
                                           Steinberg::Vst::String128) SMTG_OVERRIDE {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() SMTG_OVERRIDE { return selectedUnit; }
    tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) SMTG_OVERRIDE {
        return unitId == 0 ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }
    tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                    Steinberg::int32, Steinberg::Vst::UnitID&) SMTG_OVERRIDE {
        return Steinberg::kResultFalse;
    }
    tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32, Steinberg::IBStream*) SMTG_OVERRIDE {
        return Steinberg::kResultFalse;
    }

    // --- IInfoListener ---
    tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) SMTG_OVERRIDE;

    // --- Processing (CAudioWrapperVST3Process.cpp) ---
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    tresult PLUGIN_API setProcessing(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    // --- The wrapper's host operations ---
    void notifyHostParamChange(int32_t index, double normalizedValue) override;
    void notifyHostProgramChange() override;
    void hostBeginEdit(int32_t index) override;
    void hostEndEdit(int32_t index) override;
    void onParamEvent(const CAudioWrapperEvent& event) override;
    void onLatencyChanged() override;

    // --- FObject and FUnknown ---
    OBJ_METHODS(CAudioWrapperVST3, SingleComponentEffect)
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    REFCOUNT_METHODS(SingleComponentEffect)

    // The channel-name table of the speaker bits, bit 0 first (28 names; higher bits have none).
    static const char* speakerName(int bit);
    // The arrangement of the table entry for a channel count (first entry not above it).
    static Steinberg::Vst::SpeakerArrangement arrangementByChannelCount(int32_t channels);

protected:
    // A host automation point of an exported parameter, pushed for the block (audio thread).
    virtual void onAutomationPoint(int32_t index, int32_t offset, double value);

private:
    // Reports the instance's own change to the host now or through the next process call.
    void reportToHost(int32_t index, double value, bool isProgram);
    // Inside a process call, or on the thread that processes when that is not the host's main thread (a
    // host that processes on its main thread runs the message side there between blocks).
    bool isAudioThread() const;
    void writeOutputChanges(Steinberg::Vst::IParameterChanges* out);
    // Takes the channel counts of the host's buffers; a change reconfigures the graph at its next run.
    void setChannelCounts(int32_t main, int32_t sidechain, int32_t outputs);
    void setChannelNamesFrom(Steinberg::Vst::SpeakerArrangement input, Steinberg::Vst::SpeakerArrangement sidechain);
    // Applies the queued events at once (calls without audio).
    void flushEvents();
    // The message side of the automation handover, run from the host's main-thread calls (no editor timer
    // exists without an editor, and hosts give no run loop then).
    void runHandover();
    // The handover, then restartComponent(kLatencyChanged) when the latency changed since the host last
    // heard (only from main-thread calls where the host holds no lock that a restart would need).
    void restartIfLatencyChanged();
    // After a state load the host's copies of every exported value are stale: it is asked to read them all
    // again (restartComponent(kParamValuesChanged), from the host's main-thread call once it has done its
    // work; the next process call's output changes carry the same values).
    void restartForNewValues();

    bool initialised = false;
    bool terminated = false;  // between terminate and the next initialize: no editor
    Steinberg::Vst::UnitID selectedUnit = 0;
    Steinberg::Vst::UnitInfo rootUnit{};
    CAudioWrapperVST3ProgramParameter* programParam = nullptr;
    // Depth of host calls that must not be answered with edits.
    int32_t hostCallDepth = 0;
    // Gestures opened by the instance's editors, per exported parameter.
    int32_t openGestures[kMaxReported] = {};
    std::atomic<std::thread::id> audioThread{};
    std::thread::id mainThread{};  // the thread that initialised the instance
    // Values waiting for the next process call: one slot per exported parameter plus the program.
    struct CPendingValue {
        std::atomic<bool> pending{false};
        std::atomic<double> value{0.0};
    };
    CPendingValue pendingValues[kMaxReported + 1];
    std::atomic<bool> latencyRestartPending{false};
    // State loads so far (main thread), and the count the audio thread has seen: a point that waits from a
    // block before a load is dropped rather than applied over the loaded value.
    std::atomic<uint32_t> stateLoads{0};
    uint32_t stateLoadsSeen = 0;
    // The views alive (attached or not); each holds a reference to this object.
    std::vector<CAudioWrapperVST3Editor*> editors;
};

}  // namespace qel
