// CAudioProcessBase: the run-time node of the audio graph. Every process (containers, stacks, multiband
// processes, module terminals, dual mono, node and output) derives from it. It holds the numbered input
// ports with their connections and channel layouts, the output targets it feeds, a leaf's output channel
// map, the change counter through which wiring and layout changes reach it, its parameter watches, filters,
// registered remaps and timed flags.
//
// How output leaves a process depends on isLeaf. A leaf owns `outputMap` and one connection into each
// target's port (`directConnections`) and hands its buffers to them itself. A container shows the output of
// its output sources (children registered with addOutputSource); while it has none its main port passes
// straight through to its targets. Any port can pass its channels on to other processes (input targets).
//
// One block, in every process class: mixInputs (block length, routing rebuild when the change counter is
// raised, the update step, input delay lines, combination of several sources, forwarding to input
// targets), the class's own work, then releaseBuffers, which gives back every reference the process holds
// for the block. The wrapper drives the root:
//     root = main->addInputConnection(0, 0);                      // once
//     main->addOutputTarget(output, 0, 0);                         // once
//     root->setChannelMap(map, channels, sampleRate);              // when the host's layout changes
//     per chunk of n samples: for each host channel c
//         root->entryByCode[c]->buffer = pool->acquireBuffer(n * 8), filled with the input;
//     root->blockLength = n; main->process();
//     if (output->mixInputs()) read output->mainPort's channelSlots[i]->buffer (channels[i].code);
//     output->releaseBuffers();
//
// Threads: created, wired and initialised on the thread that builds the instance; afterwards every operation
// runs on the audio thread. Watches are added and removed under the parameter collector's locks; nothing
// else locks. Costs: the steady per-block path allocates nothing; only wiring and layout changes allocate
// (from the pooled allocator).
#pragma once
#include <cstdint>

#include "Audio/CAudioParam.h"
#include "Audio/Processes/CAudioProcessPort.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioBufferPool;
class CAudioBufferPoolSet;
class CAudioParamAllocDef;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioProcessDefBase;
struct CAudioProcessContext;

// The value of a parameter store at (group, element): `fallback` when the store holds no values; group 0 for
// a single-group store and element 0 for a single-element one; the stored value when both lie inside it,
// else the default of that element, else the first default (fallback without defaults).
double readParamValue(const CAudioParamStorage* storage, int32_t group, int32_t element, double fallback);

// A store without values, standing for parameters that have none.
const CAudioParamStorage* emptyParamStorage();

class CAudioProcessBase : public CCheckedObject {
public:
    struct COutputTarget {
        CAudioProcessBase* targetProcess;
        int32_t dstPort;   // the target's input port
        int32_t srcPort;   // this process's output stream
    };
    struct CForward {
        CAudioProcessConnection* connection;   // null ends the list
        CAudioChannelEntry** channelSlots;      // those of the port that feeds it
        int32_t channelCount;
    };
    struct CTimer {
        double seconds;   // time left
        bool* flag;       // set true when the time has run out
        CTimer* next;
    };

    // isLeaf true, sampleRate 1.0, ownSampleRate 44100.0, changeCounter 1 and the main port (key 0) with
    // layoutVersion 1, so that the first block rebuilds the routing and sends the main layout on.
    CAudioProcessBase();
    // Removes every watch, releases the registered remaps, frees timers, filters and ports.
    ~CAudioProcessBase() override;
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    // --- Virtual operations ---
    // Set-up from the definition, after createProcess filled the fields; the base does nothing.
    [[nodiscard]] virtual CErrorTrace* init();
    // Resets every input delay line.
    virtual void reset();
    // Per-block update of parameters and structure, called only from the update step of mixInputs.
    virtual void update();
    // One block; the base does nothing.
    virtual void process();
    // Removes the process from the wiring: its output targets and sources, and its ports' input targets.
    // Its own input connections stay (their feeders hold the other end).
    virtual void unlinkAll();
    // Called once by createProcess before init; the base does nothing.
    virtual void registerParams();

    // --- Wiring ---
    // The port of that key, created on first request.
    CAudioProcessPort* getPort(int32_t key);
    // The port of that key, or null.
    CAudioProcessPort* findPort(int32_t key) const;
    // A new connection into port portKey carrying the feeder's stream sourceStream. The counter is raised
    // by the first map that brings anything.
    CAudioProcessConnection* addInputConnection(int32_t portKey, int32_t sourceStream);
    // Output stream srcPort of this process into port dstPort of target. A leaf refuses an 18th target
    // with an error record and changes nothing.
    [[nodiscard]] CErrorTrace* addOutputTarget(CAudioProcessBase* target, int32_t dstPort, int32_t srcPort);
    // Removes the first target entry equal in all three values; nothing when there is none.
    void removeOutputTarget(CAudioProcessBase* target, int32_t dstPort, int32_t srcPort);
    // This process's port portKey passes its channels to port dstPort of target.
    void addInputTarget(int32_t portKey, CAudioProcessBase* target, int32_t dstPort);
    void removeInputTarget(int32_t portKey, CAudioProcessBase* target, int32_t dstPort);
    // A child whose output becomes (or stops being) this container's output; the targets move onto it.
    [[nodiscard]] CErrorTrace* addOutputSource(CAudioProcessBase* source);
    void removeOutputSource(CAudioProcessBase* source);

    // --- One block ---
    // The first step of every block (see the class comment). Returns false, doing nothing else, when the
    // process has no input connection: the caller then skips its work for the block.
    bool mixInputs();
    // Gives back the references of the mixed channels and of every input connection entry, nulling them.
    void releaseBuffers();

    // --- Parameters ---
    // Watches the collector parameter of that full name (through its remaps) for this process's group and
    // element, or all of them. storage receives the parameter's audio values and mask its group mask; the
    // watch raises updatePending. Returns the watch (kept in `watches`).
    CAudioParamWatch* watchParam(const CString& name, const CAudioParamStorage** storage, uint32_t* mask,
                                 bool allGroups, bool allElements);
    // Binds the parameter that an allocation of the definition names (fullName + "." + "param-name"): watched
    // when it is remapped or declared persistent, storable or global in the definition; otherwise storage
    // receives the declaration's default values (or the empty store) and mask is raised only at structure
    // changes. storage is never left null.
    void bindParam(CAudioParamAllocDef* allocation, const CAudioParamStorage** storage, uint32_t* mask);
    // bindParam for the allocation of that index; nothing when the definition has none.
    void allocParam(int32_t index, const CAudioParamStorage** storage, uint32_t* mask);
    // Creates, initialises and attaches one parameter filter of the process.
    [[nodiscard]] CErrorTrace* addParamFilter(CAudioParamFilterDef* filterDef, const CString& groupPath,
                                              CAudioProcessDefBase* processDef);
    // Remembers a remap that createProcess entered in the collector for this process; released with it.
    void addRemapName(const CString& name);
    // The cell of port portKey's channelSlots whose layout entry has that channel and attribute (also
    // stored in slot); null when the port or the channel is missing.
    CAudioChannelEntry** findPortChannel(CAudioChannelEntry*** slot, int32_t portKey, int32_t channel,
                                         int32_t attribute);

    // --- Timed flags ---
    // Sets *flag once `seconds` of processed audio have passed (checked in each update step); keeps the
    // update step running meanwhile.
    void addTimedFlag(double seconds, bool* flag);
    // Moves every running timed flag back to the free list.
    void clearTimedFlags();
    // Room for `count` timed flags running at once, so that adding them takes nothing from the allocator.
    void reserveTimedFlags(int32_t count);
    bool hasTimedFlags() const { return activeTimers != nullptr; }

    // --- Queries ---
    int32_t portCount() const { return portTotal; }
    CAudioProcessPort* portAt(int32_t i) const { return i >= 0 && i < portTotal ? ports[i] : nullptr; }
    int32_t targetCount() const { return targetTotal; }
    const COutputTarget& targetAt(int32_t i) const { return targets[i]; }
    int32_t outputSourceCount() const { return outputSourceTotal; }
    CAudioProcessBase* outputSourceAt(int32_t i) const { return outputSources[i]; }
    int32_t inputConnectionCount() const { return inputConnectionTotal; }
    CAudioProcessConnection* inputConnectionAt(int32_t i) const { return inputConnections[i]; }

    // --- The record ---
    bool isLeaf = true;
    CAudioBufferPoolSet* bufferPoolSet = nullptr;
    CAudioBufferPool* bufferPool = nullptr;
    const CString* fullName = nullptr;           // owned by whoever created the process
    CAudioProcessDefBase* definition = nullptr;
    CAudioProcessContext* context = nullptr;
    int32_t group = 0;
    int32_t element = 0;
    CAudioProcessPort* mainPort = nullptr;
    double sampleRate = 1.0;
    int32_t maxLatency = 0;
    bool layoutChanged = false;
    int32_t blockLength = 0;
    // Leaf only: entry i feeds target i.
    CAudioProcessConnection* directConnections[kMaxOutputTargets] = {};
    double ownSampleRate = 44100.0;
    CAudioChannelEntry outputMap[kMaxMapEntries] = {};
    int32_t outputMapCount = 0;
    int32_t changeCounter = 1;
    bool structureChanged = false;
    bool updatePending = false;
    // The update step waits for changes of the context's change barrier that came before or with its own
    // (terminals that follow the diffusor); changeWait is the change waited for (0: none), waitedSamples
    // how long it has waited.
    bool followsChanges = false;
    uint64_t changeWait = 0;
    int64_t waitedSamples = 0;

protected:
    // Recomputes inputConnections (every connection of every port, port by port).
    void rebuildInputList();
    // Recomputes forwardList from the ports' input targets.
    void rebuildForwardList();
    // Rebuilds layouts, latencies and delay lines from the connections; true when anything changed.
    bool rebuildRouting();
    void rebuildInputDelays(bool replaceAll);
    void runUpdate();
    // Whether the update step is held back this block (see followsChanges).
    bool waitsForChanges();
    void runInputDelay(CAudioInputDelay* record);
    // Puts a new page of timers on the free list.
    void addTimerPage();
    void combineChannel(CAudioChannelEntry* channel, CAudioChannelEntry** sources, int32_t n);
    // Sends a port's layout to every one of its input targets.
    void sendPortLayout(CAudioProcessPort* port);
    // Deletes the connection from the target's port dstPort when it is there and tells the target.
    static void dropTargetConnection(CAudioProcessBase* target, int32_t dstPort,
                                     CAudioProcessConnection* connection);
    void deletePortAt(int32_t index);

    CPtrArray<CAudioProcessPort> ports;
    int32_t portTotal = 0;
    CPtrArray<CAudioProcessBase> outputSources;
    int32_t outputSourceTotal = 0;
    CArray16<COutputTarget> targets;
    int32_t targetTotal = 0;
    CPtrArray<CAudioProcessConnection> inputConnections;
    int32_t inputConnectionTotal = 0;
    CPtrArray<CAudioChannelEntry> mixSources;
    int32_t mixSourceCount = 0;
    CAudioChannelEntry* mixList = nullptr;
    CArrayStorage<CForward> forwardList;
    int32_t forwardCount = 0;
    CPtrArray<CAudioInputDelay> inputDelays;
    int32_t inputDelayCount = 0;
    CAudioParamWatch* watches = nullptr;   // newest first, linked through ownerLink
    CStringArray remapNames;
    CPtrArray<CAudioParamFilter> filters;
    int32_t filterCount = 0;
    CPtrArray<CTimer> timerPages;
    int32_t timerPageCount = 0;
    CTimer* freeTimers = nullptr;
    CTimer* activeTimers = nullptr;
    CTimer* lastTimer = nullptr;
    CPtrArray<uint32_t> unboundMasks;
    int32_t unboundMaskCount = 0;
};

}  // namespace qel
