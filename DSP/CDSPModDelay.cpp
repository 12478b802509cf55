/*
 * Runs a delay line over a ring of equal pieces borrowed from a buffer pool, read by an output tap
 * and an optional feedback tap. process cuts each block into steps from stepLength, so that no
 * write, read or crossfade crosses a piece end in the middle of a step. Each step writes the input
 * (plus feedback) before it reads, which makes delay 0 and in-place buffers work. Tap changes pass
 * through applyTapChange, which either applies them at once or starts a crossfade that advanceFade
 * later ends or chains. Every delay change resizes the ring through updateCapacity and
 * setCapacity, which keep the recent pieces in ring order.
 */
#include "DSP/CDSPModDelay.h"
#include "DSP/CAudioBufferPool.h"
#include <cmath>
#include <algorithm>
#include <cstring>

namespace qel {

// ---- CDSPModDelayBase ----

CDSPModDelayBase::~CDSPModDelayBase()
{
    releasePieces();
    m_pieces.setCapacity(0);
}

void CDSPModDelayBase::releasePieces()
{
    for (int32_t j = 0; j < m_pieceCount; ++j) {
        CAudioBufferPool::releaseBuffer(m_pieces[j]);
        m_pieces[j] = nullptr;
    }
    m_writePiece = 0;
    m_writeOffset = 0;
    // Positions start at one ring length, not 0, so writePosition - d stays non-negative for every
    // delay the ring holds, as readPointer's division needs.
    m_writePosition = m_ringLength;
}

int32_t CDSPModDelayBase::piecesFor(int32_t maxDelay) const
{
    int64_t need = maxDelay > m_minimumCapacity ? maxDelay : m_minimumCapacity;
    // This is floor((need + 255) / L) + 1 pieces, at least need + 256 samples, so a step of up to
    // kMaxStep samples read at the longest delay never meets samples that same step overwrote.
    // Example: need 1000 and L 1024 give 2279 / 1024 = 2 pieces, a 2048-sample ring.
    return static_cast<int32_t>((need + m_pieceLength + 255) / m_pieceLength);
}

void CDSPModDelayBase::reserveFor(int32_t maxDelay)
{
    // Grows only the table's room, not the ring; applyTapChange calls it so that the setCapacity
    // which advanceFade runs in the middle of process has that room reserved.
    m_pieces.growToHold(piecesFor(maxDelay));
}

void CDSPModDelayBase::setCapacity(int32_t maxDelay)
{
    const int32_t count = piecesFor(maxDelay);
    const int32_t old = m_pieceCount;
    if (count == old)
        return;
    // Rearranged in place, so that a table already large enough is never reallocated: rotate the write
    // piece to entry 0, which leaves the pieces written just before it at the end of the table in ring
    // order. Shrinking gives the oldest pieces (right after the write piece) back to the pool and moves the
    // recent ones down; growing moves the recent ones up to the new end, leaving empty entries in between.
    m_pieces.growToHold(count);
    double** t = m_pieces.items();
    // Example: [A, B, C, D] with C being written becomes [C, D, A, B]; D, just after the write
    // piece, is the oldest.
    if (old > 0)
        std::rotate(t, t + m_writePiece, t + old);
    // Shrinking that to two returns D and A (entries 1 and 2) to the pool and moves B down, giving
    // [C, B].
    if (count < old) {
        for (int32_t j = 1; j <= old - count; ++j)
            CAudioBufferPool::releaseBuffer(t[j]);
        for (int32_t j = 1; j < count; ++j)
            t[j] = t[j + (old - count)];
    } else {
        // Growing [C, B] to four moves B to entry 3 and nulls entries 1 and 2, giving [C, null,
        // null, B]; reads that land in the nulls get fill-value pieces.
        for (int32_t j = count - 1; j >= 1 && j - (count - old) >= 1; --j)
            t[j] = t[j - (count - old)];
        for (int32_t j = 1; j <= count - old && j < count; ++j)
            t[j] = nullptr;
        if (old == 0)
            t[0] = nullptr;
    }
    m_pieceCount = count;
    m_ringLength = count * m_pieceLength;
    m_writePiece = 0;
    m_writePosition = m_ringLength + m_writeOffset;
}

double* CDSPModDelayBase::readPointer(int32_t r)
{
    int32_t piece = (r / m_pieceLength) % m_pieceCount;
    double*& p = m_pieces[piece];
    if (!p) {
        // The pool is asked for bytes, 8 per double; a piece first taken by a read holds only the
        // fill value, so delays reaching past anything written return it.
        p = m_pool->acquireBuffer(int64_t(m_pieceLength) * 8);
        for (int32_t i = 0; i < m_pieceLength; ++i)
            p[i] = m_fillValue;
    }
    return p + r % m_pieceLength;
}

double* CDSPModDelayBase::writePointer()
{
    double*& p = m_pieces[m_writePiece];
    if (!p) {
        // Reads may reach samples of this piece before they are written: they hold the fill value, as in a
        // piece taken by a read, not whatever the pool's block held before.
        p = m_pool->acquireBuffer(int64_t(m_pieceLength) * 8);
        for (int32_t i = 0; i < m_pieceLength; ++i)
            p[i] = m_fillValue;
    }
    return p + m_writeOffset;
}

void CDSPModDelayBase::advanceWrite(int32_t s)
{
    m_writePosition += s;
    m_writeOffset += s;
    if (m_writeOffset == m_pieceLength) {
        m_writeOffset = 0;
        if (++m_writePiece == m_pieceCount) {
            m_writePiece = 0;
            // Wrapping the position back keeps it in [ring length, 2 × ring length).
            m_writePosition = m_ringLength;
        }
    }
}

// ---- CDSPModDelay::CTap ----

void CDSPModDelay::CTap::resetCosine()
{
    // c follows 0.5·cos(nπ/L) by c(n+1) = k·c(n) − c(n−1) with k = 2cos(π/L), starting from c(0) =
    // 0.5 and c(−1) = 0.5cos(π/L), and reaches −0.5 after L samples. Example: L = 2 gives k = 0
    // and c = 0.5, 0, −0.5, so the new signal's weight 0.5 − c runs 0, 0.5, 1.
    double L = static_cast<double>(owner->m_fadeLength);
    double cs = std::cos(3.141592653589793 / L);
    c = 0.5;
    previousC = 0.5 * cs;
    k = 2.0 * cs;
    remaining = owner->m_fadeLength;
}

void CDSPModDelay::CTap::advanceFade(int32_t s)
{
    // stepLength keeps a step within remaining, so past this test s equals remaining and the
    // crossfade ends exactly here.
    if (s < remaining) {
        remaining -= s;
        return;
    }
    if (pendingDelay != -1) {
        previousDelay = delay;
        delay = pendingDelay;
        pendingDelay = -1;
    } else if (pendingLevel >= 0.0) {
        previousDelay = delay;  // a level-only crossfade between two reads at the same delay
    } else {
        // chooseRoutine takes effect from the next block; the running routine checks the fading
        // flag every step. The ring may shrink now that the old delay is no longer read.
        fading = false;
        owner->chooseRoutine();
        owner->updateCapacity();
        return;
    }
    previousLevel = level;
    if (pendingLevel >= 0.0) {
        level = pendingLevel;
        pendingLevel = -1.0;
    }
    resetCosine();
    owner->updateCapacity();
}

// ---- CDSPModDelay ----

void CDSPModDelay::setup(CAudioBufferPool* pool, int32_t pieceLength, int32_t fadeLength, bool fillFromInput,
                         int32_t minimumCapacity)
{
    // The pieces are released with the old piece count before it is zeroed; with the count at 0,
    // updateCapacity below builds a fresh table of empty entries.
    releasePieces();
    m_pieces.setCapacity(0);
    m_pool = pool;
    m_pieceLength = pieceLength > 0 ? pieceLength : 1;
    m_fadeLength = fadeLength > 0 ? fadeLength : 0;
    m_fillFromInput = fillFromInput;
    m_minimumCapacity = minimumCapacity > 0 ? (minimumCapacity < kMaxDelay ? minimumCapacity : kMaxDelay) : 0;
    m_fillValue = 0.0;
    m_pieceCount = 0;
    m_ringLength = 0;
    m_writePiece = 0;
    m_writeOffset = 0;
    m_writePosition = 0;
    m_feedbackEnabled = false;
    m_output = CTap{};
    m_output.owner = this;
    m_feedback = CTap{};
    m_feedback.owner = this;
    m_feedback.delay = 1;
    m_empty = true;
    chooseRoutine();
    updateCapacity();
}

void CDSPModDelay::chooseRoutine()
{
    if (!m_feedbackEnabled)
        m_routine = m_output.fading ? &CDSPModDelay::processFade : &CDSPModDelay::processPlain;
    else
        m_routine = (m_output.fading || m_feedback.fading) ? &CDSPModDelay::processFeedbackFade
                                                          : &CDSPModDelay::processFeedback;
}

void CDSPModDelay::updateCapacity()
{
    int32_t d = m_output.delay;
    if (m_output.fading && m_output.previousDelay > d)
        d = m_output.previousDelay;
    if (m_feedbackEnabled) {
        if (m_feedback.delay > d)
            d = m_feedback.delay;
        if (m_feedback.fading && m_feedback.previousDelay > d)
            d = m_feedback.previousDelay;
    }
    setCapacity(d);
}

void CDSPModDelay::applyTapChange(CTap& tap, int32_t delay, double level)
{
    if (tap.fading) {
        // Only the latest request is kept; one equal to the current target clears the queued delay
        // or level instead of queuing it.
        tap.pendingDelay = delay == tap.delay ? -1 : delay;
        tap.pendingLevel = level == tap.level ? -1.0 : level;
        // The pending crossfade may grow the ring while processing: make room in the table now.
        if (tap.pendingDelay != -1)
            reserveFor(delay > tap.delay ? delay : tap.delay);
        return;
    }
    if (delay == tap.delay && level == tap.level)
        return;
    // A level change alone also crossfades, with both reads at one delay; on the output tap
    // fadeInto ignores levels, so it mixes the signal with itself.
    if (m_empty || m_fadeLength < 1) {
        // Nothing has been written yet (or crossfades are off): there is no old signal to fade from.
        tap.delay = delay;
        tap.level = level;
    } else {
        tap.fading = true;
        tap.previousDelay = tap.delay;
        tap.delay = delay;
        tap.pendingDelay = -1;
        tap.previousLevel = tap.level;
        tap.level = level;
        tap.pendingLevel = -1.0;
        tap.resetCosine();
        chooseRoutine();
    }
    updateCapacity();
}

void CDSPModDelay::setDelay(int32_t delay, double level)
{
    delay = delay < 0 ? 0 : (delay > kMaxDelay ? kMaxDelay : delay);
    applyTapChange(m_output, delay, level);
}

void CDSPModDelay::setFeedback(bool enabled, int32_t delay, double level)
{
    delay = delay < 1 ? 1 : (delay > kMaxDelay ? kMaxDelay : delay);
    if (enabled != m_feedbackEnabled) {
        m_feedbackEnabled = enabled;
        m_feedback.fading = false;
        m_feedback.pendingDelay = -1;
        m_feedback.pendingLevel = -1.0;
        m_feedback.delay = delay;
        m_feedback.level = level;
        chooseRoutine();
        updateCapacity();
        return;
    }
    // While feedback stays off, the arguments are dropped; the next enable stores them.
    if (enabled)
        applyTapChange(m_feedback, delay, level);
}

void CDSPModDelay::settleTap(CTap& tap)
{
    if (!tap.fading)
        return;
    tap.fading = false;
    if (tap.pendingDelay != -1) {
        tap.delay = tap.pendingDelay;
        tap.pendingDelay = -1;
        updateCapacity();
    }
    if (tap.pendingLevel >= 0.0) {
        tap.level = tap.pendingLevel;
        tap.pendingLevel = -1.0;
    }
}

void CDSPModDelay::reset()
{
    releasePieces();
    m_empty = true;
    settleTap(m_output);
    if (m_feedbackEnabled)
        settleTap(m_feedback);
    chooseRoutine();
}

void CDSPModDelay::process(const double* in, double* out, int32_t count)
{
    if (m_empty) {
        // Even an empty block ends the empty state; only a sample can become the fill value.
        if (m_fillFromInput && count > 0)
            m_fillValue = in[0];
        m_empty = false;
    }
    if (count <= 0)
        return;
    (this->*m_routine)(in, out, count);
}

void CDSPModDelay::addScaled(const double* a, const double* b, double* dst, int32_t count, double gain)
{
    // Rising order matters: when the feedback delay is shorter than the step, b trails dst, so
    // with delay 1 b[i] is the dst[i − 1] just computed.
    for (int32_t i = 0; i < count; ++i)
        dst[i] = a[i] + b[i] * gain;
}

void CDSPModDelay::addTo(const double* src, double* dst, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = dst[i] + src[i];
}

// The step limit: no position read or written in the step crosses a piece end, and a running crossfade
// ends exactly at the end of a step.
int32_t CDSPModDelay::stepLength(int32_t left) const
{
    // Example: piece length 1024, write offset 1000 and 300 samples left give min(300, 256) = 256,
    // which is then cut to the write piece's 24 remaining samples.
    int32_t s = left < kMaxStep ? left : kMaxStep;
    auto limitRead = [&](int32_t d) {
        int32_t room = m_pieceLength - readOffset(m_writePosition - d);
        if (room < s)
            s = room;
    };
    if (m_pieceLength - m_writeOffset < s)
        s = m_pieceLength - m_writeOffset;
    auto limitTap = [&](const CTap& t) {
        limitRead(t.delay);
        if (t.fading) {
            limitRead(t.previousDelay);
            if (t.remaining < s)
                s = t.remaining;
        }
    };
    limitTap(m_output);
    if (m_feedbackEnabled)
        limitTap(m_feedback);
    return s;
}

// out[i] = (0.5 - c) x new + (0.5 + c) x old, advancing the tap's cosine once per sample.
void CDSPModDelay::fadeInto(CTap& tap, double* out, int32_t s)
{
    const double* n = readPointer(m_writePosition - tap.delay);
    const double* o = readPointer(m_writePosition - tap.previousDelay);
    double c = tap.c, pc = tap.previousC;
    const double k = tap.k;
    for (int32_t i = 0; i < s; ++i) {
        out[i] = (0.5 - c) * n[i] + (0.5 + c) * o[i];
        double next = k * c - pc;
        pc = c;
        c = next;
    }
    tap.c = c;
    tap.previousC = pc;
}

void CDSPModDelay::processPlain(const double* in, double* out, int32_t count)
{
    for (int32_t done = 0; done < count;) {
        int32_t s = stepLength(count - done);
        // Input goes in before output is read: delay 0 reads this step's input, and when out
        // equals in, these samples are saved before being overwritten.
        std::memcpy(writePointer(), in + done, sizeof(double) * s);
        std::memmove(out + done, readPointer(m_writePosition - m_output.delay), sizeof(double) * s);
        advanceWrite(s);
        done += s;
    }
}

void CDSPModDelay::processFade(const double* in, double* out, int32_t count)
{
    for (int32_t done = 0; done < count;) {
        int32_t s = stepLength(count - done);
        std::memcpy(writePointer(), in + done, sizeof(double) * s);
        if (m_output.fading) {
            fadeInto(m_output, out + done, s);
            advanceWrite(s);
            // This runs after advanceWrite because a setCapacity inside advanceFade rotates the
            // table around the write piece and offset, which must already include this step.
            m_output.advanceFade(s);
        } else {
            std::memmove(out + done, readPointer(m_writePosition - m_output.delay), sizeof(double) * s);
            advanceWrite(s);
        }
        done += s;
    }
}

void CDSPModDelay::processFeedback(const double* in, double* out, int32_t count)
{
    for (int32_t done = 0; done < count;) {
        int32_t s = stepLength(count - done);
        double* ring = writePointer();
        const double* f = readPointer(m_writePosition - m_feedback.delay);
        addScaled(in + done, f, ring, s, m_feedback.level);
        std::memmove(out + done, readPointer(m_writePosition - m_output.delay), sizeof(double) * s);
        advanceWrite(s);
        done += s;
    }
}

void CDSPModDelay::processFeedbackFade(const double* in, double* out, int32_t count)
{
    for (int32_t done = 0; done < count;) {
        int32_t s = stepLength(count - done);
        double* ring = writePointer();
        const bool feedbackFading = m_feedback.fading, outputFading = m_output.fading;
        if (feedbackFading) {
            CTap& t = m_feedback;
            const double* f = readPointer(m_writePosition - t.delay);
            const double* fp = readPointer(m_writePosition - t.previousDelay);
            double c = t.c, pc = t.previousC;
            for (int32_t i = 0; i < s; ++i) {
                // Unlike fadeInto, the feedback crossfade weights each read by its own level, so a
                // level change fades the gain; the input is added afterwards by addTo.
                ring[i] = (0.5 - c) * t.level * f[i] + (0.5 + c) * t.previousLevel * fp[i];
                double next = t.k * c - pc;
                pc = c;
                c = next;
            }
            t.c = c;
            t.previousC = pc;
            addTo(in + done, ring, s);
        } else {
            addScaled(in + done, readPointer(m_writePosition - m_feedback.delay), ring, s, m_feedback.level);
        }
        if (outputFading)
            fadeInto(m_output, out + done, s);
        else
            std::memmove(out + done, readPointer(m_writePosition - m_output.delay), sizeof(double) * s);
        advanceWrite(s);
        if (feedbackFading)
            m_feedback.advanceFade(s);
        if (outputFading)
            m_output.advanceFade(s);
        done += s;
    }
}

}  // namespace qel
