#include "UI/CColumnWalker.h"

#include <algorithm>
#include <cmath>

namespace qel {

CColumnWalker::CColumnWalker(const double* pts, int32_t count, int32_t offsetX, int32_t offsetY,
                             const CPixelRect& clip)
    : points(pts), dy(offsetY)
{
    if (!pts || count < 2 || !std::isfinite(pts[0]) || std::fabs(pts[0]) > 1.0e9)
        return;
    int64_t x0 = int64_t(std::floor(pts[0]));
    int64_t from = int64_t(clip.x) - offsetX - 1, to = int64_t(clip.x) + clip.width - offsetX;
    int64_t i0 = std::max<int64_t>(0, from - x0);
    int64_t i1 = std::min<int64_t>(count - 1, to - x0);
    if (i0 > i1 || i1 - i0 + 1 < 2)
        return;
    for (int64_t i = i0; i <= i1; ++i)
        if (!std::isfinite(pts[2 * i + 1]))
            return;
    first = int32_t(i0);
    used = int32_t(i1 - i0 + 1);
    firstColumn = x0 + i0 + offsetX;
    prevTop = rowOf(0);
    prevEnd = prevTop + 1;
}

int32_t CColumnWalker::rowOf(int32_t k) const
{
    double y = std::clamp(points[2 * (first + k) + 1] + 0.5, -1.0e9, 1.0e9);
    return int32_t(std::trunc(y)) + dy;
}

bool CColumnWalker::next(int32_t& column, int32_t& top, int32_t& height, int32_t& ownRow)
{
    if (j >= used)
        return false;
    int32_t K = rowOf(j);
    int32_t N = j + 1 < used ? rowOf(j + 1) : K;
    int32_t thisTop, thisEnd, nextTop, nextEnd;
    if (N == K) {
        thisTop = nextTop = K;
        thisEnd = nextEnd = K + 1;
    } else if (N > K) {
        int32_t d = (N - K + 1) >> 1;
        thisTop = K, thisEnd = K + d;
        nextTop = K + d, nextEnd = N + 1;
    } else {
        int32_t d = (K - N + 1) >> 1;
        thisTop = K - d + 1, thisEnd = K + 1;
        nextTop = N, nextEnd = K - d + 1;
    }
    top = std::min(prevTop, thisTop);
    height = std::max(prevEnd, thisEnd) - top;
    ownRow = K;
    column = int32_t(firstColumn + j);
    prevTop = nextTop;
    prevEnd = nextEnd;
    ++j;
    return true;
}

}  // namespace qel
