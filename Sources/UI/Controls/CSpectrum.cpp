// The spectrum view: set-up, settings, live records, expiry, freezing and the two drawing records.
#include "UI/Controls/CSpectrum.h"

#include <algorithm>
#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"
#include "UI/CViewArea.h"

namespace qel {

namespace {

// This is the source path given to `addErrorContext` for `init`'s own errors.
const CString kViewSource("UI/Controls/CSpectrum");

// `preparePaint` passes `&points[0].x` as a flat array of doubles, which holds only when each
// point is exactly an x, y pair.
static_assert(sizeof(CSpectrumCurve::CPoint) == 2 * sizeof(double), "points are handed over as x, y pairs");

// The five setting parameters that init creates from bridge attributes: attribute, child name, tag.
struct CSettingRow {
    const char* bridgeAttr;
    const char* childName;
    const char* tag;  // null: the view's "ui-param-tag"
};
// Each row whose bridge attribute is non-empty makes one child. A null tag (the slope row) takes
// the view's `ui-param-tag`.
constexpr CSettingRow kSettingRows[] = {
    {"slope-bridge", "ui-param-slope", nullptr},
    {"smoothing-bridge", "ui-param-smoothing", "ui:ui-param"},
    {"offset-bridge", "ui-param-offset", "ui:ui-param"},
    {"align0db-bridge", "ui-param-align0db", "ui:ui-param"},
    {"antialias-bridge", "ui-param-antialias", "ui:ui-param"},
};

// A missing palette entry means full opacity.
double opacityOf(const CColor* color) { return color != nullptr ? color->opacity : 1.0; }

}  // namespace

CSpectrum::CSpectrum() = default;
CSpectrum::~CSpectrum() = default;

CObject* CSpectrum::create() { return createObject<CSpectrum>(); }

// The listeners bound in `init` and `initChilds` forward under these names, so each name here must
// match the name given to `addListener`.
void CSpectrum::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("color-index"), &attrColorIndexThunk);
    meta->addAttrHandler(CString("is-filled"), &attrIsFilledThunk);
    meta->addAttrHandler(CString("is-imported"), &attrIsImportedThunk);
    meta->addAttrHandler(CString("gain-shift"), &attrGainShiftThunk);
    meta->addEventHandler(CString("audio-channel-list-update"), &onAudioChannelListUpdateThunk);
    meta->addEventHandler(CString("audio-channel-names-update"), &onAudioChannelNamesUpdateThunk);
    meta->addEventHandler(CString("audio-group-name-update"), &onAudioGroupNameUpdateThunk);
    meta->addEventParamHandler(CString("freeze"), &onFreezeThunk);
    meta->addEventHandler(CString("group-change"), &onGroupChangeThunk);
    meta->addEventHandler(CString("min-max-update"), &onMinMaxUpdateThunk);
    meta->addEventHandler(CString("min-max-freq-update"), &onMinMaxFreqUpdateThunk);
    meta->addEventHandler(CString("update-timer"), &onUpdateTimerThunk);
}

// --- Phases ---

CErrorTrace* CSpectrum::init() {
    if (CErrorTrace* error = CView::init()) return QEL_PASS_IN(error, this);
    // The frozen and pending-clear states always start off.
    pendingClear = filled = antialias = frozen = staticFilled = false;
    imported = getAttrBool("is-imported");
    secondary = getAttrBool("is-secondary");
    isStatic = getAttrBool("is-static");
    // `importedState` starts true, so an imported view follows its `is-filled` attribute until
    // `is-imported` reads false.
    importedState = true;
    // Both flags force the first `preparePaint` to compute the curves.
    layoutChanged = needsRecompute = true;
    recordCount = 0;
    curves.clear();
    // `curves[0]` is the lead curve that most methods index directly. It must always exist, and
    // `onUpdateTimer` erases only curves from index 1 upward.
    curves.push_back(std::make_unique<CSpectrumCurve>());

    colorSwatch.bind(this, gEmptyString, gEmptyString, nullptr, CString("color-swatch"));
    colorSwatch.isRequired = true;
    // The listener is registered before binding, so the selector's group-change reaches
    // `onGroupChange`.
    groupSelector.addListener(CString("group-change"), CString("group-change"));
    groupSelector.bind(this, gEmptyString, gEmptyString, nullptr, CString("group-selector"));

    vizName = getAttrString("viz-name");
    // A static view must have no viz name and a live view must have one. Either mismatch fails
    // `init`.
    if (isStatic && !vizName.isEmpty())
        return addErrorContext(nullptr, kViewSource, __LINE__, getFullName(),
                               CString("@qelstr_CSpectrum_init_StaticVizName Visual object name is defined for "
                                       "static spectrum."));
    if (!isStatic && vizName.isEmpty())
        return addErrorContext(nullptr, kViewSource, __LINE__, getFullName(),
                               CString("@qelstr_CSpectrum_init_NoVizName Visual object name is not defined."));
    exportSlot = getAttrInt("export-slot");
    exportGroup = getAttrInt("export-group");
    // The selector is required only in group mode.
    groupSelector.isRequired = isGroupMode();

    if (!isStatic) {
        exchange.bind(this, CString("ui.viz-exchange"), gEmptyString, nullptr, gEmptyString);
        exchange.isRequired = true;
        // This subscribes the view to records under `vizName`, which arrive in `onVizData`.
        // `detach` removes the subscription.
        if (CVizExchange* x = exchange.getChecked()) x->addVizListener(this, vizName, exportSlot, exportGroup, -1);
        inactiveTimeout = getAttrDouble("inactive-timeout");
        // The expiry timer exists only for timeouts above 0.01. Its interval equals the timeout,
        // and each tick runs `onUpdateTimer`.
        if (inactiveTimeout > 0.01) {
            CAttrMap attrs;
            attrs.getOrAdd("interval")->value.setDouble(inactiveTimeout);
            CObject* made = nullptr;
            CErrorTrace* error =
                createChild(made, getAttrString("interval-timer-tag"), CString("update-timer"), false, &attrs);
            updateTimer = made;
            if (error) return QEL_PASS_IN(error, this);
            listenObject(made->getFullName(), CString("tick"), CString("update-timer"));
        }
    }

    for (const CSettingRow& row : kSettingRows) {
        const CString& bridge = getAttrString(row.bridgeAttr);
        if (bridge.isEmpty()) continue;
        CAttrMap attrs;
        attrs.getOrAdd("bridge")->value.setString(bridge);
        // Every created setting child gets the view's `group-selector-base`, so it follows the
        // same group as the view.
        attrs.getOrAdd("group-selector")->value.setString(getAttrString("group-selector-base"));
        const CString tag = row.tag != nullptr ? CString(row.tag) : getAttrString("ui-param-tag");
        CObject* made = nullptr;
        if (CErrorTrace* error = createChild(made, tag, CString(row.childName), false, &attrs))
            return QEL_PASS_IN(error, this);
    }
    return nullptr;
}

CErrorTrace* CSpectrum::initChilds() {
    if (CErrorTrace* error = CView::initChilds()) return QEL_PASS_IN(error, this);
    updateCurveColor();
    // Each lookup is null when the palette lacks the entry. `opacityOf` then treats it as full
    // opacity.
    fillOpacity = lookUpColor(CString("SpectrumFillOpacity"));
    lineOpacity = lookUpColor(CString("SpectrumLineOpacity"));
    secondaryOpacity = lookUpColor(CString("SpectrumSecondaryOpacity"));

    channelList.addListener(CString("values-changed"), CString("audio-channel-list-update"));
    channelList.bind(this, CString(".audio-channel-list"), gEmptyString, nullptr, gEmptyString);
    // The channel list is needed only by live views in group mode, where `clearData` and
    // `onVizData` read it.
    channelList.isRequired = !isStatic && isGroupMode();
    channelNamesList.addListener(CString("values-changed"), CString("audio-channel-names-update"));
    channelNamesList.bind(this, CString(".audio-channel-names"), gEmptyString, nullptr, gEmptyString);
    channelNamesList.isRequired = !isStatic;
    groupNameList.addListener(CString("values-changed"), CString("audio-group-name-update"));
    groupNameList.bind(this, CString(".audio-group-name"), gEmptyString, nullptr, gEmptyString);
    groupNameList.isRequired = !isStatic;
    levelRange.addListener(CString("min-max-update"), CString("min-max-update"));
    levelRange.bind(this, gEmptyString, gEmptyString, nullptr, CString("min-max"));
    levelRange.isRequired = true;
    frequencyRange.addListener(CString("min-max-update"), CString("min-max-freq-update"));
    frequencyRange.bind(this, gEmptyString, gEmptyString, nullptr, CString("min-max-freq"));
    frequencyRange.isRequired = true;

    // The three handlers run once now to take the lists' current contents. `clearData` then sizes
    // the channels, and the curves are computed once.
    QEL_TRY(QEL_PASS_IN(onAudioChannelListUpdate(), this));
    QEL_TRY(QEL_PASS_IN(onAudioChannelNamesUpdate(), this));
    QEL_TRY(QEL_PASS_IN(onAudioGroupNameUpdate(), this));
    clearData();
    for (auto& curve : curves) {
        updateCurveRange(*curve);
        curve->update();
    }
    return nullptr;
}

void CSpectrum::detach() {
    // An error releasing the freeze source is logged so the detach still completes.
    if (CErrorTrace* error = releaseFreezeSource()) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    if (!isStatic)
        if (CVizExchange* x = exchange.resolve()) x->removeVizListener(this, vizName);
    CView::detach();
}

CErrorTrace* CSpectrum::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS_IN(error, this);
    // Only a flag is set here. `preparePaint` turns it into a recompute.
    layoutChanged = true;
    return nullptr;
}

// --- Colours ---

CColor* CSpectrum::lookUpColor(const CString& name) {
    CDynamicPalette* palette = nullptr;
    // Any missing link (root view, colour table or palette) gives a null colour.
    if (rootView != nullptr && rootView->colorTable != nullptr) palette = rootView->colorTable->palette;
    return palette != nullptr ? palette->findColor(name, 0.0) : nullptr;
}

void CSpectrum::updateCurveColor() {
    const CColorSwatch* swatch = colorSwatch.resolve();
    // An index the swatch does not know leads to a lookup under an empty name.
    const CString* name = swatch != nullptr ? swatch->findName(getAttrInt("color-index")) : nullptr;
    curveColor = lookUpColor(name != nullptr ? *name : CString());
}

// --- Settings ---

void CSpectrum::markChanged() {
    needsRecompute = true;
    invalidate();
}

CErrorTrace* CSpectrum::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    // `slots` and `names` are parallel arrays in the same order. An unknown name is ignored, and a
    // later registration with the same name replaces the earlier one.
    CUIParam** slots[] = {&paramFilledDisplay, &paramStaticFilledDisplay, &paramSlope, &paramSmoothing,
                          &paramOffset, &paramAlign0dB, &paramAntialias};
    const char* names[] = {"ui-param-filled-display", "ui-param-static-filled-display", "ui-param-slope",
                           "ui-param-smoothing", "ui-param-offset", "ui-param-align0db", "ui-param-antialias"};
    for (size_t i = 0; i < std::size(names); ++i)
        if (name == names[i]) *slots[i] = param;
    return nullptr;
}

CErrorTrace* CSpectrum::onUIParamChanged(CUIParam* param, int32_t, int32_t) {
    if (param == nullptr) return nullptr;
    // Only the first value is read. Slope, smoothing, offset and align-to-0 dB reshape the curve
    // and set `needsRecompute`, while filled and antialias only redraw.
    const double v = param->getValue(0, -1)[0];
    CSpectrumCurve& c = *curves[0];
    bool changed = false, curveChanged = false;
    // Each setter reports whether the stored value moved; an unchanged value does nothing.
    auto setFlag = [&changed](bool& flag, bool value) {
        if (flag == value) return;
        flag = value;
        changed = true;
    };
    auto setCurveInt = [&](int32_t& field, int32_t value) {
        if (field == value) return;
        field = value;
        changed = curveChanged = true;
    };
    if (param == paramFilledDisplay) {
        // While the view is imported and its imported state is on, the `is-filled` attribute owns
        // `filled` and this parameter is ignored.
        if (!(imported && importedState)) setFlag(filled, v >= 0.5);
    } else if (param == paramStaticFilledDisplay) {
        if (isStatic) setFlag(staticFilled, v >= 0.5);
    } else if (param == paramSlope) {
        // The slope is compared with `CMinMax::isSame`, so a near-equal value causes no recompute.
        if (!CMinMax::isSame(c.slope, v)) {
            c.slope = v;
            changed = curveChanged = true;
        }
    } else if (param == paramSmoothing) {
        // The value is rounded to an index, so 2.6 becomes 3.
        setCurveInt(c.smoothingIndex, roundToInt32(v));
    } else if (param == paramOffset) {
        setCurveInt(c.offsetMode, roundToInt32(v));
    } else if (param == paramAlign0dB) {
        const bool before = c.alignTo0dB;
        setFlag(c.alignTo0dB, v >= 0.5);
        // `setFlag` already marks `changed`. The curve needs recomputing only when the flag
        // actually flipped.
        curveChanged = c.alignTo0dB != before;
    } else if (param == paramAntialias) {
        setFlag(antialias, v >= 0.5);
    }
    if (curveChanged) needsRecompute = true;
    if (changed) invalidate();
    return nullptr;
}

CErrorTrace* CSpectrum::attrColorIndex(CAttrValue*) {
    updateCurveColor();
    invalidate();
    return nullptr;
}

CErrorTrace* CSpectrum::attrIsFilled(CAttrValue* value) {
    // The attribute applies only in the imported state, though the view is redrawn either way.
    if (imported && importedState) filled = value != nullptr && value->getBool();
    invalidate();
    return nullptr;
}

CErrorTrace* CSpectrum::attrIsImported(CAttrValue* value) {
    // The container writes its flags as ints: any value that reads as a bool counts, anything else is false.
    const bool state = value != nullptr && value->getBool();
    // A repeated state changes nothing.
    if (state == importedState) return nullptr;
    importedState = state;
    if (imported) {
        // Entering the imported state takes `filled` from the attribute. Leaving it takes `filled`
        // from the filled-display parameter if one is registered, and otherwise keeps `filled` as
        // it was.
        if (importedState) filled = getAttrBool("is-filled");
        else if (paramFilledDisplay != nullptr) filled = paramFilledDisplay->getValue(0, -1)[0] >= 0.5;
    }
    invalidate();
    return nullptr;
}

CErrorTrace* CSpectrum::attrGainShift(CAttrValue* value) {
    double shift = value != nullptr ? value->getDouble() : 0.0;
    // A NaN or infinite shift becomes 0.
    if (!std::isfinite(shift)) shift = 0.0;
    curves[0]->gainShift = shift;
    markChanged();
    return nullptr;
}

// --- Lists, ranges and groups ---

CErrorTrace* CSpectrum::onAudioChannelListUpdate() {
    // A new channel list re-sizes the channels and drops their data.
    clearData();
    return nullptr;
}

CErrorTrace* CSpectrum::onAudioChannelNamesUpdate() {
    if (isStatic) return nullptr;
    CValueList* list = channelNamesList.resolve();
    if (list == nullptr) return nullptr;
    CString text;
    // Names are joined with '+', so ["L", "R"] becomes "L+R". An empty list gives empty text.
    for (int32_t i = 0; i < list->values.count(); ++i) {
        if (i > 0) text.appendChar('+');
        text.append(list->values[i]);
    }
    channelNamesText = text;
    return nullptr;
}

CErrorTrace* CSpectrum::onAudioGroupNameUpdate() {
    if (isStatic) return nullptr;
    CValueList* list = groupNameList.resolve();
    // An empty list keeps the previous group name.
    if (list != nullptr && list->values.count() > 0) groupNameText = list->values[0];
    return nullptr;
}

// A level range change recomputes the curves on the next paint.
CErrorTrace* CSpectrum::onMinMaxUpdate() {
    markChanged();
    return nullptr;
}

// A frequency range change recomputes the curves on the next paint.
CErrorTrace* CSpectrum::onMinMaxFreqUpdate() {
    markChanged();
    return nullptr;
}

CErrorTrace* CSpectrum::releaseFreezeSource() {
    // This writes `is-active` 0 to the source. An empty name or a source that can't be found does
    // nothing, and the name is kept for later calls.
    if (freezeSourceName.isEmpty()) return nullptr;
    CObject* source = findObject(freezeSourceName);
    if (source == nullptr) return nullptr;
    return QEL_PASS_IN(source->setAttrInt(CString("is-active"), 0, true), this);
}

CErrorTrace* CSpectrum::onFreeze(CEventParams* params) {
    // Missing params give an empty path, and the lookup error is then returned.
    const CString path = params != nullptr ? params->getString("source") : CString();
    // The freeze source is a button; any view will do until a product's button class is at hand here.
    CView* source = nullptr;
    if (CErrorTrace* error = findObjectChecked(source, path)) return QEL_PASS_IN(error, this);
    freezeSourceName = source->getFullName();
    const bool on = params != nullptr && readAttrBool(findAttrValue(*params, "state"));
    // `frozen` is the opposite of `state`. A state of true resumes live data and runs any clear
    // that was deferred while frozen.
    frozen = !on;
    if (on && pendingClear) {
        pendingClear = false;
        clearData();
    }
    return nullptr;
}

CErrorTrace* CSpectrum::onGroupChange() {
    // A group change releases the source and unfreezes before clearing, so the clear isn't
    // deferred.
    QEL_TRY(releaseFreezeSource());
    frozen = false;
    clearData();
    return nullptr;
}

// --- Channel data ---

bool CSpectrum::hasData() {
    const CSpectrumCurve& c = *curves[0];
    // Data counts only when some channel is flagged and the merged spectrum exists with an FFT
    // size above 0.
    const bool flagged = std::any_of(c.hasData.begin(), c.hasData.end(), [](uint8_t f) { return f != 0; });
    return flagged && c.merged != nullptr && c.merged->fftSize > 0;
}

void CSpectrum::setChannelCount(int32_t n) {
    // The count is clamped to 0..`kMaxChannels`. New entries in `channelTimes` start at 0.0.
    n = std::clamp(n, 0, kMaxChannels);
    curves[0]->setChannelCount(n);
    channelTimes.resize(size_t(n), 0.0);
}

void CSpectrum::clearData() {
    // Static views are never cleared. While frozen, the clear waits in `pendingClear` until
    // `onFreeze` resumes.
    if (isStatic) return;
    if (frozen) {
        pendingClear = true;
        return;
    }
    int32_t n = getChannelCount();
    // In group mode the count is the list length. Otherwise the current count stays.
    if (isGroupMode()) {
        CValueList* list = channelList.resolve();
        n = list != nullptr ? list->values.count() : 0;
    }
    setChannelCount(n);
    // Only the flags are cleared, and the stored spectra stay in place.
    std::fill(curves[0]->hasData.begin(), curves[0]->hasData.end(), 0);
    markChanged();
}

void CSpectrum::onVizData(const CString& stream, const CAudioVizData& data) {
    // A record is taken only for a live, unfrozen view, under its own viz name, and of spectrum
    // kind.
    if (isStatic || frozen || stream.compare(vizName) != 0 || data.kind != kVizKindSpectrum) return;
    const auto& record = static_cast<const CAudioVizDataSpectrum&>(data);
    // The channel and stack index are checked before they index the fixed-size arrays below.
    if (record.channel < 0 || record.channel >= kMaxChannels || record.stackIndex < 0 ||
        record.stackIndex >= kMaxStreams)
        return;
    int32_t slot = -1;
    if (isGroupMode()) {
        CParamGroupSelector* selector = groupSelector.resolve();
        // The record must belong to the selected group, and its slot is the list position of its
        // channel number.
        if (selector == nullptr || record.group != selector->getGroup()) return;
        CValueList* list = channelList.resolve();
        if (list == nullptr) return;
        setChannelCount(list->values.count());
        // Channel lists hold channel numbers as decimal text ("1" for channel 0, "10" for channel 9).
        const CString code = CValueListAudio::channelNumber(record.channel);
        // The search stops at both the list length and the channel count.
        for (int32_t i = 0; i < list->values.count() && i < getChannelCount(); ++i)
            if (list->values[i].compare(code) == 0) {
                slot = i;
                break;
            }
        if (slot < 0) return;
    } else {
        // The record's slot must equal `exportSlot`, and any `exportSlot` below -1 rejects every
        // record. The count grows to cover the channel, so channel 3 gives 4 channels.
        if (exportSlot < -1 || record.slot != exportSlot) return;
        slot = record.channel;
        if (slot >= getChannelCount()) setChannelCount(slot + 1);
    }
    // A group-mode list can be empty, and then there is no slot to write.
    if (getChannelCount() == 0) return;
    const double now = getTime();
    channelTimes[size_t(slot)] = now;
    // The list grows to cover the stack index, and new entries get `now`. A size of 1 and stack
    // index 3 give four entries, with 1 to 3 set to `now`.
    if (size_t(record.stackIndex) >= streamTimes.size()) streamTimes.resize(size_t(record.stackIndex) + 1, now);
    streamTimes[size_t(record.stackIndex)] = now;

    CSpectrumCurve& c = *curves[0];
    CAudioVizDataSpectrum& target = *c.channelSpectra[size_t(slot)];
    target.channel = record.channel;
    target.group = record.group;
    target.stackIndex = record.stackIndex;
    target.time = record.time;
    target.slot = record.slot;
    target.setValueCount(record.valueCount);
    // `setValueCount` comes first so the target holds `valueCount` values before the copy.
    std::copy(record.values.items(), record.values.items() + record.valueCount, target.values.items());
    target.sampleRate = record.sampleRate;
    target.fftSize = record.fftSize;
    target.mode = record.mode;
    target.timeSpan = record.timeSpan;
    target.aux = record.aux;
    // The slot is flagged only after its spectrum is complete, and the curves are recomputed on
    // the next paint.
    c.hasData[size_t(slot)] = 1;
    markChanged();
}

CErrorTrace* CSpectrum::onUpdateTimer() {
    // The negated comparison also stops on a NaN timeout.
    if (isStatic || frozen || !(inactiveTimeout >= 0.01)) return nullptr;
    CVizExchange* x = exchange.resolve();
    // Nothing expires while the exchange reports `vizActive` false.
    if (x == nullptr || !x->vizActive) return nullptr;
    // With now at 10.0 and a timeout of 2.0, anything last updated before 8.0 expires.
    const double limit = getTime() - inactiveTimeout;
    bool expired = false;
    // Further curves follow their stream; an expired one is removed, leaving no empty place behind.
    for (size_t i = curves.size(); i-- > 1;)
        if (i < streamTimes.size() && streamTimes[i] < limit) {
            curves.erase(curves.begin() + std::ptrdiff_t(i));
            expired = true;
        }
    CSpectrumCurve& c = *curves[0];
    bool anyLeft = false;
    for (size_t i = 0; i < c.hasData.size(); ++i) {
        if (!c.hasData[i]) continue;
        // An expired channel loses its flag but keeps its stored spectrum.
        if (channelTimes[i] < limit) {
            c.hasData[i] = 0;
            expired = true;
        } else {
            anyLeft = true;
        }
    }
    // With channels still live only a recompute is needed. Once all have expired, `clearData`
    // re-sizes and resets them.
    if (!expired) return nullptr;
    if (anyLeft) markChanged();
    else clearData();
    return nullptr;
}

// --- Geometry and drawing ---

void CSpectrum::updateCurveRange(CSpectrumCurve& curve) {
    const CSpectrumCurve& lead = *curves[0];
    // Other curves copy the lead's settings and flags, padded with zeros up to their own channel
    // count.
    if (&curve != &lead) {
        curve.slope = lead.slope;
        curve.smoothingIndex = lead.smoothingIndex;
        curve.offsetMode = lead.offsetMode;
        curve.alignTo0dB = lead.alignTo0dB;
        curve.gainShift = lead.gainShift;
        curve.hasData = lead.hasData;
        curve.hasData.resize(curve.channelSpectra.size(), 0);
    }
    const CRect total = area != nullptr ? area->totalRect : CRect();
    const CRect clip = area != nullptr ? area->clipRect : CRect();
    // A view narrower than one pixel gets an empty frequency range and no points.
    if (total.width < 1) {
        curve.lowFrequency = curve.highFrequency = 0.0;
        curve.pointCount = 0;
    } else {
        // The visible clip is taken as a fraction of the total width. A total at x 0 with width
        // 400 and a clip at x 100 with width 200 give u0 0.25 and u1 0.75.
        double u0 = std::clamp((clip.x - total.x) / total.width, 0.0, 1.0);
        double u1 = std::clamp((clip.x - total.x) / total.width + clip.width / total.width, 0.0, 1.0);
        CMinMax* range = frequencyRange.resolve();
        double lo = 0.0, hi = 0.0, power = 1.0;
        bool isLog = false;
        if (range != nullptr) {
            lo = range->minValue;
            hi = range->maxValue;
            isLog = range->isLog;
            power = range->scalePower;
        }
        // A non-positive or non-finite power falls back to 1.
        if (!(power > 0) || !std::isfinite(power)) power = 1.0;
        if (!CMinMax::isSame(power, 1.0)) {
            // Each fraction is raised to 1/power, so with power 2, u 0.25 becomes 0.5.
            u0 = std::pow(u0, 1.0 / power);
            u1 = std::pow(u1, 1.0 / power);
        }
        // The linear form is lo + u·(hi − lo). The log form is lo·(hi/lo)^u, so lo 20, hi 20000
        // and u 0.5 give about 632.5, and a non-positive bound gives lo.
        auto map = [&](double u) {
            if (!isLog) return lo + u * (hi - lo);
            return lo > 0 && hi > 0 ? lo * std::pow(hi / lo, u) : lo;
        };
        curve.lowFrequency = map(u0);
        curve.highFrequency = map(u1);
        // There is one point per clip pixel, rounded.
        curve.pointCount = roundToInt32(clip.width);
    }
    // Without a level range the previous dB bounds stay.
    if (CMinMax* levels = levelRange.resolve()) {
        curve.dBMinimum = levels->minValue;
        curve.dBMaximum = levels->maxValue;
    }
    curve.xOrigin = clip.x;
    curve.yTop = total.y;
    // `yBottom` is the last pixel row, one row above `y + height`.
    curve.yBottom = total.y + total.height - 1;
}

double CSpectrum::levelAtColumn(int32_t column) const {
    const CSpectrumCurve& c = *curves[0];
    if (column < 0 || size_t(column) >= c.points.size() || c.yBottom == c.yTop) return -300.0;
    const double y = c.points[size_t(column)].y;
    // This inverts the curve's linear level-to-row mapping. For dB −100..0 with top 0 and bottom
    // 100, y 50 gives −50. Out-of-range columns or a flat span give −300.
    return c.dBMinimum - (c.dBMaximum - c.dBMinimum) * (y - c.yBottom) / (c.yBottom - c.yTop);
}

bool CSpectrum::preparePaint() {
    if (layoutChanged) {
        layoutChanged = false;
        // A layout change triggers a recompute only when the area has a real size.
        if (area != nullptr && area->totalRect.width >= 1e-5 && area->totalRect.height >= 1e-5) markChanged();
    }
    if (needsRecompute) {
        needsRecompute = false;
        for (auto& curve : curves) {
            updateCurveRange(*curve);
            curve->update();
        }
    }
    const CSpectrumCurve& c = *curves[0];
    const int32_t n = int32_t(c.points.size());
    // With fewer than two points there is nothing to draw, and the empty record list keeps `paint`
    // idle.
    if (n < 2) {
        recordCount = 0;
        return false;
    }
    // Antialiasing uses a round brush of 1.5 × the window scale, so a scale of 2 gives 3.
    const CBrush* brush = antialias ? CBrush::getRoundBrush(1.5 * windowScale()) : nullptr;
    // A palette without the opacity entries draws at full opacity.
    const double factor = secondary ? opacityOf(secondaryOpacity) : 1.0;
    const double* points = &c.points[0].x;
    recordCount = 0;
    // The fill record comes first so the line is drawn over it. Static views use `staticFilled`,
    // live ones `filled`.
    if (isStatic ? staticFilled : filled) {
        CBitmapEffect& fill = records[recordCount++];
        fill = CBitmapEffect();
        fill.points = points;
        fill.pointCount = n;
        fill.color = curveColor;
        // The fill's opacity is the palette fill opacity times the secondary factor.
        fill.opacity = opacityOf(fillOpacity) * factor;
        fill.edge = brush != nullptr;
        selectEffect(fill, true, true, true, false, 1.35, 0.85, 1.0);
    }
    CBitmapEffect& line = records[recordCount++];
    line = CBitmapEffect();
    line.points = points;
    line.pointCount = n;
    line.color = curveColor;
    line.opacity = factor;
    line.brush = brush;
    // The line record's first flag is on only when there is no antialiasing brush.
    selectEffect(line, brush == nullptr, true, false, false, 1.35, 0.85, 1.0);
    return true;
}

void CSpectrum::paint(CRenderTile* tile) {
    // A record with no colour (the palette lacks the curve colour) is skipped.
    for (int32_t i = 0; i < recordCount; ++i)
        if (records[i].color != nullptr) applyEffect(tile, records[i]);
}

}  // namespace qel
