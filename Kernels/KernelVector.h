// Vector primitives of one implementation level: copy, zero fill and in-place scaling. All levels write the
// same bytes; they differ only in when long blocks bypass the caches (non-temporal stores), which the
// thresholds below decide. Byte counts are formed in 64 bits.
#pragma once
#include "Kernels/KernelFrame.h"
#include "Kernels/KernelSimd.h"
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel {
namespace {

// Non-temporal zero fill / copy of the 16-byte aligned middle of a block, ordinary stores for the ends.
inline void streamZero(uint8_t* p, int64_t n, int64_t alignTo)
{
#if defined(__SSE2__)
    // Bytes before the first alignTo boundary. With p ending in 0x38 and alignTo 16, 0x38 % 16 = 8
    // gives a head of 8; an already aligned p gives (16 - 0) % 16 = 0. Callers reach this only
    // with n far above alignTo, so n stays positive once the head is removed.
    const int64_t head = int64_t((alignTo - int64_t(reinterpret_cast<uintptr_t>(p) % alignTo)) % alignTo);
    std::memset(p, 0, size_t(head));
    p += head;
    n -= head;
    const __m128i zero = _mm_setzero_si128();
    // Whole 16-byte units of what remains: n = 1000 gives a body of 992 and an 8-byte tail for the
    // final memset.
    const int64_t body = n & ~int64_t(15);
    for (int64_t i = 0; i < body; i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), zero);
    // Streaming stores are weakly ordered, and the fence orders them before any store that
    // follows.
    _mm_sfence();
    std::memset(p + body, 0, size_t(n - body));
#else
    (void)alignTo;
    std::memset(p, 0, size_t(n));
#endif
}

inline void streamCopy(const uint8_t* s, uint8_t* d, int64_t n)
{
#if defined(__SSE2__)
    const int64_t head = int64_t((16 - reinterpret_cast<uintptr_t>(d) % 16) % 16);
    std::memcpy(d, s, size_t(head));
    s += head;
    d += head;
    n -= head;
    const int64_t body = n & ~int64_t(15);
    for (int64_t i = 0; i < body; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    _mm_sfence();
    std::memcpy(d + body, s + body, size_t(n - body));
#else
    std::memcpy(d, s, size_t(n));
#endif
}

// Levels 1 to 3 stream only when more than 512 KiB follows the alignment head and that remainder
// is at least the cache size from the first 43 descriptor rows. Level 4 streams, with 64-byte head
// alignment, only above 2 MiB and above the size kernelCacheSize reports: a 4 MiB fill streams
// with a 3 MiB cache but uses memset with an 8 MiB one. A cache size of 0 or a failed query falls
// back to memset.
template <int L> void zeroFill(uint8_t* p, int64_t n)
{
    if constexpr (L < 4) {
        if (n >= 16) {
            const int64_t head = int64_t((16 - reinterpret_cast<uintptr_t>(p) % 16) % 16);
            const int64_t rest = n - head;
            if (rest > 524288) {
                const int32_t cache = kernelCacheDescriptorSize(43);
                if (cache > 0 && rest >= cache) {
                    streamZero(p, n, 16);
                    return;
                }
            }
        }
    } else {
        if (n > 2097152) {
            int32_t cache = 0;
            if (kernelCacheSize(&cache) == statusOk && cache > 0 && n > cache) {
                streamZero(p, n, 64);
                return;
            }
        }
    }
    std::memset(p, 0, size_t(n));
}

template <int L> KernelStatus vecZeroBytesT(void* dst, int32_t bytes)
{
    if (dst == nullptr) return statusNullPointer;
    if (bytes < 1) return statusBadLength;
    zeroFill<L>(static_cast<uint8_t*>(dst), bytes);
    return statusOk;
}

template <int L> KernelStatus vecZeroT(double* dst, int32_t count)
{
    if (dst == nullptr) return statusNullPointer;
    if (count < 1) return statusBadLength;
    // count * 8 is formed in 64 bits, since count = 2^31 - 1 gives nearly 16 GiB, beyond int32.
    zeroFill<L>(reinterpret_cast<uint8_t*>(dst), int64_t(count) * 8);
    return statusOk;
}

template <int L> KernelStatus vecCopyT(const void* src, void* dst, int32_t bytes)
{
    if (src == nullptr || dst == nullptr) return statusNullPointer;
    if (bytes < 1) return statusBadLength;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    const int64_t n = bytes;
    if constexpr (L < 4) {
        // Copies under 64 bytes, and every level-4 copy, use memcpy. Streaming is also skipped
        // when a nonzero destination head leaves the source 16-byte aligned too.
        if (n >= 64) {
            const int64_t head = int64_t((16 - reinterpret_cast<uintptr_t>(d) % 16) % 16);
            const bool sourceAlignedByStep = head != 0 && (reinterpret_cast<uintptr_t>(s + head) % 16) == 0;
            const int64_t rest = n - head;
            const int64_t from = L == 1 ? 524288 : 1048576;
            if (!sourceAlignedByStep && rest >= from) {
                const int32_t cache = kernelCacheDescriptorSize(43);
                // Level 1 splits the cache among the cores sharing it, then halves that; levels 2
                // and 3 halve the whole cache. With a 4 MiB cache shared by two cores, level 1
                // streams from 1 MiB and levels 2 and 3 from 2 MiB.
                const int64_t threshold = L == 1 ? (cache / kernelCacheSharingCount()) / 2 : cache / 2;
                if (cache > 0 && rest >= threshold) {
                    streamCopy(s, d, n);
                    return statusOk;
                }
            }
        }
    }
    std::memcpy(d, s, size_t(n));
    return statusOk;
}

template <int L> KernelStatus vecScaleInPlaceT(double* data, int32_t count, double factor)
{
    if (data == nullptr) return statusNullPointer;
    if (count < 1) return statusBadLength;
    // A factor of 1 leaves data untouched. A factor of 0 (or -0) becomes a zero fill, so NaN,
    // infinite and negative elements all end as +0 rather than what multiplying would give.
    if (factor == 1.0) return statusOk;
    if (factor == 0.0) return vecZeroT<L>(data, count);
    constexpr int G = L == 4 ? 4 : 2;
    int32_t i = 0;
    const Vd<G> f = vsplat<G>(factor);
    // Four doubles per step (one 256-bit vector at level 4, two 128-bit ones below), then a scalar
    // tail: count = 10 scales 8 here and 2 after. Each lane is one IEEE multiply, so both paths
    // give the same bits.
    for (; i + 4 <= count; i += 4) {
        if constexpr (G == 4) {
            vstore<4>(data + i, vload<4>(data + i) * f);
        } else {
            vstore<2>(data + i, vload<2>(data + i) * f);
            vstore<2>(data + i + 2, vload<2>(data + i + 2) * f);
        }
    }
    for (; i < count; ++i) data[i] = data[i] * factor;
    return statusOk;
}

}  // namespace
}  // namespace qel
