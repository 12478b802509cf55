// One generated diffusor response ready to play: the settings it was made from, and a block convolver
// loaded with it that owns a private sample-buffer pool. Because every buffer of the convolver comes from
// that private pool and the convolver's processing never touches a pool, a kernel can be built on one
// thread, played on the audio thread and destroyed on a third, as long as one thread holds it at a time.
//
// CDiffusorRequest is the plain snapshot of the ten diffusor parameters (band arrays of at most kMaxBands)
// that the module hands to whoever builds the kernel.
//
// Threads: build and destroy wherever the owner is (the worker, or the audio thread for the first response
// of a new layout); process only on the audio thread. Cost: build = response generation plus one forward
// transform per partition, with allocation and FFT plans; process = the convolver's cost. A few pools of
// destroyed kernels are kept for later builds (under a lock that is only tried: never waited for).
#pragma once
#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPBlockConvolver.h"
#include "DSP/CDiffusorResponse.h"
#include <cstdint>

namespace qel {

struct CDiffusorRequest {
    // The band-count parameter reaches 64; a corrupt larger count is held to this.
    static constexpr int32_t kMaxBands = 64;

    int32_t bandCount = 0;
    double freqs[kMaxBands] = {};
    double times[kMaxBands] = {};
    double dryMix[kMaxBands] = {};
    double bandwidth = 1.0;
    double gain = 1.0;
    int32_t type = 0;
    int32_t seed = 0;
    int32_t channelSeed = 0;
    int32_t generator = 0;
    double sampleRate = 44100.0;
    uint64_t serial = 0;  // order of the requests of one channel
};

// A channel's input history: a ring of `capacity` samples (a power of two), stream sample t at
// t & (capacity - 1). One block from the framework allocator, header and samples together.
struct CDiffusorHistory {
    int64_t capacity = 0;
    double* samples = nullptr;

    // A silent ring of at least `least` samples.
    static CDiffusorHistory* create(int64_t least);
    static void destroy(CDiffusorHistory* history);
};

// Whether two requests give the same response: equal settings bit for bit (a NaN equals itself, -0 differs
// from 0, as the generator sees them); the serial does not count.
bool sameSettings(const CDiffusorRequest& a, const CDiffusorRequest& b);

// The generator's view of a request (pointing into the request's band arrays, band count held to kMaxBands).
CDiffusorSettings diffusorSettingsOf(const CDiffusorRequest& request);

class CDiffusorKernel {
public:
    // Generates the response of `request` with `scratch` (the generator's reusable work arrays) and loads
    // it into a convolver of stagger slot `slot` (any slot when outside 0 .. 7). Never null: a response of
    // length 0 gives a convolver that outputs zeros.
    static CDiffusorKernel* build(const CDiffusorRequest& request, CDiffusorResponse& scratch, int32_t slot = -1);
    static void destroy(CDiffusorKernel* kernel);
    // Whether the pools of destroyed kernels are kept for later builds (while the worker runs); false frees
    // those kept.
    static void keepSpares(bool keep);
    // Kernels built in this process so far (tests and diagnostics).
    static int64_t buildCount();
    // Readies memory for the next `count` builds of responses like `request`'s (worker): builds that many
    // kernels, runs each over its response's length of silence and destroys them, so that their pools are
    // kept as spares with every buffer written once. A kernel on pages the process has never written spends
    // a third more of its build and priming faulting them in, and the first change after activation would be
    // heard later than the others. Fills only the room the spares have; counts no build. Stops early, between
    // one kernel and the next or within a kernel's run, when `stop(context)` says that a build waits.
    static void warmSpares(const CDiffusorRequest& request, CDiffusorResponse& scratch, int32_t count,
                           bool (*stop)(const void* context), const void* context);
    // Pools made new for a build, rather than taken from the spares, in this process so far (tests).
    static int64_t newPoolCount();

    void process(const double* input, double* output, int32_t n) { m_convolver.process(input, output, n); }
    void reset() { m_convolver.reset(); }
    // Samples after the last non-zero input for which the output can still be non-zero.
    int32_t length() const { return m_length; }
    const CDSPBlockConvolver& convolver() const { return m_convolver; }

    // Link of the worker's list of kernels to destroy.
    CDiffusorKernel* retiredNext = nullptr;
    // The request it was built from, and its serial.
    CDiffusorRequest request;
    uint64_t serial = 0;
    // The channel's input history this kernel has heard: every input sample before stream position
    // `heardTo`, since the history restart numbered `epoch` (CModDiffusorChannel).
    int64_t heardTo = 0;
    uint32_t epoch = 0;
    // A history ring travelling with the kernel (destroyed with it): a larger ring the worker made for the
    // channel, or the channel's old ring on its way to be freed.
    CDiffusorHistory* history = nullptr;

private:
    CDiffusorKernel(CAudioBufferPool* pool, int32_t slot) : m_pool(pool), m_convolver(pool, slot) {}
    // build() without counting the build.
    static CDiffusorKernel* make(const CDiffusorRequest& request, CDiffusorResponse& scratch, int32_t slot);
    ~CDiffusorKernel() = default;

    // The kernel's private pool. Pools of destroyed kernels are kept (a few) with their buffers for the next
    // builds: a kernel on new memory spends most of its priming faulting the pages in.
    CAudioBufferPool* m_pool;
    CDSPBlockConvolver m_convolver;
    int32_t m_length = 0;
};

}  // namespace qel
