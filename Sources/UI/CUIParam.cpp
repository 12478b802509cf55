#include "UI/CUIParam.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "Core/CSharedAttribute.h"
#include "UI/CStoredItemFault.h"
#include "UI/CView.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

namespace {
// Nearest integer, halves away from zero, saturated to the int range; NaN gives 0.
long long roundSaturated(double v, double limit) {
    if (std::isnan(v)) return 0;
    const double r = v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    if (r >= limit) return static_cast<long long>(limit);
    if (r <= -limit) return -static_cast<long long>(limit);
    return static_cast<long long>(r);
}
}  // namespace

void CUIParam::logAndFree(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

void CUIParam::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("bridge"), &attrBridgeThunk);
    meta->addAttrHandler(CString("element"), &attrElementThunk);
    meta->addAttrHandler(CString("shared-attribute-value"), &attrSharedAttributeValueThunk);
    meta->addEventParamHandler(CString("group-change"), &onGroupChangeThunk);
    meta->addEventParamHandler(CString("param-change"), &onParamChangeThunk);
}

// --- Phases ---

CErrorTrace* CUIParam::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isUpdateOnAnyGroup = getAttrBool("is-update-on-any-group");
    isSimpleAttr = getAttrBool("is-simple-attr");
    simpleMin = isSimpleAttr ? getAttrDouble("simple-min-value") : 0.0;
    simpleMax = isSimpleAttr ? (findAttr("simple-max-value") != nullptr ? getAttrDouble("simple-max-value") : 1.0) : 1.0;
    owner = dynamic_cast<CUIParamUpdateHandler*>(parent);
    if (owner == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CUIParam_init_InvalidParent Parent object does not support ui-param."));
    const CString sharedName = getAttrString("shared-attribute");
    if (!sharedName.isEmpty()) {
        sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedName));
        if (sharedAttribute == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CUIParam_init_NoSharedAttribute Invalid parameter shared "
                                           "attribute '%1'."),
                                   sharedName);
    }
    if (sharedAttribute != nullptr) {
        active = true;
    } else {
        if (CErrorTrace* error = findObjectByAttr(bridge, CString("bridge"), false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        elementOffset = getAttrInt("element");
        active = bridge != nullptr;
        bool isNumber = false;
        const int32_t fixed = getAttrString("group-selector").toInt(0, &isNumber);
        if (isNumber) {
            currentGroup = fixed;
        } else {
            if (CErrorTrace* error = findObjectByAttr(groupSelector, CString("group-selector"), false))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            if (groupSelector != nullptr) {
                currentGroup = groupSelector->getGroup();
                listenObject(groupSelector->getFullName(), CString("group-change"), CString("group-change"));
            } else {
                currentGroup = 0;
            }
        }
    }
    if (CErrorTrace* error = owner->performRegisterUIParam(this))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (bridge != nullptr) {
        active = bridge->hasInfo();
        if (CErrorTrace* error = active ? owner->notifyUIParamActivated(this) : owner->notifyUIParamDeactivated(this))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    } else if (sharedAttribute != nullptr) {
        if (CErrorTrace* error = owner->notifyUIParamActivated(this))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CUIParam::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (bridge != nullptr) listenObject(bridge->getFullName(), CString("param-change"), CString("param-change"));
    if (owner != nullptr)
        if (CErrorTrace* error = owner->handleUIParam(this, 0, 0))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = fireEvent(CString("ui-param-ready"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// --- Activity ---

bool CUIParam::isActive() {
    const bool now = sharedAttribute != nullptr || isSimpleAttr ||
                     (bridge != nullptr && elementOffset >= 0 && bridge->hasInfo());
    if (now != active) {
        active = now;
        logAndFree(tellActivity());
    }
    return active;
}

CErrorTrace* CUIParam::tellActivity() {
    if (owner == nullptr) return nullptr;
    return active ? owner->notifyUIParamActivated(this) : owner->notifyUIParamDeactivated(this);
}

// --- Reading ---

double CUIParam::attrNumber() const {
    bool ok = false;
    const double v = parseDouble(attrValue.narrowed().narrowText(), &ok);
    return ok ? v : 0.0;
}

double CUIParam::simpleNormalized(double v) const {
    const double range = simpleMax - simpleMin;
    if (std::fabs(range) <= 2.2204461e-16 * std::fabs(range) || range == 0.0) return 0.0;
    return std::clamp((v - simpleMin) / range, 0.0, 1.0);
}

CUIParamValue CUIParam::getValue(int32_t element, int32_t group) {
    CUIParamValue v;
    if (!isActive()) return v;
    if (isAttrForm()) {
        v[0] = attrNumber();
        return v;
    }
    return bridge->getValues(groupOf(group), elementOffset + element);
}

CUIParamValue CUIParam::getNormalized(int32_t element, int32_t group) {
    CUIParamValue v;
    if (!isActive()) return v;
    if (isAttrForm()) {
        v[0] = isSimpleAttr ? simpleNormalized(attrNumber()) : attrNumber();
        return v;
    }
    return bridge->getNormalizedValues(groupOf(group), elementOffset + element);
}

void CUIParam::getValueText(int32_t element, CString& out, int32_t textMode, int32_t group, int32_t valueIndex) {
    out = gEmptyString;
    if (!isActive()) return;
    if (bridge == nullptr || isAttrForm()) {
        out = attrValue;
        return;
    }
    bridge->getValueText(groupOf(group), elementOffset + element, valueIndex, out, textMode < 0 ? 0 : textMode);
}

const CByteBuffer* CUIParam::getDataItem(int32_t element, int32_t valueIndex) {
    if (!isActive() || isAttrForm() || bridge == nullptr) return nullptr;
    if (elementOffset + element >= bridge->getElementCount(currentGroup)) return nullptr;
    return &bridge->getDataItem(currentGroup, elementOffset + element, valueIndex);
}

int32_t CUIParam::getElementCount(int32_t group) {
    if (!isActive()) return 0;
    if (isAttrForm()) return 1;
    return bridge->getElementCount(groupOf(group));
}

int32_t CUIParam::getValueCount() {
    if (!isActive()) return 0;
    if (isAttrForm()) return 1;
    return bridge->getValueCount();
}

double CUIParam::getMinValue(int32_t valueIndex) {
    if (!isActive() || isAttrForm()) return 0.0;
    return bridge->getMinValue(valueIndex);
}

double CUIParam::getMaxValue(int32_t valueIndex) {
    if (!isActive()) return 0.0;
    if (isAttrForm()) return 1.0;
    return bridge->getMaxValue(valueIndex);
}

double CUIParam::getDefaultValue(int32_t element, int32_t valueIndex) {
    if (!isActive()) return 0.0;
    if (isAttrForm()) {
        if (sharedAttribute != nullptr && sharedAttribute->findAttr("def-value") != nullptr)
            return sharedAttribute->getAttrDouble("def-value");
        return getAttrDouble("simple-def-value");
    }
    return bridge->getDefaultValue(elementOffset + element, valueIndex);
}

double CUIParam::getDefaultNormalized(int32_t element, int32_t valueIndex) {
    if (bridge != nullptr && !isAttrForm() && !bridge->hasInfo()) return 0.5;
    if (!isActive()) return 0.0;
    if (isAttrForm()) {
        const double d = getDefaultValue(element, valueIndex);
        return isSimpleAttr ? simpleNormalized(d) : d;
    }
    return bridge->getDefaultNormalized(elementOffset + element, valueIndex);
}

void CUIParam::getDefaultText(CString& out, int32_t element, int32_t valueIndex, int32_t textMode) {
    out = gEmptyString;
    if (!isActive() || isAttrForm()) return;
    bridge->valueToText(out, valueIndex, textMode, getDefaultValue(element, valueIndex));
}

double CUIParam::normalizedToDisplay(int32_t valueIndex, double x) {
    if (!isActive() || isAttrForm()) return 0.0;
    return bridge->normalizedToDisplay(valueIndex, x);
}

double CUIParam::displayToNormalized(int32_t valueIndex, double d) {
    if (!isActive() || isAttrForm()) return 0.0;
    return bridge->displayToNormalized(valueIndex, d);
}

// --- Writing ---

CErrorTrace* CUIParam::setAttrNormalized(double value) {
    if (isSimpleAttr) value = simpleMin + (simpleMax - simpleMin) * std::clamp(value, 0.0, 1.0);
    CString text;
    // 1e15 ten-thousandths keeps the text exact and far from the integer limits.
    formatFixedPoint(text, roundSaturated(value * 10000.0, 1e15), 4);
    return QEL_PASS(setAttrText(text));
}

CErrorTrace* CUIParam::setAttrText(const CString& text) {
    if (sharedAttribute != nullptr) {
        // A drag stores at every step: a refused store is told once, near the control that holds this
        // parameter, until a store of the setting works again.
        CView* teller = nullptr;
        for (CObject* above = parent; above != nullptr && teller == nullptr; above = above->parent)
            teller = dynamic_cast<CView*>(above);
        return QEL_PASS(
            CStoredItemFault::storeSetting(teller, sharedAttribute, text, CStoredItemFault::ETell::oncePerFault));
    }
    if (!isSimpleAttr) return nullptr;
    QEL_TRY(setAttrString(CString("shared-attribute-value"), text, true));
    attrValue = text;
    return QEL_PASS(fireEvent(CString("value-changed"), false));
}

void CUIParam::setValue(int32_t element, int32_t group, const CUIParamValue& value) {
    flushPendingChange();
    if (!isActive()) return;
    if (isAttrForm()) {
        // The plain value is stored as it is, within the range; the simple form's mapping expects 0..1.
        double v = value[0];
        if (isSimpleAttr) {
            const double lo = std::min(simpleMin, simpleMax), hi = std::max(simpleMin, simpleMax);
            v = simpleNormalized(std::clamp(v, lo, hi));
        }
        logAndFree(setAttrNormalized(v));
        return;
    }
    bridge->setValue(groupOf(group), elementOffset + element, value);
}

void CUIParam::setNormalized(int32_t element, int32_t group, const CUIParamValue& value) {
    flushPendingChange();
    if (!isActive()) return;
    if (isAttrForm()) {
        logAndFree(setAttrNormalized(value[0]));
        return;
    }
    bridge->setNormalized(groupOf(group), elementOffset + element, value);
}

void CUIParam::setNormalizedElements(int32_t first, int32_t count, const CUIParamValue* values, bool isReplacing,
                                     int32_t group) {
    flushPendingChange();
    if (!isActive()) return;
    if (isAttrForm()) {
        if (count >= 1) logAndFree(setAttrNormalized(values[0][0]));
        return;
    }
    bridge->setNormalizedElements(groupOf(group), elementOffset + first, count, values, isReplacing);
}

void CUIParam::setValueText(int32_t element, const CString& text, int32_t valueIndex) {
    flushPendingChange();
    if (!isActive()) return;
    if (isAttrForm()) {
        logAndFree(setAttrText(text));
        return;
    }
    bridge->setValueText(currentGroup, elementOffset + element, valueIndex, text);
}

void CUIParam::setDataItem(int32_t element, int32_t valueIndex, CByteBuffer& bytes) {
    flushPendingChange();
    if (!isActive() || isAttrForm()) return;
    bridge->setDataItem(currentGroup, elementOffset + element, valueIndex, bytes);
}

void CUIParam::resetToDefault(int32_t element, bool doCreateUndo, bool useFirstElement, int32_t group,
                              int32_t undoId) {
    flushPendingChange();
    if (!isActive()) return;
    if (isAttrForm()) {
        logAndFree(setAttrNormalized(getDefaultNormalized(element, 0)));
        return;
    }
    bridge->resetValues(groupOf(group), elementOffset + element, undoId, doCreateUndo, useFirstElement);
}

// --- Gestures ---

void CUIParam::clearPending() {
    isChangePending = false;
    pendingIsMergeable = false;
    pendingIsNoUndo = false;
    pendingMergeKey = -1;
    pendingGroups.clear();
}

void CUIParam::beginChange(bool isMergeable, int32_t mergeKey, const std::vector<int32_t>* groups, bool isNoUndo) {
    if (changeDepth == 0) {
        isChangePending = true;
        pendingIsMergeable = isMergeable;
        pendingMergeKey = mergeKey;
        pendingIsNoUndo = isNoUndo;
        pendingGroups.clear();
        if (groups != nullptr) pendingGroups = *groups;
    }
    ++changeDepth;
}

void CUIParam::flushPendingChange() {
    if (!isChangePending) return;
    if (bridge != nullptr && !isAttrForm() && isActive()) {
        bridge->beginChange(currentGroup, pendingIsMergeable, pendingMergeKey,
                            pendingGroups.empty() ? nullptr : pendingGroups.data(),
                            static_cast<int32_t>(pendingGroups.size()), pendingIsNoUndo);
        isBridgeChangeOpen = true;
    }
    clearPending();
}

void CUIParam::endChange(bool isGroupSubmits) {
    if (changeDepth <= 0) return;
    if (--changeDepth != 0) return;
    if (isBridgeChangeOpen) {
        if (!isGroupSubmits && bridge != nullptr && !isAttrForm() && isActive()) bridge->submitChange();
        isBridgeChangeOpen = false;
    }
    // A gesture that set nothing leaves nothing behind for a later bare setter.
    clearPending();
}

void CUIParam::copyGroups(int32_t source, int32_t target) {
    if (bridge == nullptr || isAttrForm() || !isActive()) return;
    bridge->beginChange(target, false, -1, nullptr, 0, false);
    const int32_t n = bridge->getElementCount(source);
    std::vector<CUIParamValue> values;
    values.reserve(static_cast<size_t>(n));
    for (int32_t e = 0; e < n; ++e) values.push_back(bridge->getNormalizedValues(source, e));
    bridge->setNormalizedElements(target, 0, n, values.empty() ? nullptr : values.data(), true);
    bridge->submitChange();
}

void CUIParam::copyToGroup(int32_t targetGroup) {
    if (targetGroup == currentGroup) return;
    copyGroups(currentGroup, targetGroup);
}

void CUIParam::copyFromGroup(int32_t sourceGroup) {
    if (sourceGroup == currentGroup) return;
    copyGroups(sourceGroup, currentGroup);
}

void CUIParam::deferChanges() {
    if (isDispatchDeferred) return;
    isDispatchDeferred = true;
    changedElements.clear();
}

CErrorTrace* CUIParam::dispatchChanges() {
    if (!isDispatchDeferred) return nullptr;
    isDispatchDeferred = false;
    std::set<int32_t> changed;
    changed.swap(changedElements);
    if (owner == nullptr || changed.empty()) return nullptr;
    if (changed.count(-1) != 0) return QEL_PASS(owner->handleUIParam(this, 0, 0));
    auto it = changed.begin();
    while (it != changed.end()) {
        const int32_t first = *it;
        int32_t count = 1;
        for (++it; it != changed.end() && *it == first + count; ++it) ++count;
        QEL_TRY(owner->handleUIParam(this, first, count));
    }
    return nullptr;
}

// --- Change notification ---

CErrorTrace* CUIParam::notifyChanged(int32_t first, int32_t count, bool deferrable) {
    if (deferrable && isDispatchDeferred) {
        if (count == 0) {
            changedElements.insert(-1);
        } else {
            for (int32_t i = 0; i < count; ++i) changedElements.insert(first + i);
        }
        return nullptr;
    }
    if (owner == nullptr) return nullptr;
    return passErrorContext(owner->handleUIParam(this, first, count), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CUIParam::attrSharedAttributeValue(CAttrValue* value) {
    CString text = readAttrString(value);
    if (text == "false") text = CString("0");
    else if (text == "true") text = CString("1");
    attrValue = text;
    return notifyChanged(0, 0, true);
}

CErrorTrace* CUIParam::attrElement(CAttrValue* value) {
    const int32_t element = readAttrString(value).toInt(0);
    if (element == elementOffset) return nullptr;
    elementOffset = element;
    return notifyChanged(0, 0, false);
}

CErrorTrace* CUIParam::onGroupChange(CEventParams* params) {
    const int32_t index = params != nullptr ? params->getString("index").toInt(-1) : -1;
    if (index == currentGroup) return nullptr;
    currentGroup = index;
    isActive();
    return notifyChanged(0, 0, true);
}

CErrorTrace* CUIParam::onParamChange(CEventParams* params) {
    if (params == nullptr || bridge == nullptr) return nullptr;
    const int32_t group = params->getInt("group");
    if (group != 9999 && group != currentGroup && !isUpdateOnAnyGroup && !bridge->isGlobal()) return nullptr;
    isActive();
    const bool replacing = params->getInt("is-replacing") != 0;
    const int32_t offset = params->getInt("element-offset");
    const int32_t count = replacing ? 0 : params->getInt("element-count");
    return notifyChanged(offset, count, true);
}

CErrorTrace* CUIParam::attrBridge(CAttrValue* /*value*/) {
    if (initState < 3) return nullptr;
    if (bridge != nullptr) unlistenObject(bridge->getFullName(), CString("param-change"));
    bridge = nullptr;
    if (CErrorTrace* error = findObjectByAttr(bridge, CString("bridge"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    active = bridge != nullptr && bridge->hasInfo();
    QEL_TRY(tellActivity());
    QEL_TRY(notifyChanged(0, 0, false));
    if (bridge != nullptr) listenObject(bridge->getFullName(), CString("param-change"), CString("param-change"));
    return nullptr;
}

}  // namespace qel
