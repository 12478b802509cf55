// Permutations and strided moves of complex elements (16 bytes each), shared by the large-order FFTs of
// both directions: bit reversal in place, by copy and within a tile (pair list), and the row gather and
// scatter between a strided array and a contiguous buffer. G is the level's lane group (2 at levels 1-3,
// 4 at level 4); only the mode-1 scatter depends on it. No checks, no state, no allocation.
//
// Tables (from the record's bitRevTable): the block table has n/16 entries, entry p = 8 rev_{f-4}(p); the
// pair list of a tile of T*T elements holds pairs 4m, 4 rev(m), a 0, the self-reversed 4m, a final 0.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>

namespace qel {
namespace {

namespace perm {
inline constexpr int kRho2[4] = {0, 2, 1, 3};

struct Elem {
    double re;
    double im;
};

inline Elem* elems(double* p) { return reinterpret_cast<Elem*>(p); }
inline const Elem* elems(const double* p) { return reinterpret_cast<const Elem*>(p); }

// Reads block p (four runs of four elements, one per quarter) into b[q*4 + r].
inline void readBlock(const Elem* data, int64_t quarter, int64_t p, Elem* b)
{
    for (int q = 0; q < 4; ++q) std::memcpy(b + 4 * q, data + q * quarter + 4 * p, 4 * sizeof(Elem));
}

// Writes block b transposed into block p: element (q, r) lands at quarter rho(r), run position rho(q).
inline void writeBlockTransposed(Elem* data, int64_t quarter, int64_t p, const Elem* b)
{
    for (int q = 0; q < 4; ++q)
        for (int r = 0; r < 4; ++r) data[kRho2[r] * quarter + 4 * p + kRho2[q]] = b[4 * q + r];
}
}  // namespace perm

inline void fftBitReverseInPlace(double* data, int64_t n, const int32_t* table)
{
    perm::Elem* d = perm::elems(data);
    if (n == 8) {
        std::swap(d[1], d[4]);
        std::swap(d[3], d[6]);
        return;
    }
    const int64_t quarter = n / 4;
    for (int64_t p = n / 16 - 1; p >= 0; --p) {
        const int64_t partner = table[p] / 8;
        if (partner < p) continue;
        perm::Elem a[16], b[16];
        perm::readBlock(d, quarter, p, a);
        if (partner == p) {
            perm::writeBlockTransposed(d, quarter, p, a);
        } else {
            perm::readBlock(d, quarter, partner, b);
            perm::writeBlockTransposed(d, quarter, partner, a);
            perm::writeBlockTransposed(d, quarter, p, b);
        }
    }
}

inline void fftBitReverseCopy(const double* src, double* dst, int64_t n, const int32_t* table)
{
    const perm::Elem* s = perm::elems(src);
    perm::Elem* d = perm::elems(dst);
    if (n == 8) {
        constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 8; ++i) d[i] = s[order[i]];
        return;
    }
    const int64_t quarter = n / 4;
    for (int64_t p = n / 16 - 1; p >= 0; --p) {
        perm::Elem b[16];
        if (n <= 65536) {
            perm::readBlock(s, quarter, p, b);
            perm::writeBlockTransposed(d, quarter, table[p] / 8, b);
        } else {
            perm::readBlock(s, quarter, table[p] / 8, b);
            perm::writeBlockTransposed(d, quarter, p, b);
        }
    }
}

inline void fftBitReverseSwapPairs(double* data, int64_t n, const int32_t* list)
{
    if (n < 4) return;
    perm::Elem* d = perm::elems(data);
    const int64_t h = n / 2;
    int64_t at = 0;
    while (list[at] > 0) {
        const int64_t i = list[at] / 2, j = list[at + 1] / 2;
        const perm::Elem a0 = d[i], a1 = d[i + 1], a2 = d[h + i], a3 = d[h + i + 1];
        const perm::Elem b0 = d[j], b1 = d[h + j], b2 = d[j + 1], b3 = d[h + j + 1];
        d[i] = b0;
        d[j] = a0;
        d[i + 1] = b1;
        d[h + j] = a1;
        d[h + i] = b2;
        d[j + 1] = a2;
        d[h + i + 1] = b3;
        d[h + j + 1] = a3;
        at += 2;
    }
    // The 0 that ends the pairs stands for element pair (1, h); the self-reversed entries follow.
    do {
        const int64_t i = list[at] / 2;
        std::swap(d[i + 1], d[h + i]);
        ++at;
    } while (list[at] != 0);
}

inline void fftGatherStridedRows(const double* src, double* dst, int64_t stride, int64_t rows, int64_t len)
{
    for (int64_t r = 0; r < rows; ++r) std::memcpy(dst + 2 * r * len, src + 2 * r * stride, size_t(len) * 16);
}

// Mode 0: plain copy. Mode 1: the source rows are in the split layout of lane group G and become
// interleaved (element j of a group takes double j as real part and double G + j as imaginary part).
template <int G>
inline void fftScatterStridedRows(double* dst, const double* src, int64_t stride, int64_t rows, int64_t len, int mode)
{
    for (int64_t r = 0; r < rows; ++r) {
        double* d = dst + 2 * r * stride;
        const double* s = src + 2 * r * len;
        if (mode == 0) {
            std::memcpy(d, s, size_t(len) * 16);
            continue;
        }
        for (int64_t g = 0; g < len; g += G) {
            double tmp[2 * G];
            for (int j = 0; j < G; ++j) {
                tmp[2 * j] = s[2 * g + j];
                tmp[2 * j + 1] = s[2 * g + G + j];
            }
            std::memcpy(d + 2 * g, tmp, sizeof(tmp));
        }
    }
}

}  // namespace
}  // namespace qel
