// The level meter's frame: the current levels of the first listener become a few draw items per strip (spans
// of lamps at an intensity, a peak mark, a threshold line), prepared on the UI thread and blitted by the
// render workers. A level maps to lamps through the scale ruler; the lamps at both ends of a bar are lit by
// how far the level reaches into them.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Other/CImageLayer.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"
#include "UI/CRenderTile.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CControlNumbers.h"

namespace qel {

namespace {

// Where an item draws inside the meter `area` (view coordinates): its clip (the whole meter without one)
// and, for an image, the image's own rectangle. Empty when it draws nothing there.
CRect visibleClip(const CLevelMeterDrawItem& item, const CRect& area) {
    double x0 = 0.0, y0 = 0.0, x1 = area.width, y1 = area.height;
    auto cut = [&](double x, double y, double w, double h) {
        x0 = std::max(x0, x), y0 = std::max(y0, y), x1 = std::min(x1, x + w), y1 = std::min(y1, y + h);
    };
    if (item.hasClip) cut(item.clipX, item.clipY, item.clipWidth, item.clipHeight);
    if (item.image != nullptr)
        cut(item.x + item.image->offsetX - area.x, item.y + item.image->offsetY - area.y, item.image->width,
            item.image->height);
    return {x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0)};
}

bool isVisible(const CRect& clip) { return clip.width > 0.0 && clip.height > 0.0; }

// Two items draw the same image or fill at the same place, in the same colour, at opacities that the
// painter's alpha does not tell apart: they differ at most in their clips.
bool isSameDrawing(const CLevelMeterDrawItem& a, const CLevelMeterDrawItem& b) {
    return a.image == b.image && a.color == b.color && a.x == b.x && a.y == b.y &&
           toAlpha15(a.opacity) == toAlpha15(b.opacity);
}

}  // namespace

// Clamps the index into widerBefore to [0, size-1], so a negative strip reads entry 0 and a strip
// past the end reads the total number of wider strips. Example: widerFlags {0,1,0} gives
// widerBefore {0,0,1,1}, so strip 2 with crossSize 10 starts at 2*10+1 = 21.
int32_t CLevelMeter::stripOffset(int32_t strip) const {
    const size_t known = std::min(size_t(std::max(strip, 0)), widerBefore.empty() ? 0 : widerBefore.size() - 1);
    return strip * crossSize() + (widerBefore.empty() ? 0 : widerBefore[known]);
}

// Gives the meter area's rounded start across the strips (x when vertical, y otherwise), or 0
// without an area.
int32_t CLevelMeter::crossStart() const {
    if (area == nullptr) return 0;
    return int32_t(std::round(vertical ? area->totalRect.x : area->totalRect.y));
}

// Gives the meter area's rounded start along the strips, the axis the lamps follow, or 0 without
// an area.
int32_t CLevelMeter::axisStart() const {
    if (area == nullptr) return 0;
    return int32_t(std::round(vertical ? area->totalRect.y : area->totalRect.x));
}

// Returns the part of the meter, relative to its area, that must be drawn again. A layout change
// or a colour table refreshed after colorStamp redraws everything, because preparePaint will
// rebuild it. When nothing can be drawn, the whole meter is returned only if the last frame drew
// something that now has to be erased.
CRect CLevelMeter::changedDrawing() {
    const CRect meter = area != nullptr ? area->totalRect : CRect{};
    const CRect whole{0.0, 0.0, meter.width, meter.height};
    if (layoutChanged) return whole;
    if (rootView != nullptr && rootView->colorTable != nullptr && rootView->colorTable->refreshTime > colorStamp)
        return whole;
    if (minMax.resolve() == nullptr || !rangeValid || widerFlags.empty() || lampWidth == 0 || lampHeight == 0)
        return isPreparedDrawn ? whole : CRect{};
    if (!isPreparedDrawn) return whole;
    // The items are built where the frame builds them; the prepared ones (with their render items) go back.
    nextDrawItems.swap(drawItems);
    buildDrawItems();
    nextDrawItems.swap(drawItems);
    // Only what lands inside the meter counts (a level far below the scale moves items that draw nothing).
    // Items are compared in order: where one differs, both its old and its new place are drawn again.
    double x0 = whole.width, y0 = whole.height, x1 = 0.0, y1 = 0.0;
    auto add = [&](const CRect& r) {
        if (!isVisible(r)) return;
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    };
    // Walks both lists in step and skips items that draw nothing inside the meter, so hidden items
    // never shift the pairing.
    size_t i = 0, j = 0;
    for (;;) {
        CRect a, b;
        while (i < drawItems.size() && !isVisible(a = visibleClip(drawItems[i], meter))) ++i;
        while (j < nextDrawItems.size() && !isVisible(b = visibleClip(nextDrawItems[j], meter))) ++j;
        const bool hasA = i < drawItems.size(), hasB = j < nextDrawItems.size();
        if (!hasA && !hasB) break;
        if (hasA && hasB && isSameDrawing(drawItems[i], nextDrawItems[j])) {
            // The same image at the same opacity: only where one clip covers what the other does not.
            if (a.x == b.x && a.width == b.width) {
                add({a.x, std::min(a.y, b.y), a.width, std::fabs(a.y - b.y)});
                add({a.x, std::min(a.y + a.height, b.y + b.height), a.width, std::fabs(a.y + a.height - b.y - b.height)});
            } else if (a.y == b.y && a.height == b.height) {
                add({std::min(a.x, b.x), a.y, std::fabs(a.x - b.x), a.height});
                add({std::min(a.x + a.width, b.x + b.width), a.y, std::fabs(a.x + a.width - b.x - b.width), a.height});
            } else {
                add(a);
                add(b);
            }
        } else {
            if (hasA) add(a);
            if (hasB) add(b);
        }
        // An index moves only when its side had an item, so when one list runs out, the rest of
        // the other list is added item by item.
        i += hasA ? 1 : 0;
        j += hasB ? 1 : 0;
    }
    return x1 > x0 && y1 > y0 ? CRect{x0, y0, x1 - x0, y1 - y0} : CRect{};
}

// Refreshes the lamp colours and layout when needed, then builds the frame's items.
// isPreparedDrawn is cleared first, so a frame that cannot be drawn tells changedDrawing that
// nothing is on screen.
bool CLevelMeter::preparePaint() {
    if (rootView != nullptr && rootView->colorTable != nullptr && rootView->colorTable->refreshTime > colorStamp) {
        colorStamp = rootView->colorTable->refreshTime;
        logAndFree(computeLampColors());
    }
    if (layoutChanged) {
        layoutChanged = false;
        logAndFree(updateAll());
    }
    isPreparedDrawn = false;
    if (minMax.resolve() == nullptr || !rangeValid || widerFlags.empty() || lampWidth == 0 || lampHeight == 0)
        return false;
    buildDrawItems();
    isPreparedDrawn = true;
    // Each item index i keeps its own clip record in clipIndices[i]; records are created lazily
    // and reused on later frames. Image items get their render layer prepared with their colour
    // and opacity.
    for (size_t i = 0; i < drawItems.size(); ++i) {
        CLevelMeterDrawItem& item = drawItems[i];
        if (item.hasClip) {
            while (clipIndices.size() <= i) clipIndices.push_back(addClipRect());
            setClipRect(clipIndices[i], CRect{item.clipX, item.clipY, item.clipWidth, item.clipHeight});
        }
        if (item.image != nullptr) prepareImageLayer(item.renderItem, item.image, item.color, false, false, item.opacity);
    }
    return true;
}

// Runs per tile. Fill items paint their clip record in their colour at full alpha, so their
// opacity is not applied. Image items are drawn at their view position relative to the tile
// origin, limited to where their clip meets the tile.
void CLevelMeter::paint(CRenderTile* tile) {
    for (size_t i = 0; i < drawItems.size(); ++i) {
        const CLevelMeterDrawItem& item = drawItems[i];
        // Items without their own clip use record 1.
        const int32_t record = item.hasClip && i < clipIndices.size() ? clipIndices[i] : 1;
        if (item.image == nullptr) {
            fillClipRect(tile, record, item.color, 255);
            continue;
        }
        // Skips image items whose layer was not prepared or whose clip record is out of range.
        if (item.renderItem == nullptr || record < 0 || size_t(record) >= clipRects.size()) continue;
        CPixelRect part;
        if (!intersectClipWithTile(*clipRects[size_t(record)], *tile, part) || part.isEmpty()) continue;
        tile->target->drawRenderItem(*item.renderItem, item.x - tile->originX, item.y - tile->originY, part);
    }
}

// Draws one strip per band, or per channel, of the first listener. Each strip gets a bar, an
// optional peak mark and an optional threshold line. Minimal mode draws one strip from sumValue
// and sumPeak, and it counts as active when any channel has data.
void CLevelMeter::buildDrawItems() {
    drawItems.clear();
    CLevelMeterListener* l0 = listeners.empty() ? nullptr : listeners[0];
    const int32_t n = l0 == nullptr ? 0 : multibandDisplay ? l0->bandCount() : l0->channelCount();
    if (minimal) {
        if (l0 == nullptr || l0->channelCount() == 0) {
            addChannelBar(0, false, -1, sumValue);
        } else {
            bool active = false;
            for (int32_t c = 0; c < l0->channelCount(); ++c) active = active || l0->channelHasData[size_t(c)] != 0;
            addChannelBar(0, active, -1, sumValue);
            if (active && peakShown) addPeakItem(0, sumPeak);
        }
        if (hasThresholds) addThresholdItem(0);
        return;
    }
    if (n == 0) return;
    auto isActive = [&](int32_t k) {
        if (multibandDisplay) return size_t(k) < l0->bandHasData.size() && l0->bandHasData[size_t(k)] != 0;
        return k < l0->channelCount() && l0->channelHasData[size_t(k)] != 0;
    };
    auto groupOf = [&](int32_t k) {
        return size_t(k) < l0->groupPerChannel.size() ? l0->groupPerChannel[size_t(k)] : -1;
    };
    for (int32_t k = 0; k < n; ++k) {
        // A strip without data borrows the lowest-numbered earlier strip that has data, from the
        // same group unless bands are shown. Example: channels 0 and 1 in one group, with only
        // channel 0 active, make strip 1 show channel 0. When no strip is found, only the
        // threshold is drawn.
        int32_t s = -1;
        if (isActive(k)) {
            s = k;
        } else if (k > 0) {
            for (int32_t j = 0; j < k && s < 0; ++j)
                if (isActive(j) && (multibandDisplay || groupOf(j) == groupOf(k))) s = j;
        }
        if (s >= 0) {
            double v = CLevelMeterListener::kSilenceDb;
            bool active = false;
            if (multibandDisplay) {
                if (s < l0->bandCount()) {
                    v = l0->bandValue[size_t(s)];
                    // Band values are converted to dB unless rawData is set; band peaks are always
                    // converted.
                    if (!rawData) v = CLevelMeterListener::toDb(v);
                    active = l0->bandHasData[size_t(s)] != 0;
                }
            } else {
                if (size_t(s) < l0->channelValueDb.size()) v = l0->channelValueDb[size_t(s)];
                active = s < l0->channelCount() && l0->channelHasData[size_t(s)] != 0;
            }
            addChannelBar(k, active, s, v);
            if (peakShown) {
                double p = 0.0;
                if (multibandDisplay)
                    p = size_t(s) < l0->bandPeak.size() ? CLevelMeterListener::toDb(l0->bandPeak[size_t(s)]) : 0.0;
                else
                    p = size_t(s) < l0->channelPeakDb.size() ? l0->channelPeakDb[size_t(s)] : CLevelMeterListener::kSilenceDb;
                addPeakItem(k, p);
            }
        }
        if (hasThresholds) addThresholdItem(k);
    }
}

// An inactive strip is one dark span from lamp -1 to lampCount, so it reaches one lamp past each
// end.
void CLevelMeter::addChannelBar(int32_t strip, bool active, int32_t source, double level) {
    if (!active) {
        addLampSpan(strip, -1, lampCount, 0.0);
        return;
    }
    if (!densityMode) {
        addLevelBar(strip, level);
        return;
    }
    // Runs of nearly equal weight, each drawn as one span at that weight.
    const int32_t n = lampCount;
    if (n < 0) {
        addLampSpan(strip, -1, n, 0.0);
        return;
    }
    // In density mode each lamp's weight is clamped to [0,1], and a new run starts when the weight
    // changes by more than 0.1% of the two weights' sum. Index n and any index past the weights
    // read as 0, which closes the last lit run. Example: weights {0,0,1,1} with n 4 give spans
    // (-1..1 at 0), (2..3 at 1) and (4..4 at 0). addLampSpan drops empty runs.
    const CLevelMeterHistogram& h = histogram(source < 0 ? strip : source);
    int32_t runStart = -1;
    double current = 0.0;
    for (int32_t i = 0; i <= n; ++i) {
        const double w = size_t(i) < h.weights.size() ? std::clamp(h.weights[size_t(i)], 0.0, 1.0) : 0.0;
        if (std::fabs(w - current) > (std::fabs(current) + std::fabs(w)) * 0.001) {
            addLampSpan(strip, runStart, i - 1, current);
            runStart = i;
            current = w;
        }
    }
    addLampSpan(strip, runStart, n, current);
}

// base is the bar's other end. With zeroBase it is 0. With a valid range it is the range's low end
// when the level is above it, or else the level itself, which gives a bar of zero length.
void CLevelMeter::addLevelBar(int32_t strip, double x) {
    double base = x;
    if (zeroBase) {
        base = 0.0;
    } else if (rangeValid) {
        double e = (x - minimum) / span;
        if (inverted) e = 1.0 - e;
        base = e > 0.0 ? (inverted ? minimum + span : minimum) : x;
    }
    int32_t first = 0, last = 0;
    double firstWeight = 0.0, lastWeight = 0.0;
    lampRange(x, base, first, firstWeight, last, lastWeight);
    // Five spans, in order: dark lamps before the bar, a partly lit first lamp, fully lit middle
    // lamps, a partly lit last lamp, and dark lamps after the bar. Spans with b < a are dropped.
    addLampSpan(strip, 0, first - 1, 0.0);
    addLampSpan(strip, first, first, firstWeight);
    addLampSpan(strip, first + 1, last - 1, 1.0);
    addLampSpan(strip, last, last, lastWeight);
    addLampSpan(strip, last + 1, lampCount - 1, 0.0);
}

// Converts both values to ruler positions, then to lamp units by dividing by the lamp length (at
// least 1). Zero-based meters measure from the zero lamp at zeroFraction of the lamps, with the
// sign set by direction. Other meters shift by half a lamp unless flat. Example: lo 2.25 and hi
// 5.5 give first 2 with weight 0.75, and last 6 with weight 0.5.
void CLevelMeter::lampRange(double a, double b, int32_t& first, double& firstWeight, int32_t& last,
                            double& lastWeight) {
    CRuler* ruler = scaleRuler.resolve();
    static const CRulerScale kNoScale{};
    const CRulerScale& scale = ruler != nullptr ? ruler->scale : kNoScale;
    const bool inv = !lowAtStart && !zeroBase;
    const double pa = CRulerArea::valueToPosition(scale, inv, false, a);
    const double pb = CRulerArea::valueToPosition(scale, inv, false, b);
    const double s = std::max(1, lampLength());
    double ua = 0.0, ub = 0.0;
    if (zeroBase) {
        const double p0 = CRulerArea::valueToPosition(scale, false, false, 0.0);
        const double sign = lowAtStart ? -1.0 : 1.0;
        ua = (lampCount - 1) * zeroFraction + sign * (p0 - pa) / s;
        ub = (lampCount - 1) * zeroFraction + sign * (p0 - pb) / s;
    } else {
        ua = pa / s;
        ub = pb / s;
        if (!flat) {
            ua -= 0.5;
            ub -= 0.5;
        }
    }
    const double lo = std::min(ua, ub), hi = std::max(ua, ub);
    first = int32_t(std::floor(lo));
    firstWeight = 1.0 - (lo - std::floor(lo));
    last = int32_t(std::floor(hi)) + 1;
    lastWeight = hi - std::floor(hi);
}

// The lamp value -999 leaves the axis offset at 0. When the low end is not at the start, lamps
// count from the far end. Example: area length 100, lamp length 10, lamp 0 gives axis 90.
void CLevelMeter::stripOrigin(int32_t strip, int32_t lamp, bool addArea, int32_t& x, int32_t& y) {
    int32_t cross = stripOffset(strip), axis = 0;
    const int32_t s = lampLength();
    if (lamp != -999) axis = lowAtStart ? s * lamp : int32_t(std::round(areaLength())) - s * (lamp + 1);
    if (addArea) {
        cross += crossStart() - (halfLampMargin ? crossSize() / 2 : 0);
        axis += axisStart();
    }
    x = vertical ? cross : axis;
    y = vertical ? axis : cross;
}

void CLevelMeter::addLampSpan(int32_t strip, int32_t a, int32_t b, double intensity) {
    if (b < a || area == nullptr) return;
    int32_t x0 = 0, y0 = 0;
    // The origin comes from whichever end lamp lies nearest the axis start, because lamps run
    // backwards when the low end is at the far side.
    stripOrigin(strip, lowAtStart ? a : b, true, x0, y0);
    CLevelMeterDrawItem item;
    item.clipX = x0 - area->totalRect.x;
    item.clipY = y0 - area->totalRect.y;
    // The clip spans the area's full cross extent and covers b-a+1 lamps. Example: lamps 2 to 4,
    // drawn vertically with lampHeight 6, give a clip 18 high.
    if (vertical) {
        item.clipWidth = area->totalRect.width;
        item.clipHeight = double(b - a + 1) * lampHeight;
    } else {
        item.clipWidth = double(b - a + 1) * lampWidth;
        item.clipHeight = area->totalRect.height;
    }
    if (zeroBase) (vertical ? item.clipY : item.clipX) += zeroOffset;
    // Density mode leaves the cut last lamp out.
    if (densityMode && partialLamp > 0 && item.clipWidth >= 0.00001 && item.clipHeight >= 0.00001) {
        const double L = areaLength(), W = areaCross();
        const double axisLow = lowAtStart ? 0.0 : partialLamp, axisHigh = lowAtStart ? L - partialLamp : L;
        double& pos = vertical ? item.clipY : item.clipX;
        double& len = vertical ? item.clipHeight : item.clipWidth;
        double& cpos = vertical ? item.clipX : item.clipY;
        double& clen = vertical ? item.clipWidth : item.clipHeight;
        const double p0 = std::max(pos, axisLow), p1 = std::min(pos + len, axisHigh);
        const double c0 = std::max(cpos, 0.0), c1 = std::min(cpos + clen, W);
        if (p1 <= p0 || c1 <= c0) {
            item.clipWidth = item.clipHeight = 0.0;
        } else {
            pos = p0;
            len = p1 - p0;
            cpos = c0;
            clen = c1 - c0;
        }
    }
    bool disabled = false;
    for (CViewBasePlacement* v = this; v != nullptr && !disabled; v = v->parentView) disabled = v->isDisabled;
    // The paint pass applies the view's own opacity to everything it draws.
    item.opacity = std::clamp(0.9 * intensity + 0.1, 0.0, 1.0) * (disabled ? 0.25 : 1.0);
    // The strip image spans the meter's whole length and is placed at the strip's start, so the
    // clip alone picks the lamps that show. Wider strips use the image that is one pixel wider.
    const int32_t cross = stripOffset(strip) + crossStart() - (halfLampMargin ? crossSize() / 2 : 0);
    int32_t along = axisStart();
    if (zeroBase) along += zeroOffset;
    item.x = vertical ? cross : along;
    item.y = vertical ? along : cross;
    item.image = isWider(strip) ? wideStripImage : stripImage;
    item.color = colorTable != nullptr && colorTable->palette != nullptr ? &colorTable->palette->defaultColor : nullptr;
    item.hasClip = true;
    drawItems.push_back(item);
}

// The peak mark is one lamp image at the snapped ruler position, centred by half a lamp length and
// clamped so it stays inside the area. It has no clip, so paint draws it through record 1.
void CLevelMeter::addPeakItem(int32_t strip, double peak) {
    if (area == nullptr) return;
    CRuler* ruler = scaleRuler.resolve();
    if (ruler == nullptr) return;
    const int32_t s = lampLength();
    const int32_t cross = stripOffset(strip) + crossStart() - (halfLampMargin ? crossSize() / 2 : 0);
    const double q = snapToPixel(CRulerArea::valueToPosition(ruler->scale, false, true, peak));
    const double areaAxis = vertical ? area->totalRect.y : area->totalRect.x;
    double axis = axisStart() + q - std::floor(0.5 * s);
    if (lowAtStart)
        axis = std::min(axis, snapToPixel(areaAxis + areaLength() - s));
    else
        axis = std::max(axis, snapToPixel(areaAxis));
    // The mark turns red when the normalised peak reaches redFraction; the equality test allows a
    // relative difference of about one double epsilon.
    double m = -0.0001;
    if (rangeValid) {
        m = (peak - minimum) / span;
        if (inverted) m = 1.0 - m;
    }
    const bool red = m > redFraction || std::fabs(m - redFraction) <= (std::fabs(m) + std::fabs(redFraction)) * 2.2204461e-16;
    CLevelMeterDrawItem item;
    item.image = isWider(strip) ? wideLampImage : lampImage;
    item.color = colorTable != nullptr ? colorTable->getSlotColor(red ? kSlotPeakRed : kSlotPeak) : nullptr;
    item.opacity = 1.0;
    item.x = vertical ? cross : int32_t(axis);
    item.y = vertical ? int32_t(axis) : cross;
    drawItems.push_back(item);
}

// Only strips that have an entry in thresholds get a line. It is drawn as a filled clip with no
// image. Its thickness is round(windowScale)+1, so a scale of 2 gives 3 pixels, centred by
// floor(3/2) = 1.
void CLevelMeter::addThresholdItem(int32_t strip) {
    const auto it = thresholds.find(strip);
    CRuler* ruler = scaleRuler.resolve();
    if (it == thresholds.end() || ruler == nullptr || area == nullptr) return;
    const double t = std::round(windowScale()) + 1.0;
    const double q = CRulerArea::valueToPosition(ruler->scale, false, true, it->second);
    int32_t x = 0, y = 0;
    stripOrigin(strip, 0, true, x, y);
    // The line spans the strip's lamp width across the axis, plus one pixel on wider strips.
    const double width = (vertical ? lampWidth : lampHeight) + (isWider(strip) ? 1 : 0);
    CLevelMeterDrawItem item;
    if (vertical) {
        item.clipX = x - area->totalRect.x;
        item.clipY = q - std::floor(0.5 * t);
        item.clipWidth = width;
        item.clipHeight = t;
    } else {
        item.clipX = q - std::floor(0.5 * t);
        item.clipY = y - area->totalRect.y;
        item.clipWidth = t;
        item.clipHeight = width;
    }
    item.color = colorTable != nullptr ? colorTable->getSlotColor(kSlotThreshold) : nullptr;
    item.opacity = 1.0;
    item.hasClip = true;
    drawItems.push_back(item);
}

}  // namespace qel
