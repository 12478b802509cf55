// The placement rules of the window layer, as plain functions so that the renderer applies them and tests
// check them without windows: the "window-alignment" offsets, the flip of a drop-down pop-up above its
// opener, keeping a window on its screen, and the stored "winpos-" positions. Everything is in top-down
// screen points except where a name says device pixels.
#pragma once
#include <cstdint>

#include "Core/CString.h"
#include "UI/CRect.h"

namespace qel {

// Offsets of one alignment: ox, oy in the opener window's device pixels, sx, sy in this window's.
struct CAlignmentOffsets {
    double ox = 0.0;
    double oy = 0.0;
    double sx = 0.0;
    double sy = 0.0;
};

// True for the eight "window-alignment" keywords (compared exactly).
bool isWindowAlignment(const CString& alignment);
// The offsets of "bottom-center", "bottom-local-center", "center", "center-overlay", "left" and "right"
// from the opener view's area OA, the opener window's root area ORA and this window's root area SA; the
// other alignments have none.
CAlignmentOffsets alignmentOffsets(const CString& alignment, const CRect& OA, const CRect& ORA, const CRect& SA);

// Where a window of height h with its top at `top` goes when it would come within 50 points of the work
// area's bottom: its new top above the opener's top edge `openerTop`, or false when there is no room.
bool flipAboveOpener(double openerTop, double h, const CRect& workArea, double& newTop);

// A window C (content rectangle) not larger than 80 % of the work area W that lies above it or more than
// two thirds beyond its left, right or bottom edge is pulled inside; false when it stays.
bool constrainToWorkArea(const CRect& W, const CRect& C, double& x, double& y);

// The top-left, in whole points, at which a window of w x h points opens whole inside the work area W: (x, y)
// moved no further than needed (a window larger than W keeps its top-left on W's); with `vertical` false
// only x moves. False when (x, y), rounded, already is that place.
bool keepInsideWorkArea(const CRect& W, double w, double h, bool vertical, double& x, double& y);

// The largest extent, in device pixels, that a view giving way may take on one axis so that its window fits a
// room of `room` pixels there: the room less what the rest of the window takes (`window` less `view`, the view
// being one term of the window's extent), never more than the view's own limit `limit` nor less than `least`.
double extentToFit(double room, double window, double view, double limit, double least);

// "winpos-" + (openerId + "-" when there is an opener window) + ownId.
CString windowPositionKey(const CString& ownId, const CString* openerId);
// "x y" of a position rounded half away from zero.
CString formatWindowPosition(double x, double y);
// Exactly two blank-separated numbers; false otherwise.
bool parseWindowPosition(const CString& text, int32_t& x, int32_t& y);
// A restored top-left kept on the monitor M for a window of w x h points.
void clampToMonitor(const CRect& M, double w, double h, double& x, double& y);

// Render workers beside the UI thread: cap = min(ceil(0.37 x processors), 9) - 1; per pass
// min(cap, round((400 x items + pixels) / 600000)).
int32_t renderWorkerCap(int32_t processors);
int32_t renderWorkerCount(int32_t cap, int64_t items, int64_t pixels);
// Prepare workers: round((35 x pixel cost + 14 x scaling cost) x 1.25e-6), at most maxHelpers and at most
// queued layers - 1 (never negative).
int32_t prepareWorkerCount(double pixelCost, double scalingCost, int32_t maxHelpers, int32_t queuedLayers);

}  // namespace qel
