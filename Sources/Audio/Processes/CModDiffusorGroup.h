// The channels of one diffusor that change together. A settings change is one change of the group: the
// requests of all its channels go to the worker as one snapshot, the worker builds the kernels of the
// channels whose settings changed, one after the other, into one result, and the audio side takes the whole
// result at one block boundary, so that every channel starts its crossfade in the same sample.
//
// What a change costs:
// - A request equal to the channel's newest one (playing or still being built) is no change: nothing is
//   built or queued.
// - Requests are folded: the worker builds each channel's newest request once; one that arrives while a
//   build runs waits for it (nothing restarts a build) and only the newest of several is built next.
// - In real time a host running blocks far faster than real time is held to twice real time while a change
//   has waited longer than a host buffer for the worker (askHold; the instance pauses once per host call,
//   CAudioHostHold.h), so that a loaded machine cannot starve the worker for seconds of audio.
// - In real time a result is taken at the first block boundary after it is ready, unless the channels are
//   still crossfading (it waits for the end, and a newer result replaces it meanwhile). The channels catch
//   the kernels up on the input that came after the worker primed them, a bounded number of samples per
//   block, so that a host that runs blocks faster than real time still hears every change.
// - In real time, once the group's first responses play sound, the worker readies the memory of the first
//   change's kernels (CDiffusorKernel::warmSpares), giving way to any group's change submitted meanwhile: later
//   changes reuse the memory of the kernels they replace, and the first one is built as fast.
// - Offline, and for a group that has heard only silence off a real-time thread, the processing thread
//   builds the change at the start of the next block and takes it at once (CModDiffusorChannel.h).
//
// Threads: the audio side (channel requests, commit, the block step in CModDiffusorChannel::process) belongs
// to the thread that processes the graph; work() to the worker. They meet in two triple buffers (requests
// and results) and the state word. The group and its channels are destroyed together, by the worker, once
// the last channel has been abandoned.
#pragma once
#include <atomic>
#include <cstdint>

#include "Audio/Processes/CAudioChangeBarrier.h"
#include "Audio/Processes/CAudioHostHold.h"
#include "Audio/Processes/CModDiffusorKernel.h"

namespace qel {

class CModDiffusorChannel;

class CModDiffusorGroup {
public:
    static constexpr int32_t kMaxChannels = 16;

    static CModDiffusorGroup* create();

    // Audio side. A channel joins the group (with its index in the group's snapshots).
    int32_t join(CModDiffusorChannel* channel);
    // A channel's owner gave it up; the last one hands the group (and its channels) over to be destroyed.
    void leave();
    // The graph's change barrier: the group numbers its changes there and reports those heard, so that the
    // other processes' parts of a change are heard with it (CAudioChangeBarrier.h); and the instance's hold of
    // a host running ahead of real time, which the group asks for while a change waits long for the worker
    // (may be null: nothing is held). Once.
    void attach(CAudioChangeBarrier* barrier, CAudioHostHold* hold = nullptr);
    // Publishes the channels' requests marked by CModDiffusorChannel::publish or install since the last
    // commit; requests equal to the channel's newest one are dropped.
    void commit();
    // Whether a change is being built or waits to be taken (real time).
    bool changeOutstanding() const { return m_serial > m_takenSerial; }
    // Once per block, before the first channel processes: builds here or hands over, takes a ready result.
    void beginBlock(int32_t n, bool sound);
    // A channel was reset (the host stopped processing): a change still outstanding is built anew at the next
    // block, here when that block is not on a real-time thread (the host's activation), so that it sounds
    // from the first sample after the reset. Once per reset is enough; more calls change nothing.
    void reset();

    // Worker side: builds the newest snapshot, or destroys an abandoned group.
    void work(CDiffusorResponse& scratch);

    // Link of the worker's job list.
    CModDiffusorGroup* jobNext = nullptr;

    bool offline = false;
    bool setUp = true;

private:
    friend class CModDiffusorChannel;

    static constexpr uint32_t kQueued = 1;
    static constexpr uint32_t kAbandoned = 2;
    static constexpr uint32_t kWarm = 4;  // the worker readies spare memory for the group's first change
    static constexpr int32_t kFresh = 4;  // in a triple buffer's middle index: not yet taken

    struct CSnapshot {
        uint64_t serial = 0;
        int32_t count = 0;
        CModDiffusorChannel* channels[kMaxChannels] = {};
        uint64_t changed[kMaxChannels] = {};  // serial of each channel's newest change
        uint64_t floor[kMaxChannels] = {};    // each channel already plays what is at or below this serial
        CDiffusorRequest requests[kMaxChannels];
    };
    struct CResult {
        uint64_t serial = 0;
        CDiffusorKernel* kernels[kMaxChannels] = {};  // null for channels without a change
    };

    CModDiffusorGroup() = default;
    ~CModDiffusorGroup();
    static void destroyResult(CResult& r);

    bool buildsHere() const;
    void buildHere();
    void submit();
    void takeReady(int32_t n);
    bool idle(const CModDiffusorChannel* channel) const;
    bool fading() const;
    bool quiet() const;
    void report();
    void askHold();
    void askWarm();
    void buildNewest(CDiffusorResponse& scratch);
    // Worker: whether a change of any group waits for the worker (a warm-up gives way).
    static bool changeWaits(const void* group);

    // Audio a change may wait for the worker before a host running ahead of real time is held back (seconds).
    static constexpr double kPatientSeconds = 0.25;

    // Triple buffers: the audio side writes m_snapshots[m_back], the worker reads m_snapshots[m_front]; the
    // worker writes m_results[m_resultBack], the audio side reads m_results[m_resultFront].
    CSnapshot m_snapshots[3];
    int32_t m_back = 0;
    int32_t m_front = 1;
    std::atomic<int32_t> m_middle{2};
    CResult m_results[3];
    int32_t m_resultBack = 0;
    int32_t m_resultFront = 1;
    std::atomic<int32_t> m_resultMiddle{2};
    bool m_holding = false;                 // the audio side holds m_results[m_resultFront], catching up
    uint64_t m_built[kMaxChannels] = {};    // worker: the serial each channel's last build came from
    bool m_published[kMaxChannels] = {};    // worker: the channels with a kernel in its last published result
    std::atomic<uint32_t> m_state{0};
    std::atomic<int32_t> m_members{0};

    // Audio side.
    CModDiffusorChannel* m_channels[kMaxChannels] = {};
    int32_t m_count = 0;
    uint64_t m_serial = 0;       // the newest change
    uint64_t m_takenSerial = 0;  // the newest change heard (taken or built here)
    uint64_t m_blocks = 0;       // block steps so far
    uint64_t m_firstOpen = 0;    // the oldest change not yet heard (while one is outstanding)
    int64_t m_samples = 0;       // samples processed so far
    int64_t m_openedSample = 0;  // m_samples when the oldest change not yet heard was made
    uint64_t m_openedAt = 0;     // and the monotonic clock then (ns)
    CAudioChangeBarrier* m_barrier = nullptr;
    CAudioHostHold* m_hold = nullptr;
    int32_t m_barrierSlot = -1;
    bool m_buildPending = false;
    bool m_warmAsked = false;
    // Written once by the audio side before it asks for the warm-up, read by the worker afterwards.
    CDiffusorRequest m_warmRequest;
    int32_t m_warmCount = 0;
};

}  // namespace qel
