// The MRPK stream decoders. Every length, offset and run is checked against both ends before it is used,
// so a damaged or hostile stream ends with a negative result and never touches memory outside the stream
// and the raw-size destination. References never overlap the bytes they produce, so each block is one copy:
// the format-2 decoder (the format every stored image set and font holds) copies in whole 16-byte steps
// (32-byte ones on processors with AVX) while both areas have room beyond the block, and byte-exact near
// their ends.
#include "Other/CMRPKCodec.h"

#include <cstring>

namespace qel {

namespace {

// Offset bits lent forward by literal blocks stop moving up here, so the shifts stay defined: a bit lent at
// this shift or beyond puts the offset beyond every possible output, and such bits all land on this one.
constexpr int kMaxCarryShift = 40;

struct CDecodeState {
    const uint8_t* src;
    int64_t srcLen;
    int64_t pos;
    uint8_t* dst;
    int64_t rawSize;
    int64_t out;
};

// Appends count literal bytes; -2 when they run past the stream, -3 (after filling up to the raw size) when
// they run past the output.
int32_t copyLiterals(CDecodeState& s, int64_t count) {
    if (count > s.srcLen - s.pos) return kMRPKTruncated;
    if (count > s.rawSize - s.out) {
        std::memcpy(s.dst + s.out, s.src + s.pos, size_t(s.rawSize - s.out));
        s.out = s.rawSize;
        return kMRPKOutputOverrun;
    }
    std::memcpy(s.dst + s.out, s.src + s.pos, size_t(count));
    s.pos += count;
    s.out += count;
    return 0;
}

// Copies length bytes from offset bytes back; -4 for an offset before the start or a copy longer than its
// offset, -3 (after filling up to the raw size) when it runs past the output.
int32_t copyReference(CDecodeState& s, uint64_t offset, int64_t length) {
    if (offset > uint64_t(s.out) || uint64_t(length) > offset) return kMRPKBadReference;
    const uint8_t* from = s.dst + (s.out - int64_t(offset));
    if (length > s.rawSize - s.out) {
        std::memcpy(s.dst + s.out, from, size_t(s.rawSize - s.out));
        s.out = s.rawSize;
        return kMRPKOutputOverrun;
    }
    std::memcpy(s.dst + s.out, from, size_t(length));
    s.out += length;
    return 0;
}

bool readByte(CDecodeState& s, uint32_t& value) {
    if (s.pos >= s.srcLen) return false;
    value = s.src[s.pos++];
    return true;
}

// A length byte, plus one more byte when it is 255; false when the stream ends first.
bool readExtendedLength(CDecodeState& s, uint32_t& value) {
    uint32_t extension = 0;
    if (!readByte(s, value)) return false;
    if (value == 255 && !readByte(s, extension)) return false;
    value += extension;
    return true;
}

bool readLittleEndian(CDecodeState& s, int count, uint32_t& value) {
    if (count > s.srcLen - s.pos) return false;
    value = 0;
    for (int i = 0; i < count; ++i) value |= uint32_t(s.src[s.pos + i]) << (8 * i);
    s.pos += count;
    return true;
}

// For a reference of each type: its offset bytes, from a four-byte little-endian load, and the shift of
// the carry its field leaves for the next reference (a three-byte field's top three bits).
struct CFieldForm {
    uint32_t mask;
    int32_t nextShift;
};
constexpr CFieldForm kFieldForms[4] = {{0, 0}, {0xFF, 0}, {0xFFFF, 0}, {0xFFFFFF, 3}};

inline uint32_t loadLittleEndian32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// One step through a vector register (a whole 32-byte one in an AVX function).
template <int kStep>
[[gnu::always_inline]] inline void copyStep(uint8_t* to, const uint8_t* from) {
    typedef uint8_t Step __attribute__((vector_size(kStep)));
    Step step;
    std::memcpy(&step, from, kStep);
    std::memcpy(to, &step, kStep);
}

// Copies count bytes in steps of kStep bytes, four steps a round after the first, so up to 4 * kStep - 1
// bytes past the copy's end may be read and written. Each step is read before it is written, and a
// reference never copies more bytes than its offset, so every byte a step needs lies before `to` and is
// final: bytes read beyond that are only ever written to places the next block overwrites.
template <int kStep>
[[gnu::always_inline]] inline void copySteps(uint8_t* to, const uint8_t* from, int64_t count) {
    copyStep<kStep>(to, from);
    for (int64_t i = kStep; i < count; i += 4 * kStep) {
        copyStep<kStep>(to + i, from + i);
        copyStep<kStep>(to + i + kStep, from + i + kStep);
        copyStep<kStep>(to + i + 2 * kStep, from + i + 2 * kStep);
        copyStep<kStep>(to + i + 3 * kStep, from + i + 3 * kStep);
    }
}

// The format-2 decoder with copies in steps of kStep bytes (16, or 32 where the processor moves 32 bytes
// at once); both give the same results on every stream.
template <int kStep>
[[gnu::always_inline]] inline int32_t decodeFormat2(const uint8_t* src, int32_t packedSize, uint8_t* dst,
                                                    int32_t rawSize) {
    // Room that must remain beyond a copy, in both the stream and the output, for copySteps.
    constexpr int64_t kCopyMargin = 4 * kStep;
    if (packedSize < 8) return kMRPKTruncated;
    const uint8_t* ip = src + 1;
    const uint8_t* const srcEnd = src + packedSize;
    // A block begins before this point, so its header byte and the up to five bytes after it (a five-byte
    // run count, or three offset bytes and two length bytes) always lie inside the stream.
    const uint8_t* const stop = srcEnd - 6;
    uint8_t* op = dst;
    uint8_t* const dstEnd = dst + rawSize;
    // Where copySteps may start a copy's end: kCopyMargin before either area's end (0, so never, for an
    // area shorter than that). Addresses as integers, so that nothing points before an area.
    const uintptr_t srcSafe = packedSize >= kCopyMargin ? uintptr_t(srcEnd) - kCopyMargin : 0;
    const uintptr_t dstSafe = rawSize >= kCopyMargin ? uintptr_t(dstEnd) - kCopyMargin : 0;
    const int64_t mref = src[0] & 15;
    const int64_t shortBase = mref - 1;  // a reference's length is its code plus this (code 0: more bytes)
    uint64_t carry = 0;
    int carryShift = 0;
    while (ip < stop) {
        const uint32_t b = *ip++;
        const uint32_t type = (b >> 4) & 3;
        const uint32_t code = b & 15;
        const uint32_t lent = b >> 6;
        if (type == 0) {
            int64_t count = code;
            if (code == 0) {
                uint64_t v = 0;
                for (int i = 0; i < 5; ++i) {
                    const uint32_t byte = *ip++;
                    v |= uint64_t(byte & 0x7F) << (7 * i);
                    if ((byte & 0x80) == 0) break;
                }
                count = int64_t(v & 0x7FFFFFFF) + 16;
            }
            if (carryShift < kMaxCarryShift) {
                carry |= uint64_t(lent) << carryShift;
                carryShift += 2;
            } else {
                carry |= uint64_t(lent != 0) << kMaxCarryShift;
            }
            if (uintptr_t(ip) + uint64_t(count) <= srcSafe && uintptr_t(op) + uint64_t(count) <= dstSafe) [[likely]] {
                copySteps<kStep>(op, ip, count);
            } else {
                if (count > srcEnd - ip) return kMRPKTruncated;
                if (count > dstEnd - op) {
                    std::memcpy(op, ip, size_t(dstEnd - op));
                    return kMRPKOutputOverrun;
                }
                std::memcpy(op, ip, size_t(count));
            }
            ip += count;
            op += count;
            continue;
        }
        const CFieldForm form = kFieldForms[type];
        const uint32_t field = loadLittleEndian32(ip) & form.mask;
        ip += type;
        const uint64_t x = ((uint64_t(field) << 2) | lent) & 0x7FFFFF;
        const uint64_t offset = carry | (x << carryShift);
        carry = field >> 21;
        carryShift = form.nextShift;
        int64_t length = int64_t(code) + shortBase;
        if (code == 0) {
            const uint32_t extended = *ip++;
            length = int64_t(extended) + mref + 15;
            if (extended == 255) length += *ip++;
        }
        if (offset > uint64_t(op - dst) || uint64_t(length) > offset) [[unlikely]]
            return kMRPKBadReference;
        const uint8_t* from = op - offset;
        if (uintptr_t(op) + uint64_t(length) <= dstSafe) [[likely]] {
            copySteps<kStep>(op, from, length);
        } else {
            if (length > dstEnd - op) {
                std::memcpy(op, from, size_t(dstEnd - op));
                return kMRPKOutputOverrun;
            }
            std::memcpy(op, from, size_t(length));
        }
        op += length;
    }
    return op == dstEnd ? rawSize : kMRPKSizeMismatch;
}

#if defined(__x86_64__)
__attribute__((target("avx"))) int32_t decodeFormat2Wide(const uint8_t* src, int32_t packedSize, uint8_t* dst,
                                                          int32_t rawSize) {
    return decodeFormat2<32>(src, packedSize, dst, rawSize);
}
#endif

}  // namespace

int64_t mrpkBound(int64_t n) {
    if (n <= 0) return 16;
    const int64_t q = n / 21;
    return n + 2 * ((n - 5 * q + 15) / 16) - q + 16;
}

int64_t mrpkMaxRawSize(int64_t packedSize) {
    // The densest block is a four-byte reference of 540 bytes (minimum length 15, both length bytes 255).
    return packedSize <= 0 ? 0 : packedSize * 135;
}

int32_t mrpkDecodeFormat2Narrow(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize) {
    return decodeFormat2<16>(src, packedSize, dst, rawSize);
}

int32_t mrpkDecodeFormat2(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx")) return decodeFormat2Wide(src, packedSize, dst, rawSize);
#endif
    return mrpkDecodeFormat2Narrow(src, packedSize, dst, rawSize);
}

int32_t mrpkDecodeFormat1(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize) {
    if (packedSize < 7) return kMRPKTruncated;
    CDecodeState s{src, packedSize, 1, dst, rawSize, 0};
    const int64_t mref = src[0] & 15;
    const int64_t stop = s.srcLen - 5;
    uint64_t carry = 0;
    int carryShift = 0;
    while (s.pos < stop) {
        const uint32_t b = src[s.pos++];
        const uint32_t type = (b >> 4) & 3;
        const uint32_t code = b & 15;
        const uint32_t lent = b >> 6;
        if (type == 0) {
            int64_t count = code;
            if (code == 0) {
                uint32_t extended;
                if (!readExtendedLength(s, extended)) return kMRPKTruncated;
                count = 16 + int64_t(extended);
            }
            carry = lent;
            carryShift = 2;
            if (int32_t r = copyLiterals(s, count)) return r;
            continue;
        }
        uint32_t field;
        if (!readLittleEndian(s, int(type), field)) return kMRPKTruncated;
        uint64_t offset;
        if (type == 3) {
            offset = carry | (uint64_t(field) << carryShift);
            carry = lent;
            carryShift = 2;
        } else {
            offset = carry | (((uint64_t(field) << 2) | lent) << carryShift);
            carry = 0;
            carryShift = 0;
        }
        int64_t length = int64_t(code) + mref - 1;
        if (code == 0) {
            uint32_t l;
            if (!readByte(s, l)) return kMRPKTruncated;
            length = int64_t(l) + mref + 15;
        }
        if (int32_t r = copyReference(s, offset, length)) return r;
    }
    return s.out == s.rawSize ? rawSize : kMRPKSizeMismatch;
}

int32_t mrpkDecode(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize) {
    if (packedSize < 0) return kMRPKBadArguments;
    if (packedSize == 0) return rawSize == 0 ? 0 : kMRPKBadArguments;
    if (src == nullptr || dst == nullptr || rawSize <= 0 || src == dst) return kMRPKBadArguments;
    // Overlapping areas would let the output overwrite stream bytes not yet read.
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
    if (s0 < d0 + uintptr_t(rawSize) && d0 < s0 + uintptr_t(packedSize)) return kMRPKBadArguments;
    switch (src[0] >> 4) {
        case 1: return mrpkDecodeFormat1(src, packedSize, dst, rawSize);
        case 2: return mrpkDecodeFormat2(src, packedSize, dst, rawSize);
        default: return kMRPKBadFormat;
    }
}

}  // namespace qel
