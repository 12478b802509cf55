// The response player of one diffusor channel, and its exchange with the background worker.
//
// A settings change never regenerates on the audio thread: the module writes the new settings into the
// channel's request, publishes it and submits the channel to the worker, which builds a new kernel and
// leaves it in the ready slot. At the next block boundary the audio thread takes it as the incoming kernel.
// The incoming kernel first runs silently on the live input for as many samples as its response is long,
// so that by then it holds the whole history its response reaches back to; then the output crossfades from
// the playing kernel to it along a raised cosine over the fade length, and the old kernel goes. Both sides
// of the crossfade are the complete convolutions of the input with their responses, so a change makes no
// step, no gap and no burst from a convolver starting on silence. A kernel that arrives while another is
// still warming replaces it (the warm-up starts again); one that arrives during a crossfade waits for it.
// At most two kernels play at a time.
//
// The first response of a new channel layout (the module's structure update) is built at once on the
// calling thread, like the module's other structural work, so that the first block already sounds.
//
// Threads: the audio side (request, publish, install, process, reset, abandon) belongs to the thread that
// processes the graph; work() belongs to the worker. They meet in three lock-free places: the request's
// triple buffer, the ready slot, and the channel's state word. Kernels the audio side lets go are handed to
// the worker to destroy. Cost per block: the convolver, plus a second one while a change warms and fades.
#pragma once
#include <atomic>
#include <cstdint>

#include "Audio/Processes/CModDiffusorKernel.h"

namespace qel {

class CDiffusorResponse;
class CDiffusorWorker;

class CModDiffusorChannel {
public:
    // A new channel without a response (outputs zeros until one is installed or arrives).
    static CModDiffusorChannel* create();
    // The audio side gives the channel up: its kernels go to the worker, which destroys the channel once it
    // has finished with it (at once, on this thread, when there is no worker).
    static void abandon(CModDiffusorChannel* channel);

    // The request to fill before publish or install.
    CDiffusorRequest& request() { return m_requests[m_back]; }
    // Hands the filled request to the worker.
    void publish();
    // Builds the filled request here and now and plays it from silence (structure update); any older
    // request still in the worker's hands is ignored when it arrives.
    void install();

    // n output samples for n input samples (output a separate buffer).
    void process(const double* input, double* output, int32_t n);
    // Clears the signal history of the playing response; a change under way restarts its warm-up.
    void reset();
    void setFadeLength(int32_t samples) { m_fadeLength = samples > 0 ? samples : 1; }

    // Worker side: builds the newest request into the ready slot, or destroys an abandoned channel.
    void work(CDiffusorResponse& scratch);

    // Audio-side view for tests and diagnostics.
    const CDiffusorKernel* current() const { return m_current; }
    bool hasIncoming() const { return m_incoming != nullptr; }
    uint64_t installedSerial() const { return m_current ? m_current->serial : 0; }

    // Link of the worker's job list.
    CModDiffusorChannel* jobNext = nullptr;

private:
    static constexpr uint32_t kQueued = 1;
    static constexpr uint32_t kAbandoned = 2;
    static constexpr int32_t kFresh = 4;  // in the triple buffer's middle index: not yet taken

    CModDiffusorChannel() = default;
    ~CModDiffusorChannel();

    void takeReady();
    void retire(CDiffusorKernel* kernel);
    void startIncoming(CDiffusorKernel* kernel);
    void playIncoming(const double* input, double* output, int32_t n);

    // Request triple buffer: the audio side writes m_back, the worker reads m_front, m_middle passes them.
    CDiffusorRequest m_requests[3];
    int32_t m_back = 0;
    int32_t m_front = 1;
    std::atomic<int32_t> m_middle{2};
    uint64_t m_serial = 0;      // last serial given to a request (audio side)
    uint64_t m_minSerial = 0;   // ready kernels of older requests are stale (audio side)

    std::atomic<CDiffusorKernel*> m_ready{nullptr};
    std::atomic<uint32_t> m_state{0};

    // Audio side.
    CDiffusorKernel* m_current = nullptr;
    CDiffusorKernel* m_incoming = nullptr;  // warming up, then crossfading in
    CDiffusorKernel* m_pending = nullptr;   // arrived during a crossfade
    int32_t m_warmLeft = 0;                 // samples until the incoming kernel has heard its whole reach
    int32_t m_fadeLength = 1;
    int32_t m_fadePosition = 0;             // samples of the crossfade done
};

}  // namespace qel
