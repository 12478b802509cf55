#include "UI/CControlArray.h"

#include <cmath>

#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CDynListValueList.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"

namespace qel {

namespace {
void dropLoggedArray(CErrorTrace* error) { showAppError(&error); }

bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

const CString& errorState() {
    static const CString name("error");
    return name;
}
}  // namespace

CObject* CControlArray::create() { return createObject<CControlArray>(); }

void CControlArray::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("element"), &attrElementThunk);
    meta->addAttrHandler(CString("selected-object"), &attrSelectedObjectThunk);
    meta->addEventHandler(CString("object-title-list-update"), &onObjectTitleListUpdateThunk);
    meta->addEventHandler(CString("object-value-list-update"), &onObjectValueListUpdateThunk);
    meta->addEventParamHandler(CString("set-object-value-by-string"), &onSetObjectValueByStringThunk);
    meta->addEventParamHandler(CString("toggle-default-value"), &onToggleDefaultValueThunk);
}

CErrorTrace* CControlArray::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    interfaceClient.bind(this, gEmptyString, gEmptyString, nullptr, CString("interface-client"));
    if (CParamBridgeClient* client = CAudioClientLink::find(interfaceClient.resolve(), clientLink))
        changeGroup.begin(client);
    isAttrMode = getAttrBool("is-attr-mode");
    isCallPopupResult = getAttrBool("is-call-popup-result");
    isDisableValuesUpdate = getAttrBool("is-disable-values-update");
    isIgnoreInactiveValues = getAttrBool("is-ignore-inactive-values");
    isUniqueValuesOnly = getAttrBool("is-unique-values-only");
    unknownValueChar = getAttrString("unknown-value-char");
    valueSeparatorChar = getAttrString("value-separator-char");
    objectTag = getAttrString("object-tag");
    if (objectTag.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CControlArray_init_NoTag Object tag not defined."));
    return nullptr;
}

CErrorTrace* CControlArray::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    titleList.bind(this, gEmptyString, gEmptyString, nullptr, CString("object-title-list"));
    titleList.addListener(CString("values-changed"), CString("object-title-list-update"));
    if (CValueList* titles = titleList.resolve()) {
        if (CErrorTrace* error = setObjectCount(titles->values.count()))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    } else if (countParam == nullptr) {
        const int32_t n = getAttrInt("object-count");
        if (n != -1) {
            if (CErrorTrace* error = setObjectCount(n))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
    }
    return passErrorContext(fireEvent(CString("control-array-ready"), false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

bool CControlArray::isShownDisabled() const {
    for (const CViewBasePlacement* v = this; v != nullptr; v = v->parentView)
        if (v->isDisabled) return true;
    return false;
}

CErrorTrace* CControlArray::bindValueList() {
    // Binding runs the change event, whose refresh binds again while the list is still missing: one level.
    if (isBindingValueList || valueList.resolve() != nullptr) return nullptr;
    isBindingValueList = true;
    CErrorTrace* error = CDynListValueList::bindDynList(this, valueList, CString("object-value-list"),
                                                        CString("object-value-list-update"), false);
    isBindingValueList = false;
    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CControlArray::takeChoices(CStringArray& choices) {
    choices.clear();
    CDynListObject* list = valueList.resolve();
    if (list == nullptr) return;
    list->dropCachedList(0);
    list->isShortTitle = true;
    list->getListItems(0, choices);
}

CString CControlArray::captionOf(const CStringArray& choices, int32_t v) const {
    if (v < 0 || v >= choices.count()) return unknownValueChar;
    CString caption = setListItemActive(choices[v], true);
    if (!valueSeparatorChar.isEmpty()) {
        const int32_t at = caption.findLast(valueSeparatorChar, -1);
        if (at >= 0) caption = CString(caption, 0, at);
    }
    return caption;
}

CViewBaseState* CControlArray::stateViewOf(CView* control) {
    const CString& path = control->getAttrString("object-state-path");
    if (!path.isEmpty()) {
        if (auto* view = dynamic_cast<CViewBaseState*>(control->findObject(path))) return view;
    }
    return control;
}

int32_t CControlArray::getObjectValue(int32_t i) {
    if (isAttrMode) return getAttrInt("object-value");
    if (valuesParam == nullptr) return -1;
    const int32_t v = roundToInt32(valuesParam->getValue(i, -1)[0]);
    const int32_t m = roundToInt32(valuesParam->getMinValue(0));
    const int32_t id = int32_t(int64_t(v) - int64_t(m));
    if (CDynListObject* list = valueList.resolve()) return list->findItemIndex(0, id);
    return id;
}

CErrorTrace* CControlArray::setObjectCount(int32_t requested) {
    // A count from a parameter or the scheme may be anything; controls exist only from 0 to the limit.
    const int32_t n = requested < 0 ? 0 : requested > kMaxObjects ? kMaxObjects : requested;
    const int32_t c = objectCount;
    if (n == c) return nullptr;
    if (n > c) {
        CValueList* titles = titleList.resolve();
        if (CErrorTrace* error = bindValueList())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        CStringArray choices;
        takeChoices(choices);
        CDynListObject* list = valueList.resolve();
        const bool disabled = isShownDisabled();
        for (int32_t i = c; i < n; ++i) {
            const int32_t value = getObjectValue(i);
            bool wantError = false;
            CString caption;
            if (disabled) {
                wantError = true;
            } else if (value < 0 || value >= choices.count()) {
                caption = unknownValueChar;
                wantError = true;
            } else {
                caption = captionOf(choices, value);
            }
            CAttrMap attrs;
            attrs.getOrAdd("object-index")->value.setInt(i);
            attrs.getOrAdd("object-index-incr")->value.setInt(i + 1);
            attrs.getOrAdd("object-title")->value.setString(titles != nullptr && i < titles->values.count()
                                                                ? titles->values[i]
                                                                : unknownValueChar);
            attrs.getOrAdd("object-value")->value.setInt(value);
            attrs.getOrAdd("object-value-title")->value.setString(caption);
            if (list != nullptr) attrs.getOrAdd("object-value-list")->value.setString(list->getFullName());
            CView* child = nullptr;
            if (CErrorTrace* error = createChild(child, objectTag, CString("object", CString(i)), true, &attrs))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            objects.add(objectCount, child);
            if (wantError) {
                if (CErrorTrace* error = stateViewOf(child)->setStates(errorState(), true))
                    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            }
        }
    } else {
        for (int32_t i = n; i < c; ++i) {
            if (CErrorTrace* error = objects[i]->setAttrInt(CString("is-hidden"), 1, true))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        for (int32_t i = c - 1; i >= n; --i) {
            objects[i]->requestRelease();
            objects[i] = nullptr;
            --objectCount;
        }
    }
    if (area != nullptr) {
        area->forceDelivery = true;
        if (area->engine != nullptr) area->engine->queueAreaUpdate(area);
    }
    return nullptr;
}

CErrorTrace* CControlArray::updateObjects() {
    if (initState < 4) return nullptr;
    if (CErrorTrace* error = bindValueList())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (isIgnoreInactiveValues && (valuesParam == nullptr || !valuesParam->isActive())) return nullptr;
    const bool disabled = isShownDisabled();
    for (int32_t i = 0; i < objectCount; ++i) {
        CView* control = objects[i];
        const int32_t v = getObjectValue(i);
        if (CErrorTrace* error = control->setAttrInt(CString("object-value"), v, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        CString caption = unknownValueChar;
        if (valueList.resolve() != nullptr) {
            CStringArray choices;
            takeChoices(choices);
            caption = captionOf(choices, v);
        }
        CViewBaseState* stateView = stateViewOf(control);
        if (disabled) {
            caption = CString();
        } else if (caption.compare(unknownValueChar) == 0) {
            if (CErrorTrace* error = stateView->setStates(errorState(), false))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        } else {
            if (CErrorTrace* error = stateView->unsetStates(errorState(), false))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        if (CErrorTrace* error = control->setAttrString(CString("object-value-title"), caption, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CControlArray::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "ui-param-count") countParam = param;
    else if (name == "ui-param-selected-object") selectedObjectParam = param;
    else if (name == "ui-param-values") valuesParam = param;
    return nullptr;
}

CErrorTrace* CControlArray::onUIParamChanged(CUIParam* param, int32_t /*firstElement*/, int32_t /*count*/) {
    if (param == countParam)
        return passErrorContext(setObjectCount(roundToInt32(param->getValue(0, -1)[0])), QEL_SOURCE_PATH, __LINE__,
                                getFullName());
    if (param == selectedObjectParam) {
        selectedObject = roundToInt32(param->getValue(0, -1)[0]);
        return nullptr;
    }
    if (param == valuesParam) return passErrorContext(updateObjects(), QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CControlArray::onUIParamActivated(CUIParam* /*param*/) {
    dropLoggedArray(applyDisabled(getAttrBool("is-disabled")));
    return nullptr;
}

CErrorTrace* CControlArray::onUIParamDeactivated(CUIParam* /*param*/) {
    dropLoggedArray(applyDisabled(getAttrBool("is-disabled")));
    return nullptr;
}

CErrorTrace* CControlArray::applyDisabled(bool requested) {
    bool disabled = requested;
    for (CUIParam* param : {countParam, selectedObjectParam, valuesParam})
        if (param != nullptr && !param->isActive()) disabled = true;
    return passErrorContext(setDisabled(disabled), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlArray::attrIsDisabled(CAttrValue* value) {
    return passErrorContext(applyDisabled(value->getBool()), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlArray::setDisabled(bool disabled) {
    if (CErrorTrace* error = CViewBasePlacement::setDisabled(disabled))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(updateObjects(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlArray::onDisabledChanged() {
    if (CErrorTrace* error = CViewBasePlacement::onDisabledChanged())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(updateObjects(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlArray::attrElement(CAttrValue* value) {
    element = value->getInt();
    return nullptr;
}

CErrorTrace* CControlArray::attrSelectedObject(CAttrValue* value) {
    if (selectedObjectParam == nullptr) selectedObject = value->getInt();
    return nullptr;
}

CErrorTrace* CControlArray::onObjectTitleListUpdate() {
    CValueList* titles = titleList.resolve();
    if (titles == nullptr) return nullptr;
    if (CErrorTrace* error = setObjectCount(titles->values.count()))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (int32_t i = 0; i < objectCount; ++i) {
        const CString& title = i < titles->values.count() ? titles->values[i] : unknownValueChar;
        if (CErrorTrace* error = objects[i]->setAttrString(CString("object-title"), title, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CControlArray::onObjectValueListUpdate() {
    if (isAttrMode) return passErrorContext(updateObjects(), QEL_SOURCE_PATH, __LINE__, getFullName());
    if (valuesParam != nullptr) return passErrorContext(onUIParamChanged(valuesParam, 0, 0), QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CControlArray::onSetObjectValueByString(CEventParams* params) {
    const CString& text = params != nullptr ? params->getString("string") : gEmptyString;
    if (valueList.resolve() == nullptr) {
        if (CErrorTrace* error = bindValueList())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (valueList.resolve() == nullptr) return nullptr;
    CStringArray choices;
    takeChoices(choices);
    for (int32_t k = 0; k < choices.count(); ++k) {
        if (choices[k].compare(text) != 0) continue;
        if (CErrorTrace* error = setAttrInt(CString("object-value"), k, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        break;
    }
    return passErrorContext(updateObjects(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlArray::onToggleDefaultValue(CEventParams* params) {
    if (valuesParam == nullptr || params == nullptr) return nullptr;
    const int32_t a = params->getInt("object-index");
    // Only the controls that exist: the remembered values are filled up to the index.
    if (a < 0 || a >= objectCount) return nullptr;
    const double v = valuesParam->getValue(a, -1)[0];
    CIntMap<double>& remembered = rememberedValues.getOrAdd(element)->value;
    for (int32_t i = remembered.count(); i <= a; ++i)
        if (remembered.find(i) == nullptr) remembered.getOrAdd(i)->value = valuesParam->getDefaultValue(i, 0);
    const double d = valuesParam->getDefaultValue(a, 0);
    double next = d;
    if (nearlyEqual(v, d)) {
        next = remembered.getOrAdd(a)->value;
    } else {
        remembered.getOrAdd(a)->value = v;
    }
    CUIParamValue value;
    value[0] = next;
    // One gesture: one undo record and a balanced edit on the host's side.
    valuesParam->beginChange(false, -1, nullptr, false);
    valuesParam->setValue(a, -1, value);
    valuesParam->endChange(false);
    return nullptr;
}

CErrorTrace* CControlArray::onPopupResult(CEventParams* params) {
    if (params == nullptr) return nullptr;
    int32_t b = 0;
    const CString& source = params->getString("source");
    if (CObject* from = source.isEmpty() ? nullptr : findObject(source)) b = from->getAttrInt("object-index");
    if (b < 0) return nullptr;
    const int32_t index = params->getInt("index");
    CDynListObject* list = valueList.resolve();
    int32_t d = list != nullptr ? list->getItemId(0, index) : -1;
    if (d == -1) d = index;
    if (isAttrMode) {
        if (CErrorTrace* error = setAttrInt(CString("object-value"), d, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (CErrorTrace* error = updateObjects())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        params->getOrAdd("object-value")->value.setInt(d);
        params->getOrAdd("object-value-string")->value.setString(list != nullptr ? list->getItemTitle(0, d, false)
                                                                                : CString());
        if (CErrorTrace* error = runCommand(CString("popup-result"), params))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    // A source outside the controls has no element to write.
    if (valuesParam != nullptr && !isDisableValuesUpdate && b < objectCount) {
        const double next = double(d) + double(roundToInt32(valuesParam->getMinValue(0)));
        const bool combine = params->find("combine-changes") != nullptr &&
                             readAttrBool(findAttrValue(*params, "combine-changes"));
        if (combine) {
            changeGroup.restart();
            changeGroup.add(valuesParam);
        } else {
            valuesParam->beginChange(false, -1, nullptr, false);
        }
        CUIParamValue value;
        value[0] = next;
        valuesParam->setValue(b, -1, value);
        if (isUniqueValuesOnly) {
            CUIParamValue zero;
            for (int32_t i = 0; i < objectCount; ++i)
                if (i != b && nearlyEqual(valuesParam->getValue(i, -1)[0], next)) valuesParam->setValue(i, -1, zero);
        }
        if (combine) changeGroup.commit(CString());
        else valuesParam->endChange(false);
    }
    if (isCallPopupResult) {
        if (CErrorTrace* error = runCommand(CString("popup-result"), params))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

}  // namespace qel
