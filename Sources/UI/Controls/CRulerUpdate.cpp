// The ruler's layout pass: it measures the ruled view, copies the range, lets the scale engine lay out ticks
// and labels, turns the ticks into hairline anchors and places the labels as captions or read-outs.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CControlNumbers.h"

namespace qel {

namespace {

// Snapped to 1/128, then rounded to a whole pixel (halves away from zero).

bool before(double p, double edge) { return p < edge && std::fabs(p - edge) > (std::fabs(p) + std::fabs(edge)) * kControlEpsilon; }

// A point counts as inside [low, high] unless it lies before low, or high lies before it, by more
// than kControlEpsilon times the sum of the magnitudes. A tick that differs from an edge only by
// rounding noise therefore stays inside.
bool inside(double p, double low, double high) { return !before(p, low) && !before(high, p); }

}  // namespace

// A label text may carry two forms split at its first ';'. The part before it is the long form and
// the part after it the short form. Text without ';' serves as both. Example: "Left;L" gives
// "Left" with useLong and "L" without, and "A;" gives an empty short form.
CString CRuler::labelForm(const CString& text, bool useLong) {
    const int32_t semicolon = text.find(CString(";"), 0);
    if (semicolon < 0) return text;
    return useLong ? CString(text, 0, semicolon) : CString(text, semicolon + 1, -1);
}

// The long names are shown unless one label asks for the short form: on a vertical ruler any long name of
// two characters or more, on a horizontal one a long name wider than the label box.
bool CRuler::chooseLongForms(double boxWidth) const {
    // The width test needs the font's glyphs, so short forms are used when channel-label use is
    // off or there is no font.
    if (!isUseInChannelLabels || font == nullptr) return false;
    const CFont* regular = font->getFont(CFontObject::kRegular);
    for (const CRulerLabel& label : scale.labels) {
        const int32_t semicolon = label.text.find(CString(";"), 0);
        const CString head = semicolon < 0 ? label.text : CString(label.text, 0, semicolon);
        // Long forms of fewer than two characters never force short forms. On a vertical ruler the
        // first longer one does so at once, before any width is measured.
        if (head.length < 2) continue;
        if (isVertical) return false;
        double width = 0.0;
        // Each glyph's advance is scaled from its layer's scale to the window scale. Every advance
        // but the last is floored and the last is rounded. Example: three advances of 7.6 at
        // factor 1 give 7 + 7 + 8 = 22. A missing glyph or layer adds 0.
        for (int32_t i = 0; i < head.length; ++i) {
            const CImage* glyph = regular != nullptr ? regular->getGlyph(int32_t(head.unitAt(i))) : nullptr;
            const CImageLayer* layer = glyph != nullptr && glyph->layerCount > 0 ? glyph->layers[0] : nullptr;
            const double advance = layer != nullptr ? layer->advance * scale.scaleFactor / layer->scale : 0.0;
            width += i + 1 == head.length ? std::round(advance) : std::floor(advance);
        }
        // One label too wide for its box switches every label to the short form.
        if (width > boxWidth) return false;
    }
    return true;
}

// Runs the whole pass in a fixed order: range, thickness, axis span, scale layout, hairlines,
// label slots, label placement, min/max readouts, then the event. It returns nullptr without
// touching anything when the ruled view or either area is missing. An error can come only from
// creating a readout, setting a readout title or firing the event.
CErrorTrace* CRuler::update() {
    CView* ruled = ruledView.resolve();
    if (ruled == nullptr || ruled->area == nullptr || area == nullptr) return nullptr;
    // When the min/max object does not resolve, the scale keeps the range, log flag and power from
    // the previous pass.
    if (CMinMax* mm = minMax.resolve()) {
        scale.isLog = mm->isLog;
        // An absent "scale-power" reads 0, which would put every value at the maximum: such a power is linear.
        scale.power = std::isfinite(mm->scalePower) && mm->scalePower > 0.0 ? mm->scalePower : 1.0;
        scale.minimum = mm->minValue;
        scale.maximum = mm->maxValue;
    }
    const double s = windowScale();
    scale.scaleFactor = s;
    const int32_t placement = area->placement;
    isVertical = placement == CViewArea::kPlaceLeft || placement == CViewArea::kPlaceRight;
    // A maxed ruler takes no thickness of its own. The area is resized only when the thickness
    // differs from the last pass.
    const double thickness = isMaxed ? 0.0 : s * rulerSize;
    if (thickness != lastThickness) {
        lastThickness = thickness;
        if (isVertical)
            area->setWidth(thickness);
        else
            area->setHeight(thickness);
    }

    const CRect c = ruled->area->clipRect;
    const CRect t = ruled->area->totalRect;
    // Unless positions are set from outside, the axis spans the ruled view's total extent.
    // Horizontal runs right to left, vertical top to bottom. Example: total width 500 gives start
    // 499 and end 0.
    if (!isExternalPositions) {
        scale.start = isVertical ? 0.0 : t.width - 1.0;
        scale.end = isVertical ? t.height - 1.0 : 0.0;
    }
    // The visible span is the clip rect in coordinates relative to the total rect. Example: total
    // y 100 and clip y 150 with height 200 give 50 .. 250.
    scale.visibleLow = isVertical ? c.y - t.y : c.x - t.x;
    scale.visibleHigh = scale.visibleLow + (isVertical ? c.height : c.width);

    // Both parameters are looked up once and then kept in the scale. The scale parameter is taken
    // only when its registration index is in range.
    if (scale.lineCountParam == nullptr)
        scale.lineCountParam = dynamic_cast<CUIParam*>(findObject(getAttrString("line-count-ui-param")));
    if (scale.scaleParam == nullptr && scaleParamId >= 0 && size_t(scaleParamId) < getRegistrations().size())
        scale.scaleParam = getRegistrations()[size_t(scaleParamId)].param;
    scale.titles = titles.resolve();
    // Everything below reads scale.ticks and scale.labels after this call, so all scale fields
    // must be set before it.
    CRulerArea::buildLabels(scale, isVertical);

    // Hairline anchors on the ruled view's visible edge at the ruler's side.
    const double axisOrigin = isVertical ? t.y : t.x;
    const double visStart = isVertical ? c.y : c.x;
    const double visEnd = visStart + (isVertical ? c.height : c.width);
    // The anchor lies on the clip's right edge for a right ruler and its bottom edge for a bottom
    // ruler, otherwise on its left or top edge. It is snapped to a whole pixel.
    const int32_t anchorX = int32_t(snapToPixel(placement == CViewArea::kPlaceRight ? c.x + c.width : c.x));
    const int32_t anchorY = int32_t(snapToPixel(placement == CViewArea::kPlaceBottom ? c.y + c.height : c.y));
    // Tick positions are axis-relative; adding axisOrigin makes them window coordinates for the
    // visible test. Example: t.x 20 and a tick at 35 give p = 55.
    hairlinePoints.clear();
    for (int32_t level = 0; level < CRulerScale::kLevelCount; ++level)
        for (const CRulerTick& tick : scale.ticks[size_t(level)]) {
            const double p = tick.position + axisOrigin;
            if (!inside(p, visStart, visEnd)) continue;
            const int32_t q = int32_t(snapToPixel(p));
            hairlinePoints[level].push_back(isVertical ? CHairlinePoint{anchorX, q} : CHairlinePoint{q, anchorY});
        }

    // With labels off the list is emptied, so labelCount 0 hides every readout and removes every
    // caption.
    if (!isShowLabels) scale.labels.clear();
    const int32_t labelCount = int32_t(scale.labels.size());
    // Labels are either readout child views or captions in the label area, never both.
    CRulerArea* captions = isLabelReadout ? nullptr : labelArea.resolve();

    if (isLabelReadout) {
        // Surplus readouts from an earlier pass are hidden, not destroyed. Missing ones are
        // created hidden with an empty title, and readoutTitles grows with them so indexes stay
        // aligned.
        for (size_t i = size_t(labelCount); i < labelReadouts.size(); ++i) labelReadouts[i]->setOpacity(0.0);
        for (int32_t i = int32_t(labelReadouts.size()); i < labelCount; ++i) {
            CAttrMap attrs;
            attrs.getOrAdd(CString("element"))->value.setInt(i);
            attrs.getOrAdd(CString("opacity"))->value.setInt(0);
            attrs.getOrAdd(CString("title"))->value.setString(gEmptyString);
            attrs.getOrAdd(CString("tab-group"))->value.setString(getAttrString("tab-group"));
            if (isVertical) attrs.getOrAdd(CString("text-alignment-v"))->value.setString(CString("center"));
            attrs.getOrAdd(CString("virtual-keyboard-tag"))->value.setString(getAttrString("virtual-keyboard-tag"));
            CView* readout = nullptr;
            // A creation failure ends the pass with hairlines rebuilt but labels unplaced and no
            // "hairlines-update" fired.
            if (CErrorTrace* error = createChild(readout, labelReadoutTag, CString("label"), true, &attrs))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            labelReadouts.push_back(readout);
            readoutTitles.add(gEmptyString);
        }
    } else if (captions != nullptr) {
        while (int32_t(captions->captions.size()) > labelCount) captions->removeCaption(0);
        while (int32_t(captions->captions.size()) < labelCount) {
            CCaptionLayout* caption = captions->addCaption();
            caption->font = font;
            caption->colourSlot = 0;
            caption->alignH = labelTextAlign;
            caption->alignV = isVertical ? 0 : -1;
            caption->insetRight = 2.0;
            caption->windowScale = s;
        }
    }

    // The label box and where it lies across the axis.
    const double boxW = isVertical ? s * rulerSize : scale.scaleFactor * scale.labelSize;
    const double boxH = isVertical ? scale.scaleFactor * scale.labelSize : s * rulerSize;
    const double rw = std::round(boxW), rh = std::round(boxH);
    const bool boxEmpty = rw < 1e-5 || rh < 1e-5;
    const double X = c.x, W = c.width, Y = c.y, H = c.height;
    double across = 0.0;
    // Maxed labels sit inside the ruled view's clip, shifted inward by labelShift; the others sit
    // outside it, beyond the ruler. Example: left placement, X 100, labelShift 4, rulerSize 30, s
    // 2 gives 32 unmaxed and 108 maxed.
    switch (placement) {
    case CViewArea::kPlaceLeft:
        across = isMaxed ? X + labelShift * s : X - (labelShift + rulerSize) * s;
        break;
    case CViewArea::kPlaceRight:
        across = isMaxed ? X + W - (labelShift + rulerSize) * s : X + W + labelShift * s;
        break;
    case CViewArea::kPlaceBottom:
        across = isMaxed ? Y + H - (labelShift + rulerSize) * s : Y + H + labelShift * s;
        break;
    default:
        across = isMaxed ? Y + labelShift * s : Y - (labelShift + rulerSize) * s;
        break;
    }

    // The form is chosen once, so all labels share it.
    const bool useLong = chooseLongForms(scale.scaleFactor * scale.labelSize);
    CView* rMin = readoutMin.resolve();
    CView* rMax = readoutMax.resolve();
    bool showMin = false, showMax = false;
    CRect unionBox;
    bool unionEmpty = true;
    const CRect ownTotal = area->totalRect;

    for (int32_t i = 0; i < labelCount; ++i) {
        const CRulerLabel& label = scale.labels[size_t(i)];
        CView* readout = isLabelReadout && size_t(i) < labelReadouts.size() ? labelReadouts[size_t(i)] : nullptr;
        CCaptionLayout* caption =
            captions != nullptr && size_t(i) < captions->captions.size() ? captions->captions[size_t(i)].get() : nullptr;
        const CString text = labelForm(label.text, useLong);

        // The label sits on the nearest tick of any level.
        double position = label.position, best = 999999.0;
        for (const auto& level : scale.ticks)
            for (const CRulerTick& tick : level)
                if (std::fabs(tick.position - label.position) < best) {
                    best = std::fabs(tick.position - label.position);
                    position = tick.position;
                }
        const double P = position + axisOrigin;
        // An off-screen label keeps its slot: its readout is hidden or its caption text blanked.
        if (!inside(P, visStart, visEnd)) {
            if (readout != nullptr) readout->setOpacity(0.0);
            if (caption != nullptr) caption->text = gEmptyString;
            continue;
        }
        // The box is centred on P by half the label size, floored. Example: labelSize 20 at factor
        // 1.5 is 30, so the box starts 15 pixels before P.
        const double a = P - std::floor(0.5 * scale.labelSize * scale.scaleFactor);
        const double x = isVertical ? across : a;
        const double y = isVertical ? a : across;

        if (readout != nullptr) {
            // The title is written only when it differs from the copy kept in readoutTitles.
            CString& stored = readoutTitles[i];
            if (stored.compare(text) != 0) {
                stored = text;
                if (CErrorTrace* error = readout->setAttrString(CString("title"), text, true))
                    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            }
            if (readout->area != nullptr) {
                readout->area->setWidth(boxW);
                readout->area->setHeight(boxH);
                readout->area->setOuterBorderLeft(x);
                readout->area->setOuterBorderTop(y);
            }
        } else if (caption != nullptr) {
            caption->text = text;
            caption->windowScale = s;
            caption->font = font;
            // The caption is measured after its text and font are set. Its rounded box then grows
            // the union that becomes the label area.
            caption->measure(caption->textWidth, caption->textHeight, false);
            caption->originX = std::round(x);
            caption->originY = std::round(y);
            caption->areaWidth = rw;
            caption->areaHeight = rh;
            if (!boxEmpty) {
                const CRect box{caption->originX, caption->originY, rw, rh};
                if (unionEmpty) {
                    unionBox = box;
                    unionEmpty = false;
                } else {
                    const double x0 = std::min(unionBox.x, box.x), y0 = std::min(unionBox.y, box.y);
                    const double x1 = std::max(unionBox.x + unionBox.width, box.x + box.width);
                    const double y1 = std::max(unionBox.y + unionBox.height, box.y + box.height);
                    unionBox = {x0, y0, x1 - x0, y1 - y0};
                }
            }
        }

        bool shown = true;
        // A maxed label is hidden when it overhangs either end of the total rect by more than 30%
        // of its box. Example: boxW 40 allows up to 12 pixels past t.x, so 15 pixels past hides
        // it.
        if (isMaxed) {
            shown = isVertical ? !(y - t.y < -0.3 * boxH || y + boxH - (t.y + t.height) > 0.3 * boxH)
                               : !(x - t.x < -0.3 * boxW || x + boxW - (t.x + t.width) > 0.3 * boxW);
            if (!shown && caption != nullptr) caption->text = gEmptyString;
        }
        if (readout != nullptr) readout->setOpacity(shown ? 1.0 : 0.0);

        // Min and max readouts are used only when both resolve. The label at scale.start feeds the
        // max readout and the one at scale.end the min readout; if both coincide, start wins.
        // Their positions are relative to the ruler's own total rect.
        if (rMin != nullptr && rMax != nullptr) {
            const bool isMaxLabel = isSameControlValue(label.position, scale.start);
            const bool isMinLabel = !isMaxLabel && isSameControlValue(label.position, scale.end);
            if (isMaxLabel || isMinLabel) {
                CView* r = isMaxLabel ? rMax : rMin;
                double px = x - ownTotal.x, py = y - ownTotal.y, width = boxW;
                if (isMaxed) {
                    const double along = (isMaxLabel ? maxedOffsetMax : maxedOffsetMin) * s;
                    if (isVertical) {
                        px -= maxedOffsetInside * s;
                        py += along;
                    } else {
                        py -= maxedOffsetInside * s;
                        px += along;
                    }
                    width = boxW + maxedWidthIncrement * s;
                }
                if (r->area != nullptr) {
                    r->area->setWidth(width);
                    r->area->setOuterBorderLeft(px);
                    r->area->setOuterBorderTop(py);
                }
                // Both readouts are placed on every pass but shown only while hovered or while the
                // edit box is shown.
                if (isHovered || isEditboxShown) (isMaxLabel ? showMax : showMin) = true;
            }
        }
    }
    if (rMin != nullptr) rMin->setOpacity(showMin ? 1.0 : 0.0);
    if (rMax != nullptr) rMax->setOpacity(showMax ? 1.0 : 0.0);

    // The label area takes the union of the caption boxes, or a default rect when every box was
    // empty.
    if (captions != nullptr && captions->area != nullptr) {
        captions->area->setWidth(unionBox.width);
        captions->area->setHeight(unionBox.height);
        captions->area->setOuterBorderLeft(unionBox.x);
        captions->area->setOuterBorderTop(unionBox.y);
        // Caption origins are window pixels; the area paints them where they are.
        captions->invalidate();
    }

    // The event fires after hairlinePoints is rebuilt. Its error ends the pass before invalidate.
    if (CErrorTrace* error = fireEvent(CString("hairlines-update"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    invalidate();
    return nullptr;
}

}  // namespace qel
