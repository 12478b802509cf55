// Lock-free LIFO of intrusive nodes (a Treiber stack): the first 8 bytes of every node hold its link while
// the node is in the list. The head is a {top, version} pair swapped with one 16-byte compare-and-swap, and
// every push and pop bumps the version, so a pop that read the head before another thread popped the same
// top, reused it and pushed it back fails and retries instead of installing a stale link (the ABA case).
//
// Any thread may push and pop at any time. Each operation is one 16-byte compare-and-swap when there is no
// contention; there is no lock and no allocation.
//
// Requirement on the memory of the nodes: a pop reads the link of the node that was on top, and by then
// another thread may already have popped that node and be using it, so that memory must stay mapped and
// readable for as long as the list is in use (the pool keeps its chunks until unload). The value read there
// may be garbage; the version check throws it away.
#pragma once
#include <cstdint>

#include "Platform/CSanitizerBuild.h"

namespace qel::platform {

class alignas(16) CAtomicLifo {
public:
    constexpr CAtomicLifo() = default;
    CAtomicLifo(const CAtomicLifo&) = delete;
    CAtomicLifo& operator=(const CAtomicLifo&) = delete;

    // Pushes one node; its first 8 bytes become the link.
    void push(void* node) noexcept { pushChain(node, node); }

    // Pushes a chain already linked from `first` to `last` (each node's first 8 bytes point to the next)
    // in one step: `first` becomes the top and `last` links to the previous top.
    void pushChain(void* first, void* last) noexcept
    {
        Head expected = readHead();
        for (;;) {
            storeLink(last, expected.top);
            if (compareAndSwap(expected, Head{reinterpret_cast<uint64_t>(first), expected.version + 1}))
                return;
        }
    }

    // Takes the top node, or returns null when the list is empty.
    void* pop() noexcept
    {
        Head expected = readHead();
        for (;;) {
            if (expected.top == 0)
                return nullptr;
            uint64_t next = loadLink(reinterpret_cast<void*>(expected.top));
            if (compareAndSwap(expected, Head{next, expected.version + 1}))
                return reinterpret_cast<void*>(expected.top);
        }
    }

    bool isEmpty() const noexcept { return __atomic_load_n(&m_head.top, __ATOMIC_ACQUIRE) == 0; }

    // Forgets every node without touching them. Only while no other thread uses the list.
    void clear() noexcept
    {
        __atomic_store_n(&m_head.top, uint64_t(0), __ATOMIC_RELEASE);
        __atomic_fetch_add(&m_head.version, uint64_t(1), __ATOMIC_RELEASE);
    }

    // Writes and reads the link of a node that is not (yet) shared, e.g. to build a chain for pushChain.
    static void setLink(void* node, void* next) noexcept { storeLink(node, reinterpret_cast<uint64_t>(next)); }
    static void* link(void* node) noexcept { return reinterpret_cast<void*>(loadLink(node)); }

private:
    struct Head {
        uint64_t top;
        uint64_t version;
    };

    // The two halves are read separately; a torn pair only makes the following compare-and-swap fail.
    // Version first: a matching version at the swap proves the top read after it is still current.
    Head readHead() const noexcept
    {
        uint64_t version = __atomic_load_n(&m_head.version, __ATOMIC_ACQUIRE);
        uint64_t top = __atomic_load_n(&m_head.top, __ATOMIC_ACQUIRE);
        return Head{top, version};
    }

    // Links are touched atomically because a popping thread may read the link of a node that another thread
    // has just taken over (see the class comment).
    // ThreadSanitizer is told not to watch this one read: it is the stale-link read described above, which
    // the version counter makes harmless but which no memory model can express.
#if defined(QEL_TSAN_BUILD)
    __attribute__((no_sanitize_thread, noinline))
#endif
    static uint64_t loadLink(void* node) noexcept
    {
        return __atomic_load_n(static_cast<uint64_t*>(node), __ATOMIC_RELAXED);
    }
    static void storeLink(void* node, uint64_t next) noexcept
    {
        __atomic_store_n(static_cast<uint64_t*>(node), next, __ATOMIC_RELAXED);
    }

    // Replaces the head with `desired` when it still equals `expected`; otherwise loads the current head into
    // `expected`. A full barrier either way.
    bool compareAndSwap(Head& expected, Head desired) noexcept
    {
#if defined(__x86_64__) && !defined(QEL_TSAN_BUILD)
        bool swapped;
        __asm__ __volatile__("lock cmpxchg16b %1"
                             : "=@ccz"(swapped), "+m"(m_head), "+a"(expected.top), "+d"(expected.version)
                             : "b"(desired.top), "c"(desired.version)
                             : "memory");
        return swapped;
#else
        // Elsewhere, and under ThreadSanitizer (which cannot see through the instruction above), the
        // compiler's 16-byte atomic (may need libatomic; lock-free where the CPU has a double-width
        // compare-and-swap, e.g. AArch64 with LSE).
        unsigned __int128 want = (unsigned __int128)expected.version << 64 | expected.top;
        unsigned __int128 next = (unsigned __int128)desired.version << 64 | desired.top;
        auto* word = reinterpret_cast<unsigned __int128*>(&m_head);
        bool swapped = __atomic_compare_exchange_n(word, &want, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        expected = Head{uint64_t(want), uint64_t(want >> 64)};
        return swapped;
#endif
    }

    Head m_head{0, 0};
};

static_assert(sizeof(CAtomicLifo) == 16 && alignof(CAtomicLifo) == 16);

}  // namespace qel::platform
