// The MRPK compressor: single pass, a bucketed hash table of the last seven positions per bucket, one-step
// lazy matching decided by estimated cost per byte, backward extension of matches into pending literals,
// and offset bits carried into the spare top bits of a previous three-byte offset field.
#include <cstdlib>
#include <cstring>

#include "Other/CMRPKCodec.h"

namespace qel {

namespace {

inline uint32_t loadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct CMatch {
    int32_t start;
    int32_t length;
    int32_t distance;
};

class CCompressor {
public:
    CCompressor(const uint8_t* input, int32_t n, uint8_t* output, uint32_t* table, uint32_t tableBytes,
                int32_t minReference)
        : in(input), size(n), out(output), buckets(table), bucketMask((tableBytes - 1) & ~63u),
          minReference(minReference) {
        const uint32_t first = loadU32(in);
        for (uint32_t w = 0; w < tableBytes / 4; w += 16) {
            for (int e = 0; e < 14; e += 2) {
                buckets[w + e] = first;
                buckets[w + e + 1] = 0;
            }
            buckets[w + 14] = 0;
            buckets[w + 15] = 0;
        }
    }

    int32_t run();

private:
    uint32_t* bucketOf(int32_t p) const {
        const uint32_t h = (loadU32(in + p) ^ 0x243F6A88u) * (uint32_t(in[p + 4]) ^ 0x85A308D3u);
        return buckets + (((h >> 8) & bucketMask) >> 2);
    }

    static void insert(uint32_t* bucket, uint32_t value, int32_t p) {
        const uint32_t index = bucket[15] == 0 ? 12 : bucket[15] - 2;
        bucket[index] = value;
        bucket[index + 1] = uint32_t(p);
        bucket[15] = index;
    }

    // Number of equal bytes at a and b, at most limit, compared eight at a time.
    int32_t equalRun(const uint8_t* a, const uint8_t* b, int32_t limit) const {
        int32_t k = 0;
        while (limit - k >= 8) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y) return k + __builtin_ctzll(x ^ y) / 8;
            k += 8;
        }
        while (k < limit && a[k] == b[k]) ++k;
        return k;
    }

    void putLength(uint32_t value) {  // LEB128
        while (value >= 0x80) {
            out[op++] = uint8_t(value | 0x80);
            value >>= 7;
        }
        out[op++] = uint8_t(value);
    }

    void emit(int32_t literalEnd, const CMatch& m);
    int32_t cost(const CMatch& m) const;

    const uint8_t* in;
    int32_t size;
    uint8_t* out;
    uint32_t* buckets;
    uint32_t bucketMask;
    int32_t minReference;
    int64_t op = 0;
    int32_t anchor = 0;
    int64_t carryPos = 0;
    int carryShift = 0;
};

int32_t CCompressor::cost(const CMatch& m) const {
    const int32_t lc = m.start - anchor;
    const uint32_t d = (uint32_t(m.distance) >> carryShift) >> (lc > 0 ? 2 : 0);
    return lc + (lc > 0) + (lc >= 16) + 2 + (d >= 1024) + (d >= 262144);
}

// Emits the literals from the anchor to literalEnd, then the reference m.
void CCompressor::emit(int32_t literalEnd, const CMatch& m) {
    uint32_t d = uint32_t(m.distance);
    if (carryShift != 0) {
        out[carryPos] |= uint8_t(((d << 8) >> carryShift) & 0xFF);
        d >>= carryShift;
    }
    if (literalEnd > anchor) {
        const uint32_t lc = uint32_t(literalEnd - anchor);
        const uint8_t top = uint8_t((d & 3) << 6);
        d >>= 2;
        if (lc <= 15) {
            out[op++] = uint8_t(top | lc);
        } else {
            out[op++] = top;
            putLength(lc - 16);
        }
        std::memcpy(out + op, in + anchor, lc);
        op += lc;
    }
    const int bt = 1 + (d >= 1024) + (d >= 262144);
    const int32_t rc = m.length - 4;
    out[op++] = uint8_t((d & 3) << 6 | uint32_t(bt) << 4 | (rc <= 15 ? uint32_t(rc) : 0));
    const uint32_t field = d >> 2;
    for (int i = 0; i < bt; ++i) out[op++] = uint8_t(field >> (8 * i));
    carryPos = op - 1;
    carryShift = bt == 3 ? 3 : 0;
    if (rc >= 16) {
        if (rc <= 270) {
            out[op++] = uint8_t(rc - 16);
        } else {
            out[op++] = 255;
            out[op++] = uint8_t(rc - 271);
        }
    }
    anchor = m.start + m.length;
}

int32_t CCompressor::run() {
    out[op++] = kMRPKStreamHeader;
    carryPos = op;
    int32_t ip = 0;
    bool hasPending = false;
    CMatch pending{};
    while (ip < size - 15) {
        const int32_t maxLength = size - 6 - ip < kMRPKMaxMatch ? size - 6 - ip : kMRPKMaxMatch;
        const uint32_t value = loadU32(in + ip);
        uint32_t* bucket = bucketOf(ip);
        int32_t bestLength = 1, bestDistance = 0;
        uint32_t e = bucket[15];
        for (int visit = 0; visit < 7; ++visit) {
            if (bucket[e] == value) {
                const int32_t position = int32_t(bucket[e + 1]);
                const int32_t limit = ip - position < maxLength ? ip - position : maxLength;
                int32_t length = limit;
                if (limit > 4) length = 4 + equalRun(in + ip + 4, in + position + 4, limit - 4);
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = ip - position;
                }
            }
            e = e == 12 ? 0 : e + 2;
        }
        if (bestLength != bestDistance) insert(bucket, value, ip);
        int32_t minLength = bestDistance >= 262144 ? 6 : 5;
        if (minLength < minReference) minLength = minReference;
        if (bestDistance < 8 || bestDistance > 8388607 || bestLength < minLength) {
            ++ip;
            continue;
        }
        CMatch m{ip, bestLength, bestDistance};
        if (ip > anchor) {
            const int32_t room = (maxLength < bestDistance ? maxLength : bestDistance) - bestLength;
            int32_t back = room;
            if (ip - anchor < back) back = ip - anchor;
            if (ip - bestDistance < back) back = ip - bestDistance;
            while (back > 0 && in[m.start - 1] == in[m.start - 1 - m.distance]) {
                --m.start;
                ++m.length;
                --back;
            }
        }
        const int32_t found = ip;
        if (!hasPending) {
            pending = m;
            hasPending = true;
            ip = found + 1;
            continue;
        }
        if (int64_t(cost(m)) * pending.length <= int64_t(cost(pending)) * m.length) {
            emit(m.start, m);
            insert(bucketOf(m.start + 4), loadU32(in + m.start + 4), m.start + 4);
            ip = anchor;
            hasPending = false;
            continue;
        }
        emit(pending.start, pending);
        const int32_t pendingEnd = pending.start + pending.length;
        if (pendingEnd <= m.start) {
            pending = m;
            ip = found + 1;
        } else {
            hasPending = false;
            ip = found + 1 > pendingEnd ? found + 1 : pendingEnd;
        }
    }
    if (hasPending) emit(pending.start, pending);
    const uint32_t count = uint32_t(size - anchor);
    if (count < 16) {
        out[op++] = uint8_t(count);
    } else {
        out[op++] = 0;
        putLength(count - 16);
    }
    std::memcpy(out + op, in + anchor, count);
    op += count;
    return int32_t(op);
}

}  // namespace

int32_t mrpkCompress(const uint8_t* in, int32_t n, uint8_t* out, int32_t minReference) {
    if (n <= 0) return 0;
    if (n < 16) {
        int32_t op = 0;
        out[op++] = kMRPKStreamHeader;
        out[op++] = uint8_t(n);
        std::memcpy(out + op, in, size_t(n));
        op += n;
        while (op < 8) out[op++] = 0;
        return op;
    }
    uint32_t tableBytes = 8192;
    while (tableBytes < 8388608u && tableBytes / 4 < uint32_t(n)) tableBytes *= 2;
    // The table is scratch for this call only and may be large: the system heap, not the pool.
    auto* table = static_cast<uint32_t*>(std::malloc(tableBytes));
    if (table == nullptr) return -1;
    CCompressor compressor(in, n, out, table, tableBytes, minReference);
    const int32_t packed = compressor.run();
    std::free(table);
    return packed;
}

}  // namespace qel
