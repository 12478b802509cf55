// Many threads allocate, fill, resize, hand over and free blocks of many classes at once, and check that no
// block is ever given to two owners. Run twice: through the public functions (malloc-backed in sanitizer
// builds, so ASan watches every block there) and through the pooled path (the real pool in every build,
// so the sanitizers also see the pool's own code under contention).
#include "Core/CPoolAllocator.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace qel;

namespace {

struct Api {
    const char* name;
    void* (*allocate)(size_t);
    void (*release)(void*);
    void* (*resize)(void*, size_t);
};

const Api kPublic{"public", [](size_t n) { return poolAllocate(n); }, [](void* p) { poolFree(p); },
                  [](void* p, size_t n) { return poolRealloc(p, n); }};
const Api kPooled{"pooled", [](size_t n) { return pooledAllocate(n); }, [](void* p) { pooledFree(p); },
                  [](void* p, size_t n) { return pooledRealloc(p, n); }};

// A live block: its contents are a byte pattern derived from a tag unique to this owner and moment.
struct Live {
    uint8_t* p = nullptr;
    size_t n = 0;
    uint32_t tag = 0;
};

uint8_t patternByte(uint32_t tag, size_t i) { return uint8_t((tag * 2654435761u) >> 24) ^ uint8_t(i * 31); }

void fill(const Live& b)
{
    for (size_t i = 0; i < b.n; ++i)
        b.p[i] = patternByte(b.tag, i);
}

bool intact(const Live& b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (b.p[i] != patternByte(b.tag, i))
            return false;
    return true;
}

// Small deterministic generator per thread; sizes favour small classes but reach every class and large.
struct Rng {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
    size_t size()
    {
        uint32_t r = next();
        switch (r % 8) {
        case 0: return r % 17;                     // 0..16
        case 1: case 2: case 3: return r % 512;    // small classes
        case 4: case 5: return r % 4081;           // every class
        case 6: return 4070 + r % 20;              // around the large boundary
        default: return r % 9000;                  // large blocks too
        }
    }
};

class PoolStress : public ::testing::TestWithParam<Api> {};

}  // namespace

TEST_P(PoolStress, BlocksAreNeverSharedAcrossThreads)
{
    const Api api = GetParam();
    constexpr int kThreads = 6;
    constexpr int kRounds = 15000;
    constexpr size_t kWindow = 48;

    std::mutex handOverLock;
    std::vector<Live> handOver;  // blocks allocated by one thread and freed by another
    std::atomic<uint32_t> nextTag{1};
    std::atomic<long> corrupt{0};

    auto worker = [&](int t) {
        Rng rng{uint64_t(t) * 0x9E3779B97F4A7C15ull + 1};
        std::vector<Live> mine(kWindow);
        for (int round = 0; round < kRounds; ++round) {
            Live& slot = mine[rng.next() % kWindow];
            if (slot.p) {
                if (!intact(slot, slot.n))
                    corrupt.fetch_add(1);
                switch (rng.next() % 4) {
                case 0: {  // resize: the common prefix survives
                    size_t n = rng.size();
                    slot.p = static_cast<uint8_t*>(api.resize(slot.p, n));
                    if (!intact(slot, n < slot.n ? n : slot.n))
                        corrupt.fetch_add(1);
                    slot.n = n;
                    slot.tag = nextTag.fetch_add(1);
                    fill(slot);
                    continue;
                }
                case 1: {  // hand it to whoever comes next
                    std::lock_guard<std::mutex> guard(handOverLock);
                    handOver.push_back(slot);
                    slot = Live{};
                    break;
                }
                default:
                    api.release(slot.p);
                    slot = Live{};
                    break;
                }
            }
            if (rng.next() % 3 == 0) {  // free a block another thread allocated
                Live other;
                {
                    std::lock_guard<std::mutex> guard(handOverLock);
                    if (!handOver.empty()) {
                        other = handOver.back();
                        handOver.pop_back();
                    }
                }
                if (other.p) {
                    if (!intact(other, other.n))
                        corrupt.fetch_add(1);
                    api.release(other.p);
                }
            }
            slot.n = rng.size();
            slot.p = static_cast<uint8_t*>(api.allocate(slot.n));
            if (!slot.p || (reinterpret_cast<uintptr_t>(slot.p) & 15) != 0)
                corrupt.fetch_add(1);
            slot.tag = nextTag.fetch_add(1);
            fill(slot);
        }
        for (Live& b : mine)
            if (b.p) {
                if (!intact(b, b.n))
                    corrupt.fetch_add(1);
                api.release(b.p);
            }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& thread : threads)
        thread.join();
    for (Live& b : handOver) {
        if (!intact(b, b.n))
            corrupt.fetch_add(1);
        api.release(b.p);
    }
    EXPECT_EQ(corrupt.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Apis, PoolStress, ::testing::Values(kPublic, kPooled),
                         [](const ::testing::TestParamInfo<Api>& info) { return std::string(info.param.name); });
