/*
 * Presents a value list's texts as a flat dynamic list that refires whenever the value list sends
 * "values-changed". Each value id comes from a numeric suffix after the value list's separator, or
 * falls back to the item's index. bindDynList lets other objects take either a value list or a
 * dynamic list from one attribute, and in the first case creates this wrapper as a child. The
 * change-log list builds its titles from the shared object's "whatsnew*" children.
 */
#include "UI/CDynListValueList.h"

#include "Core/CErrorTraceMacros.h"
#include "UI/CValueList.h"

namespace qel {

void CDynListValueList::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("values-changed"), &onValuesChangedThunk);
}

CErrorTrace* CDynListValueList::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Bound by the "value-list" attribute, which bindDynList sets to the value list's full name.
    valueList.bind(this, gEmptyString, CString("values-changed"), nullptr, CString("value-list"));
    valueList.isRequired = true;
    valueList.addListener(CString("values-changed"), CString("values-changed"));
    // The first lookup runs the change event; doing it here keeps it out of a viewer's first query.
    (void)valueList.resolve();
    return nullptr;
}

CErrorTrace* CDynListValueList::onValuesChanged() {
    return passErrorContext(fireListUpdated(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// For example, with separator "|": "Low|10" gives title "Low" and id 10. "A|B|3" splits at the
// last "|" into "A|B" with id 3. "Mid|x" gives "Mid" with its index as id. Every item records an
// id, so a non-empty list stays cached.
void CDynListValueList::getListItems(int32_t listId, CStringArray& titles) {
    CValueList* list = valueList.resolve();
    if (list == nullptr) return;
    const CString& separator = list->separator;
    for (int32_t i = 0; i < list->values.count(); ++i) {
        const CString& text = list->values[i];
        // An empty separator is never found, so every item is its own title.
        const int32_t at = separator.isEmpty() ? -1 : text.findLast(separator, -1);
        int32_t valueId = i;
        if (at < 0) {
            titles.add(text);
        } else {
            bool ok = false;
            const int32_t parsed = CString(text, at + separator.length, -1).toInt(0, &ok);
            if (ok) valueId = parsed;
            titles.add(CString(text, 0, at));
        }
        setItemId(listId, i, valueId);
    }
}

// A path to a CValueList gets a wrapper child, and the target binds by that child's full name. The
// wrapper's tag comes from "dynlist-value-list-tag", or else is "ui:dynlist-value-list". Any other
// path binds the attribute as the name of a dynamic list.
CErrorTrace* CDynListValueList::bindDynList(CObject* owner, CTarget<CDynListObject*>& target, const CString& attrName,
                                            const CString& handlerName, bool required) {
    const CString& path = owner->getAttrString(attrName);
    CObject* named = path.isEmpty() ? nullptr : owner->findObject(path);
    if (auto* values = dynamic_cast<CValueList*>(named)) {
        CAttrMap attrs;
        attrs.getOrAdd("value-list")->value.setString(values->getFullName());
        CString tag = owner->getAttrString("dynlist-value-list-tag");
        if (tag.isEmpty()) tag = CString("ui:dynlist-value-list");
        CDynListValueList* wrapper = nullptr;
        if (CErrorTrace* error = owner->createChild(wrapper, tag, CString("dynlist-value-list"), false, &attrs))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, owner->getFullName());
        target.bind(owner, wrapper->getFullName(), handlerName, nullptr, gEmptyString);
    } else {
        target.bind(owner, gEmptyString, handlerName, nullptr, attrName);
    }
    target.isRequired = required;
    // The update listener is added only when the target resolves or is optional. A required target
    // that does not resolve fails with the attribute, its path and the owner in the message.
    if (target.resolve() != nullptr || !required) {
        if (!handlerName.isEmpty()) target.addListener(CString("dynamic-list-updated"), handlerName);
        return nullptr;
    }
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, owner->getFullName(),
                           CString("@qelstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid "
                                   "dynamic/value list '%2' (in '%3')."),
                           attrName, path, owner->getFullName());
}

// The list id is ignored, so every id shows the same items. No cache entry is recorded, so each
// per-item query rebuilds the list. Each shared child named "whatsnew*" gives a bold
// version-and-date heading, then one bulleted line per "value" of its paragraphs' children.
void CDynListWhatsNew::getListItems(int32_t /*listId*/, CStringArray& titles) {
    titles.clear();
    CObject* shared = getSharedObject();
    if (shared == nullptr) return;
    const CString bullet("[IMG=is.button#DynListCircle:ListItemMarker] ");
    for (int32_t i = 0; i < shared->childCount; ++i) {
        CObject* entry = shared->children[i];
        if (entry == nullptr) continue;
        const CString name = entry->getShortName();
        const bool matches = name.isWide ? CString::matchWildcardWN(name, "whatsnew*", 0)
                                         : CString::matchWildcardNN(name, "whatsnew*", 0);
        if (!matches) continue;
        // The separator test uses the child's position, not the count of entries matched so far.
        if (i != 0) titles.add(listSeparatorItem());
        CString heading("[B]Version ");
        heading.append(entry->getAttrString("version"));
        heading.append(CString(", "));
        heading.append(entry->getAttrString("date"));
        heading.append(CString("[/B]"));
        titles.add(heading);
        for (int32_t p = 0; p < entry->childCount; ++p) {
            CObject* paragraph = entry->children[p];
            if (paragraph == nullptr) continue;
            for (int32_t l = 0; l < paragraph->childCount; ++l) {
                CObject* line = paragraph->children[l];
                if (line == nullptr) continue;
                CString text(bullet);
                text.append(line->getAttrString("value"));
                titles.add(text);
            }
        }
    }
}

}  // namespace qel
