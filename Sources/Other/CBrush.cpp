// Round brush building, the process-wide round-brush cache and the stored form of brushes.
#include "Other/CBrush.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "Core/CErrorTrace.h"
#include "Core/CStream.h"
#include "Core/CTreeMap.h"

namespace qel {

namespace {

struct CBrushSizeOrder {
    static int compare(double stored, double sought) { return stored < sought ? -1 : stored > sought ? 1 : 0; }
};

struct CRoundBrushCache {
    std::recursive_mutex mutex;
    CTreeMap<double, CBrush, CBrushSizeOrder> brushes;
};

// Never destroyed: brushes handed out stay valid while other threads still draw during shutdown.
CRoundBrushCache& roundBrushCache() {
    static CRoundBrushCache* cache = new CRoundBrushCache;
    return *cache;
}

double sanitisedSize(double size) { return std::isfinite(size) && size > 0.0 ? size : 0.0; }

// Coverage of one tile, radius r, disc centre (cx, cy), summed over 40 sub-rows per pixel row.
void renderTile(int32_t cellSize, uint8_t* out, int64_t rowStride, double r, double cx, double cy) {
    double acc[CBrush::kMaxCellSize];
    for (int32_t i = 0; i < cellSize; ++i) {
        for (int32_t k = 0; k < cellSize; ++k) acc[k] = 0.0;
        for (int s = 0; s < 40; ++s) {
            const double y = i + 0.0125 + 0.025 * s;
            const double dy = y - cy;
            if (dy * dy >= r * r) continue;
            const double half = std::sqrt(r * r - dy * dy);
            for (int32_t k = 0; k < cellSize; ++k) {
                const double lo = std::fmax(k - cx, -half), hi = std::fmin(k - cx + 1.0, half);
                if (hi > lo) acc[k] += hi - lo;
            }
        }
        for (int32_t k = 0; k < cellSize; ++k) out[i * rowStride + k] = uint8_t(std::floor(acc[k] * 6.375 + 0.5));
    }
}

}  // namespace

void renderDiscTile(int32_t cellSize, uint8_t* out, int32_t rowStride, double diameter, double centerX,
                    double centerY) {
    if (cellSize <= 0 || out == nullptr) return;
    if (cellSize > CBrush::kMaxCellSize) cellSize = CBrush::kMaxCellSize;
    renderTile(cellSize, out, rowStride, sanitisedSize(diameter) / 2.0, centerX, centerY);
}

void CBrush::buildRound(int32_t bits, double newSize) {
    maskRef = nullptr;
    maskRefSize = 0;
    bits = bits < 0 ? 0 : bits > kMaxSubpixelBits ? kMaxSubpixelBits : bits;
    newSize = sanitisedSize(newSize);
    size = newSize;
    subpixelBits = bits;
    const double n = std::ceil(1.0 + (newSize > 32.0 ? 32.0 : newSize));
    cellSize = n < kMaxCellSize ? int32_t(n) : kMaxCellSize;
    const double r = n > kMaxCellSize ? 7.5 : newSize / 2.0;
    const int32_t d = 1 << bits;
    const int64_t stride = int64_t(cellSize) * d;
    CByteBuffer built;
    built.setSize(int32_t(stride * stride));
    for (int32_t h = 0; h < d; ++h)
        for (int32_t j = 0; j < d; ++j)
            renderTile(cellSize, built.data() + (int64_t(h) * stride + j) * cellSize, stride, r, r + double(j) / d,
                       r + double(h) / d);
    centerOffset = r - 0.5;
    mask = static_cast<CByteBuffer&&>(built);
}

const CBrush* CBrush::getRoundBrush(double size) {
    size = sanitisedSize(size);
    CRoundBrushCache& cache = roundBrushCache();
    std::lock_guard<std::recursive_mutex> lock(cache.mutex);
    const int32_t before = cache.brushes.count();
    auto* node = cache.brushes.getOrAdd(size);
    if (cache.brushes.count() != before) node->value.buildRound(4, size);
    return &node->value;
}

CErrorTrace* CBrush::read(CInputStream& stream) {
    if (CErrorTrace* err = stream.read(&centerOffset, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.read(&size, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.read(&cellSize, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.read(&subpixelBits, 4)) return QEL_PASS(err);
    if (const uint8_t* direct = stream.getDirectData()) {
        // A successful skip proves that the count and the whole mask lie in the stream's memory.
        if (CErrorTrace* err = stream.skipByteBuffer()) return QEL_PASS(err);
        mask.setSize(0);
        maskRef = direct + 4;
        std::memcpy(&maskRefSize, direct, 4);
    } else {
        maskRef = nullptr;
        maskRefSize = 0;
        if (CErrorTrace* err = stream.readByteBuffer(mask)) return QEL_PASS(err);
    }
    const bool geometryOk = cellSize >= 1 && cellSize <= kMaxCellSize && subpixelBits >= 0 &&
                            subpixelBits <= kMaxSubpixelBits;
    const int64_t side = geometryOk ? int64_t(cellSize) << subpixelBits : 0;
    if (!geometryOk || side * side != getMaskSize()) {
        CErrorTrace* err = addErrorContext(
            nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
            CString("@qelstr_CBrush_read_InvalidMask Invalid brush mask (cell size %1, %2 sub-pixel bits, %3 "
                    "bytes)."),
            CString(cellSize), CString(subpixelBits), CString(getMaskSize()));
        mask.setSize(0);
        maskRef = nullptr;
        maskRefSize = 0;
        cellSize = 0;
        subpixelBits = 0;
        return err;
    }
    return nullptr;
}

CErrorTrace* CBrush::write(COutputStream& stream) const {
    if (CErrorTrace* err = stream.write(&centerOffset, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(&size, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(&cellSize, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(&subpixelBits, 4)) return QEL_PASS(err);
    const int32_t n = getMaskSize();
    if (CErrorTrace* err = stream.write(&n, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(getMask(), n)) return QEL_PASS(err);
    return nullptr;
}

}  // namespace qel
