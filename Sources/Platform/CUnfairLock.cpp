#include "Platform/CUnfairLock.h"
#include <sched.h>

namespace qel::platform {

void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

void yieldThread() noexcept { sched_yield(); }

void CUnfairLock::lockContended() noexcept
{
    // A holder keeps the lock for a handful of instructions, so a short busy spin usually wins; past that the
    // holder has probably been preempted and yielding lets it run.
    for (unsigned spins = 0;; ++spins) {
        if (tryLock())
            return;
        if (spins < 64)
            cpuRelax();
        else
            yieldThread();
    }
}

}  // namespace qel::platform
