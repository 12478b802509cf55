#include "DSP/CDSPConvolverStage.h"
#include "Core/CPoolAllocator.h"
#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPFFTPlan.h"
#include "Kernels/KernelFrame.h"
#include "Kernels/MathKernels.h"
#include <cstring>
#include <new>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qel {

using CStage = CDSPBlockConvolver::CStage;
using CSpecBlock = CDSPBlockConvolver::CSpecBlock;

namespace {

// Two doubles a step; each lane is the scalar IEEE operation, so the sums are those of a plain loop (the
// compiler leaves loops of unknown length unvectorised at this optimisation level).
typedef double Pair __attribute__((vector_size(16)));

inline Pair loadPair(const double* p)
{
    Pair v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

inline void storePair(double* p, Pair v) { __builtin_memcpy(p, &v, sizeof(v)); }

// dst[k] += delay[k], then delay[k] = y[k]: the delay line plays out and takes the new output in one pass.
void addAndRefill(double* __restrict dst, double* __restrict delay, const double* __restrict y, int32_t n)
{
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        storePair(dst + k, loadPair(dst + k) + loadPair(delay + k));
        storePair(delay + k, loadPair(y + k));
    }
    for (; k < n; ++k) {
        dst[k] += delay[k];
        delay[k] = y[k];
    }
}

void addInto(double* __restrict dst, const double* __restrict y, int32_t n)
{
    int32_t k = 0;
    for (; k + 2 <= n; k += 2)
        storePair(dst + k, loadPair(dst + k) + loadPair(y + k));
    for (; k < n; ++k)
        dst[k] += y[k];
}

#if defined(__x86_64__)
// The same two loops four doubles a step, for processors with AVX (the same sums).
__attribute__((target("avx"))) void addAndRefillAvx(double* __restrict dst, double* __restrict delay,
                                                    const double* __restrict y, int32_t n)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        _mm256_storeu_pd(dst + k, _mm256_add_pd(_mm256_loadu_pd(dst + k), _mm256_loadu_pd(delay + k)));
        _mm256_storeu_pd(delay + k, _mm256_loadu_pd(y + k));
    }
    addAndRefill(dst + k, delay + k, y + k, n - k);
}

__attribute__((target("avx"))) void addIntoAvx(double* __restrict dst, const double* __restrict y, int32_t n)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(dst + k, _mm256_add_pd(_mm256_loadu_pd(dst + k), _mm256_loadu_pd(y + k)));
    addInto(dst + k, y + k, n - k);
}
#endif

}  // namespace

void CStage::CList::append(CSpecBlock* b)
{
    b->next = nullptr;
    if (tail)
        tail->next = b;
    else
        head = b;
    tail = b;
    ++count;
}

CSpecBlock* CStage::CList::pop()
{
    CSpecBlock* b = head;
    if (b) {
        head = b->next;
        if (!head)
            tail = nullptr;
        b->next = nullptr;
        --count;
    }
    return b;
}

void CStage::CList::appendList(CList& other)
{
    if (!other.head)
        return;
    if (tail)
        tail->next = other.head;
    else
        head = other.head;
    tail = other.tail;
    count += other.count;
    other = CList{};
}

CSpecBlock* CStage::newBlock()
{
    CSpecBlock* b = new (poolAllocate(sizeof(CSpecBlock))) CSpecBlock();
    b->data = m_pool->acquireBuffer(int64_t(2) * m_size * 8);
    return b;
}

CSpecBlock* CStage::takeBlock()
{
    CSpecBlock* b = m_spare.pop();
    if (!b)
        b = newBlock();
    b->highWater = 0;
    return b;
}

void CStage::freeBlock(CSpecBlock* b)
{
    if (!b)
        return;
    CAudioBufferPool::releaseBuffer(b->data);
    poolFree(b);
}

void CStage::freeList(CList& l)
{
    while (CSpecBlock* b = l.pop())
        freeBlock(b);
}

CStage::~CStage()
{
    CDSPFFTPlan::release(m_plan);
    freeList(m_pending);
    freeList(m_accumulators);
    freeList(m_active);
    freeList(m_spare);
    freeBlock(m_transformInput);
    freeBlock(m_inputSpectrum);
    freeBlock(m_output);
    freeBlock(m_completed);
    freeBlock(m_free);
    CAudioBufferPool::releaseBuffer(m_delay);
    CAudioBufferPool::releaseBuffer(m_input);
    poolFree(m_sliceA);
}

void CStage::reserveSlices(int32_t need)
{
    m_sliceReady = false;
    if (need <= m_sliceCap)
        return;
    poolFree(m_sliceA);
    m_sliceA = static_cast<double**>(poolAllocate(sizeof(double*) * 2 * static_cast<size_t>(need)));
    m_sliceCap = need;
}

void CStage::prepareSlices()
{
    const int32_t N = m_size;
    double** A = m_sliceA;
    double** H = m_sliceA + m_sliceCap;
    int32_t count = 0, fresh = 0;
    bool regular = true;
    m_sliceFreshHead = nullptr;
    CSpecBlock* acc = m_accumulators.head;
    for (CSpecBlock* part = m_active.head; part && acc; part = part->next, acc = acc->next) {
        // An accumulator complete up to the top bin adds in every slice; one empty up to the bins done
        // so far starts its output block here. Both stay so for the rest of this input block.
        const bool adds = acc->highWater >= N + 1, starts = acc->highWater <= m_binsDone;
        if (adds ? fresh > 0 : !starts) {
            regular = false;
            break;
        }
        if (!adds && fresh++ == 0)
            m_sliceFreshHead = acc;
        A[count] = acc->data;
        H[count] = part->data;
        ++count;
    }
    m_sliceCount = count;
    m_sliceFresh = fresh;
    m_sliceRegular = regular;
    m_sliceReady = true;
}

void CStage::setup(CAudioBufferPool* pool, int32_t order, int32_t phase, int32_t delay)
{
    m_pool = pool;
    m_order = order;
    m_size = int32_t(1) << order;
    m_bins = m_size + 1;
    if (m_plan && m_plan->order != order + 1) {
        CDSPFFTPlan::release(m_plan);
        m_plan = nullptr;
    }
    if (!m_plan)
        m_plan = CDSPFFTPlan::acquire(order + 1);
    m_phase = phase;
    m_delayLength = delay > 0 ? delay : 0;
    if (m_delayLength > 0)
        m_delay = pool->acquireBuffer(int64_t(m_delayLength) * 8);
    m_input = pool->acquireBuffer(int64_t(kInputSlots) * m_size * 8);
    m_transformInput = newBlock();
    m_inputSpectrum = newBlock();
    m_output = newBlock();
    // The fourth rotating block: the first reset takes it as the completed block, so that no reset has to
    // create one while processing.
    m_free = newBlock();
    m_newResponse = false;
    m_resetPending = true;
}

void CStage::loadPartitions(int32_t count, const double** src, int32_t* left, double gain)
{
    m_spare.appendList(m_pending);
    m_pendingCount = 0;
    const int32_t N = m_size;
    const double factor = (m_plan ? m_plan->scale : 0.0) * gain;
    for (int32_t j = 0; j < count; ++j) {
        CSpecBlock* b = takeBlock();
        int32_t take = *left < N ? *left : N;
        const double* s = *src;
        for (int32_t i = 0; i < take; ++i)
            b->data[i] = s[i] * factor;
        std::memset(b->data + take, 0, sizeof(double) * (2 * static_cast<size_t>(N) - take));
        *src += take;
        *left -= take;
        if (m_plan)
            m_plan->forward(b->data);
        m_pending.append(b);
    }
    m_pendingCount = count;
    int32_t need = count > m_activeCount ? count : m_activeCount;
    if (m_accumulators.count > need)
        need = m_accumulators.count;
    reserveSlices(need);
    // Installing may lengthen the accumulator list: have its blocks ready now.
    for (int32_t need = count - m_accumulators.count - m_spare.count; need > 0; --need)
        m_spare.append(newBlock());
    m_newResponse = true;
}

void CStage::installResponse()
{
    if (!m_newResponse)
        return;
    m_sliceReady = false;
    m_spare.appendList(m_active);
    m_active = m_pending;
    m_activeCount = m_pendingCount;
    m_pending = CList{};
    m_pendingCount = 0;
    while (m_accumulators.count > m_activeCount) {
        // Cut from the tail: the accumulators furthest from completion lose their partial sums.
        CSpecBlock* prev = nullptr;
        CSpecBlock* b = m_accumulators.head;
        while (b->next) {
            prev = b;
            b = b->next;
        }
        if (prev)
            prev->next = nullptr;
        else
            m_accumulators.head = nullptr;
        m_accumulators.tail = prev;
        --m_accumulators.count;
        m_spare.append(b);
    }
    while (m_accumulators.count < m_activeCount) {
        CSpecBlock* b = m_spare.pop();
        if (!b)
            break;  // cannot happen: loadPartitions kept enough spare blocks
        b->highWater = 0;
        m_accumulators.append(b);
    }
    m_newResponse = false;
}

void CStage::applyReset()
{
    if (!m_resetPending)
        return;
    const int32_t N = m_size, v = m_phase;
    m_inputCountdown = N - v;
    m_outputCountdown = N / 2 - v;
    m_binsDone = 0;
    if (m_delay)
        std::memset(m_delay, 0, sizeof(double) * m_delayLength);
    m_delayPosition = 0;
    // The first block goes to the second slot from the top, the top slot is its predecessor; the lower
    // slots are written in full before the transform reads them.
    m_inputSlot = kInputSlots - 2;
    std::memset(m_input + static_cast<size_t>(m_inputSlot) * N, 0, sizeof(double) * 2 * N);
    std::memset(m_inputSpectrum->data, 0, sizeof(double) * 2 * N);
    std::memset(m_output->data + N / 2 + v, 0, sizeof(double) * (N / 2 - v));
    if (!m_completed) {
        m_completed = m_free ? m_free : m_spare.pop();
        m_free = nullptr;
    }
    if (m_completed)
        std::memset(m_completed->data, 0, sizeof(double) * 2 * N);
    installResponse();
    for (CSpecBlock* b = m_accumulators.head; b; b = b->next)
        b->highWater = 0;
    m_sliceReady = false;
    m_resetPending = false;
}

void CStage::multiplyAccumulate(int32_t position)
{
    const int32_t N = m_size;
    const int32_t target = static_cast<int32_t>((static_cast<int64_t>(position) * (N + 1)) >> m_order);
    const int32_t lo = m_binsDone;
    if (target <= lo)
        return;
    const double* X = m_inputSpectrum->data;
    // A stage whose partitions and accumulators outgrow the caches (over 1 MiB together) finds them in
    // memory, and a slice touches only a short run of each: ask for the next pair's run while this one is
    // worked on (at most 2 KiB of each). Smaller stages stay cached and skip it.
    const int64_t runBytes = int64_t(target - lo) * 16;
    const bool farOut = int64_t(m_activeCount) * N * 32 > (int64_t(1) << 20);
    const int32_t ahead = farOut ? static_cast<int32_t>((runBytes < 2048 ? runBytes : 2048) / 8) : 0;
    const int32_t c0 = lo > 1 ? lo : 1, c1 = target < N ? target : N;
    const bool withZero = lo == 0, withNyquist = target == N + 1;
    if (!farOut) {
        if (!m_sliceReady)
            prepareSlices();
        if (m_sliceRegular) {
            double* const* A = m_sliceA;
            const double* const* H = m_sliceA + m_sliceCap;
            const int32_t count = m_sliceCount, adds = count - m_sliceFresh;
            if (withZero && withNyquist) {
                // Both real bins at once (a slice over the whole block): lane by lane the same operations.
                const Pair x = loadPair(X);
                int32_t j = 0;
                for (; j < adds; ++j)
                    storePair(A[j], loadPair(A[j]) + x * loadPair(H[j]));
                for (; j < count; ++j)
                    storePair(A[j], x * loadPair(H[j]));
            } else if (withZero || withNyquist) {
                const int32_t edge = withZero ? 0 : 1;
                const double x = X[edge];
                int32_t j = 0;
                for (; j < adds; ++j)
                    A[j][edge] = A[j][edge] + x * H[j][edge];
                for (; j < count; ++j)
                    A[j][edge] = x * H[j][edge];
            }
            if (c1 > c0 && count > 0)
                cplxMulAddPairs(X, H, A, count, c0, c1 - c0, m_sliceFresh);
            CSpecBlock* b = m_sliceFreshHead;
            for (int32_t k = m_sliceFresh; k > 0; --k, b = b->next)
                b->highWater = target;
            m_binsDone = target;
            return;
        }
    }
    // Pairs that only add over the whole slice, or only store (an accumulator that starts this output
    // block), go to the kernel in batches, one pass over X per batch: the adding ones first, the storing
    // ones after them (an adding one that follows a storing one starts a new batch).
    constexpr int32_t kBatch = 8;
    const double* batchH[kBatch];
    double* batchA[kBatch];
    int32_t batched = 0, fresh = 0;
    CSpecBlock* acc = m_accumulators.head;
    for (CSpecBlock* part = m_active.head; part && acc; part = part->next, acc = acc->next) {
        const double* H = part->data;
        double* A = acc->data;
        if (ahead > 0 && part->next && acc->next) {
            const double* nh = part->next->data + 2 * lo;
            const double* na = acc->next->data + 2 * lo;
            for (int32_t k = 0; k < ahead; k += 8) {
                __builtin_prefetch(nh + k);
                __builtin_prefetch(na + k, 1);
            }
        }
        // Bins below the high-water hold this output block's sum so far: add there, store above it.
        const int32_t water = acc->highWater;
        const bool adds = water >= target, stores = water <= lo;
        if ((adds || stores) && c1 > c0) {
            if (adds) {
                if (fresh > 0) {
                    cplxMulAddPairs(X, batchH, batchA, batched, c0, c1 - c0, fresh);
                    batched = fresh = 0;
                }
                if (withZero)
                    A[0] = A[0] + X[0] * H[0];
                if (withNyquist)
                    A[1] = A[1] + X[1] * H[1];
            } else {
                if (withZero)
                    A[0] = X[0] * H[0];
                if (withNyquist)
                    A[1] = X[1] * H[1];
                ++fresh;
                acc->highWater = target;
            }
            batchH[batched] = H;
            batchA[batched] = A;
            if (++batched == kBatch) {
                cplxMulAddPairs(X, batchH, batchA, batched, c0, c1 - c0, fresh);
                batched = fresh = 0;
            }
            continue;
        }
        const int32_t split = stores ? lo : (adds ? target : water);
        auto run = [&](int32_t from, int32_t to, bool store) {
            if (from >= to)
                return;
            if (from == 0)
                A[0] = store ? X[0] * H[0] : A[0] + X[0] * H[0];
            if (to == N + 1)
                A[1] = store ? X[1] * H[1] : A[1] + X[1] * H[1];
            int32_t r0 = from > 1 ? from : 1, r1 = to < N ? to : N;
            if (r1 > r0) {
                if (store)
                    cplxMul(X + 2 * r0, H + 2 * r0, A + 2 * r0, r1 - r0);
                else
                    cplxMulAdd(X + 2 * r0, H + 2 * r0, A + 2 * r0, r1 - r0);
            }
        };
        run(lo, split, false);
        run(split, target, true);
        if (acc->highWater < target)
            acc->highWater = target;
    }
    if (batched > 0)
        cplxMulAddPairs(X, batchH, batchA, batched, c0, c1 - c0, fresh);
    m_binsDone = target;
}

void CStage::process(const double* input, double* output, int32_t n)
{
    applyReset();
    if (!m_plan)
        return;  // without a plan the stage stays silent
    const int32_t N = m_size;
    auto refill = addAndRefill;
    auto add = addInto;
#if defined(__x86_64__)
    // The kernel library has already chosen the processor level; level 4 means AVX is usable.
    if (kernelLevel.load(std::memory_order_relaxed) >= 4) {
        refill = addAndRefillAvx;
        add = addIntoAvx;
    }
#endif
    for (int32_t done = 0; done < n;) {
        const int32_t remaining = n - done;
        const int32_t ci = m_inputCountdown, co = m_outputCountdown;
        const int32_t m = remaining < ci ? remaining : ci;
        const int32_t chunk = m < co ? m : co;
        const bool inputComplete = ci <= remaining && ci <= co;
        const bool outputUsed = m >= co;

        // The block so far goes to its slot; the transform takes it with the previous block behind it.
        const int32_t p0 = N - ci;
        double* block = m_input + static_cast<size_t>(m_inputSlot) * N;
        std::memcpy(block + p0, input + done, sizeof(double) * static_cast<size_t>(chunk));

        const double* __restrict y = m_output->data + (N - co);
        double* __restrict dst = output + done;
        if (m_delayLength > 0) {
            // The delay line in runs up to its wrap point, so that each run is a plain vector loop.
            double* __restrict d = m_delay;
            int32_t pos = m_delayPosition;
            for (int32_t k = 0; k < chunk;) {
                const int32_t run = chunk - k < m_delayLength - pos ? chunk - k : m_delayLength - pos;
                refill(dst + k, d + pos, y + k, run);
                k += run;
                pos += run;
                if (pos == m_delayLength)
                    pos = 0;
            }
            m_delayPosition = pos;
        } else {
            add(dst, y, chunk);
        }

        // An output boundary changes nothing the products depend on (the inverse transform takes the
        // completed block, which is no longer an accumulator): when more of this call follows, the next
        // chunk's slice takes these bins along, one pass over the partitions instead of two.
        if (!(outputUsed && done + chunk < n))
            multiplyAccumulate(p0 + chunk);

        if (inputComplete) {
            m_plan->forward(block, m_transformInput->data);
            // The next block goes one slot lower; from the lowest, this block moves up to the top slot.
            if (m_inputSlot == 0) {
                m_inputSlot = kInputSlots - 2;
                std::memcpy(m_input + static_cast<size_t>(m_inputSlot + 1) * N, block, sizeof(double) * N);
            } else {
                --m_inputSlot;
            }
            CSpecBlock* t = m_transformInput;
            m_transformInput = m_inputSpectrum;
            m_inputSpectrum = t;
            CSpecBlock* head = m_accumulators.pop();
            // Every pair of the block just ended has its sums complete; in the usual turn (the completed
            // accumulator leaves at the front, a fresh one joins at the back, the response stays) the
            // gathered pairs move up by one instead of being gathered again.
            const bool turn = m_sliceReady && m_sliceRegular && !m_newResponse && m_sliceCount > 0 &&
                              m_sliceCount == m_accumulators.count + 1 && m_sliceCount == m_activeCount;
            m_sliceReady = false;
            if (head) {
                m_completed = head;
                if (m_free) {
                    m_free->highWater = 0;
                    m_accumulators.append(m_free);
                    if (turn) {
                        std::memmove(m_sliceA, m_sliceA + 1, sizeof(double*) * static_cast<size_t>(m_sliceCount - 1));
                        m_sliceA[m_sliceCount - 1] = m_free->data;
                        m_sliceFresh = 1;
                        m_sliceFreshHead = m_free;
                        m_sliceReady = true;
                    }
                    m_free = nullptr;
                }
            } else if (m_free) {
                // No partitions (not reached by load): play silence from the spare block.
                std::memset(m_free->data, 0, sizeof(double) * 2 * N);
                m_completed = m_free;
                m_free = nullptr;
            }
            installResponse();
            m_inputCountdown = N;
            m_binsDone = 0;
        } else {
            m_inputCountdown -= chunk;
        }

        if (outputUsed) {
            if (m_completed) {
                m_plan->inverse(m_completed->data);
                m_free = m_output;
                m_output = m_completed;
                m_completed = nullptr;
            }
            m_outputCountdown = N;
        } else {
            m_outputCountdown -= chunk;
        }
        done += chunk;
    }
}

}  // namespace qel
