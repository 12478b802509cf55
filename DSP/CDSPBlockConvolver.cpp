#include "DSP/CDSPBlockConvolver.h"
#include "Core/CPoolAllocator.h"
#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPConvolverStage.h"
#include "Kernels/KernelFrame.h"
#include "Platform/CPlatformThread.h"
#include "Platform/CUnfairLock.h"
#include <cstring>
#include <new>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qel {

namespace {

// Phase offsets in sixteenths of a stage's block, per stage (rows) and stagger slot (columns). The slots
// spread the transform moments of one convolver's stages, and of convolvers alive at the same time.
constexpr int32_t kStagger[CDSPBlockConvolver::kMaxStages][CDSPBlockConvolver::kStaggerSlots] = {
    {0, 4, 2, 6, 3, 7, 1, 5},
    {6, 2, 0, 4, 1, 5, 7, 3},
    {4, 0, 6, 2, 7, 3, 5, 1},
    {2, 6, 4, 0, 5, 1, 3, 7},
    {0, 4, 2, 6, 3, 7, 1, 5},
};

constinit platform::CUnfairLock slotLock;
int32_t slotCounters[CDSPBlockConvolver::kStaggerSlots] = {};

// A fork waits until no thread holds the counters; the child starts with them unlocked, so that it can
// build convolvers even if another thread of the parent was constructing one.
void lockSlotsForFork() { slotLock.lock(); }
void unlockSlotsAfterFork() { slotLock.unlock(); }
const bool slotsForkSafe = platform::registerForkHandlers(lockSlotsForFork, unlockSlotsAfterFork, unlockSlotsAfterFork);

int32_t ceilDiv(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) + b - 1) / b); }

}  // namespace

// ---- CHeadFIR ----

CDSPBlockConvolver::CHeadFIR::~CHeadFIR()
{
    CAudioBufferPool::releaseBuffer(m_taps);
    CAudioBufferPool::releaseBuffer(m_history);
    CAudioBufferPool::releaseBuffer(m_line);
}

void CDSPBlockConvolver::CHeadFIR::syncHistory()
{
    if (!m_lineCurrent)
        return;
    // m_line[count - i] is the i-th newest sample; the ring puts it at position count - 1 + i.
    const int32_t count = m_count;
    for (int32_t i = 1; i <= count; ++i)
        m_history[i - 1] = m_history[i - 1 + count] = m_line[count - i];
    m_position = count - 1;
    m_lineCurrent = false;
}

void CDSPBlockConvolver::CHeadFIR::load(const double* taps, int32_t n, double gain)
{
    syncHistory();
    if (n <= 0) {
        // No taps: nothing to keep, and no zero-sized buffer to ask for.
        CAudioBufferPool::releaseBuffer(m_taps);
        CAudioBufferPool::releaseBuffer(m_history);
        CAudioBufferPool::releaseBuffer(m_line);
        m_taps = m_history = m_line = nullptr;
        m_count = 0;
        m_position = 0;
        return;
    }
    if (!m_taps || CAudioBufferPool::capacity(m_taps) < int64_t(n) * 8) {
        CAudioBufferPool::releaseBuffer(m_taps);
        m_taps = m_pool->acquireBuffer(int64_t(n) * 8);
    }
    for (int32_t i = 0; i < n; ++i)
        m_taps[i] = taps[i] * gain;
    // The line of the vector path; the history below is the state again from here on.
    const int64_t lineBytes = n >= 4 ? (int64_t(n) + kLineChunk) * 8 : 0;
    if (!m_line || CAudioBufferPool::capacity(m_line) < lineBytes || lineBytes == 0) {
        CAudioBufferPool::releaseBuffer(m_line);
        m_line = lineBytes > 0 ? m_pool->acquireBuffer(lineBytes) : nullptr;
    }

    double* history = m_pool->acquireBuffer(int64_t(2) * n * 8);
    const int32_t keep = m_count < n ? m_count : n;
    for (int32_t i = 0; i < keep; ++i) {
        int32_t from = m_position + 1 + i;
        if (from >= m_count)
            from -= m_count;
        history[i] = m_history[from];
    }
    std::memset(history + keep, 0, sizeof(double) * (n - keep));
    std::memcpy(history + n, history, sizeof(double) * n);
    CAudioBufferPool::releaseBuffer(m_history);
    m_history = history;
    m_position = n - 1;
    m_count = n;
}

namespace {

#if defined(__x86_64__)
// The head's dot products, four outputs per vector, two vectors a step while eight outputs remain (one
// broadcast of a tap serves both). Each output keeps the four partial sums of the portable loop (s_l adds
// the products of taps l, l + 4, l + 8, ... in that order; the last count mod 4 taps go on into s0; the
// output is (s0 + s1) + (s2 + s3)), but here lane k of the vector S_l holds s_l of output j + k, so the
// loads are plain unaligned vectors of consecutive samples and a broadcast tap, and no sum crosses lanes.
// The outputs have the same bits as the portable loop. AVX without FMA: every product and sum is its own
// IEEE operation.
//
// line holds the input in ascending time: line[count - 1 + j] is the input sample of output j, preceded by
// the count - 1 samples before it.
__attribute__((target("avx"))) void headDotAvx(const double* taps, int32_t count, const double* line,
                                               double* output, int32_t n)
{
    const int32_t body = count & ~int32_t(3);
    int32_t j = 0;
    // Eight outputs a step share each broadcast tap: two vectors of the same four partial sums.
    for (; j + 8 <= n; j += 8) {
        const double* x = line + (count - 1 + j);
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        for (int32_t i = 0; i < body; i += 4) {
            const double* xi = x - i;
            const __m256d t0 = _mm256_broadcast_sd(taps + i), t1 = _mm256_broadcast_sd(taps + i + 1);
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(t0, _mm256_loadu_pd(xi)));
            b0 = _mm256_add_pd(b0, _mm256_mul_pd(t0, _mm256_loadu_pd(xi + 4)));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(t1, _mm256_loadu_pd(xi - 1)));
            b1 = _mm256_add_pd(b1, _mm256_mul_pd(t1, _mm256_loadu_pd(xi + 3)));
            const __m256d t2 = _mm256_broadcast_sd(taps + i + 2), t3 = _mm256_broadcast_sd(taps + i + 3);
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(t2, _mm256_loadu_pd(xi - 2)));
            b2 = _mm256_add_pd(b2, _mm256_mul_pd(t2, _mm256_loadu_pd(xi + 2)));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(t3, _mm256_loadu_pd(xi - 3)));
            b3 = _mm256_add_pd(b3, _mm256_mul_pd(t3, _mm256_loadu_pd(xi + 1)));
        }
        for (int32_t i = body; i < count; ++i) {
            const __m256d t = _mm256_broadcast_sd(taps + i);
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(t, _mm256_loadu_pd(x - i)));
            b0 = _mm256_add_pd(b0, _mm256_mul_pd(t, _mm256_loadu_pd(x + 4 - i)));
        }
        _mm256_storeu_pd(output + j, _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3)));
        _mm256_storeu_pd(output + j + 4, _mm256_add_pd(_mm256_add_pd(b0, b1), _mm256_add_pd(b2, b3)));
    }
    for (; j + 4 <= n; j += 4) {
        const double* x = line + (count - 1 + j);  // x - i: the four samples i ago
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (int32_t i = 0; i < body; i += 4) {
            const double* t = taps + i;
            const double* xi = x - i;
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_broadcast_sd(t), _mm256_loadu_pd(xi)));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_broadcast_sd(t + 1), _mm256_loadu_pd(xi - 1)));
            s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_broadcast_sd(t + 2), _mm256_loadu_pd(xi - 2)));
            s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_broadcast_sd(t + 3), _mm256_loadu_pd(xi - 3)));
        }
        for (int32_t i = body; i < count; ++i)
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_broadcast_sd(taps + i), _mm256_loadu_pd(x - i)));
        _mm256_storeu_pd(output + j, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
    }
    for (; j < n; ++j) {
        const double* x = line + (count - 1 + j);
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int32_t i = 0;
        for (; i < body; i += 4) {
            s0 += taps[i] * x[-i];
            s1 += taps[i + 1] * x[-i - 1];
            s2 += taps[i + 2] * x[-i - 2];
            s3 += taps[i + 3] * x[-i - 3];
        }
        for (; i < count; ++i)
            s0 += taps[i] * x[-i];
        output[j] = (s0 + s1) + (s2 + s3);
    }
}
#endif

}  // namespace

void CDSPBlockConvolver::CHeadFIR::process(const double* input, double* output, int32_t n)
{
    const int32_t count = m_count;
    if (count == 0) {
        std::memset(output, 0, sizeof(double) * n);
        return;
    }
    const double* taps = m_taps;
    double* h = m_history;
    int32_t pos = m_position;
#if defined(__x86_64__)
    // The kernel library has already chosen the processor level; level 4 means AVX is usable.
    if (m_line && kernelLevel.load(std::memory_order_relaxed) >= 4) {
        // Lay the count previous samples out in ascending time (unless the line still holds them from the
        // last call), then run the input through the line a chunk at a time, keeping its last count samples
        // in front for the next chunk and the next call.
        double* line = m_line;
        if (!m_lineCurrent)
            for (int32_t i = 1; i <= count; ++i)
                line[count - i] = h[pos + i];
        for (int32_t done = 0; done < n;) {
            const int32_t chunk = n - done < kLineChunk ? n - done : kLineChunk;
            std::memcpy(line + count, input + done, sizeof(double) * chunk);
            headDotAvx(taps, count, line + 1, output + done, chunk);
            std::memmove(line, line + chunk, sizeof(double) * count);
            done += chunk;
        }
        m_lineCurrent = true;
        return;
    }
#endif
    syncHistory();
    pos = m_position;
    for (int32_t j = 0; j < n; ++j) {
        h[pos] = h[pos + count] = input[j];
        const double* x = h + pos;
        // Four partial sums let the compiler vectorise the dot product without reassociating anything.
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            s0 += taps[i] * x[i];
            s1 += taps[i + 1] * x[i + 1];
            s2 += taps[i + 2] * x[i + 2];
            s3 += taps[i + 3] * x[i + 3];
        }
        for (; i < count; ++i)
            s0 += taps[i] * x[i];
        output[j] = (s0 + s1) + (s2 + s3);
        pos = pos == 0 ? count - 1 : pos - 1;
    }
    m_position = pos;
}

void CDSPBlockConvolver::CHeadFIR::reset()
{
    m_lineCurrent = false;
    if (m_count > 0)
        std::memset(m_history, 0, sizeof(double) * 2 * m_count);
    m_position = m_count > 0 ? m_count - 1 : 0;
}

// ---- CDSPBlockConvolver ----

CDSPBlockConvolver::CDSPBlockConvolver(CAudioBufferPool* pool, int32_t slot) : m_pool(pool), m_head(pool)
{
    platform::CUnfairLockGuard guard(slotLock);
    int32_t best = 0;
    if (slot >= 0 && slot < kStaggerSlots)
        best = slot;
    else
        for (int32_t s = 1; s < kStaggerSlots; ++s)
            if (slotCounters[s] < slotCounters[best])
                best = s;
    ++slotCounters[best];
    m_slot = best;
}

CDSPBlockConvolver::~CDSPBlockConvolver()
{
    {
        platform::CUnfairLockGuard guard(slotLock);
        --slotCounters[m_slot];
    }
    destroyStagesFrom(0);
}

int32_t CDSPBlockConvolver::slotUsers(int32_t slot)
{
    platform::CUnfairLockGuard guard(slotLock);
    return slot >= 0 && slot < kStaggerSlots ? slotCounters[slot] : 0;
}

int32_t CDSPBlockConvolver::staggerSixteenths(int32_t stage, int32_t slot)
{
    return kStagger[stage][slot];
}

void CDSPBlockConvolver::destroyStagesFrom(int32_t first)
{
    for (int32_t i = m_stageCount - 1; i >= first; --i) {
        m_stages[i]->~CStage();
        poolFree(m_stages[i]);
        m_stages[i] = nullptr;
    }
    if (m_stageCount > first)
        m_stageCount = first;
}

void CDSPBlockConvolver::load(const double* response, int32_t length, double gain)
{
    if (!response || length < 0)
        length = 0;
    int32_t b = length <= 65536 ? 4 : 5;
    int32_t c = int32_t(1) << b;
    if (m_stageCount > 0 && m_stages[0]->order() != b)
        destroyStagesFrom(0);
    int32_t d = c / 2 + 2 * c;
    if (d >= length) {
        m_head.load(response, length, gain);
        destroyStagesFrom(0);
        return;
    }
    m_head.load(response, d, gain);
    const double* src = response + d;
    int32_t left = length - d;
    int32_t f = 0;
    int32_t used = 0;
    for (int32_t i = 0; i < kMaxStages; ++i) {
        int32_t parts;
        int32_t h = 0, g = 0;
        if (i < kMaxStages - 1) {
            g = 10 * c;
            parts = ceilDiv(g - d, c);
            h = parts * c - (g - d);
            if (int64_t(parts) * c >= left)
                parts = ceilDiv(left, c);
        } else {
            parts = ceilDiv(left, c);
        }
        if (i == m_stageCount) {
            CStage* s = new (poolAllocate(sizeof(CStage))) CStage();
            s->setup(m_pool, b, c * kStagger[i][m_slot] / 16, f);
            m_stages[m_stageCount++] = s;
        }
        m_stages[i]->loadPartitions(parts, &src, &left, gain);
        used = i + 1;
        if (left <= 0)
            break;
        d = g + h;
        f = h;
        b += 2;
        c *= 4;
    }
    destroyStagesFrom(used);
}

void CDSPBlockConvolver::process(const double* input, double* output, int32_t n)
{
    if (n <= 0)
        return;
    m_head.process(input, output, n);
    for (int32_t i = 0; i < m_stageCount; ++i)
        m_stages[i]->process(input, output, n);
}

void CDSPBlockConvolver::reset()
{
    m_head.reset();
    for (int32_t i = 0; i < m_stageCount; ++i)
        m_stages[i]->requestReset();
}

}  // namespace qel
