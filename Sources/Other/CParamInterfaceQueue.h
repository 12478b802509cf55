// CParamInterfaceQueue: the queue of messages waiting for one editor's client at the base connector. The
// audio thread may fill it (a parameter changed by automation announces itself to every listening editor),
// so a push copies the message into a slot whose block is kept when the slot is emptied: once the queue has
// seen its largest message and its deepest backlog, pushing allocates nothing.
//
// The queue is bounded: an editor whose timer does not run stops fetching, and the audio thread must not
// fill memory behind it. At the bound the oldest parameter update that a later queued update of the same
// listen, group and element range replaces in full goes first (dropping it loses no final value); then the
// oldest visualisation answer; parameter updates are never lost. A message that neither rule may drop is
// kept, and the next attempt waits until the backlog has grown by a quarter of the bound.
//
// Threads: no lock of its own; the base connector's queue lock guards it. Costs: a push or take is one
// copy of the message; at the bound a push scans the queue once.
#pragma once
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

class CParamInterfaceQueue {
public:
    static constexpr int32_t kMaxMessages = 4096;
    // Parameter updates tried per drop, oldest first.
    static constexpr int32_t kDropCandidates = 16;

    CParamInterfaceQueue() = default;
    ~CParamInterfaceQueue();
    CParamInterfaceQueue(const CParamInterfaceQueue&) = delete;
    CParamInterfaceQueue& operator=(const CParamInterfaceQueue&) = delete;

    // Appends a copy of the bytes (from a plain block or a write buffer). Empty messages are not queued.
    void push(const uint8_t* bytes, int32_t size);
    void push(const CWriteSeqBuffer& message);
    // Moves the oldest message into out (emptied first); false when the queue is empty.
    bool take(CByteBuffer& out);
    // Byte size of the oldest message, 0 when none.
    uint32_t peekSize() const;
    int32_t count() const { return used; }
    // Messages dropped at the bound so far (diagnostics and tests).
    int64_t droppedCount() const { return dropped; }

private:
    struct CSlot {
        uint8_t* data;
        int32_t size;
        int32_t capacity;
    };

    // The slot the next message goes into, with room for size bytes.
    CSlot& reserve(int32_t size);
    CSlot& at(int32_t i) { return slots[(head + i) % capacity]; }
    const CSlot& at(int32_t i) const { return slots[(head + i) % capacity]; }
    // Frees a place at the bound by the rules above; false when nothing may go.
    bool dropOne();
    void removeAt(int32_t i);

    CSlot* slots = nullptr;
    int32_t capacity = 0;
    int32_t head = 0;
    int32_t used = 0;
    int64_t dropped = 0;
    int32_t nextDropAttempt = 0;
};

}  // namespace qel
