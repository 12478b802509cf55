// Crossfading delay line for one channel of double samples, delaying by a whole number of samples.
//
// CDSPModDelayBase owns a ring of fixed-length pieces taken from a sample-buffer pool; CDSPModDelay adds the
// output tap, an optional feedback tap and the processing routines. A delay change on a running line is
// carried out as a raised-cosine crossfade of fade-length samples from the old delay's signal to the new
// one; a change that arrives during a crossfade waits (only the latest one) until the crossfade ends. When
// the ring is resized, the piece being written and the most recent pieces before it keep their ring order,
// so the old delay stays readable through a crossfade that grows or shrinks the ring.
//
// Threads: everything runs on the thread that processes the graph; no locks. Cost: setup and delay changes
// may resize the piece table (one pooled allocation); process copies the samples in steps of at most 256
// and takes pieces only from the pool's free lists, so the steady state allocates nothing.
#pragma once
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include <cstdint>

namespace qel {

class CAudioBufferPool;

class CDSPModDelayBase : public CCheckedObject {
public:
    // Largest delay a tap accepts; larger requests are clamped so that ring positions fit in int32.
    static constexpr int32_t kMaxDelay = 1 << 26;

    CDSPModDelayBase() = default;
    CDSPModDelayBase(const CDSPModDelayBase&) = delete;
    CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;
    ~CDSPModDelayBase() override;

    // Sizes the ring for delays up to maxDelay: P = (max(maxDelay, minimum capacity) + piece length + 255) /
    // piece length pieces. The write piece becomes entry 0 and the pieces before it stay before it in ring
    // order (at the end of the table); pieces that no longer fit (the oldest) go back to the pool, and new
    // entries are empty until first needed.
    void setCapacity(int32_t maxDelay);

    int32_t pieceCount() const { return m_pieceCount; }
    int32_t ringLength() const { return m_ringLength; }
    int32_t pieceLength() const { return m_pieceLength; }
    bool isEmpty() const { return m_empty; }
    double fillValue() const { return m_fillValue; }

protected:
    // Pieces needed for delays up to maxDelay.
    int32_t piecesFor(int32_t maxDelay) const;
    // Makes the piece table hold the pieces for maxDelay without changing the ring (no allocation later).
    void reserveFor(int32_t maxDelay);
    // Gives every piece back to the pool and nulls the table; the write cursor returns to the ring start.
    void releasePieces();
    // Start of the samples at absolute position r (r >= 0), taking and filling a missing piece.
    double* readPointer(int32_t r);
    // Start of the next written sample, taking a missing piece without filling it.
    double* writePointer();
    int32_t readOffset(int32_t r) const { return r % m_pieceLength; }
    // Advances the write cursor by s samples (s never crosses a piece end).
    void advanceWrite(int32_t s);

    CAudioBufferPool* m_pool = nullptr;
    int32_t m_pieceLength = 1024;
    int32_t m_fadeLength = 0;
    double m_fillValue = 0.0;
    bool m_fillFromInput = false;
    int32_t m_minimumCapacity = 0;
    bool m_empty = true;
    CPtrArray<double> m_pieces;
    int32_t m_pieceCount = 0;
    int32_t m_ringLength = 0;
    int32_t m_writePiece = 0;
    int32_t m_writeOffset = 0;
    int32_t m_writePosition = 0;
};

class CDSPModDelay : public CDSPModDelayBase {
public:
    static constexpr int32_t kMaxStep = 256;

    // One read position of the ring with its crossfade state.
    struct CTap {
        CDSPModDelay* owner = nullptr;
        int32_t delay = 0;             // during a crossfade: the delay being faded to
        int32_t previousDelay = 0;     // during a crossfade: the delay being faded from
        int32_t pendingDelay = -1;     // waiting for the crossfade to end; -1 = none
        double level = 0.5;            // the feedback tap's gain; on the output tap only a fade trigger
        double previousLevel = 0.5;
        double pendingLevel = -1.0;    // negative = none
        bool fading = false;
        double c = 0.5, previousC = 0.5, k = 2.0;  // raised-cosine recurrence
        int32_t remaining = 0;         // samples left in the running crossfade

        // Called after a step of s samples in which the tap faded.
        void advanceFade(int32_t s);
        // Begins a crossfade of the owner's fade length with the cosine state reset.
        void resetCosine();
    };

    CDSPModDelay() = default;
    ~CDSPModDelay() override = default;

    // Stores the arguments, empties the ring, sets the output tap to delay 0 and level 0.5 without
    // crossfade, turns feedback off and sizes the ring. A fade length below 1 makes every change immediate.
    void setup(CAudioBufferPool* pool, int32_t pieceLength, int32_t fadeLength, bool fillFromInput,
               int32_t minimumCapacity);

    // Sets the output tap's delay (clamped to 0 .. kMaxDelay) and level; see the class comment.
    void setDelay(int32_t delay, double level);
    // Turns the feedback tap on or off and sets it like setDelay (delay clamped to 1 .. kMaxDelay).
    void setFeedback(bool enabled, int32_t delay, double level);

    // Delays count samples of in into out; in and out may be the same buffer.
    void process(const double* in, double* out, int32_t count);

    // Gives every piece back, marks the line empty and settles a running crossfade on its target.
    void reset();

    // Sizes the ring for the longest delay that any active tap reads.
    void updateCapacity();

    virtual void addScaled(const double* a, const double* b, double* dst, int32_t count, double gain);
    virtual void addTo(const double* src, double* dst, int32_t count);

    const CTap& outputTap() const { return m_output; }
    const CTap& feedbackTap() const { return m_feedback; }
    bool feedbackEnabled() const { return m_feedbackEnabled; }

private:
    using Routine = void (CDSPModDelay::*)(const double*, double*, int32_t);

    void chooseRoutine();
    void applyTapChange(CTap& tap, int32_t delay, double level);
    void settleTap(CTap& tap);
    int32_t stepLength(int32_t left) const;
    void fadeInto(CTap& tap, double* out, int32_t s);

    void processPlain(const double* in, double* out, int32_t count);
    void processFade(const double* in, double* out, int32_t count);
    void processFeedback(const double* in, double* out, int32_t count);
    void processFeedbackFade(const double* in, double* out, int32_t count);

    bool m_feedbackEnabled = false;
    Routine m_routine = &CDSPModDelay::processPlain;
    CTap m_output;
    CTap m_feedback;
};

}  // namespace qel
