// The two fixed-size carriers between the host's audio thread and the message thread.
//
// CAudioAutomationPoints: the host automation points of one exported parameter for the block being
// processed, in sample order. Filled and emptied by the audio thread alone (the wrapper pushes, the
// collector's block steps take), so it needs no synchronisation; it never allocates.
//
// CAudioEchoRing: a bounded single-producer single-consumer ring of applied automation points. The audio
// thread pushes (never waits; false when full), the message thread pops. One acquire and one release per
// operation, no lock, no allocation after construction.
#pragma once
#include <atomic>
#include <cstdint>

namespace qel {

class CAudioExtParam;

// The offset meaning "no point waits".
inline constexpr int32_t kNoAutomation = INT32_MAX;

class CAudioAutomationPoints {
public:
    static constexpr int32_t kCapacity = 64;

    // Appends a point; when full the last point takes the new offset and value, so the newest value wins.
    // An offset below the last one's is raised to it: points stay in sample order.
    void push(int32_t offset, double value) {
        if (offset < 0) offset = 0;
        if (count > 0 && offset < offsets[count - 1]) offset = offsets[count - 1];
        const int32_t at = count < kCapacity ? count++ : kCapacity - 1;
        offsets[at] = offset;
        values[at] = value;
    }
    bool isEmpty() const { return next >= count; }
    // The offset of the first point not yet taken, or kNoAutomation.
    int32_t nextOffset() const { return next < count ? offsets[next] : kNoAutomation; }
    // The value of the first point not yet taken (the queue must not be empty).
    double nextValue() const { return values[next]; }
    // Takes the first point not yet taken.
    double take() { return values[next++]; }
    // Forgets every point, taken or not.
    void clear() {
        count = 0;
        next = 0;
    }
    // Forgets the points taken; the others move to the front with offset 0 (the next block's start).
    void compact() {
        int32_t k = 0;
        for (int32_t i = next; i < count; ++i, ++k) {
            offsets[k] = 0;
            values[k] = values[i];
        }
        count = k;
        next = 0;
    }

private:
    int32_t offsets[kCapacity] = {};
    double values[kCapacity] = {};
    int32_t count = 0;
    int32_t next = 0;
};

// One applied point on its way to the message thread.
struct CAudioEcho {
    CAudioExtParam* param = nullptr;
    double normalized = 0.0;
    uint32_t serial = 0;
};

class CAudioEchoRing {
public:
    static constexpr uint32_t kCapacity = 4096;  // a power of two

    // Audio thread.
    bool push(const CAudioEcho& echo) {
        const uint32_t w = writeIndex.load(std::memory_order_relaxed);
        if (w - readIndex.load(std::memory_order_acquire) >= kCapacity) return false;
        slots[w & (kCapacity - 1)] = echo;
        writeIndex.store(w + 1, std::memory_order_release);
        return true;
    }
    // Message thread.
    bool pop(CAudioEcho& out) {
        const uint32_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire)) return false;
        out = slots[r & (kCapacity - 1)];
        readIndex.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    CAudioEcho slots[kCapacity];
    alignas(64) std::atomic<uint32_t> writeIndex{0};
    alignas(64) std::atomic<uint32_t> readIndex{0};
};

}  // namespace qel
