// One uniformly partitioned FFT stage of CDSPBlockConvolver: blocks of N = 2^b samples, 2N-point transforms
// (overlap-save), a phase offset v that moves its block boundaries, and an output delay of f samples that
// lines its latency 2.5 N + f up with its first tap.
//
// Threads: used only through its convolver. setup and loadPartitions run at load time and do every
// allocation the stage will need; process, applyReset and installResponse only move blocks between lists.
// A stage whose plan could not be acquired contributes silence.
#pragma once
#include "DSP/CDSPBlockConvolver.h"

namespace qel {

class CDSPBlockConvolver::CStage {
public:
    CStage() = default;
    ~CStage();
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;

    // On a new stage only: block order b, phase offset v (0 <= v < N/2), delay length f.
    void setup(CAudioBufferPool* pool, int32_t order, int32_t phase, int32_t delay);
    // Transforms `count` partitions from src (taking min(left, N) samples each; *src and *left advance) into
    // the pending list; they are installed at the next input-block end or reset.
    void loadPartitions(int32_t count, const double** src, int32_t* left, double gain);
    // Adds this stage's contribution for n samples into output.
    void process(const double* input, double* output, int32_t n);
    void requestReset() { m_resetPending = true; }

    void applyReset();
    void multiplyAccumulate(int32_t position);
    void installResponse();

    int32_t order() const { return m_order; }
    int32_t blockSize() const { return m_size; }
    int32_t phase() const { return m_phase; }
    int32_t delayLength() const { return m_delayLength; }
    int32_t partitionCount() const { return m_activeCount; }
    int32_t pendingCount() const { return m_pendingCount; }
    bool hasPlan() const { return m_plan != nullptr; }
    const CDSPFFTPlan* plan() const { return m_plan; }

private:
    struct CList {
        CSpecBlock* head = nullptr;
        CSpecBlock* tail = nullptr;
        int32_t count = 0;
        void append(CSpecBlock* b);
        CSpecBlock* pop();
        void appendList(CList& other);  // moves all of other's blocks to the end
    };

    // The slice arrays (capacity for `need` pairs); the pairs of this block into them.
    void reserveSlices(int32_t need);
    void prepareSlices();

    CSpecBlock* newBlock();
    CSpecBlock* takeBlock();  // from the spare list, else new
    void freeBlock(CSpecBlock* b);
    void freeList(CList& l);

    bool m_resetPending = true;
    CAudioBufferPool* m_pool = nullptr;
    int32_t m_order = 0;
    int32_t m_size = 0;
    int32_t m_bins = 0;
    CDSPFFTPlan* m_plan = nullptr;
    int32_t m_phase = 0;
    bool m_newResponse = false;
    CList m_pending;
    int32_t m_pendingCount = 0;
    int32_t m_delayLength = 0;
    int32_t m_delayPosition = 0;
    double* m_delay = nullptr;
    // kInputSlots blocks of input history, newest at the lowest slot in use: the block being filled sits
    // at m_inputSlot and the one before it right behind, so the forward transform reads both in place.
    static constexpr int32_t kInputSlots = 4;
    double* m_input = nullptr;
    int32_t m_inputSlot = 0;
    CSpecBlock* m_transformInput = nullptr;  // the forward transform's output
    CSpecBlock* m_inputSpectrum = nullptr;
    CSpecBlock* m_output = nullptr;
    CSpecBlock* m_completed = nullptr;
    CSpecBlock* m_free = nullptr;
    int32_t m_inputCountdown = 0;
    int32_t m_outputCountdown = 0;
    int32_t m_binsDone = 0;
    CList m_accumulators;
    CList m_active;
    int32_t m_activeCount = 0;
    CList m_spare;  // blocks kept for the next install or load, so processing never allocates
    // The partition and accumulator of each pair, gathered once per input block for the slices: the pairs
    // that add come first, those whose accumulator starts its output block here (fresh) after them. A block
    // whose pairs do not fall into that shape (or a stage too large for the caches) takes the general path.
    double** m_sliceA = nullptr;  // m_sliceCap accumulators, then m_sliceCap partitions
    int32_t m_sliceCap = 0;
    int32_t m_sliceCount = 0;
    int32_t m_sliceFresh = 0;
    CSpecBlock* m_sliceFreshHead = nullptr;
    bool m_sliceReady = false;    // false: gather at the next slice
    bool m_sliceRegular = false;  // the gathered pairs have that shape
};

}  // namespace qel
