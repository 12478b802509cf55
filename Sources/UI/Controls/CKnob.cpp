/*
 * Sets up the knob's object side and its value cache. init reads the geometry and behaviour
 * attributes, binds the swatch, settings and label references and names the colour table slots;
 * initChilds then finds the required parameter controller and sets the disabled state. The
 * parameter callbacks keep cachedValue, the normalised value of the knob's element, and redraw
 * only when it moves, while attrElement redoes activity and value for a new element.
 * bindLinkedKnobs turns the linked-knob attribute into required knob references once.
 */
#include "UI/Controls/CKnob.h"

#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CStringArray.h"
#include "UI/CColorSwatch.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

CKnob::~CKnob() {
    colorSwatch.reset();
    globalSettings.reset();
    labelMin.reset();
    labelMax.reset();
    labelValues.reset();
    multiChangeDisplay.reset();
    // Each link reference is unbound before the vector that owns them is cleared.
    for (auto& link : links) link->reset();
    links.clear();
}

void CKnob::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("element"), &attrElementThunk);
    meta->addEventParamHandler(CString("adjust-value"), &onAdjustValueThunk);
    meta->addEventHandler(CString("knob-label-values-change"), &onKnobLabelValuesChangeThunk);
    meta->addEventHandler(CString("readout-enter"), &onReadoutEnterThunk);
    meta->addEventHandler(CString("readout-exit"), &onReadoutExitThunk);
    meta->addEventHandler(CString("window-render"), &onWindowRenderThunk);
}

CErrorTrace* CKnob::init() {
    if (CErrorTrace* error = CView::init()) return QEL_PASS_IN(error, this);
    colorSwatch.bind(this, gEmptyString, gEmptyString, this, CString("color-swatch"));
    colorSwatch.isRequired = true;
    globalSettings.bind(this, CString("ui.global-settings"), gEmptyString, this, gEmptyString);
    globalSettings.isRequired = true;
    // Transient drag and hover state starts cleared on every init.
    isReadoutHover = false;
    levelMeterFlip = false;
    isLinksEngaged = false;
    isLinkInversed = getAttrBool("is-link-inversed");
    isKnobLabels = getAttrBool("is-knob-labels");
    centerX = getAttrDouble("center-x");
    centerY = getAttrDouble("center-y");
    zoneStart = getAttrDouble("zone-start");
    zoneEnd = getAttrDouble("zone-end");
    innerRadius = getAttrDouble("inner-radius");
    outerRadius = getAttrDouble("outer-radius");
    colorIndex = getAttrInt("color-index");
    element = getAttrInt("element");
    labelMin.bind(this, gEmptyString, gEmptyString, this, CString("knob-path-label-min"));
    labelMax.bind(this, gEmptyString, gEmptyString, this, CString("knob-path-label-max"));
    labelValues.bind(this, gEmptyString, gEmptyString, this, CString("knob-path-label-values"));
    labelValues.addListener(CString("values-changed"), CString("knob-label-values-change"));
    // Run once here so labels get their titles if the list already resolves; later changes arrive
    // through the values-changed listener.
    if (CErrorTrace* error = onKnobLabelValuesChange()) return QEL_PASS_IN(error, this);
    isUseKnobPointerColor = getAttrBool("is-use-knob-pointer-color");
    if (colorTable != nullptr) {
        colorTable->setSlotName(0, gEmptyString);
        colorTable->setSlotName(1, CString("Indicator"));
        if (isUseKnobPointerColor) {
            pointerColorRevision = -1;
        } else {
            // Slot 2 becomes "/" followed by the swatch's name for colorIndex, or just "/" when
            // the swatch has no such name.
            CString name("/");
            name.append(pointerColorName());
            colorTable->setSlotName(2, name);
        }
        colorTable->setSlotName(3, CString("/RulerLabelText"));
        colorTable->setSlotName(4, CString("/KnobHoverGlow"));
    }
    return nullptr;
}

CErrorTrace* CKnob::initChilds() {
    if (CErrorTrace* error = CView::initChilds()) return QEL_PASS_IN(error, this);
    if (CErrorTrace* error = findObjectChecked(controller, CString(".ui-param-controller"))) {
        // The pointer is cleared on failure so no half-found controller stays behind.
        controller = nullptr;
        return QEL_PASS_IN(error, this);
    }
    multiChangeDisplay.bind(this, gEmptyString, gEmptyString, this, CString("multichange-display"));
    // Activity can be computed only now, after the controller child exists.
    return passErrorContext(updateActivity(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CString CKnob::pointerColorName() {
    if (CColorSwatch* swatch = colorSwatch.getChecked())
        if (const CString* name = swatch->findName(colorIndex)) return *name;
    return CString();
}

CGlobalSettings* CKnob::settings() { return globalSettings.getChecked(); }

CMultiChangePopup* CKnob::multiChange() { return dynamic_cast<CMultiChangePopup*>(multiChangeDisplay.resolve()); }

bool CKnob::isDisabledInTree() const {
    // Walks up to the root, so a disabled ancestor disables the knob too.
    for (const CView* v = this; v != nullptr; v = v->parentView)
        if (v->isDisabled) return true;
    return false;
}

// --- The parameter ---

CErrorTrace* CKnob::updateActivity() {
    // A negative element means the knob shows nothing; a missing parameter does not disable it on
    // its own.
    const bool off = element < 0 || (uiParam != nullptr && !uiParam->isActive());
    return passErrorContext(setDisabled(off), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CKnob::onUIParamRegistered(CUIParam* param) {
    const CString& full = param->getFullName();
    const int32_t dot = full.findLast(CString("."), -1);
    // Only a parameter whose last dotted segment is "ui-param" is taken, e.g.
    // "panel.knob.ui-param"; any other leaves uiParam as it was.
    if (CString(full, dot + 1, -1).compare(CString("ui-param")) == 0) uiParam = param;
    return nullptr;
}

CErrorTrace* CKnob::onUIParamActivated(CUIParam* param) {
    if (param == uiParam) {
        // The error is logged and freed here, so activation never fails back to the caller.
        if (CErrorTrace* error = updateActivity()) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
    return nullptr;
}

// Deactivation takes the same path because updateActivity reads the parameter's active state
// itself.
CErrorTrace* CKnob::onUIParamDeactivated(CUIParam* param) { return onUIParamActivated(param); }

CErrorTrace* CKnob::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
    if (element < 0 || param == nullptr || param != uiParam) return nullptr;
    // A count above 0 limits the change to elements first to first + count - 1, e.g. 4 and 5 for
    // first 4, count 2; a count of 0 passes any element.
    if (count > 0 && (element < first || element >= first + count)) return nullptr;
    const double v = param->getNormalized(element, -1)[0];
    // Redraws only when the value moves by more than rounding error relative to both magnitudes.
    if (std::fabs(v - cachedValue) > (std::fabs(v) + std::fabs(cachedValue)) * 2.2204461e-16) {
        cachedValue = v;
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CKnob::attrElement(CAttrValue* value) {
    const int32_t next = readAttrInt(value);
    if (next == element) return nullptr;
    element = next;
    if (CErrorTrace* error = updateActivity()) return QEL_PASS_IN(error, this);
    // Passing a count of 0 skips the range filter, so the cache is refreshed for the new element.
    return passErrorContext(onUIParamChanged(uiParam, 0, 0), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CKnob::onKnobLabelValuesChange() {
    CValueList* list = labelValues.resolve();
    CView* low = labelMin.resolve();
    CView* high = labelMax.resolve();
    // Needs exactly two titles, the first for the minimum label and the second for the maximum.
    if (list == nullptr || low == nullptr || high == nullptr || list->titles.count() != 2) return nullptr;
    if (CErrorTrace* error = low->setAttrString(CString("title"), list->titles[0], true))
        return QEL_PASS_IN(error, this);
    if (CErrorTrace* error = high->setAttrString(CString("title"), list->titles[1], true))
        return QEL_PASS_IN(error, this);
    return nullptr;
}

void CKnob::bindLinkedKnobs() {
    // Binds only once; while links exist, later calls do nothing.
    if (!links.empty()) return;
    const CString& text = getAttrString("linked-knob");
    if (text.isEmpty()) return;
    CStringArray parts;
    text.split(parts, ' ', false, true);
    CObject* owner = parent;
    for (int32_t i = 0; i < parts.count(); ++i) {
        CString path(parts[i]);
        path.append(CString(".knob-base"));
        // Each space-separated name becomes name plus ".knob-base", resolved against the parent;
        // the knob's own full name is skipped so it never links to itself.
        const CString full = owner != nullptr ? owner->resolveFullName(path) : path;
        if (full.compare(getFullName()) == 0) continue;
        auto link = std::make_unique<CTarget<CKnob*>>();
        link->bind(this, full, gEmptyString, this, gEmptyString);
        link->isRequired = true;
        links.push_back(std::move(link));
    }
}

}  // namespace qel
