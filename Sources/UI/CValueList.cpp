#include "UI/CValueList.h"

#include "Core/CErrorTraceMacros.h"

namespace qel {

void CValueList::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("max-capacity"), &attrMaxCapacityThunk);
    meta->addEventHandler(CString("update-values"), &onUpdateValuesThunk);
}

CErrorTrace* CValueList::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isAddEmptyValue = getAttrBool("add-empty-value");
    isAddManualItems = getAttrBool("is-add-manual-items");
    separator = getAttrString("separator-char");
    return nullptr;
}

CErrorTrace* CValueList::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = updateValues()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(fireEvent(CString("value-list-ready"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CValueList::attrMaxCapacity(CAttrValue* value) {
    const int32_t capacity = readAttrInt(value);
    if (capacity == maxCapacity) return nullptr;
    maxCapacity = capacity;
    return QEL_PASS(updateValues());
}

CErrorTrace* CValueList::onUpdateValues() { return QEL_PASS(updateValues()); }

CErrorTrace* CValueList::collectValues(CStringArray& out) {
    if (!isAddManualItems) collectManualItems(this, out);
    return nullptr;
}

CErrorTrace* CValueList::updateValues() {
    CStringArray out;
    if (isAddEmptyValue) out.add("---");
    if (isAddManualItems) collectManualItems(this, out);
    prefixCount = out.count();
    if (CErrorTrace* error = collectValues(out))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (maxCapacity > 0 && out.count() > maxCapacity + prefixCount) out.setCount(maxCapacity + prefixCount);
    CStringArray full(out);
    if (!separator.isEmpty()) {
        for (int32_t i = 0; i < out.count(); ++i) {
            const int at = out[i].findLast(separator, -1);
            if (at >= 0) out[i] = CString(CString(out[i]), 0, at);
        }
    }
    bool same = out.count() == titles.count();
    for (int32_t i = 0; same && i < out.count(); ++i)
        same = out[i].compare(titles[i]) == 0 && full[i].compare(values[i]) == 0;
    if (same) return nullptr;
    titles = out;
    values = full;
    return passErrorContext(fireEvent(CString("values-changed"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CValueList::setValues(const CStringArray& texts) {
    titles = texts;
    values = titles;
    return passErrorContext(fireEvent(CString("values-changed"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

namespace {
void collectInto(CObject* object, CStringArray& out) {
    CString pending;
    for (int32_t i = 0; i < object->childCount; ++i) {
        CObject* child = object->children[i];
        if (child == nullptr) continue;
        if (child->tag == "content") {
            pending.append(child->getAttrString("value"));
        } else if (child->tag == "ui:textview-br") {
            pending.append("[BR]");
        } else if (child->tag == "ui:textview-p") {
            const CString content = child->getAttrString("content");
            if (!content.isEmpty()) pending.append(content);
            if (!pending.isEmpty()) {
                out.add(pending);
                pending = gEmptyString;
            }
            collectInto(child, out);
        }
    }
    if (!pending.isEmpty()) out.add(pending);
}
}  // namespace

void CValueList::collectManualItems(CObject* object, CStringArray& out) { collectInto(object, out); }

}  // namespace qel
