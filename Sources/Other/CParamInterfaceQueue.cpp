#include "Other/CParamInterfaceQueue.h"

#include <cstring>

#include "Core/CPoolAllocator.h"

namespace qel {

namespace {

// Message heads as the base writes them: the u32 name length and the name.
constexpr uint8_t kVizDataHead[] = {8, 0, 0, 0, 'v', 'i', 'z', '-', 'd', 'a', 't', 'a'};
constexpr uint8_t kUpdateParamHead[] = {12, 0, 0, 0, 'u', 'p', 'd', 'a', 't', 'e', '-', 'p', 'a', 'r', 'a', 'm'};
// An update's key: the head, the listen id and the eight int32 of the change record before its values.
constexpr int32_t kUpdateParamKeyBytes = int32_t(sizeof(kUpdateParamHead)) + 4 + 32;

template <size_t N>
bool startsWith(const uint8_t* data, int32_t size, const uint8_t (&head)[N]) {
    return size >= int32_t(N) && std::memcmp(data, head, N) == 0;
}

}  // namespace

CParamInterfaceQueue::~CParamInterfaceQueue() {
    for (int32_t i = 0; i < capacity; ++i) poolFree(slots[i].data);
    poolFree(slots);
}

CParamInterfaceQueue::CSlot& CParamInterfaceQueue::reserve(int32_t size) {
    if (used >= kMaxMessages && used >= nextDropAttempt) {
        if (dropOne()) {
            ++dropped;
        } else {
            // Nothing may go: let the backlog grow a quarter before scanning again, so pushing stays cheap.
            nextDropAttempt = used + kMaxMessages / 4;
        }
    }
    if (used == capacity) {
        const int32_t grown = capacity == 0 ? 16 : capacity * 2;
        auto* bigger = static_cast<CSlot*>(poolAllocate(sizeof(CSlot) * size_t(grown)));
        for (int32_t i = 0; i < grown; ++i) bigger[i] = CSlot{nullptr, 0, 0};
        // The ring is unrolled into the new array; the spare blocks keep their places after it.
        for (int32_t i = 0; i < capacity; ++i) bigger[i] = slots[(head + i) % capacity];
        poolFree(slots);
        slots = bigger;
        capacity = grown;
        head = 0;
    }
    CSlot& slot = slots[(head + used) % capacity];
    if (slot.capacity < size) {
        poolFree(slot.data);
        slot.capacity = (size + 63) & ~63;
        slot.data = static_cast<uint8_t*>(poolAllocate(size_t(slot.capacity)));
    }
    slot.size = size;
    ++used;
    return slot;
}

void CParamInterfaceQueue::push(const uint8_t* bytes, int32_t size) {
    if (size <= 0) return;
    std::memcpy(reserve(size).data, bytes, size_t(size));
}

void CParamInterfaceQueue::push(const CWriteSeqBuffer& message) {
    const int32_t size = message.getSize();
    if (size <= 0) return;
    message.copyTo(reserve(size).data);
}

bool CParamInterfaceQueue::take(CByteBuffer& out) {
    out.setSize(0);
    if (used == 0) return false;
    CSlot& slot = slots[head];
    out.setSize(slot.size);
    std::memcpy(out.data(), slot.data, size_t(slot.size));
    slot.size = 0;
    head = (head + 1) % capacity;
    --used;
    if (used < kMaxMessages) nextDropAttempt = 0;
    return true;
}

uint32_t CParamInterfaceQueue::peekSize() const { return used == 0 ? 0u : uint32_t(slots[head].size); }

void CParamInterfaceQueue::removeAt(int32_t i) {
    // Later messages move down one place; the removed slot's block goes to the free end of the ring.
    CSlot removed = at(i);
    for (int32_t k = i; k + 1 < used; ++k) at(k) = at(k + 1);
    removed.size = 0;
    at(used - 1) = removed;
    --used;
}

bool CParamInterfaceQueue::dropOne() {
    // Only the oldest few updates are tried, which keeps the scan short on the audio thread.
    int32_t candidates = 0;
    for (int32_t i = 0; i < used && candidates < kDropCandidates; ++i) {
        const CSlot& old = at(i);
        if (!startsWith(old.data, old.size, kUpdateParamHead) || old.size < kUpdateParamKeyBytes) continue;
        ++candidates;
        for (int32_t k = i + 1; k < used; ++k) {
            const CSlot& later = at(k);
            if (later.size >= kUpdateParamKeyBytes &&
                std::memcmp(later.data, old.data, size_t(kUpdateParamKeyBytes)) == 0) {
                removeAt(i);
                return true;
            }
        }
    }
    for (int32_t i = 0; i < used; ++i) {
        if (startsWith(at(i).data, at(i).size, kVizDataHead)) {
            removeAt(i);
            return true;
        }
    }
    return false;
}

}  // namespace qel
