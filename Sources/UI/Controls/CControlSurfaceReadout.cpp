// The control surface's cursor read-outs. They are published as attributes of the surface ("curpos-x",
// "curpos-note", ...) for text views elsewhere in the scheme, and the two crosshair lines are placed in
// their clip records; the surface itself draws no text. The alignment ("top" or "bottom") keeps the read-out
// box off the cursor.
#include "UI/Controls/CControlSurfaceReadout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Audio/Converters/CAudioParamConverters.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CNumberText.h"
#include "Other/CColor.h"
#include "UI/CInputState.h"
#include "UI/CMinMax.h"
#include "UI/CPixelBlend.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceBase.h"
#include "UI/Controls/CSpectrumContainer.h"

namespace qel {

// A frequency of 440 gives s = 0 and n = 0, so k = 0, letter 'A', no sharp and octave (0 + 9) / 12
// + 4 = 4, which is "A4"; since cents is (s - n) * 100, s is in semitones.
void noteNameFromFrequency(CString& name, int32_t& cents, double frequency) {
    name = CString();
    cents = 0;
    if (!(frequency > 0.0) || !std::isfinite(frequency)) return;
    const double s = std::log(frequency / 440.0) * 17.312340490667562;
    // Because n is the nearest whole step, s - n stays within -0.5..0.5, and the detune stays
    // within -50..50 cents.
    const int64_t n = roundHalfAway(s);
    // k is the step above A, 0..11; C++ % keeps the dividend's sign, so for negative n the shift
    // (n + 1) % 12 + 11 maps -1 to 11 (G#) and -12 to 0 (A).
    const int64_t k = n < 0 ? ((n + 1) % 12) + 11 : n % 12;
    char text[32];
    const char letter = "AABCCDDEFFGG"[k];
    const bool sharp = " #  # #  # #"[k] != ' ';
    // The octave number changes at C, nine steps above A, and division truncates toward zero; for
    // n = -9, (-11) / 12 + 4 = 4 gives C4, and for n = -10, (-12) / 12 + 4 = 3 gives B3.
    const int64_t octave = (n < 0 ? n - 2 : n + 9) / 12 + 4;
    std::snprintf(text, sizeof text, "%c%s%lld", letter, sharp ? "#" : "", static_cast<long long>(octave));
    name = CString(text);
    cents = static_cast<int32_t>(roundHalfAway((s - static_cast<double>(n)) * 100.0));
}

void rgbToBytes(const double rgb[3], int32_t& r, int32_t& g, int32_t& b) {
    int32_t* out[3] = {&r, &g, &b};
    // For example, 0.5 becomes 127.5, which rounds to 128; values outside 0..1 are clamped first,
    // so the bytes stay within 0..255.
    for (int i = 0; i < 3; ++i) *out[i] = static_cast<int32_t>(roundHalfAway(std::clamp(rgb[i], 0.0, 1.0) * 255.0));
}

namespace {

// A range object's value at a plot position (0..1): the power bend, then a logarithmic or linear mapping.
double readoutRangeValue(const CMinMax& range, double x) {
    const double m = range.minValue, M = range.maxValue, k = range.scalePower;
    // A log range with a bound at or below zero has no logarithm, so the minimum is returned
    // unchanged.
    if (range.isLog && (m <= 0.0 || M <= 0.0)) return m;
    // The bend is skipped for k = 0 and for k equal to 1 within a relative epsilon; with m = 0, M
    // = 100, k = 2 and x = 0.25, x becomes 0.5 and the value is 50.
    if (std::fabs(k - 1.0) > 2.2204461e-16 * (std::fabs(k) + 1.0) && k != 0.0) x = std::pow(std::max(0.0, x), 1.0 / k);
    // On a log range from 20 to 20000, x = 0.5 gives 20 * sqrt(1000), about 632.
    return range.isLog ? std::exp(std::log(m) + std::log(M / m) * x) : m + (M - m) * x;
}

CString readoutOneDecimal(double v) {
    CString out;
    // A non-finite value leaves the text empty; otherwise the value is passed as whole tenths, so
    // 3.14 becomes 31 with one decimal.
    if (std::isfinite(v)) formatFixedPoint(out, roundHalfAway(v * 10.0), 1);
    return out;
}

// A parameter blocks the read-out only when it has a bridge and is inactive; a null or unbridged
// parameter does not.
bool readoutParamUnusable(CUIParam* p) { return p != nullptr && p->getBridge() != nullptr && !p->isActive(); }
bool readoutRangeUnusable(CMinMax* r) {
    return r != nullptr && ((r->minParam != nullptr && !r->minParam->isActive()) ||
                            (r->maxParam != nullptr && !r->maxParam->isActive()));
}

}  // namespace

// Returns from the enclosing member function at the first error and adds this file, the line and
// the object's full name; it relies on getFullName being in scope.
#define QEL_READOUT_TRY(expr)                                                                  \
    if (CErrorTrace* readoutError = (expr))                                                    \
    return passErrorContext(readoutError, QEL_SOURCE_PATH, __LINE__, getFullName())

// Finds the cursor position and the point to report, then writes the X, Y, bandwidth and dynamics
// attributes. After that it places the crosshair records and flips the box alignment. Each
// attribute write can end the call early with its error.
CErrorTrace* CControlSurfaceBase::updateExportedReadouts() {
    const CRect& a = areaRect();
    auto clearCrosshair = [&] {
        for (int32_t id : crosshairClipIds)
            if (id >= 0) clearClipRect(id);
    };
    // With nothing exported or no layers, no attribute is touched; only the crosshair records are
    // cleared.
    if (!(isExportX || isExportY || isExportBw || isExportDyn) || layers.empty()) {
        clearCrosshair();
        return nullptr;
    }
    const bool hidden = isMouseOutside || isPanning;
    CPoint mouse;
    getMousePosition(mouse, false, true);
    double px = mouse.x, py = mouse.y;
    bool fromPoint = false;
    // While a segment is dragged, the dragged point's position replaces the mouse position when it
    // is available.
    if (dragSegment >= 0) {
        double gx = 0.0, gy = 0.0;
        if (getCurrentPointPosition(gx, gy)) {
            px = gx;
            py = gy;
            fromPoint = true;
        }
    } else if (hoverSegment >= 0 && hoverSegment < static_cast<int32_t>(segments.size())) {
        const CSurfaceSegment& s = *segments[static_cast<size_t>(hoverSegment)];
        double fraction = 0.0, length = 0.0;
        // Segment ends are stored with the area origin added, so the mouse is moved into that
        // space, projected onto the segment, and moved back.
        projectOnSegment(s, px + a.x, py + a.y, fraction, length);
        fraction = std::clamp(fraction, 0.0, 1.0);
        px = s.x0 + (s.x1 - s.x0) * fraction - a.x;
        py = s.y0 + (s.y1 - s.y0) * fraction - a.y;
    }
    // Priority: the main point of a sweep group, then the hovered point, then the current point
    // while a drag that is not a selection rectangle runs.
    CSurfacePointRef readout = noPoint;
    if (!sweep.groupPoints.empty())
        readout = sweep.mainPoint;
    else if (!hoverPoint.isNone())
        readout = hoverPoint;
    else if (drag.isActive && !isSelectionRectDrag)
        readout = currentPoint;
    CSurfacePoint* point = getPoint(readout);
    // Without a point, the layer comes from currentLayer.
    const int32_t layerIndex = point != nullptr ? readout.layer : currentLayer;
    CSurfaceLayerData* l = layerAt(layerIndex);
    if (l == nullptr) {
        clearCrosshair();
        return nullptr;
    }
    if (!hidden) {
        const bool unusable =
            (isExportX && (readoutParamUnusable(l->paramXY) || readoutParamUnusable(l->paramX) ||
                           readoutRangeUnusable(l->minMaxX.resolve()))) ||
            (isExportY && (readoutParamUnusable(l->paramXY) ||
                           (l->paramY != nullptr && l->paramY->getBridge() == nullptr && !l->paramY->isActive()) ||
                           readoutRangeUnusable(l->minMaxY.resolve()) || readoutRangeUnusable(l->minMaxYAlt.resolve()))) ||
            (isExportBw && point != nullptr && l->paramBw != nullptr && !l->paramBw->isActive());
        // An unusable parameter or range hides all four read-out groups and removes the crosshair,
        // and no values are written.
        if (unusable) {
            for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values", "curpos-hide-td-values"})
                QEL_READOUT_TRY(setAttrInt(CString(name), 1, true));
            clearCrosshair();
            return nullptr;
        }
    }
    // Rectangles with zero length at -1 keep a line that is not exported out of sight.
    CRect horizontal{0.0, -1.0, 0.0, 1.0}, vertical{-1.0, 0.0, 1.0, 0.0};
    if (isExportX && !hidden) {
        // w1 is the pixel span of the last column and at least 0.1; for plotWidth = 501 and x =
        // 0.5, the line sits at plotLeft + 250.
        const double w1 = std::max(1.1, plotWidth) - 1.0;
        double x = 0.0;
        if (point != nullptr)
            x = std::clamp(point->x, 0.0, 1.0);
        else if (addMarkerX != 0.0 || addMarkerY != 0.0)
            x = addMarkerX;
        else
            x = std::clamp((px - plotLeft) / w1, 0.0, 1.0);
        vertical = CRect{w1 * x + plotLeft, 0.0, 1.0, a.height};
        double value = 1.0;
        CString text;
        if (CMinMax* range = l->minMaxX.resolve()) {
            value = readoutRangeValue(*range, x);
            // Without an X range, the text stays empty and the value stays 1.0.
            text = CAudioParamConverterFreq::formatFrequency(0, value);
        }
        CString note;
        int32_t cents = 0;
        noteNameFromFrequency(note, cents, value);
        QEL_READOUT_TRY(setAttrString(CString("curpos-x"), text, true));
        QEL_READOUT_TRY(setAttrString(CString("curpos-note"), note, true));
        char detune[16] = "";
        // The detune is written only when a note exists, so an empty note gives an empty detune.
        if (!note.isEmpty()) std::snprintf(detune, sizeof detune, "%d", static_cast<int>(cents));
        QEL_READOUT_TRY(setAttrString(CString("curpos-detune"), CString(detune), true));
    }
    // Written whenever a current point exists, whether X is exported or hidden or not, using the
    // index of the current point within the read-out layer.
    if (!currentPoint.isNone())
        if (CSurfacePoint* p = getPoint(CSurfacePointRef{layerIndex, currentPoint.point}))
            QEL_READOUT_TRY(setAttrDouble(CString("curpos-x-norm"), std::clamp(p->x, 0.0, 1.0), true));
    bool haveY = false;
    double yNorm = 0.0;
    if (isExportY && !hidden) {
        // When the position comes from the dragged point, the full height is used, without the
        // one-pixel reduction.
        const double h1 = fromPoint ? std::max(1.1, plotHeight) : std::max(1.1, plotHeight) - 1.0;
        if (point != nullptr)
            yNorm = isGluedValid ? point->gluedY : std::clamp(point->y, 0.0, 1.0);
        else if (addMarkerX != 0.0 || addMarkerY != 0.0)
            yNorm = addMarkerY;
        else
            yNorm = std::clamp(1.0 - (py - plotTop) / h1, 0.0, 1.0);
        haveY = true;
        // An anchor point puts the horizontal line a fixed 15 scaled pixels above the bottom of
        // the plot rather than at its value.
        const double lineY = point != nullptr && point->kind == kSurfacePointKindAnchor
                                 ? plotTop + h1 - 15.0 * displayScale()
                                 : (1.0 - yNorm) * h1 + plotTop;
        horizontal = CRect{0.0, lineY, a.width, 1.0};
        CString text;
        const double v = positionToNormalized(1, layerIndex, yNorm);
        // The XY parameter takes precedence and is read at element 1; a Y-only parameter is read
        // at element 0.
        if (CUIParam* p = l->paramXY != nullptr ? l->paramXY : l->paramY)
            text = readoutOneDecimal(p->normalizedToDisplay(l->paramXY != nullptr ? 1 : 0, v));
        else if (CMinMax* range = l->minMaxY.resolve())
            text = readoutOneDecimal(readoutRangeValue(*range, yNorm));
        CInputState* input = getInputState();
        const bool ctrl = input != nullptr && input->isCtrl;
        const bool show = isGainShown || ctrl;
        QEL_READOUT_TRY(setAttrString(CString("curpos-y"), show ? text : CString(), true));
        // The value is shown only while the gain is shown or Ctrl is held; its opacity is 1 only
        // when it is shown and not empty.
        QEL_READOUT_TRY(setAttrDouble(CString("curpos-y-opacity"), show && !text.isEmpty() ? 1.0 : 0.0, true));
        // The alternative scale is read against the vertical scroll view that lays out the plot.
        CString alt;
        CMinMax* altRange = l->minMaxYAlt.resolve();
        CView* altView = scrollerBaseViewYAlt.resolve();
        if (altRange != nullptr && altView != nullptr && altView->area != nullptr) {
            const double viewY = altView->area->totalRect.y, ha = altView->area->totalRect.height;
            // p is the cursor's distance in pixels from the top of the scroll view; the point's Y
            // or the mouse is moved into absolute space by a.y.
            const double p = point != nullptr ? (1.0 - std::clamp(point->y, 0.0, 1.0)) * h1 + plotTop + a.y - viewY
                                              : py + a.y - viewY;
            const double fraction =
                std::fabs(ha - 1.0) <= 2.2204461e-16 * (std::fabs(ha) + 1.0) ? 0.0 : std::clamp(1.0 - p / (ha - 1.0), 0.0, 1.0);
            alt = readoutOneDecimal(readoutRangeValue(*altRange, fraction));
        }
        QEL_READOUT_TRY(setAttrString(CString("curpos-y-alt"), alt, true));
    }
    const std::pair<bool, CUIParam*> values[] = {{isExportBw, l->paramBw}, {isExportDyn, l->paramDyn}};
    for (int i = 0; i < 2; ++i) {
        if (!values[i].first || hidden) continue;
        CString text;
        CUIParam* p = values[i].second;
        // The bandwidth or dynamics text needs a point and a bridged parameter, and the opacity
        // follows whether the text is empty.
        if (point != nullptr && p != nullptr && p->getBridge() != nullptr)
            text = readoutOneDecimal(p->normalizedToDisplay(0, i == 0 ? point->bw : point->dyn));
        QEL_READOUT_TRY(setAttrString(CString(i == 0 ? "curpos-bw" : "curpos-dyn"), text, true));
        QEL_READOUT_TRY(setAttrDouble(CString(i == 0 ? "curpos-bw-opacity" : "curpos-dyn-opacity"), text.isEmpty() ? 0.0 : 1.0, true));
    }
    // Alignment: the box leaves the side the cursor comes within 30 pixels of.
    const bool atBottom = getAttrString("curpos-alignment").compare(CString("bottom")) == 0;
    // A fixed position always returns the box to the top.
    if (isReadoutPositionFixed) {
        if (atBottom) QEL_READOUT_TRY(setAttrString(CString("curpos-alignment"), CString("top"), true));
    } else if (haveY && area != nullptr) {
        // w is the cursor's absolute Y; with a.y = 100, a.height = 200 and yNorm = 0.1, w = 280,
        // and if the clip bottom is 300 the bottom box flips to the top.
        const double w = a.y + (1.0 - yNorm) * a.height;
        const double top = area->clipRect.y, bottom = area->clipRect.y + area->clipRect.height;
        if (atBottom && w > bottom - 30.0) QEL_READOUT_TRY(setAttrString(CString("curpos-alignment"), CString("top"), true));
        if (!atBottom && w < top + 30.0) QEL_READOUT_TRY(setAttrString(CString("curpos-alignment"), CString("bottom"), true));
    }
    // Labels and spectrum are hidden only while the cursor is outside or panning; the value groups
    // follow below.
    QEL_READOUT_TRY(setAttrInt(CString("curpos-hide-labels"), hidden ? 1 : 0, true));
    QEL_READOUT_TRY(setAttrInt(CString("curpos-hide-spectrum"), hidden ? 1 : 0, true));
    if (!currentPoint.isNone()) {
        int32_t count = 0, largest = 0;
        QEL_READOUT_TRY(getPointCount(currentPoint.layer, count, largest, -1));
        // A current point index at or beyond the layer's count hides both value groups.
        const bool inside = currentPoint.point < count;
        const bool own = inside && currentPoint.layer == currentLayer;
        const bool other = inside && currentPoint.layer != currentLayer;
        QEL_READOUT_TRY(setAttrInt(CString("curpos-hide-values"), own ? 0 : 1, true));
        QEL_READOUT_TRY(setAttrInt(CString("curpos-hide-td-values"), other ? 0 : 1, true));
        if (own || other)
            for (const auto& mark : pointMarks) {
                if (mark->ref != currentPoint) continue;
                CString color = mark->colorName;
                // With colourised bands, the mark's name is replaced by a colour taken from the
                // hue at the mark's horizontal fraction of the area.
                if (isColorizedBandsOn && a.width > 0.0 && !mark->isOff) {
                    double rgb[3];
                    hueToRGB(rgb, (mark->pixelX - a.x) / a.width);
                    int32_t r = 0, g = 0, b = 0;
                    rgbToBytes(rgb, r, g, b);
                    char text[16];
                    // For example, bytes 255, 128 and 0 give "#ff8000".
                    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
                    color = CString(text);
                }
                QEL_READOUT_TRY(setAttrString(CString("curpos-active-color"), color, true));
                // Only the first mark matching the current point is used.
                break;
            }
    }
    if (l->paramHover != nullptr)
        l->paramHover->setValue(0, -1, CUIParamValue{point != nullptr ? static_cast<double>(readout.point + 1) : 0.0});
    // Record 0 holds the horizontal line and record 1 the vertical one; a negative id means that
    // record does not exist.
    if (crosshairClipIds[0] >= 0)
        setClipRect(crosshairClipIds[0], horizontal);  // view pixels: the record adds the area's origin
    if (crosshairClipIds[1] >= 0)
        setClipRect(crosshairClipIds[1], vertical);
    return nullptr;
}

// Shows the dB difference that the spectrum container gives for the mouse column. Without a
// container nothing is written; otherwise the opacity is always written.
CErrorTrace* CControlSurfaceBase::updateDbDeltaReadout() {
    auto* container = dynamic_cast<CSpectrumContainer*>(spectrumContainer.resolve());
    if (container == nullptr) return nullptr;
    bool shown = false;
    if (!isMouseOutside && !isPanning) {
        CPoint mouse;
        getMousePosition(mouse, true, true);  // the column counts from the surface's visible left edge
        double delta = 0.0;
        // The mouse X is rounded to a whole column; when the container has no delta there, the
        // opacity goes to 0 and the previous text stays.
        if (container->dbDeltaAt(static_cast<int32_t>(roundHalfAway(mouse.x)), delta)) {
            QEL_READOUT_TRY(setAttrString(CString("curpos-db-delta"), readoutOneDecimal(delta), true));
            shown = true;
        }
    }
    QEL_READOUT_TRY(setAttrDouble(CString("curpos-db-delta-opacity"), shown ? 1.0 : 0.0, true));
    return nullptr;
}

}  // namespace qel
