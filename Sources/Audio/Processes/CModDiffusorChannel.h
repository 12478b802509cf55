// The response player of one diffusor channel, and its exchange with the background worker.
//
// The channel keeps its recent input in a history ring. A new kernel is run over that history before it
// plays ("primed"), so it starts as the complete convolution of the whole input with its response: from
// the block in which it is taken, the output crossfades from the playing kernel to it along a raised cosine
// over the fade length, and the old kernel goes. No warm-up, no step, no gap, no burst from a convolver
// starting on silence. A kernel that arrives during a crossfade waits for it (it keeps hearing the input
// meanwhile); a newer one replaces a waiting one, and one of the settings the channel already ends on (those
// of the waiting kernel, else the incoming, else the playing one) is dropped, as is a waiting kernel when a
// newer one asks for the settings being faded in. At most three kernels run at a time.
//
// Where a kernel is built, and when it is taken, is the channel's group's affair (CModDiffusorGroup.h): the
// channels of one diffusor change together. A channel created alone is a group of one.
// - Offline (setOffline), and whenever the group has heard nothing but silence since its history began
//   (a new layout, a reset, settings made while stopped) and the caller is not a real-time thread: on the
//   processing thread, at the start of the next process call. The change then sounds from the first sample
//   of that call, and an offline render is the same, bit for bit, run after run. A channel that has heard
//   only silence switches without a crossfade: both sides of it would be silent.
// - Otherwise (real time): the worker builds the kernel, primes it on the history while the audio side goes
//   on writing it, and leaves it in the group's result; a later process call catches it up on the samples
//   written since and starts the crossfade.
//
// Threads: the audio side (request, publish, install, process, reset, abandon) belongs to the thread that
// processes the graph; the worker primes kernels on the history. They meet in the history ring (written by
// the audio side under a sequence count, read by the worker, which checks the count and skips ahead when
// the writer overtook it). Kernels the audio side lets go are handed to the worker to destroy. Cost per
// block: the convolver, plus one or two more while a change fades in, plus a copy of the block into the
// history.
#pragma once
#include <atomic>
#include <cstdint>

#include "Audio/Processes/CModDiffusorKernel.h"

namespace qel {

class CModDiffusorGroup;

class CModDiffusorChannel {
public:
    // A new channel without a response (outputs zeros until one is installed or arrives), with room for at
    // least `history` samples of input history (it grows on the way when a response needs more); it joins
    // `group`, or a group of its own when that is null.
    static CModDiffusorChannel* create(int64_t history = 0, CModDiffusorGroup* group = nullptr);
    // The audio side gives the channel up: its kernels go to the worker, which destroys the channel with its
    // group once the group's last channel is given up (at once, on this thread, when there is no worker).
    static void abandon(CModDiffusorChannel* channel);

    // The request to fill before publish or install.
    CDiffusorRequest& request() { return m_request; }
    // A settings change: the filled request replaces the playing response (see the file comment) once the
    // group commits it: at once in a group of one, else at the next process call of any of its channels
    // (or CModDiffusorGroup::commit), so that the channels' changes of one update travel together.
    void publish();
    // A new layout: the channel starts from silence with the filled request, built at the next process call
    // (or by the worker, when that call is on a real-time thread); earlier requests are dropped.
    void install();
    // Offline processing builds every change on the processing thread, in the block it lands in (for the
    // whole group).
    void setOffline(bool offline);
    // Until the host has set processing up, a group that has heard only silence keeps its build for later
    // (it outputs zeros either way), up to the first call that brings sound: the response depends on the
    // rate that the set-up brings.
    void setSetUp(bool setUp);
    // Offline builds take stagger slots base and base + 4, so that a render does not depend on what else
    // runs in the process. Real-time builds take the least used slot.
    void setSlotBase(int32_t base) { m_slotBase = base & 3; }

    // n output samples for n input samples (output a separate buffer).
    void process(const double* input, double* output, int32_t n);
    // Clears the signal history: the newest kernel plays on from silence, the others go; a change of the
    // group still on its way is built anew (CModDiffusorGroup::reset).
    void reset();
    void setFadeLength(int32_t samples) { m_fadeLength = samples > 0 ? samples : 1; }

    // Audio-side view for tests and diagnostics.
    CModDiffusorGroup* group() const { return m_group; }
    const CDiffusorKernel* current() const { return m_current; }
    bool hasIncoming() const { return m_incoming != nullptr; }
    bool fading() const { return m_incoming != nullptr || m_pending != nullptr; }
    uint64_t installedSerial() const { return m_current ? m_current->serial : 0; }
    // Samples the channel has processed since it was created.
    int64_t position() const { return m_written.load(std::memory_order_relaxed); }

private:
    friend class CModDiffusorGroup;

    explicit CModDiffusorChannel(int64_t history);
    ~CModDiffusorChannel();

    // Group side.
    CDiffusorKernel* buildKernel(const CDiffusorRequest& r, CDiffusorResponse& scratch, bool concurrent);
    void take(CDiffusorKernel* kernel);
    // Runs the kernel on up to `most` samples of the input it has not heard yet; true when it has heard all.
    bool advance(CDiffusorKernel* kernel, int64_t most);

    void adoptHistory(CDiffusorKernel* kernel);
    void writeHistory(const double* input, int32_t n);
    void restartHistory();
    void retire(CDiffusorKernel* kernel);
    void hear(CDiffusorKernel* kernel, const double* input, int32_t n);
    void playIncoming(const double* input, double* output, int32_t n);
    // Runs the kernel over the history from the oldest sample its response still reaches to the newest
    // written one; `concurrent` when the audio side may be writing meanwhile (the worker).
    void prime(CDiffusorKernel* kernel, CDiffusorHistory* history, bool concurrent);

    CModDiffusorGroup* m_group = nullptr;
    int32_t m_index = 0;              // in the group's snapshots
    uint64_t m_blockSeen = 0;         // the group's block count when this channel last processed

    // Requests (audio side): the one being filled, the newest committed one and its serial.
    CDiffusorRequest m_request;
    CDiffusorRequest m_newest;
    uint64_t m_changeSerial = 0;      // serial of the newest committed change
    uint64_t m_heardSerial = 0;       // serial of the newest change this channel plays or fades to
    uint64_t m_minSerial = 0;         // kernels of older changes are stale (an install came after them)
    bool m_dirty = false;             // published since the last commit
    bool m_installing = false;        // installed since the last commit
    bool m_abandoned = false;         // given up by its owner; kept until the group goes

    // The input history: sample t of the stream at t & (capacity - 1). The audio side announces the end of
    // what it is about to write (m_writing), writes, then publishes it (m_written). Samples before m_origin
    // count as silence; m_epoch counts the restarts.
    std::atomic<CDiffusorHistory*> m_history{nullptr};
    std::atomic<int64_t> m_writing{0};
    std::atomic<int64_t> m_written{0};
    std::atomic<int64_t> m_origin{0};
    std::atomic<uint32_t> m_epoch{0};

    // Audio side.
    CDiffusorKernel* m_current = nullptr;
    CDiffusorKernel* m_incoming = nullptr;  // crossfading in
    CDiffusorKernel* m_pending = nullptr;   // arrived during a crossfade (offline); hears the input until it starts
    int32_t m_fadeLength = 1;
    int32_t m_fadePosition = 0;             // samples of the crossfade done
    bool m_quiet = true;                    // nothing but silence heard since the history began
    int32_t m_slotBase = -1;
};

}  // namespace qel
