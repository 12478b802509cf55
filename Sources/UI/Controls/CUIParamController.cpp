/*
 * A view that edits the elements of one UI parameter through drags, the mouse wheel, reset and
 * scale events. resolveParams looks up the control surface, the edited parameter and an optional
 * count parameter by attribute, and keeps trying until each is found. onPress records the start
 * values and starts a drag. onMove turns pointer travel into a shift or a scale of those start
 * values, or setAbsolute writes one value, and onRelease closes the one change the drag opened, so
 * presses must come before moves and releases. With an update timer, new values wait in
 * pendingValues until the next tick, and setElementValue carries each edit of the current group
 * over to the active groups as a delta.
 */
#include "UI/Controls/CUIParamController.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CParamBridgeClient.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"

namespace qel {

namespace {

// Logs and frees an error where a failed step must not stop the interaction; a null error does
// nothing.
void engineLogAndDrop(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

// An integer event parameter, or `fallback` when the event does not carry it.
int32_t engineIntParam(CEventParams* params, const char* name, int32_t fallback) {
    // With no parameters, or without the named one, the fallback is returned; the "element" and
    // "element-count" callers pass -1, which means the whole range.
    if (params == nullptr) return fallback;
    CAttrValue* v = findAttrValue(*params, name);
    return v != nullptr ? readAttrInt(v) : fallback;
}

bool engineBoolParam(CEventParams* params, const char* name) {
    return params != nullptr && readAttrBool(findAttrValue(*params, name));
}

}  // namespace

CUIParamController::CUIParamController() {
    // Starting capacities only; onPress grows startValues when a drag covers more elements.
    startValues.reserve(8);
    activeGroups.reserve(16);
}

CUIParamController::~CUIParamController() {
    // Releases the three bindings that init makes.
    forcedMaster.reset();
    globalSettings.reset();
    interfaceClient.reset();
}

void CUIParamController::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    // "update-fps" is handled as an attribute; the scale and shift buttons drive the drag through
    // these events, and "update-timer" is the event the timer's tick runs.
    meta->addAttrHandler(CString("update-fps"), &attrUpdateFpsThunk);
    meta->addEventParamHandler(CString("advance-scale"), &onAdvanceScaleThunk);
    meta->addEventParamHandler(CString("advance-shift"), &onAdvanceShiftThunk);
    meta->addEventHandler(CString("finish-scale"), &onFinishScaleThunk);
    meta->addEventHandler(CString("finish-shift"), &onFinishShiftThunk);
    meta->addEventParamHandler(CString("scale"), &onScaleThunk);
    meta->addEventParamHandler(CString("start-scale"), &onStartScaleThunk);
    meta->addEventParamHandler(CString("start-shift"), &onStartShiftThunk);
    meta->addEventHandler(CString("update-timer"), &onUpdateTimerThunk);
}

CErrorTrace* CUIParamController::init() {
    if (CErrorTrace* error = CView::init()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isAxisZero = getAttrBool("is-axis-zero");
    isParamMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
    useFirstElementReset = getAttrBool("use-first-element-reset");
    isVertical = getAttrBool("is-vertical");
    sensitivity = getAttrDouble("sensitivity");
    // The forced master and the interface client are reached through the named attributes; the
    // global settings are bound by a fixed path and are required.
    forcedMaster.bind(this, gEmptyString, gEmptyString, this, CString("forced-master-controller"));
    globalSettings.bind(this, CString("ui.global-settings"), gEmptyString, this, gEmptyString);
    globalSettings.isRequired = true;
    interfaceClient.bind(this, gEmptyString, gEmptyString, this, CString("interface-client"));
    // The change group is begun only when an interface client is found.
    if (CParamBridgeClient* client = CAudioClientLink::find(interfaceClient.resolve(), clientLink))
        changeGroup.begin(client);
    return nullptr;
}

// --- Lookups ---

void CUIParamController::resolveParams() {
    // Each lookup runs until it succeeds, since a failed one leaves its field null and only logs
    // the error. Finding the surface also sets the update timer from the surface's "update-fps",
    // which from then on replaces this view's own attribute (see attrUpdateFps).
    if (controlSurface == nullptr) {
        CObject* found = nullptr;
        if (CErrorTrace* error = findObjectByAttr(found, CString("control-surface"), false)) {
            engineLogAndDrop(error);
        } else if (found != nullptr) {
            controlSurface = found;
            engineLogAndDrop(setUpdateFps(controlSurface->getAttrInt("update-fps")));
        }
    }
    if (uiParam == nullptr) {
        CUIParam* found = nullptr;
        if (CErrorTrace* error = findObjectByAttr(found, CString("ui-param"), false)) {
            engineLogAndDrop(error);
        } else if (found != nullptr) {
            uiParam = found;
            // A two-value parameter is edited in its value 1, any other in value 0.
            valueIndex = uiParam->getValueCount() == 2 ? 1 : 0;
        }
    }
    if (uiParamCount == nullptr) {
        CUIParam* found = nullptr;
        if (CErrorTrace* error = findObjectByAttr(found, CString("ui-param-count"), false))
            engineLogAndDrop(error);
        else
            uiParamCount = found;
    }
}

// Null when the surface is not an element selection, in which case scaling moves every element.
CElementSelection* CUIParamController::selection() { return dynamic_cast<CElementSelection*>(controlSurface); }

int32_t CUIParamController::getElementCount() {
    // The count parameter, when found, wins over the parameter's own element count, rounded to the
    // nearest integer: 3.6 gives 4 elements.
    if (uiParamCount != nullptr) return static_cast<int32_t>(std::lround(uiParamCount->getValue(0, -1)[0]));
    return uiParam != nullptr ? uiParam->getElementCount(-1) : 0;
}

CUIParam* CUIParamController::getUIParam() {
    resolveParams();
    return uiParam;
}

// Needs a resolved uiParam. Group -1 is the one setElementValue writes first, before it moves the
// other groups.
double CUIParamController::editedValue(int32_t element) { return uiParam->getNormalized(element, -1)[valueIndex]; }

double CUIParamController::getElementValue(int32_t element) {
    resolveParams();
    return uiParam != nullptr ? editedValue(element) : 0.0;
}

double CUIParamController::getScaleCenter() {
    // The parameter's own "is-axis-zero" attribute overrides the view's.
    bool axisZero = isAxisZero;
    if (uiParam != nullptr)
        if (CAttrValue* own = uiParam->findAttr("is-axis-zero")) axisZero = readAttrBool(own);
    if (axisZero) {
        CParamBridge* bridge = uiParam != nullptr ? uiParam->getBridge() : nullptr;
        // Scales around the normalized position of display value 0, read at value 1 when the
        // bridge has two or more values. Without a bridge the centre is 0.5.
        if (bridge != nullptr) return bridge->displayToNormalized(bridge->getValueCount() >= 2 ? 1 : 0, 0.0);
        return 0.5;
    }
    const int32_t n = getElementCount();
    if (n <= 0 || uiParam == nullptr) return 0.5;
    // Otherwise the midpoint of the lowest and highest edited values: 0.2, 0.5 and 0.9 give 0.55.
    // Without elements the centre is 0.5.
    double lo = 1.0, hi = 0.0;
    for (int32_t e = 0; e < n; ++e) {
        const double v = editedValue(e);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return (lo + hi) / 2.0;
}

double CUIParamController::dragFactor(CUIParamController* passedMaster) {
    CGlobalSettings* settings = globalSettings.getChecked();
    const double precision = settings != nullptr ? settings->dragPrecision : CGlobalSettings::dragPrecisionFactor(0.0);
    auto* view = dynamic_cast<CView*>(parent);
    if (view == nullptr) view = this;
    const double inverseDensity = view->area != nullptr ? view->area->scaleRecord->invBacking : 1.0;
    // Normalized units per unit of pointer travel: drag precision times the parent view's inverse
    // backing density times the sensitivity, the passed master's when there is one. For example
    // 0.002 x 0.5 x 1 gives 0.001.
    return precision * inverseDensity * (passedMaster != nullptr ? passedMaster->sensitivity : sensitivity);
}

// --- Drags ---

void CUIParamController::onPress(int32_t newMode, int32_t first, int32_t count, CUIParamController* passedMaster,
                                 bool overrideAxis, bool axis) {
    // A press that arrives while a drag still runs (a lost release) closes that drag's record first, so no
    // change stays open.
    if (isDragActive) onRelease();
    // A press before the parameter is found does nothing, and later moves and releases then find
    // no active drag.
    resolveParams();
    if (uiParam == nullptr) return;
    mode = newMode;
    // Only when both are given is a sub-range used; if either is -1, the drag covers every element
    // from 0.
    if (first != -1 && count != -1) {
        firstElement = first;
    } else {
        firstElement = 0;
        count = getElementCount();
    }
    count = std::max(count, 0);
    // Grows to the larger of the count and about 1.6 times the old capacity: with capacity 8 and
    // count 10 the new capacity is 14.
    if (static_cast<size_t>(count) > startValues.capacity())
        startValues.reserve(std::max<size_t>(count, startValues.capacity() * 26 / 16 + 1));
    startValues.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) startValues[static_cast<size_t>(i)] = editedValue(firstElement + i);
    // Fixed at the press, so scaling stays centred on the values from before the drag.
    scaleCenter = getScaleCenter();
    isWrapPointer = mode != kAbsolute;
    // A master passed by the caller wins over the forced-master target.
    master = passedMaster != nullptr ? passedMaster : forcedMaster.resolve();
    auto* view = dynamic_cast<CView*>(parent);
    // A failed startDrag is only logged; the drag is still marked active below.
    engineLogAndDrop(drag.startDrag(view != nullptr ? view : this, master != nullptr ? &master->drag : nullptr,
                                    overrideAxis ? axis : isVertical, isWrapPointer, isWrapPointer));
    // The change opens lazily at the first write (openChange), so a press without movement opens
    // none.
    isChangeOpen = false;
    isDragActive = true;
    drag.valueScale = dragFactor(passedMaster);
}

// For an active parameter with a discrete converter, the value is rounded in plain units. For
// example, normalized 0.37 that maps to 3.7 becomes 4 and is mapped back.
double CUIParamController::constrain(double v) {
    CParamBridge* bridge = uiParam->getBridge();
    if (uiParam->isActive() && bridge != nullptr && bridge->getInfo() != nullptr) {
        const CAudioParamConverter* converter = bridge->getInfo()->getConverter(0);
        if (converter != nullptr && converter->isDiscrete)
            v = bridge->valueToNormalized(valueIndex, std::round(bridge->normalizedToValue(valueIndex, v)));
    }
    // The min and max are those of value 1 for vertical two-value controllers, else value 0. They
    // are taken as normalized when there is no bridge.
    if (isParamMinMaxEnabled) {
        const int32_t i = uiParam->getValueCount() < 2 ? 0 : (isVertical ? 1 : 0);
        double lo = uiParam->getMinValue(i);
        double hi = uiParam->getMaxValue(i);
        if (bridge != nullptr) {
            lo = bridge->valueToNormalized(i, lo);
            hi = bridge->valueToNormalized(i, hi);
        }
        v = std::min(hi, std::max(lo, v));
    }
    return v;
}

void CUIParamController::onMove(bool fine, bool invert, bool rangeLimit) {
    // Absolute drags take their values through setAbsolute instead.
    if (!isDragActive || mode == kAbsolute) return;
    resolveParams();
    if (uiParam == nullptr) return;
    drag.update(fine, true);
    // The pointer is wrapped here only when there is no master.
    if (isWrapPointer && master == nullptr) drag.wrapCursor();
    const CDragItem& item = drag.items[0];
    // Travel along the drag's own axis is scaled into normalized units. Horizontal travel is
    // negated, and invert negates the result again.
    double d = drag.valueScale * (drag.isVertical ? item.posY : item.posX);
    if (!isVertical) d = -d;
    if (invert) d = -d;
    if (startValues.empty()) return;
    // Scale factor 1 - d: with d = -0.25 the factor is 1.25, and the readout shows "125%".
    const double k = 1.0 - d;
    const int32_t percent = static_cast<int32_t>(std::round(100.0 * k));
    for (size_t i = 0; i < startValues.size(); ++i) {
        const int32_t e = firstElement + static_cast<int32_t>(i);
        double v = 0.0;
        // A shift moves each start value by -d. A scale moves it away from or towards the centre:
        // start 0.8, centre 0.5 and factor 1.25 give 0.875. When the surface is a selection,
        // unselected elements are skipped.
        if (mode == kShift) {
            v = startValues[i] - d;
        } else {
            CElementSelection* surface = selection();
            if (surface != nullptr && !surface->isElementSelected(uiParam, e)) continue;
            v = (startValues[i] - scaleCenter) * k + scaleCenter;
            if (scaleReadout != nullptr)
                engineLogAndDrop(scaleReadout->setAttrString(CString("title"), CString(percent) + CString("%"), true));
        }
        // Passing the 0 .. 1 range by more than 0.0001 holds the drag at its current value; the
        // value computed here is still written.
        if (rangeLimit && (v < -0.0001 || v > 1.0001)) drag.limitToCurrentValue();
        // With a timer, only the latest value per element is kept, and onUpdateTimer writes it on
        // the next tick.
        if (updateTimer != nullptr) {
            pendingValues[e] = v;
            continue;
        }
        openChange();
        setElementValue(e, constrain(v));
    }
}

void CUIParamController::openChange() {
    // Opened once per drag; onRelease closes it.
    if (isChangeOpen) return;
    collectActiveGroups();
    // With no active groups and a master that edits through the same bridge, no change is opened
    // here. isChangeOpen stays false, so the check runs again at every write.
    if (activeGroups.empty() && master != nullptr && master->uiParam != nullptr && uiParam->getBridge() != nullptr &&
        master->uiParam->getBridge() == uiParam->getBridge())
        return;  // the master's change covers this parameter
    changeGroup.add(uiParam);
    uiParam->beginChange(false, -1, &activeGroups, true);
    isChangeOpen = true;
}

// The current group gets the value. Each other active group gets the same delta on its own value,
// unclamped: moving 0.4 to 0.6 takes a group at 0.3 to 0.5.
void CUIParamController::setElementValue(int32_t element, double v) {
    CUIParamValue values = uiParam->getNormalized(element, -1);
    const double old = values[valueIndex];
    values[valueIndex] = v;
    uiParam->setNormalized(element, -1, values);
    if (activeGroups.empty()) return;
    const double delta = v - old;
    for (int32_t group : activeGroups) {
        if (group == uiParam->getCurrentGroup()) continue;
        CUIParamValue other = uiParam->getNormalized(element, group);
        other[valueIndex] += delta;
        uiParam->setNormalized(element, group, other);
    }
}

void CUIParamController::collectActiveGroups() {
    activeGroups.clear();
    // Groups are collected only when isAllGroups is set, from a value list whose items split on
    // ';' into exactly two parts, the second a 1-based group number: "Bass;3" gives group 2.
    if (!isAllGroups) return;
    const CString& path = getAttrString("active-audio-groups");
    if (path.isEmpty()) return;
    auto* list = dynamic_cast<CValueList*>(findObject(path));
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->values.count(); ++i) {
        CStringArray parts;
        list->values[i].split(parts, ';', true, true);
        if (parts.count() != 2) continue;
        const int32_t group = parts[1].toInt(0) - 1;
        // Items numbered below 1 name no group; a group listed twice would move twice.
        if (group < 0 || std::find(activeGroups.begin(), activeGroups.end(), group) != activeGroups.end()) continue;
        activeGroups.push_back(group);
    }
}

void CUIParamController::onRelease() {
    // Pending values are flushed through the timer event before the change ends, so they belong to
    // it.
    if (updateTimer != nullptr) engineLogAndDrop(runEvent(CString("update-timer")));
    pendingValues.clear();
    if (isChangeOpen) {
        uiParam->endChange(true);
        changeGroup.commit(gEmptyString);
        isChangeOpen = false;
    }
    // onRelease also runs when no drag is active (a finish event without a press); the drag is
    // then not ended.
    if (isDragActive) drag.endDrag();
    startValues.clear();
    isDragActive = false;
    master = nullptr;
}

void CUIParamController::setAbsolute(double value) {
    resolveParams();
    // Only during an active absolute drag; every element of the pressed range gets the same value.
    if (uiParam == nullptr || !isDragActive || mode != kAbsolute) return;
    for (size_t i = 0; i < startValues.size(); ++i) {
        const int32_t e = firstElement + static_cast<int32_t>(i);
        if (updateTimer != nullptr) {
            pendingValues[e] = value;
            continue;
        }
        openChange();
        setElementValue(e, constrain(value));
    }
}

void CUIParamController::addToChangeGroup(CUIParam* param) {
    // Only while a drag's change is open; otherwise the parameter is not added.
    if (isChangeOpen && param != nullptr) changeGroup.add(param);
}

// --- Wheel, reset, scale ---

void CUIParamController::onWheel(int32_t first, int32_t count, bool fine, double amount) {
    // Ignored while a drag has an open change.
    if (isChangeOpen) return;
    resolveParams();
    if (uiParam == nullptr) return;
    double step = 0.0;
    CParamBridge* bridge = uiParam->getBridge();
    const CAudioParamConverter* converter = uiParam->isActive() && bridge != nullptr && bridge->getInfo() != nullptr
                                                ? bridge->getInfo()->getConverter(0)
                                                : nullptr;
    // For a discrete parameter, one step is the normalized distance of one plain unit. Amounts up
    // to 0.01 step down.
    if (converter != nullptr && converter->isDiscrete) {
        step = bridge->valueToNormalized(valueIndex, amount > 0.01 ? 1.0 : -1.0) -
               bridge->valueToNormalized(valueIndex, 0.0);
    } else {
        CGlobalSettings* settings = globalSettings.getChecked();
        const double wheel =
            settings != nullptr ? settings->mouseWheelPrecision : CGlobalSettings::wheelPrecisionFactor(0.0);
        const double shift =
            settings != nullptr ? settings->shiftKeyPrecision : CGlobalSettings::shiftPrecisionFactor(0.0);
        // Otherwise the step is the amount times the wheel precision, times the shift precision
        // for fine steps.
        step = amount * wheel * (fine ? shift : 1.0);
    }
    // At the end of the range a step moves nothing, and must not leave an empty step in the undo history.
    bool moves = false;
    for (int32_t e = first; e < first + count && !moves; ++e)
        moves = std::clamp(editedValue(e) + step, 0.0, 1.0) != editedValue(e);
    if (!moves) return;
    collectActiveGroups();
    // The change names the element when exactly one is wheeled, else -1.
    uiParam->beginChange(true, count == 1 ? first : -1, &activeGroups, false);
    for (int32_t e = first; e < first + count; ++e) setElementValue(e, std::clamp(editedValue(e) + step, 0.0, 1.0));
    uiParam->endChange(false);
    // Keeps the start values of a drag that is pressed but has not yet written in line with the
    // wheeled values.
    for (size_t i = 0; i < startValues.size(); ++i) {
        const int32_t e = firstElement + static_cast<int32_t>(i);
        if (e >= first && e < first + count) startValues[i] += step;
    }
}

void CUIParamController::reset(int32_t first, int32_t count) {
    resolveParams();
    if (uiParam == nullptr) return;
    if (first == -1 || count == -1) {
        first = 0;
        count = getElementCount();
    }
    // Uses activeGroups as last collected, without collecting them again. With none, the current
    // group is reset.
    for (int32_t e = first; e < first + count; ++e) {
        if (activeGroups.empty()) {
            uiParam->resetToDefault(e, true, useFirstElementReset, -1, -1);
            continue;
        }
        for (int32_t group : activeGroups) uiParam->resetToDefault(e, true, useFirstElementReset, group, -1);
    }
}

void CUIParamController::scaleElements(int32_t first, int32_t count, double factor) {
    resolveParams();
    if (uiParam == nullptr) return;
    // The centre comes from the current values before the range is resolved. All elements change
    // in one change, unclamped.
    const double centre = getScaleCenter();
    if (first == -1 || count == -1) {
        first = 0;
        count = getElementCount();
    }
    collectActiveGroups();
    uiParam->beginChange(false, -1, &activeGroups, false);
    for (int32_t e = first; e < first + count; ++e) setElementValue(e, (editedValue(e) - centre) * factor + centre);
    uiParam->endChange(false);
}

// --- Update timer ---

CErrorTrace* CUIParamController::setUpdateFps(int32_t fps) {
    // A rate of 0 or less removes the timer and its tick listener.
    if (fps <= 0) {
        if (updateTimer != nullptr) {
            unlistenObject(updateTimer->getFullName(), CString("tick"));
            updateTimer->destroy();
            updateTimer = nullptr;
        }
        return nullptr;
    }
    // An existing timer only gets the new rate.
    if (updateTimer != nullptr)
        return passErrorContext(updateTimer->setAttrInt(CString("fps"), fps, true), QEL_SOURCE_PATH, __LINE__,
                                getFullName());
    CString tag = getAttrString("timer-tag");
    if (tag.isEmpty()) tag = CString("ui:update-timer");
    CAttrMap attrs;
    attrs.getOrAdd(CString("fps"))->value.setInt(fps);
    CObject* timer = nullptr;
    // A child created before the failure is destroyed, so no timer without a listener is left.
    if (CErrorTrace* error = createChild(timer, tag, CString("update-timer"), false, &attrs)) {
        if (timer != nullptr) timer->destroy();
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    updateTimer = timer;
    // Each tick runs this view's "update-timer" event, that is onUpdateTimer.
    listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CErrorTrace* CUIParamController::attrUpdateFps(CAttrValue* value) {
    // Once a control surface is found, its rate wins and this attribute is ignored.
    if (controlSurface != nullptr) return nullptr;
    return passErrorContext(setUpdateFps(readAttrInt(value)), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CUIParamController::onUpdateTimer() {
    // Without a parameter, queued values are dropped.
    if (uiParam == nullptr) {
        pendingValues.clear();
        return nullptr;
    }
    std::map<int32_t, double> due;
    // Swapped out first, so values queued while these are written wait for the next tick. The map
    // writes elements in ascending order.
    due.swap(pendingValues);
    for (const auto& [element, value] : due) {
        openChange();
        setElementValue(element, constrain(value));
    }
    return nullptr;
}

// --- Events of the scale and shift buttons ---

CErrorTrace* CUIParamController::onStartScale(CEventParams* params) {
    // The readout is looked up until found. It shows "100%" and its parent is unhidden before the
    // drag starts.
    if (scaleReadout == nullptr) {
        CObject* found = nullptr;
        if (CErrorTrace* error = findObjectByAttr(found, CString("scale-readout"), false))
            engineLogAndDrop(error);
        else
            scaleReadout = found;
    }
    if (scaleReadout != nullptr) {
        if (CErrorTrace* error = scaleReadout->setAttrString(CString("title"), CString("100%"), true))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (scaleReadout->parent != nullptr)
            if (CErrorTrace* error = scaleReadout->parent->setAttrInt(CString("is-hidden"), 0, true))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    onPress(kScale, engineIntParam(params, "element", -1), engineIntParam(params, "element-count", -1), nullptr, false,
            false);
    return nullptr;
}

CErrorTrace* CUIParamController::onStartShift(CEventParams* params) {
    onPress(kShift, engineIntParam(params, "element", -1), engineIntParam(params, "element-count", -1), nullptr, false,
            false);
    return nullptr;
}

CErrorTrace* CUIParamController::onAdvanceScale(CEventParams* params) {
    // "is-shift" asks for fine steps; scale and shift moves share onMove, which reads the mode set
    // at the press.
    onMove(engineBoolParam(params, "is-shift"), false, false);
    return nullptr;
}

CErrorTrace* CUIParamController::onAdvanceShift(CEventParams* params) {
    onMove(engineBoolParam(params, "is-shift"), false, false);
    return nullptr;
}

CErrorTrace* CUIParamController::onFinishScale() {
    onRelease();
    // The readout's parent is hidden again after the drag's change closes.
    if (scaleReadout != nullptr && scaleReadout->parent != nullptr)
        if (CErrorTrace* error = scaleReadout->parent->setAttrInt(CString("is-hidden"), 1, true))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CUIParamController::onFinishShift() {
    onRelease();
    return nullptr;
}

CErrorTrace* CUIParamController::onScale(CEventParams* params) {
    // Without event parameters the factor is 0.
    const double factor = params != nullptr ? readAttrDouble(findAttrValue(*params, "scale")) : 0.0;
    scaleElements(engineIntParam(params, "element", -1), engineIntParam(params, "element-count", -1), factor);
    return nullptr;
}

}  // namespace qel
