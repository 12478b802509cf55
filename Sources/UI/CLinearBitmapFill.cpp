// The filled column curve: a vertical gradient (end factor at the top and bottom of the view's area, knee
// factor at the knee) computed once per call into the row table, then per column an optional ramped edge
// and the fill toward the knee row, the clip's bottom or a second curve.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "UI/CBitmapEffect.h"
#include "UI/CColumnWalker.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"
#include "UI/CSpanCoverage.h"

namespace qel {

namespace {


int32_t clampInt(int64_t v, int32_t lo, int32_t hi)
{
    return int32_t(std::clamp<int64_t>(v, lo, hi));
}

}  // namespace

void CLinearBitmap::drawFilledCurve(const CBitmapEffect& e, int32_t dx, int32_t dy, const CPixelRect& clipIn)
{
    CPixelRect clip = clipRect(clipIn, bounds());
    // A gradient of no height has no slope to compute; like points that are not numbers it draws nothing.
    if (clip.isEmpty() || !(e.gradientHeight > 0.0) || !std::isfinite(e.gradientHeight) ||
        !std::isfinite(e.gradientTop) || !std::isfinite(e.kneePosition) || !std::isfinite(e.opacity))
        return;
    CColumnWalker first(e.points, e.pointCount, dx, dy, clip);
    CColumnWalker second(e.twoCurves ? e.secondPoints : nullptr, e.pointCount, dx, dy, clip);
    if (!first.isValid() || (e.twoCurves && !second.isValid()))
        return;

    const int32_t v = clampInt(toAlpha15(e.opacity), 0, 32767);
    const int32_t full = e.alphaGradient ? 32767 : v;
    uint8_t colour[4];
    curveColour(colour, e.color, e.colorIndex);

    // Gradient profile over the clip's rows.
    const double H = e.gradientHeight, kp = e.kneePosition;
    const int64_t k = roundHalfAway(dy - clip.y + e.gradientTop + H * kp);
    const double sa = kp > 0.0 ? (e.kneeFactor - e.endFactor) / (H * kp) : 0.0;
    const double sb = kp < 1.0 ? (e.endFactor - e.kneeFactor) / ((1.0 - kp) * H) : 0.0;
    const int32_t kneeIndex = int32_t(std::clamp<int64_t>(k, 0, clip.height));
    uint32_t* table = rowTable(clip.height);
    for (int32_t r = 0; r < clip.height; ++r) {
        double value = e.kneeFactor + (r < kneeIndex ? sa : sb) * double(r - k);
        if (e.alphaGradient) {
            table[r] = uint32_t(clampInt(roundHalfAway(value * e.opacity * 32768.0), 0, 32767));
        } else {
            uint8_t px[4] = {uint8_t(clampInt(roundHalfAway(value * colour[0]), 0, 255)),
                             uint8_t(clampInt(roundHalfAway(value * colour[1]), 0, 255)),
                             uint8_t(clampInt(roundHalfAway(value * colour[2]), 0, 255)), 255};
            std::memcpy(&table[r], px, 4);
        }
    }
    const int32_t Rk = clip.y + kneeIndex;
    const int32_t clipBottom = clip.y + clip.height;
    auto entry = [&](int32_t row) { return reinterpret_cast<const uint8_t*>(&table[row - clip.y]); };

    // Fill rows [from, to) of a column with weights falling linearly from nearF to farF (alpha mode). Each
    // row's weight comes from its own position, so a column cut across two tiles gets the same pixels.
    auto fillLinear = [&](int32_t column, int32_t start, int32_t end, double nearF, double farF) {
        int32_t s = std::max(start, clip.y), stop = std::min(end, clipBottom);
        if (s >= stop)
            return;
        int32_t m = std::max(end - start - 2, 1);
        double slope = (farF - nearF) / m;
        for (int32_t y = s; y < stop; ++y)
            blendPixel4(pixelAt(column, y), colour,
                        clampInt(roundHalfAway((nearF + slope * (y - start)) * v), 0, 32767));
    };
    auto fillColours = [&](int32_t column, int32_t start, int32_t end) {
        for (int32_t y = std::max(start, clip.y); y < std::min(end, clipBottom); ++y) {
            uint8_t* p = pixelAt(column, y);
            if (v >= 32640)
                std::memcpy(p, entry(y), 4);
            else
                blendPixel4(p, entry(y), v);
        }
    };

    int32_t column, P, Q, J, column2 = 0, P2 = 0, Q2 = 0, J2 = 0;
    while (first.next(column, P, Q, J)) {
        if (e.twoCurves && !second.next(column2, P2, Q2, J2))
            break;
        if (column >= clip.x + clip.width)
            break;
        if (column < clip.x)
            continue;
        if (e.edge) {
            if (J < Rk)
                P -= 1, Q += 1;
            else
                Q += 1;
            int32_t V = full / std::max(Q, 1);
            bool rising = P < Rk;
            if (P < clipBottom && P + Q > clip.y) {
                int32_t weight = rising ? 0 : full;
                for (int32_t y = P; y < P + Q; ++y, weight += rising ? V : -V) {
                    if (y < clip.y || y >= clipBottom)
                        continue;
                    int32_t w = std::clamp(weight, 0, 32767);
                    if (e.alphaGradient)
                        blendPixel4(pixelAt(column, y), colour, int32_t((int64_t(table[y - clip.y]) * w) >> 15));
                    else
                        blendPixel4(pixelAt(column, y), entry(y), w);
                }
            }
        }
        if (e.twoCurves) {
            // From the upper span's top + 1 to the lower span's end; the knee factor lies at the first curve.
            if (P > P2)
                e.alphaGradient ? fillLinear(column, P2 + 1, P + Q, e.endFactor, e.kneeFactor)
                                : fillColours(column, P2 + 1, P + Q);
            else
                e.alphaGradient ? fillLinear(column, P + 1, P2 + Q2, e.kneeFactor, e.endFactor)
                                : fillColours(column, P + 1, P2 + Q2);
        } else if (e.alphaGradient) {
            int32_t from = J < Rk ? std::max(P + Q, clip.y) : Rk;
            int32_t to = J < Rk ? Rk : std::min(P + 1, clipBottom);
            for (int32_t y = std::max(from, clip.y); y < std::min(to, clipBottom); ++y)
                blendPixel4(pixelAt(column, y), colour, int32_t(table[y - clip.y]));
        } else {
            fillColours(column, std::max(P + Q, clip.y), clipBottom);
        }
    }
}

}  // namespace qel
