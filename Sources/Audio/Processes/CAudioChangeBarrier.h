// Changes that the rest of a graph waits for. A process whose changes take time to become audible (the
// diffusor builds its response on a worker in real time) numbers each change here and reports which of its
// changes are heard; processes that follow (the mix, width and gain terminals) hold back the update step of a
// change that arrived while an earlier or simultaneous change is still on its way, and run it in the block in
// which that change is heard. So the parts of a program or state change are heard together. A wait ends
// after a second of audio whatever happens (a source that stopped processing, for instance while bypassed).
//
// Threads: the audio thread that processes the graph; sources join and leave where the graph is built or
// torn down (never while a block is processed).
#pragma once
#include <cstdint>

namespace qel {

class CAudioChangeBarrier {
public:
    static constexpr int32_t kMaxSources = 16;
    static constexpr uint64_t kNone = UINT64_MAX;

    // A source joins (its slot, or -1 when all are taken: its changes then hold nothing back).
    int32_t join()
    {
        for (int32_t i = 0; i < kMaxSources; ++i)
            if (!m_used[i]) {
                m_used[i] = true;
                m_heard[i] = kNone;
                return i;
            }
        return -1;
    }
    void leave(int32_t slot)
    {
        if (slot >= 0 && slot < kMaxSources)
            m_used[slot] = false;
    }
    // The number of a new change.
    uint64_t next() { return ++m_committed; }
    // A source's changes up to and including `upTo` are heard (kNone: all of them).
    void report(int32_t slot, uint64_t upTo)
    {
        if (slot >= 0 && slot < kMaxSources)
            m_heard[slot] = upTo;
    }
    uint64_t committed() const { return m_committed; }
    // Every change up to and including this number is heard.
    uint64_t heard() const
    {
        uint64_t h = m_committed;
        for (int32_t i = 0; i < kMaxSources; ++i)
            if (m_used[i] && m_heard[i] < h)
                h = m_heard[i];
        return h;
    }

private:
    uint64_t m_committed = 0;
    bool m_used[kMaxSources] = {};
    uint64_t m_heard[kMaxSources] = {};
};

}  // namespace qel
