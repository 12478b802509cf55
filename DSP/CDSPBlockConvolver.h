// Zero-latency partitioned convolver for one channel of double samples. The first taps of the response run
// as a direct-form FIR (the head); the rest is split into at most five uniformly partitioned FFT stages whose
// block size grows fourfold from stage to stage. Each stage spreads its work over its block (forward
// transform at input-block ends, the spectral multiply-accumulate sliced as samples arrive, the inverse
// transform half a block later), and the moments of those transforms are staggered per stage and per
// convolver, so the cost per sample stays nearly flat.
//
// Threads and order: construct, load, then process once per block, with any number of loads and resets in
// between; destroy. load() builds the partitions, takes the FFT plans and every buffer a stage will need
// (it allocates and may wait for the plan pool's mutex, so it belongs where the response is regenerated,
// not inside the per-block loop). process() and reset() never allocate and never lock; a new response is
// picked up by the head at once and by each stage at its next input-block end. Construction and destruction
// take the stagger counters' spin lock for a few instructions; a fork waits for it, and the child starts
// with it free.
//
// Cost: per sample, head-length multiply-adds plus, per stage, about 2 x log2(2N) / N transform work and the
// partitions' complex multiply-adds; load costs one forward transform per partition.
#pragma once
#include <cstdint>

namespace qel {

class CAudioBufferPool;
struct CDSPFFTPlan;

class CDSPBlockConvolver {
public:
    static constexpr int32_t kMaxStages = 5;
    static constexpr int32_t kStaggerSlots = 8;

    // A pooled record holding 2N doubles: 2N time samples or the packed spectrum of a 2N-point transform.
    struct CSpecBlock {
        CSpecBlock* next = nullptr;
        int32_t highWater = 0;  // bins of this accumulator that hold a value of the current output block
        double* data = nullptr;
    };

    // The direct-form FIR of the first taps. On processors with AVX, process computes four outputs per
    // vector from a scratch line in ascending time; every output has the same bits as the portable loop.
    class CHeadFIR {
    public:
        explicit CHeadFIR(CAudioBufferPool* pool) : m_pool(pool) {}
        ~CHeadFIR();
        CHeadFIR(const CHeadFIR&) = delete;
        CHeadFIR& operator=(const CHeadFIR&) = delete;

        // Takes n taps (times gain); keeps the newest min(old count, n) input samples. n = 0 leaves a head
        // without taps that outputs zeros and holds no buffers.
        void load(const double* taps, int32_t n, double gain);
        // Writes n output samples (overwriting output).
        void process(const double* input, double* output, int32_t n);
        void reset();
        int32_t count() const { return m_count; }

    private:
        // Samples per pass through the line: the vector path lays count + kLineChunk input samples out in
        // ascending time, so it computes four outputs per vector without reading back just-written history
        // slots.
        static constexpr int32_t kLineChunk = 256;

        // Writes the line's samples back into the history when the line holds the newer state.
        void syncHistory();

        CAudioBufferPool* m_pool;
        double* m_taps = nullptr;
        int32_t m_count = 0;
        double* m_history = nullptr;  // 2 x count: the second half mirrors the first
        int32_t m_position = 0;       // slot of the next input sample; moves downwards
        // count + kLineChunk doubles (heads of 4 taps or more). Between calls of the vector path its first
        // count doubles are the newest samples in ascending time and the history is behind (m_lineCurrent).
        double* m_line = nullptr;
        bool m_lineCurrent = false;
    };

    class CStage;

    // slot 0 .. 7 takes that stagger slot (a caller that needs the same bits run after run picks it
    // itself); any other value takes the least used one.
    explicit CDSPBlockConvolver(CAudioBufferPool* pool, int32_t slot = -1);
    ~CDSPBlockConvolver();
    CDSPBlockConvolver(const CDSPBlockConvolver&) = delete;
    CDSPBlockConvolver& operator=(const CDSPBlockConvolver&) = delete;

    // Takes a new impulse response of `length` doubles (copied) with a linear gain.
    void load(const double* response, int32_t length, double gain);
    // Writes n output samples for n input samples; output is a separate buffer.
    void process(const double* input, double* output, int32_t n);
    // Clears all signal history; the response stays loaded.
    void reset();

    int32_t staggerSlot() const { return m_slot; }
    int32_t stageCount() const { return m_stageCount; }
    const CStage* stage(int32_t i) const { return m_stages[i]; }
    int32_t headLength() const { return m_head.count(); }

    // Live convolvers per stagger slot (tests and diagnostics).
    static int32_t slotUsers(int32_t slot);
    // Phase offset of stage `stage` for `slot`, in sixteenths of the stage's block.
    static int32_t staggerSixteenths(int32_t stage, int32_t slot);

private:
    void destroyStagesFrom(int32_t first);

    CAudioBufferPool* m_pool;
    CHeadFIR m_head;
    CStage* m_stages[kMaxStages] = {};
    int32_t m_stageCount = 0;
    int32_t m_slot = 0;
};

}  // namespace qel
