// CAudioProcessStack: what a definition with "is-stacked" becomes. For every channel group present at its
// input it builds a lane: a chain of stages (the value of "stack-param" for the lane's group, or 1), each
// stage holding one process of the same definition per strand (one strand per channel code with
// "is-channel-stack", else one for the whole lane). Stage k's processes read element k + "stack-index-shift"
// of their parameters, and every process reads its lane's group. The last stage's processes are the stack's
// output sources.
//
// Lanes exist for groups 0 to 30. A channel of another group cannot get a lane: the update logs an error
// record naming it and leaves it out, and the other groups keep their lanes.
//
// Threads: everything after init runs on the audio thread; lanes, stages and their processes are created
// and destroyed inside the update step, only when the input layout or the stack parameter changes. Per block
// the stack walks two flat lists (hand-off pairs and the run list) and copies no samples.
#pragma once
#include <cstdint>

#include "Audio/Processes/CAudioProcessBase.h"

namespace qel {

class CAudioProcessStack : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxLaneGroup = 30;
    static constexpr int32_t kMaxLanePorts = 8;

    struct CStageProcess {
        CAudioProcessBase* process = nullptr;
        CAudioProcessConnection* connections[kMaxLanePorts] = {};  // stage 0 only, per lane port
    };
    struct CStage {
        CPtrArray<CStageProcess> items;
        int32_t count = 0;
    };
    struct CLanePort {
        int32_t key = 0;
        CAudioProcessPort* port = nullptr;
        int32_t codes[kMaxPortChannels] = {};
        int32_t codeCount = 0;
        bool seen = false;
    };
    struct CLane {
        int32_t group = 0;
        CLanePort ports[kMaxLanePorts];
        int32_t portCount = 0;
        int32_t strandOfCode[kMaxPortChannels] = {};
        int32_t useCount = 0;
        int32_t codeUses[kMaxPortChannels] = {};
        int32_t codeOfStrand[kMaxPortChannels] = {};
        int32_t strandCount = 0;
        CPtrArray<CStage> stages;
        int32_t stageCount = 0;
    };
    struct CHandOff {
        CAudioProcessConnection* connection;
        CAudioChannelEntry** slot;
    };

    CAudioProcessStack();
    ~CAudioProcessStack() override;

    [[nodiscard]] CErrorTrace* init() override;
    void reset() override;
    void update() override;
    void process() override;
    void unlinkAll() override;

    // --- Queries (tests, diagnostics) ---
    int32_t laneCount() const { return m_laneCount; }
    const CLane* lane(int32_t i) const { return i >= 0 && i < m_laneCount ? m_lanes[i] : nullptr; }
    int32_t runCount() const { return m_runCount; }
    CAudioProcessBase* runAt(int32_t i) const { return m_run[i]; }

private:
    void syncLanes();
    void syncLanePorts(CLane* lane);
    void syncLanePort(CLane* lane, CAudioProcessPort* port);
    void addChannel(CLane* lane, int32_t code);
    void removeChannel(CLane* lane, int32_t code);
    void syncStages(CLane* lane);
    void rebuildRunList();
    void rebuildHandOff();
    CAudioProcessBase* createStageProcess(CLane* lane, int32_t element);
    CStageProcess* newStageProcess(CLane* lane, int32_t stage, int32_t strand);
    void destroyStageProcess(CStageProcess* sp);
    void destroyStage(CStage* stage);
    void destroyLane(CLane* lane);
    int32_t wantedStages(const CLane* lane) const;
    void detachLastStage(CLane* lane);
    void attachLastStage(CLane* lane);
    void connectStageZero(CLane* lane);

    const CAudioParamStorage* m_stackStorage = nullptr;
    uint32_t m_stackMask = 0;
    CPtrArray<CLane> m_lanes;
    int32_t m_laneCount = 0;
    CPtrArray<CAudioProcessBase> m_run;  // null-terminated
    int32_t m_runCount = 0;
    CArrayStorage<CHandOff> m_handOff;   // ended by a null connection
    int32_t m_handOffCount = 0;
    uint32_t m_refusedGroups = 0;        // groups reported as refused, so that each is logged once
};

// Makes the stack the process factory's hook for "is-stacked" definitions.
void registerProcessStack();

}  // namespace qel
