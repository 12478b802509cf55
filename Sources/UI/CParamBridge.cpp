#include "UI/CParamBridge.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CStream.h"

namespace qel {

CParamBridge::~CParamBridge() {
    delete info;
    info = nullptr;
}

CErrorTrace* CParamBridge::init() {
    QEL_TRY(CObject::init());
    client.bind(this, gEmptyString, gEmptyString, this, CString("interface-client"));
    client.isRequired = true;
    return nullptr;
}

void CParamBridge::unlistenAll() {
    if (CParamBridgeClient* c = getClient()) {
        if (listenId != -1) c->unlistenParam(listenId);
        if (undoId != -1) c->removeUndoData(undoId);
    }
    listenId = -1;
    undoId = -1;
    CObject::unlistenAll();
}

void CParamBridge::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("param"), &attrParamThunk);
    meta->addEventParamHandler(CString("reset"), &onResetThunk);
}

CParamBridgeClient* CParamBridge::getClient() { return CAudioClientLink::find(client.resolve(), audioLink); }

// --- Listening ---

CErrorTrace* CParamBridge::attrParam(CAttrValue* value) {
    CParamBridgeClient* c = getClient();
    if (listenId != -1) {
        if (c != nullptr) c->unlistenParam(listenId);
        listenId = -1;
        delete info;
        info = nullptr;
    }
    const CString path = readAttrString(value);
    if (!path.isEmpty() && c != nullptr) listenId = c->listenParam(path, this);
    return nullptr;
}

CErrorTrace* CParamBridge::onParamInfo(CInputStream& in) {
    int32_t flag = 0;
    if (CErrorTrace* error = in.read(&flag, 4)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (flag != 0) {
        if (CErrorTrace* error = loadParamInfo(info, in)) return error;
        storage.reset(info->elementSize, info->dataType, info->isSingleGroup, info->isSingleElement);
        return nullptr;
    }
    delete info;
    info = nullptr;
    storage.clear();
    return nullptr;
}

void CParamBridge::onParamUpdate(const CAudioParamChange& change) {
    if (info == nullptr) return;
    if (change.elementSize != info->elementSize || change.dataType != info->dataType ||
        change.isSingleGroup != info->isSingleGroup || change.isSingleElement != info->isSingleElement)
        return;
    storage.applyChange(change);
    CEventParams params;
    params.getOrAdd(CString("group"))->value.setInt(change.group);
    params.getOrAdd(CString("element-offset"))->value.setInt(change.first);
    params.getOrAdd(CString("element-count"))->value.setInt(change.count);
    params.getOrAdd(CString("is-replacing"))->value.setInt(change.isReplacing ? 1 : 0);
    if (CErrorTrace* error = fireEventArgs(CString("param-change"), params, false)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

// --- Reading ---

bool CParamBridge::isGlobal() const { return info != nullptr && info->isGlobal; }

const CString& CParamBridge::getTitle() const { return info != nullptr ? info->visualName : gEmptyString; }

int32_t CParamBridge::getValueCount() const {
    return info != nullptr ? std::min<int32_t>(info->elementSize, kUIParamMaxValues) : 0;
}

int32_t CParamBridge::effectiveGroup(int32_t group) const { return isGlobal() && group >= 0 ? 0 : group; }

void CParamBridge::readElement(int32_t group, int32_t element, CUIParamValue& out) const {
    out = CUIParamValue();
    if (info == nullptr || element < 0) return;
    const int32_t size = info->elementSize;
    const int32_t n = getValueCount();
    const double* source = nullptr;
    group = effectiveGroup(group);
    if (storage.isValid() && group >= 0 && element < storage.getElementCount(group))
        source = storage.getGroupValues(group) + static_cast<size_t>(element) * size;
    if (source == nullptr) {
        const CAudioParamStorage& defaults = info->defaults;
        const int32_t count = defaults.getElementCount(0);
        if (count > 0) source = defaults.getGroupValues(0) + static_cast<size_t>(element < count ? element : 0) * size;
    }
    if (source == nullptr) return;
    for (int32_t i = 0; i < n; ++i) out[i] = source[i];
}

CUIParamValue CParamBridge::getValues(int32_t group, int32_t element) {
    CUIParamValue v;
    readElement(group, element, v);
    return v;
}

CUIParamValue CParamBridge::getNormalizedValues(int32_t group, int32_t element) {
    CUIParamValue v;
    readElement(group, element, v);
    for (int32_t i = 0; i < getValueCount(); ++i) v[i] = valueToNormalized(i, v[i]);
    return v;
}

void CParamBridge::getValueText(int32_t group, int32_t element, int32_t valueIndex, CString& out, int32_t textMode) {
    out = gEmptyString;
    if (valueIndex < 0 || valueIndex >= getValueCount()) return;
    CUIParamValue v;
    readElement(group, element, v);
    valueToText(out, valueIndex, textMode, v[valueIndex]);
}

const CByteBuffer& CParamBridge::getDataItem(int32_t group, int32_t element, int32_t valueIndex) {
    if (valueIndex < 0 || valueIndex >= getValueCount()) return gEmptyByteBuffer;
    CUIParamValue v;
    readElement(group, element, v);
    const double id = CAudioParamConverter::roundHalfAway(v[valueIndex]);
    if (!(id >= 0.0 && id <= 2147483647.0)) return gEmptyByteBuffer;
    return storage.data.getRaw(static_cast<int32_t>(id));
}

int32_t CParamBridge::getElementCount(int32_t group) {
    group = effectiveGroup(group);
    return storage.isValid() ? storage.getElementCount(group) : 0;
}

const double* CParamBridge::getGroupData(int32_t group, int32_t& elementSize) const {
    elementSize = storage.elementSize;
    return storage.isValid() ? storage.getGroupValues(effectiveGroup(group)) : nullptr;
}

double CParamBridge::getDefaultValue(int32_t element, int32_t valueIndex) {
    if (info == nullptr || valueIndex < 0 || valueIndex >= getValueCount()) return 0.0;
    CUIParamValue v;
    readElement(-1, element, v);
    return v[valueIndex];
}

double CParamBridge::getDefaultNormalized(int32_t element, int32_t valueIndex) {
    if (info == nullptr) return 0.5;
    return valueToNormalized(valueIndex, getDefaultValue(element, valueIndex));
}

double CParamBridge::getMinValue(int32_t valueIndex) const { return info != nullptr ? info->getMin(valueIndex) : 0.0; }
double CParamBridge::getMaxValue(int32_t valueIndex) const { return info != nullptr ? info->getMax(valueIndex) : 0.0; }

// --- Converters ---

double CParamBridge::normalizedToValue(int32_t i, double x) const {
    const CAudioParamConverter* c = info != nullptr ? info->getConverter(i) : nullptr;
    return c != nullptr ? c->normalizedToValue(*info, i, x) : 0.0;
}
double CParamBridge::valueToNormalized(int32_t i, double v) const {
    const CAudioParamConverter* c = info != nullptr ? info->getConverter(i) : nullptr;
    return c != nullptr ? c->valueToNormalized(*info, i, v) : 0.0;
}
double CParamBridge::normalizedToDisplay(int32_t i, double x) const {
    const CAudioParamConverter* c = info != nullptr ? info->getConverter(i) : nullptr;
    return c != nullptr ? c->normalizedToDisplay(*info, i, x) : 0.0;
}
double CParamBridge::displayToNormalized(int32_t i, double d) const {
    const CAudioParamConverter* c = info != nullptr ? info->getConverter(i) : nullptr;
    return c != nullptr ? c->displayToNormalized(*info, i, d) : 0.0;
}
void CParamBridge::valueToText(CString& out, int32_t i, int32_t textMode, double v) const {
    const CAudioParamConverter* c = info != nullptr ? info->getConverter(i) : nullptr;
    out = c != nullptr ? c->valueToText(*info, i, &storage.data, textMode < 0 ? 0 : textMode, v) : gEmptyString;
}
void CParamBridge::normalizedToText(CString& out, int32_t i, int32_t textMode, double x) const {
    valueToText(out, i, textMode, normalizedToValue(i, x));
}
double CParamBridge::textToValue(const CString& text, int32_t i, bool* ok) const {
    const CAudioParamConverter* c = info != nullptr ? info->getConverter(i) : nullptr;
    if (c == nullptr) {
        if (ok != nullptr) *ok = false;
        return 0.0;
    }
    return c->textToValue(*info, i, text, ok);
}

// --- Writing ---

double CParamBridge::clampValue(int32_t i, double v) const {
    const double a = info->getMin(i), b = info->getMax(i);
    const double lo = std::min(a, b), hi = std::max(a, b);
    return v < lo ? lo : v > hi ? hi : v;
}

void CParamBridge::setValues(int32_t group, int32_t first, int32_t count, const CUIParamValue* values,
                             bool isReplacing, bool applyLocally) {
    if (info == nullptr || group < 0 || first < 0 || count < 0) return;
    group = effectiveGroup(group);
    isChanged = true;
    const int32_t size = info->elementSize;
    const int32_t n = getElementCount(group);
    const int32_t start = first > n ? n : first;
    const int32_t total = first + count - start;
    std::vector<double> flat(static_cast<size_t>(total) * size, 0.0);
    for (int32_t e = 0; e < total; ++e) {
        const int32_t element = start + e;
        CUIParamValue v;
        if (element < first) {
            readElement(-1, element, v);  // widening: the defaults of the skipped elements
        } else {
            v = values[element - first];
        }
        for (int32_t i = 0; i < size; ++i) {
            const double value = i < kUIParamMaxValues ? v[i] : 0.0;
            flat[static_cast<size_t>(e) * size + i] = clampValue(i, value);
        }
    }
    CAudioParamChange change = makeParamChange(storage, group, start, total, isReplacing, this,
                                               flat.empty() ? nullptr : flat.data(), &storage.data);
    CParamBridgeClient* c = getClient();
    if (c != nullptr) c->changeParam(listenId, change, undoId);
    if (applyLocally) onParamUpdate(change);
    if (c != nullptr) {
        if (CErrorTrace* error = c->deliverNow()) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
}

void CParamBridge::setValue(int32_t group, int32_t element, const CUIParamValue& values) {
    setValues(group, element, 1, &values, false, true);
}

void CParamBridge::setNormalized(int32_t group, int32_t element, const CUIParamValue& values) {
    setNormalizedElements(group, element, 1, &values, false);
}

void CParamBridge::setNormalizedElements(int32_t group, int32_t first, int32_t count, const CUIParamValue* values,
                                         bool isReplacing) {
    if (info == nullptr || count < 0) return;
    std::vector<CUIParamValue> plain(static_cast<size_t>(count));
    for (int32_t e = 0; e < count; ++e)
        for (int32_t i = 0; i < getValueCount(); ++i)
            plain[e][i] = normalizedToValue(i, std::clamp(values[e][i], 0.0, 1.0));
    setValues(group, first, count, plain.empty() ? nullptr : plain.data(), isReplacing, true);
}

void CParamBridge::setValueText(int32_t group, int32_t element, int32_t valueIndex, const CString& text) {
    if (info == nullptr || valueIndex < 0 || valueIndex >= getValueCount()) return;
    double value = 0.0;
    if (info->dataType == kParamDataString) {
        value = storage.data.addString(text);
    } else if (info->dataType == kParamDataFloat) {
        bool ok = false;
        value = textToValue(text, valueIndex, &ok);
        if (!ok) return;
    } else {
        return;
    }
    CUIParamValue v;
    readElement(group, element, v);
    v[valueIndex] = value;
    setValues(group, element, 1, &v, false, true);
}

void CParamBridge::setDataItem(int32_t group, int32_t element, int32_t valueIndex, CByteBuffer& bytes) {
    if (info == nullptr || info->dataType != kParamDataRaw || valueIndex < 0 || valueIndex >= getValueCount()) return;
    CUIParamValue v;
    readElement(group, element, v);
    v[valueIndex] = storage.data.addRaw(bytes);
    setValues(group, element, 1, &v, false, true);
}

void CParamBridge::copyGroupValues(int32_t sourceGroup, int32_t targetGroup, int32_t copyUndoId) {
    if (info == nullptr || info->isGlobal) return;
    CParamBridgeClient* c = getClient();
    if (c == nullptr) return;
    const int32_t n = getElementCount(sourceGroup);
    double* values = n > 0 ? storage.getGroupValues(sourceGroup) : nullptr;
    CAudioParamChange change = makeParamChange(storage, targetGroup, 0, n, true, this, values, &storage.data);
    c->changeParam(listenId, change, copyUndoId);
}

void CParamBridge::resetValues(int32_t group, int32_t element, int32_t resetUndoId, bool doCreateUndo,
                               bool useFirstElement) {
    if (info == nullptr) return;
    CParamBridgeClient* c = getClient();
    if (c == nullptr) return;
    const int32_t sent = group == -1 ? -1 : info->isGlobal ? 0 : group;
    if (resetUndoId != -1 || !doCreateUndo) {
        c->resetParam(listenId, sent, element, resetUndoId, useFirstElement);
        return;
    }
    if (undoId != -1) {
        isChanged = true;
        c->resetParam(listenId, sent, element, undoId, useFirstElement);
        return;
    }
    CString text = getTitle();
    if (sent == -1 || info->isGlobal) {
        text.append(" reset");
    } else {
        CString name;
        c->getGroupName(name, sent);
        text.append(" reset (");
        text.append(name);
        text.append(")");
    }
    const int32_t own = c->createUndoData(text, false, -1);
    c->resetParam(listenId, sent, element, own, useFirstElement);
    c->submitUndoData(own, gEmptyString);
}

CErrorTrace* CParamBridge::onReset(CEventParams* params) {
    if (info == nullptr || params == nullptr) return nullptr;
    bool ok = false;
    int32_t id = params->getString("undo-id").toInt(-1, &ok);
    if (!ok) id = -1;
    resetValues(params->getInt("group"), params->getInt("element"), id,
                readAttrBool(findAttrValue(*params, "do-create-undo")),
                readAttrBool(findAttrValue(*params, "use-first-element")));
    return nullptr;
}

// --- Undo records ---

void CParamBridge::groupNames(CString& out, int32_t group, const int32_t* groups, int32_t groupCount) {
    CParamBridgeClient* c = getClient();
    out = gEmptyString;
    if (c == nullptr) return;
    if (groups == nullptr || groupCount <= 0) {
        c->getGroupName(out, group);
        return;
    }
    for (int32_t i = 0; i < groupCount; ++i) {
        CString name;
        c->getGroupName(name, groups[i]);
        if (i > 0) out.append(", ");
        out.append(name);
    }
}

void CParamBridge::beginChange(int32_t group, bool isMergeable, int32_t mergeKey, const int32_t* groups,
                               int32_t groupCount, bool isNoUndo) {
    if (info == nullptr) return;
    CParamBridgeClient* c = getClient();
    if (!isNoUndo && c != nullptr) {
        if (undoId != -1) c->removeUndoData(undoId);
        CString text = getTitle();
        if (info->isGlobal) {
            text.append(" change");
        } else {
            CString names;
            groupNames(names, group, groups, groupCount);
            text.append(" change (");
            text.append(names);
            text.append(")");
        }
        undoId = c->createUndoData(text, isMergeable, mergeKey);
    }
    isChanged = false;
}

void CParamBridge::submitChange() {
    if (undoId == -1) return;
    if (CParamBridgeClient* c = getClient()) c->submitUndoData(undoId, gEmptyString);
    undoId = -1;
}

void CParamBridge::setUndoId(int32_t id) {
    if (id == undoId) return;
    if (id == -1) {
        undoId = -1;
        return;
    }
    if (info == nullptr) return;
    if (undoId != -1)
        if (CParamBridgeClient* c = getClient()) c->removeUndoData(undoId);
    undoId = id;
    isChanged = false;
}

}  // namespace qel
