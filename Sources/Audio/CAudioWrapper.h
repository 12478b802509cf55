// CAudioWrapper: the host-independent core of one plug-in instance. A host binding (the VST3 one in
// Audio/VST) derives from it, calls init once after construction and start after a successful init, then
// drives processing, host state and state chunks through it.
//
// init builds the instance's own tree from the shared "plugin" template, finds the objects it works with,
// reads the project settings and binds the host-facing parameters ("plugin.modMain.host-*", bypass, window
// size, routing). processBlock cuts each host block into chunks of at most 512 samples at the offsets of
// the queued events, converts the host buffers to doubles (with the guard noise under "use-denorm"), runs
// the main root "plugin.modMain" of the process graph, and writes the channels that reach the output root
// "plugin.modOutput" back into the host buffers.
//
// Threads: construction, init, start, state chunks and routing requests on the host's main thread;
// processBlock and the host-state notes (noteOffline, noteHostTempo) from process on the audio thread, which
// takes no lock it could wait on there: host values reach their parameters through applyHostState on the
// message side. The environment's spin lock guards what other threads read (sample rate, channel counts,
// active flag); the routing mutex guards the channel-name lists.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioGuardNoise.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Core/CArray.h"
#include "Core/CErrorTrace.h"
#include "Core/CStringArray.h"
#include "Core/CTreeMap.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAudioCCTable;
class CAudioExtParam;
class CAudioExtParamList;
class CAudioParam;
class CAudioParamCollector;
class CAudioBufferPool;
class CAudioBufferPoolSet;
class CAudioProcessBase;
class CAudioProcessConnection;
class CModOutput;
class CAudioVizCollector;
class CInputStream;
class CObject;
class COutputStream;

// A queued host event: kind 0 host event, 1 parameter value (index = exported parameter, value 0..1).
struct CAudioWrapperEvent {
    int32_t offset;
    int32_t kind;
    int32_t index;
    double value;
};

class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider {
public:
    // Follows the master registry: a program change not made by the wrapper goes to the host.
    class CProgramChangeListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        ~CProgramChangeListener() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem* item) override;
    };
    // Follows "main-window-size" (only with "use-window-resizing").
    class CWinSizeParamListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        ~CWinSizeParamListener() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem* item) override;
    };

    static constexpr int32_t kMaxChunk = 512;
    static constexpr int32_t kMaxInputs = 32;
    static constexpr int32_t kMaxOutputs = 16;
    static constexpr int32_t kMaxPointsPerQueue = 32;
    // Sample rates the instance processes at; a host's set-up outside them is refused. Far above the top
    // the responses and their convolution cost grow without bound for nothing a listener could hear.
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 768000.0;
    static bool isSupportedSampleRate(double rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

    CAudioWrapper();
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // --- Set-up (CAudioWrapper.cpp) ---
    [[nodiscard]] virtual CErrorTrace* init();
    void start();

    // --- What the host binding implements ---
    void notifyHostParamChange(int32_t index, double normalizedValue) override = 0;
    virtual void notifyHostProgramChange() = 0;
    virtual void hostBeginEdit(int32_t index) = 0;
    virtual void hostEndEdit(int32_t index) = 0;
    virtual int32_t onWindowSizeChanged() { return 0; }
    virtual void onLatencyChanged();
    virtual void onHostEvent(const CAudioWrapperEvent& event);
    virtual void onParamEvent(const CAudioWrapperEvent& event);

    // --- Data the audio interface base asks for ---
    int32_t getIntChannelCount() override { return intChannelCount; }
    int32_t getGroupCount() override { return groupCount; }
    int32_t getInputChannelCount() override;
    int32_t getOutputChannelCount() override;
    int32_t getSidechainChannelCount() override;
    double getSampleRate() override;
    // Host edit gestures for an element of a parameter that an exported parameter carries.
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;

    // --- Block processing (CAudioWrapperProcess.cpp) ---
    // Appends an event (main thread between blocks, or the audio thread in process). False when the queue
    // is full: the queue never grows on the audio thread.
    bool queueEvent(const CAudioWrapperEvent& event);
    void processBlock(const void* const* inputs, void* const* outputs, int32_t n);
    void runPrimingSample();
    // Activation: runs silent chunks of every length class so that blocks find their buffers pooled.
    void warmBuffers();
    void activate();
    void deactivate();

    // --- Host state (CAudioWrapperHost.cpp) ---
    // Message threads: the parameters are written under their locks (a context carries an echo serial).
    void updateOversampling(bool offline, const CAudioParamChangeContext* context = nullptr);
    void setOffline(bool offline, const CAudioParamChangeContext* context = nullptr);
    void setHostTempo(double bpm, const CAudioParamChangeContext* context = nullptr);
    // Audio thread (the host's process call): offline mode and tempo as the call brings them. Nothing waits
    // or allocates: the host parameters' audio copies take the values at once (or next block when the
    // collector's watch lock is busy), and the parameters follow when a message thread runs applyHostState.
    void noteOffline(bool offline);
    void noteHostTempo(double bpm);
    // Message threads: what the audio thread noted (offline mode, tempo, a latency change) reaches the
    // parameters and the latency handshake.
    void applyHostState();
    void setHostRecording(bool recording);
    // A rate outside kMinSampleRate..kMaxSampleRate (or not a number) is refused: the previous one stays.
    void setSampleRate(double rate);
    void setTrackName(const CString& name);
    void acknowledgeLatency();
    double getUIScale();
    void computeWindowSize();
    void onWindowSizeParamChange();
    bool getMinWindowSize(int32_t& width, int32_t& height);
    void onEditorResize(int32_t width, int32_t height);

    // --- Channels and routing (CAudioWrapperRouting.cpp) ---
    void applyChannelConfig();
    void updateRoutingLabels(bool request, CAudioParamUndoData* undo, CAudioParamChangeList* changes);
    void getRoutingInfo(CAudioParamUndoData* undo, CAudioParamChangeList* changes) override;
    void importChannelLabels() override;
    // The host's channel names of the main input and the sidechain (speaker names).
    void setChannelNames(const CStringArray& inputNames, const CStringArray& sidechainNames);

    // --- State chunks (CAudioWrapperState.cpp) ---
    [[nodiscard]] CErrorTrace* getState(COutputStream& out);
    [[nodiscard]] CErrorTrace* setState(CInputStream& in);
    [[nodiscard]] CErrorTrace* getChunk(CByteBuffer& out, bool isProgram, bool withPrefix);
    [[nodiscard]] CErrorTrace* setChunk(const uint8_t* bytes, int32_t size, bool isProgram, bool withPrefix);

    // --- Parsing helpers of init (exposed for tests) ---
    [[nodiscard]] static CErrorTrace* acquirePluginCode(const CString& text, uint32_t& code);
    [[nodiscard]] static CErrorTrace* parseVersion(const CString& text, int32_t& major, int32_t& minor,
                                                   int32_t& patch);

    // --- The record ---
    CObject* root = nullptr;
    CObject* project = nullptr;
    CObject* plugin = nullptr;
    CAudioExtParamList* extParamList = nullptr;
    CAudioParamRegistry* registry = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioCCTable* ccTable = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CAudioInterfaceBase* interfaceBase = nullptr;
    CString pluginName;
    CString vendorName;

    int32_t intChannelCount = 0;
    int32_t groupCount = 0;
    uint32_t pluginCode = 0;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t versionPatch = 0;
    bool hasTail = false;
    double tailSeconds = 0.0;
    bool isVizAlwaysActive = false;
    bool isSymmetricIO = false;
    bool useSidechain = false;
    bool useRouting = false;
    bool useMidSide = false;
    bool useWindowResizing = false;
    bool useDenorm = false;
    bool useHostBpm = false;
    bool useHostRecording = false;
    int32_t autoOversamplingRtMode = 0;

    // Host parameters ("plugin.modMain." + name); never null after init.
    CAudioParam* paramOversamplingMode = nullptr;
    CAudioParam* paramOffline = nullptr;
    CAudioParam* paramLatencyChange = nullptr;
    CAudioParam* paramTrackName = nullptr;
    CAudioParam* paramBypass = nullptr;
    CAudioParam* paramWindowSize = nullptr;
    CAudioParam* paramBpm = nullptr;
    CAudioParam* paramRec = nullptr;
    CAudioParam* paramSidechain = nullptr;
    CAudioParam* paramSidechainMute = nullptr;
    CAudioParam* paramInChannelNames = nullptr;
    CAudioParam* paramGroupNames = nullptr;
    CAudioParam* paramInRouting = nullptr;
    CAudioParam* paramGrouping = nullptr;
    CAudioParam* paramOutRouting = nullptr;
    CAudioParam* paramMsPairs = nullptr;

    // Exported parameter per (parameter, element << 8 | group).
    CTreeMap<CAudioParam*, CIntMap<int32_t>> extParamIndex;

    // Processing state.
    CArrayStorage<CAudioWrapperEvent> events;
    int32_t eventCount = 0;
    int32_t eventCursor = 0;
    int32_t blockPosition = 0;
    bool inputIs64 = false;
    bool outputIs64 = false;
    bool sidechainIs64 = false;
    int32_t totalInputChannels = 1;
    int32_t outputChannels = 1;
    int32_t sidechainChannels = 0;
    const void* const* sidechainBuffers = nullptr;
    std::atomic<bool> configChanged{true};  // read by the audio thread without the lock
    CTessGenState noise;

    // Host state (message side).
    bool started = false;
    bool offline = false;
    int32_t oversamplingValue = 0;
    double hostTempo = -1.0;
    // One host value on its way from the audio thread to its parameter. `serial` rises with each value the
    // audio thread notes; `audioSerial` is the one the audio copy holds, which the collector compares with
    // the echo serial of the message side's change so that an older value never overwrites a newer one.
    struct CHostValueSlot {
        std::atomic<double> value{0.0};
        std::atomic<uint32_t> serial{0};
        uint32_t audioSerial = 0;
        uint32_t appliedSerial = 0;
    };
    CHostValueSlot offlineSlot;
    CHostValueSlot tempoSlot;
    // Audio side: the values last written to the audio copies, and the oversampling value of each mode (real
    // time, offline) worked out on the message side, where the settings it depends on can be read.
    bool audioOffline = false;
    double audioTempo = -1.0;
    std::atomic<int32_t> oversamplingByMode[2] = {};
    // The audio thread saw the environment's latency change; the handshake runs on the message side.
    std::atomic<bool> latencyNoted{false};
    bool hostRecording = false;
    bool latencyChangePending = true;
    bool latencyAcknowledged = false;
    double uiScale = 1.0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;

    // Routing.
    std::recursive_mutex routingMutex;
    CStringArray inputChannelNames;
    CStringArray sidechainChannelNames;
    bool sidechainNamesSet = false;
    bool routingUpdateRequested = false;

    // The audio graph: the pool set and its pool 0, the two roots (owned) with their names, the output root
    // seen as what it is, and the main root's input connection into which the host channels go.
    CAudioBufferPoolSet* bufferPoolSet = nullptr;
    CAudioBufferPool* bufferPool = nullptr;
    CAudioProcessContext processContext;
    CString mainRootName;
    CString outputRootName;
    CAudioProcessBase* mainRoot = nullptr;
    CAudioProcessBase* outputRoot = nullptr;
    CModOutput* outputProcess = nullptr;
    CAudioProcessConnection* inputConnection = nullptr;

    CProgramChangeListener programChangeListener;
    CWinSizeParamListener* winSizeListener = nullptr;

protected:
    // Runs the main root on the chunk of `count` samples that sits in its input connection.
    virtual void runMainRoot(int32_t count);

private:
    [[nodiscard]] CErrorTrace* getHostParam(CAudioParam*& out, const char* name);
    void deliverDueEvents(int32_t& chunk);
    void takeParamChanges(bool first, int32_t chunk);
    void convertInputs(const void* const* pointers, int32_t count, int32_t offset, bool is64, int32_t firstChannel,
                       int32_t channels);
    void copyOutputs(void* const* pointers, int32_t count, int32_t offset);
    void sortEvents();
    // Sets the processor's flush-to-zero and denormals-are-zero bits; returns the previous control word.
    static uint32_t enterDenormalMode();
    static void leaveDenormalMode(uint32_t previous);

    [[nodiscard]] CErrorTrace* createRoots();
    void deleteRoots();
};

}  // namespace qel
