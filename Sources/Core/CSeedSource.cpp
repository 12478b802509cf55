// The seed source and its seeding.
#include "Core/CSeedSource.h"

#include <sys/time.h>

#include <atomic>
#include <cstdlib>


namespace qel {

namespace {

using U128 = unsigned __int128;

struct CSeedSourceState {
    // Atomic, so that audio threads (modules seeding their noise when a crossfade brings them up) never wait.
    std::atomic<uint64_t> counter{0};
    uint8_t* block = nullptr;  // only its address matters: it differs between runs and processes
};

constinit CSeedSourceState gSeedSource;

struct CProduct {
    uint64_t lo;
    uint64_t hi;
};

CProduct mul(uint64_t a, uint64_t b) {
    const U128 p = U128(a) * b;
    return CProduct{uint64_t(p), uint64_t(p >> 64)};
}

}  // namespace

uint64_t seedFromTime(uint64_t seconds, uint64_t micros) {
    constexpr uint64_t kA = 0x4EF2E8526FEA8BC9ull;
    constexpr uint64_t kB = 0x01D2EE0AE40A48DCull;
    CProduct m = mul(micros ^ kA, seconds ^ kB);
    const uint64_t c = m.hi + kA;
    uint64_t x = m.lo ^ c ^ 1;
    m = mul(x, c);
    const uint64_t e = m.hi + c;
    x = m.lo ^ e;
    m = mul(x, e);
    return (m.hi + e) ^ m.lo;
}

uint64_t seedMixValue(uint64_t h, uint64_t value) {
    const uint64_t p = (h & 0x5555555555555555ull) ^ 0x243F6A8885A308D3ull;
    const uint64_t q = (h & 0xAAAAAAAAAAAAAAAAull) ^ 0x452821E638D01377ull;
    CProduct m = mul(p, q);
    const uint64_t d = m.hi + q;
    uint64_t x = m.lo ^ value ^ d;
    m = mul(d ^ 1, x);
    const uint64_t e = m.hi + d;
    x = m.lo ^ e;
    m = mul(x, e);
    return (m.hi + e) ^ m.lo;
}

void initSeedSource() {
    timeval now{};
    gettimeofday(&now, nullptr);
    uint64_t h = seedFromTime(uint64_t(now.tv_sec), uint64_t(now.tv_usec));

    std::free(gSeedSource.block);
    gSeedSource.block = static_cast<uint8_t*>(std::malloc(1));
    int local = 0;
    h = seedMixValue(h, reinterpret_cast<uintptr_t>(gSeedSource.block));
    h = seedMixValue(h, reinterpret_cast<uintptr_t>(&gSeedSource.block));
    h = seedMixValue(h, reinterpret_cast<uintptr_t>(&local));

    gSeedSource.counter.store(h, std::memory_order_relaxed);
}

void releaseSeedSource() {
    std::free(gSeedSource.block);
    gSeedSource.block = nullptr;
}

uint64_t takeSeed() { return gSeedSource.counter.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace qel
