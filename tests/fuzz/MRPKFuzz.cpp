// libFuzzer target for the MRPK codec. The first byte chooses the mode:
//   even: the rest is a claimed raw size (u24) and a stream; the stream is decoded from an exact-size copy
//         into an exact-size destination, so AddressSanitizer sees any access outside either, with both
//         copy step widths of the format-2 decoder, which must agree;
//   odd:  the rest is content; it is compressed into exactly mrpkBound bytes, with the minimum reference
//         length (data[0] >> 1) * 4 (0, the format's own parse, to 508), and must decode back to itself.
// Build and run: scripts/fuzz.sh MRPK (needs clang with libFuzzer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Other/CMRPKCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        if (size < 4) return 0;
        const int32_t raw = int32_t(data[1] | data[2] << 8 | data[3] << 16);
        const int32_t packed = int32_t(size - 4);
        std::unique_ptr<uint8_t[]> src(new uint8_t[size_t(packed)]);
        if (packed > 0) std::memcpy(src.get(), data + 4, size_t(packed));
        std::unique_ptr<uint8_t[]> dst(new uint8_t[size_t(raw) + (raw == 0)]);
        const int32_t r = mrpkDecode(packed > 0 ? src.get() : nullptr, packed, dst.get(), raw);
        if (r != raw && (r > 0 || r < kMRPKBadFormat)) std::abort();
        // The 16-byte copy steps (processors without AVX) give the same result and, on success, bytes.
        if (packed > 0 && raw > 0 && src[0] >> 4 == 2) {
            std::unique_ptr<uint8_t[]> narrow(new uint8_t[size_t(raw)]);
            if (mrpkDecodeFormat2Narrow(src.get(), packed, narrow.get(), raw) != r) std::abort();
            if (r == raw && std::memcmp(dst.get(), narrow.get(), size_t(raw)) != 0) std::abort();
        }
        return 0;
    }
    const int32_t n = int32_t(size - 1);
    std::unique_ptr<uint8_t[]> in(new uint8_t[size_t(n) + 1]);
    std::memcpy(in.get(), data + 1, size_t(n));
    const int64_t bound = mrpkBound(n);
    std::unique_ptr<uint8_t[]> packed(new uint8_t[size_t(bound)]);
    const int32_t p = mrpkCompress(in.get(), n, packed.get(), (data[0] >> 1) * 4);
    if (p < 0 || p > bound) std::abort();
    std::unique_ptr<uint8_t[]> back(new uint8_t[size_t(n) + 1]);
    if (mrpkDecode(packed.get(), p, back.get(), n) != n) std::abort();
    if (n > 0 && std::memcmp(in.get(), back.get(), size_t(n)) != 0) std::abort();
    return 0;
}
