/*
 * Pure arithmetic for placing and sizing windows: alignment offsets, flipping a pop-up above its
 * opener, pulling a window into a work area or onto a monitor, the text form of stored positions,
 * and worker counts for rendering and preparation. The functions keep no state and take rectangles
 * as x, y, width and height. The caller applies the results.
 */
#include "UI/CPixelBlend.h"
#include "UI/CWindowPlacement.h"

#include <algorithm>
#include <cmath>

#include "Core/CStringArray.h"

namespace qel {

namespace {

// The least distance, in points, that a flipped pop-up keeps from the work area's top edge.
constexpr double kEdgeMargin = 50.0;


// A relative comparison at about double epsilon of the larger magnitude, so a clamp that changes
// only the last bit counts as no move. Example: 100 and 100 + 1e-14 differ by less than 2.2e-14,
// so they count as equal.
bool differs(double a, double b)
{
    return std::fabs(a - b) > 2.2204461e-16 * std::max(std::fabs(a), std::fabs(b));
}

}  // namespace

bool isWindowAlignment(const CString& a)
{
    for (const char* name :
         {"bottom", "bottom-center", "bottom-local-center", "center", "center-overlay", "left", "right", "cursor"})
        if (a == name)
            return true;
    return false;
}

// The alignments without a branch here ("bottom", "cursor") get all-zero offsets. Example for
// "center" with ORA 800x600, OA at (100, 200) of size 50x20, and SA 300x200: ox = 400 - 100 = 300,
// oy = 300 - 220 = 80, sx = -150, sy = -100.
CAlignmentOffsets alignmentOffsets(const CString& a, const CRect& OA, const CRect& ORA, const CRect& SA)
{
    CAlignmentOffsets o;
    if (a == "bottom-center") {
        o.ox = ORA.width / 2 - OA.x;
        o.sx = -SA.width / 2;
    } else if (a == "bottom-local-center") {
        o.ox = OA.width / 2;
        o.sx = -SA.width / 2;
    } else if (a == "center") {
        o.ox = ORA.width / 2 - OA.x;
        o.oy = ORA.height / 2 - (OA.y + OA.height);
        o.sx = -SA.width / 2;
        o.sy = -SA.height / 2;
    } else if (a == "center-overlay") {
        o.ox = OA.width / 2;
        o.oy = OA.height / 2;
        o.sx = -SA.width / 2;
        o.sy = -SA.height / 2;
    } else if (a == "left") {
        o.ox = -OA.x;
        o.oy = -(OA.y + OA.height);
        o.sx = -SA.width;
    } else if (a == "right") {
        o.ox = ORA.width - OA.x;
        o.oy = -(OA.y + OA.height);
    }
    return o;
}

bool flipAboveOpener(double openerTop, double h, const CRect& W, double& newTop)
{
    // Example: with opener top 400, height 300 and work area top 0, the top 100 is at least 50, so
    // newTop = 100. With height 360 the top would be 40, so false is returned and newTop is left
    // untouched.
    if (openerTop - h < W.y + kEdgeMargin)
        return false;
    newTop = openerTop - h;
    return true;
}

bool constrainToWorkArea(const CRect& W, const CRect& C, double& x, double& y)
{
    // A window larger than 80 % of the work area, or under 1 point on a side, is never moved here.
    if (!(C.width <= 0.8 * W.width && C.height <= 0.8 * W.height && C.width >= 1 && C.height >= 1))
        return false;
    // The window counts as placed when its top is not above W and it overhangs the right, bottom
    // and left edges by at most two thirds of its own size. For example, a window 300 wide may
    // stick out 200 points past the right edge.
    bool placed = C.y >= W.y && (C.x + C.width) - (W.x + W.width) <= 2.0 / 3.0 * C.width &&
                  (C.y + C.height) - (W.y + W.height) <= 2.0 / 3.0 * C.height && C.x - W.x >= -2.0 / 3.0 * C.width;
    if (placed)
        return false;
    // Clamping puts the window wholly inside W. True only when that actually moved it.
    x = std::max(W.x, std::min(W.x + W.width - C.width, C.x));
    y = std::max(W.y, std::min(W.y + W.height - C.height, C.y));
    return differs(x, C.x) || differs(y, C.y);
}

bool keepInsideWorkArea(const CRect& W, double w, double h, bool vertical, double& x, double& y)
{
    // Whole points on both sides: the native window sits at rounded coordinates, and a placement that
    // rounds back to where it started is settled (the "x" and "y" attributes it is written to hold
    // integers).
    const double x0 = roundHalfAwayReal(x), y0 = roundHalfAwayReal(y);
    // The work area is shrunk to whole points (ceil on the left, floor on the right), and the max
    // is applied last. Example: W.x 0.5, width 1000, w 300, x 800 give the bound floor(1000.5) -
    // 300 = 700, so nx = 700.
    const double nx = std::max(std::ceil(W.x), std::min(x0, std::floor(W.x + W.width) - roundHalfAwayReal(w)));
    const double ny = vertical ? std::max(std::ceil(W.y), std::min(y0, std::floor(W.y + W.height) - roundHalfAwayReal(h)))
                               : y0;
    if (nx == x0 && ny == y0)
        return false;
    x = nx;
    y = ny;
    return true;
}

double extentToFit(double room, double window, double view, double limit, double least)
{
    // Example: room 900, window 1000 and view 600 leave 900 - 400 = 500. With limit 800 and least
    // 100 the result is 500. When least exceeds limit, least wins.
    return std::max(least, std::min(limit, std::floor(room - (window - view))));
}

CString windowPositionKey(const CString& ownId, const CString* openerId)
{
    CString key("winpos-");
    if (openerId) {
        key.append(*openerId);
        key.appendChar('-');
    }
    key.append(ownId);
    return key;
}

CString formatWindowPosition(double x, double y)
{
    // Example: (10.5, -3.5) gives "11 -4".
    CString text(static_cast<long long>(roundHalfAway(x)));
    text.appendChar(' ');
    text.append(CString(static_cast<long long>(roundHalfAway(y))));
    return text;
}

bool parseWindowPosition(const CString& text, int32_t& x, int32_t& y)
{
    CStringArray parts;
    text.split(parts, ' ', true, true);
    // Any count other than two parts fails and leaves x and y untouched.
    if (parts.count() != 2)
        return false;
    x = parts[0].toInt(0);
    y = parts[1].toInt(0);
    return true;
}

void clampToMonitor(const CRect& M, double w, double h, double& x, double& y)
{
    // The max is applied last, so a window larger than M keeps its top-left on M's.
    x = std::max(M.x, std::min(x, M.x + M.width - w));
    y = std::max(M.y, std::min(y, M.y + M.height - h));
}

int32_t renderWorkerCap(int32_t processors)
{
    // Example: 8 processors give ceil(2.96) = 3, less 1, so 2 workers. 32 processors reach the cap
    // of 9 and give 8. 1 processor or fewer gives 0.
    return std::max(std::min(int32_t(std::ceil(0.37 * std::max(processors, 0))), 9) - 1, 0);
}

int32_t renderWorkerCount(int32_t cap, int64_t items, int64_t pixels)
{
    // Example: 500 items and 1,000,000 pixels give (200000 + 1000000) / 600000 = 2, then capped by
    // cap. A negative cap yields 0.
    int64_t n = roundHalfAway((400.0 * double(items) + double(pixels)) / 600000.0);
    return int32_t(std::clamp<int64_t>(n, 0, std::max(cap, 0)));
}

int32_t prepareWorkerCount(double pixelCost, double scalingCost, int32_t maxHelpers, int32_t queuedLayers)
{
    // Example: pixel cost 100000 with scaling cost 0 gives round(4.375) = 4. With 3 queued layers,
    // the queuedLayers - 1 bound lowers it to 2.
    int64_t n = roundHalfAway((pixelCost * 35.0 + scalingCost * 14.0) * 1.25e-6);
    n = std::min<int64_t>(n, maxHelpers);
    n = std::min<int64_t>(n, int64_t(queuedLayers) - 1);
    return int32_t(std::max<int64_t>(n, 0));
}

}  // namespace qel
