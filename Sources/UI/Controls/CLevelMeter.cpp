/*
 * Sets the level meter up and lays it out. init resets every field, reads the attributes and
 * recreates the four image layers. initChilds binds "min-max" and reads the range from it.
 * Attribute, parameter and min-max events change fields that the layout depends on and mark the
 * layout as changed or trigger a repaint. updateLamps turns the area length, the lamp size and the
 * range into lampCount, zeroOffset and partialLamp, and writes the ends of the scale ruler.
 * updateRulerChannels places the channel and correlation rulers at the centres of the strips.
 * updateAll runs lamps, rulers and colours in that order and stops at the first error.
 */
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CControlNumbers.h"

#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Other/CImageLayer.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {

// std::round rounds halves away from zero, e.g. 2.5 gives 3 and -2.5 gives -3.
int32_t roundToInt(double v) { return int32_t(std::round(v)); }

}  // namespace

CLevelMeter::CLevelMeter() = default;

CLevelMeter::~CLevelMeter() {
    // The meter owns the four layers; deleting a null pointer does nothing, so a meter that was
    // never initialised is fine here.
    for (CImageLayer* layer : {lampImage, wideLampImage, stripImage, wideStripImage}) delete layer;
}

void CLevelMeter::registerEvents(CClassMeta* meta) {
    CLevelMeterBase::registerEvents(meta);
    meta->addAttrHandler(CString("is-density-mode"), &attrIsDensityModeThunk);
    meta->addAttrHandler(CString("is-flat"), &attrIsFlatThunk);
    meta->addEventHandler(CString("min-max-update"), &onMinMaxUpdateThunk);
    meta->addEventParamHandler(CString("show-ruler-channels"), &onShowRulerChannelsThunk);
}

CErrorTrace* CLevelMeter::init() {
    if (CErrorTrace* error = CLevelMeterBase::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    channelRuler.bind(this, gEmptyString, gEmptyString, nullptr, CString("ruler-channels"));
    corrFreqsRuler.bind(this, gEmptyString, gEmptyString, nullptr, CString("ruler-corr-freqs"));
    scaleRuler.bind(this, gEmptyString, gEmptyString, nullptr, CString("ruler-scale"));
    // Only the scale ruler is required; the channel and correlation rulers may resolve to null,
    // and the methods that use them then skip them.
    scaleRuler.isRequired = true;

    rangeValid = false;
    zeroOffset = 0;
    colorStamp = 0.0;
    densityMode = leftMoved = rightMoved = false;
    // "is-flat" is left as its handler set it, so that a flat meter is flat from its first frame.
    minimum = 0.0;
    // A span of -1 together with rangeValid false marks the range as unknown until updateRange
    // reads min-max.
    span = -1.0;
    zeroFraction = 0.0;
    redFraction = yellowFraction = 0.0;
    lampCount = 1;
    peakTime = 1.0;
    partialLamp = 0;

    halfLampMargin = getAttrBool("is-half-lamp-margin");
    minimal = getAttrBool("is-minimal");
    mirroredZones = getAttrBool("is-mirrored-zones");
    peakShown = getAttrBool("is-peak-shown");
    updateRulerScale = getAttrBool("is-update-ruler-scale");
    vertical = getAttrBool("is-vertical");
    rulerLabelSize = getAttrDouble("ruler-label-size");
    zoneRed = getAttrDouble("zone-red");
    zoneYellow = getAttrDouble("zone-yellow");
    // A vertical meter has its low end at the start only when inverted; a horizontal one only when
    // not inverted.
    lowAtStart = vertical ? inverted : !inverted;
    // Density mode is read before the reset below, because onChannelUpdate with channel -1 clears
    // the density record only when density mode is on.
    densityMode = getAttrBool("is-density-mode");

    for (CLevelMeterListener* l : listeners) l->resetValues();
    onChannelUpdate(0, -1, 0.0);

    for (CImageLayer** layer : {&lampImage, &wideLampImage, &stripImage, &wideStripImage}) {
        // Deleting before recreating keeps a repeated init from leaking layers; lampWidth and
        // lampHeight stay 0 until a lamp image is built.
        delete *layer;
        *layer = new CImageLayer();
        (*layer)->reset();
    }
    lampWidth = lampHeight = 0;

    if (colorTable != nullptr) {
        const char* const names[] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
        // The six names follow the order of EColorSlot, kSlotPeak at 0 through kSlotZone3 at 5.
        for (int32_t i = 0; i < 6; ++i) colorTable->setSlotName(i, CString(names[i]));
    }
    return nullptr;
}

CErrorTrace* CLevelMeter::initChilds() {
    if (CErrorTrace* error = CLevelMeterBase::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The listener is registered before binding, so a min-max change calls onMinMaxUpdate through
    // the handler set up in registerEvents.
    minMax.addListener(CString("min-max-update"), CString("min-max-update"));
    minMax.bind(this, gEmptyString, gEmptyString, nullptr, CString("min-max"));
    minMax.isRequired = true;
    updateRange();
    return nullptr;
}

// --- Attributes and events ---

CErrorTrace* CLevelMeter::attrIsDensityMode(CAttrValue* value) {
    // Unlike attrIsFlat, this resets listeners and the density record even when the value is
    // unchanged.
    densityMode = readAttrBool(value);
    for (CLevelMeterListener* l : listeners) l->resetValues();
    onChannelUpdate(0, -1, 0.0);
    return nullptr;
}

CErrorTrace* CLevelMeter::attrIsFlat(CAttrValue* value) {
    const bool v = readAttrBool(value);
    // An unchanged value returns early so that listeners keep their values.
    if (v == flat) return nullptr;
    flat = v;
    for (CLevelMeterListener* l : listeners) l->resetValues();
    onChannelUpdate(0, -1, 0.0);
    // Before initState reaches 3 the layout is not marked here; handleViewAreaUpdate marks it on
    // each area delivery.
    if (initState >= 3) layoutChanged = true;
    return nullptr;
}

// The range is read first so that the listener update compares draw items against the new range.
CErrorTrace* CLevelMeter::onMinMaxUpdate() {
    updateRange();
    if (CErrorTrace* error = onListenerUpdate())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (area != nullptr && area->engine != nullptr) {
        area->forceDelivery = true;
        area->engine->queueAreaUpdate(area);
    }
    return nullptr;
}

CErrorTrace* CLevelMeter::onShowRulerChannels(CEventParams* params) {
    CRuler* ruler = channelRuler.resolve();
    if (ruler == nullptr) return nullptr;
    // A missing parameter list or a missing "is-hidden" value leaves the ruler shown.
    CAttrValue* hidden = params != nullptr ? findAttrValue(*params, "is-hidden") : nullptr;
    const bool isHidden = hidden != nullptr && readAttrBool(hidden);
    if (CErrorTrace* error = ruler->setAttrInt(CString("is-hidden"), isHidden ? 1 : 0, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CLevelMeter::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "ui-param-zone-red")
        zoneRedParam = param;
    else if (name == "ui-param-zone-yellow")
        zoneYellowParam = param;
    else if (name == "ui-param-peaktime")
        peakTimeParam = param;
    else
        return CLevelMeterBase::onUIParamRegistered(param);
    // Handled parameters are only remembered here; their values are read in onUIParamChanged.
    return nullptr;
}

CErrorTrace* CLevelMeter::onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) {
    if (CErrorTrace* error = CLevelMeterBase::onUIParamChanged(param, firstElement, count))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (param == nullptr) return nullptr;
    if (param != peakTimeParam && param != zoneRedParam && param != zoneYellowParam) return nullptr;
    // Only the first element of the parameter is used.
    const double v = param->getValue(0, -1)[0];
    if (param == peakTimeParam) {
        // An inactive parameter reads 0, which would divide the density decay by zero: keep the last time.
        if (std::isfinite(v) && v >= 0.001) peakTime = v;
        return nullptr;
    }
    (param == zoneRedParam ? zoneRed : zoneYellow) = v;
    layoutChanged = true;
    invalidate();
    return nullptr;
}

CErrorTrace* CLevelMeter::onListenerUpdate() {
    if (CErrorTrace* error = CLevelMeterBase::onListenerUpdate())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const CRect changed = changedDrawing();
    if (changed.isEmpty() || area == nullptr) return nullptr;
    // The rectangle is the meter's own; the redraw list takes it from the view's layout origin.
    invalidateRect({changed.x + area->totalRect.x - area->value(CViewArea::x),
                    changed.y + area->totalRect.y - area->value(CViewArea::y), changed.width, changed.height});
    return nullptr;
}

CErrorTrace* CLevelMeter::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    layoutChanged = true;
    // Without "is-update-ruler-scale" the lamps are laid out only when the marked layout is next
    // rebuilt.
    if (updateRulerScale) {
        if (CErrorTrace* error = updateLamps()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (CErrorTrace* error = updateRulerChannels())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

// --- Range and lamp layout ---

void CLevelMeter::updateRange() {
    CMinMax* mm = minMax.resolve();
    minimum = mm != nullptr ? mm->minValue : 0.0;
    span = mm != nullptr ? mm->maxValue - minimum : 0.0;
    // The test fails for a zero span or a NaN span. For example, min -60 and max 6 give span 66
    // and zeroFraction 60/66 ≈ 0.909, or ≈ 0.091 when inverted.
    if (std::fabs(span) > std::fabs(span) * kControlEpsilon) {
        rangeValid = true;
        zeroFraction = -minimum / span;
        if (inverted) zeroFraction = 1.0 - zeroFraction;
    } else {
        span = -1.0;
        rangeValid = false;
        // A fraction just below 0 keeps the zero point off the scale while the range is invalid.
        zeroFraction = -0.0001;
    }
    // The histograms are indexed by lamp, so they are dropped whenever the range is read again.
    if (densityMode) histograms.clear();
}

double CLevelMeter::areaLength() const {
    if (area == nullptr) return 0.0;
    return vertical ? area->totalRect.height : area->totalRect.width;
}

double CLevelMeter::areaCross() const {
    if (area == nullptr) return 0.0;
    return vertical ? area->totalRect.width : area->totalRect.height;
}

CErrorTrace* CLevelMeter::updateLamps() {
    updateRange();
    const double L = areaLength(), W = areaCross();
    // A flat meter uses one-pixel lamps. For example, a lamp-size of 0.3 at window scale 1 rounds
    // to 0 and takes the error below.
    const int32_t a = flat ? 1 : roundToInt(getAttrDouble("lamp-size") * windowScale());
    if (a < 1)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height."));
    const int32_t w = layoutChannels(false, W);
    if (CErrorTrace* error = buildLampImage(w, a))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    zeroOffset = 0;
    partialLamp = 0;
    double hi = 0.0, lo = 0.0;
    int32_t n = 1;
    if (flat) {
        hi = L - 1.0;
        // For L of 1 or more, k is floor(L-0.5): with L 100, k is 99, which is odd, so zeroBase
        // gives hi 98 and n 99. With L 101, k is 100, so n is 101.
        const double k = L - 1.0 >= 0.0 ? std::floor(L - 0.5) : -std::floor(1.5 - L);
        if (zeroBase && std::fmod(std::fabs(k), 2.0) == 1.0) hi = L - 2.0;
        n = roundToInt(hi + 1.0);
        lo = 0.0;
    } else if (zeroBase) {
        // f pixels lie before the centre lamp and g after it; h lamps fit on the shorter side. For
        // example, L 100 and a 6 give f 47, g 47, h 7, n 15, zeroOffset ±5, hi 94 and lo 5.
        const int32_t f = roundToInt((L - a) * 0.5);
        const int32_t g = roundToInt(L) - a - f;
        const int32_t h = std::min(f, g) / a;
        n = 2 * h + 1;
        zeroOffset = lowAtStart ? f - a * h : a * h - g;
        hi = std::min(L - 1.0, double(f + a * (h + 1) - 1));
        lo = std::max(0.0, double(f - a * h));
    } else {
        n = std::max(1, int32_t(std::ceil(L / a)));
        // lampCount is set here too, because the line below can return before the assignment
        // further down.
        lampCount = n;
        if (!updateRulerScale) return nullptr;
        const int32_t o = n * a - int32_t(std::floor(L));
        double g = L - 1.0;
        // The overshoot o is kept as a partial lamp only when it exceeds a/3, in integer division.
        // For example, L 98 and a 6 give n 17, o 4, partialLamp 2 and g 95; L 100 gives o 2, which
        // is not above 2, so g stays 99.
        if (o > a / 3) {
            partialLamp = a - o;
            g = double((n - 1) * a - 1);
        }
        if (lowAtStart) {
            hi = L - 1.0;
            lo = (L - 1.0) - g;
        } else {
            hi = g;
            lo = 0.0;
        }
    }
    lampCount = n;
    if (!updateRulerScale) return nullptr;
    if (CRuler* ruler = scaleRuler.getChecked()) {
        const double m1 = vertical ? hi : lo, m2 = vertical ? lo : hi;
        // The ruler ends are mirrored along the axis. A horizontal meter with L 100, lo 5 and hi
        // 94 gets start 94 and end 5.
        ruler->scale.start = (L - 1.0) - m1;
        ruler->scale.end = (L - 1.0) - m2;
        ruler->isExternalPositions = true;
        ruler->requestRebuild();
    }
    return nullptr;
}

CErrorTrace* CLevelMeter::updateRulerChannels() {
    CRuler* channels = channelRuler.resolve();
    CRuler* corr = corrFreqsRuler.resolve();
    if (channels == nullptr && corr == nullptr) return nullptr;
    if (channels != nullptr) {
        CEventParams params;
        params.getOrAdd(CString("is-hidden"))->value.setBool(minimal);
        // The event reaches onShowRulerChannels through the bridge and hides the channel ruler on
        // a minimal meter.
        runEventBridged(getFullName(), CString("show-ruler-channels"), params);
    }
    const double W = areaCross();
    CLevelMeterListener* first = listeners.empty() ? nullptr : listeners[0];
    int32_t n = 1;
    // A non-minimal meter with no listener gets n 0, which gives a pitch of 0.
    if (!minimal) n = first == nullptr ? 0 : multibandDisplay ? first->bandCount() : first->channelCount();
    const double p = minimal ? W : n > 0 ? W / n : 0.0;
    const bool margin = halfLampMargin && corr != nullptr;
    const double start = margin ? 1.0 : 0.5 * p;
    // Labels sit at the strip centres: W 40 and n 4 give p 10, start 5 and end 35. With a
    // half-lamp margin and a correlation ruler the range is 1 to W.
    const double end = margin ? W : (n - 0.5) * p;
    const double labelSize =
        rulerLabelSize > 0.0 && std::fabs(rulerLabelSize) > std::fabs(rulerLabelSize) * kControlEpsilon
            ? rulerLabelSize
            : p / windowScale() - 1.0;
    auto place = [&](CRuler* ruler, CValueList* titles) -> CErrorTrace* {
        ruler->scale.start = start;
        ruler->scale.end = end;
        ruler->isExternalPositions = true;
        if (CErrorTrace* error = ruler->setAttrDouble(CString("label-size"), labelSize, true)) return error;
        if (titles != nullptr)
            if (CErrorTrace* error = ruler->setAttrString(CString("titles"), titles->getFullName(), true)) return error;
        ruler->requestRebuild();
        return nullptr;
    };
    if (!minimal && channels != nullptr && first != nullptr) {
        // Input channel labels are preferred over channel codes; the ruler gets the list by its
        // full name, and is left unplaced when neither list exists.
        CValueList* list = first->inChannelLabelList != nullptr ? first->inChannelLabelList : first->channelCodeList;
        if (list != nullptr)
            if (CErrorTrace* error = place(channels, list))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (corr != nullptr)
        if (CErrorTrace* error = place(corr, nullptr))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CLevelMeter::updateAll() {
    if (CErrorTrace* error = updateLamps()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = updateRulerChannels())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = computeLampColors())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

}  // namespace qel
