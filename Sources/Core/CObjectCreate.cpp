// Child creation: choosing the class (run-time template, creator map, plain object), linking and naming a
// new child, the initialisation that createChild runs, and scheme attachment.
#include <cstdio>

#include "Core/CClassRegistry.h"
#include "Core/CEventHub.h"
#include "Core/CObject.h"
#include "Core/CObjectTemplate.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

// Splits a child name at its first "#": the base name before it and the index read after it (0 when
// there is no "#" or the number does not read).
void splitChildName(const CString& name, CString& baseName, int32_t& index) {
    for (int32_t i = 0; i < name.length; ++i) {
        if (name.unitAt(i) != U'#') continue;
        baseName = CString(name, 0, i);
        index = CString(name, i + 1, -1).toInt(0);
        return;
    }
    baseName = name;
    index = 0;
}

bool isSilentTag(const CString& tag) { return tag == "template" || tag == "content"; }

// "Creating CObject 'name' (tag 'tag')", with " // " and the parent's full name when it has one.
void logPlainCreation(const CString& name, const CString& tag, const CString& parentName) {
    char line[1024];
    std::snprintf(line, sizeof line, "Creating CObject '%s' (tag '%s')", name.narrowed().narrowText(),
                  tag.narrowed().narrowText());
    if (parentName.isEmpty()) {
        writeLogLine(line, true);
        return;
    }
    char full[1280];
    std::snprintf(full, sizeof full, "%s // %s", line, parentName.narrowed().narrowText());
    writeLogLine(full, true);
}

}  // namespace

// --- Templates ---

CObject* CObject::findTemplate(const CString& tagName) {
    for (CObject* object = this; object != nullptr; object = object->parent) {
        if (auto* node = object->templates.find(tagName)) return node->value;
    }
    if (CObject* shared = getSharedObject()) {
        if (auto* node = shared->templates.find(tagName)) return node->value;
    }
    return nullptr;
}

bool CObject::hasTemplate(const CString& tagName) { return findTemplate(tagName) != nullptr; }

// --- addChild ---

CErrorTrace* CObject::addChild(CObject*& out, const CString& tagName, const CString& name, bool useTemplates) {
    if (isReadOnly)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_addChild_ReadOnly Error adding child to read-only "
                                       "object."));

    CObject* sourceT = useTemplates ? findTemplate(tagName) : nullptr;
    const CString& classTag = sourceT != nullptr && sourceT->templateData != nullptr
                                  ? sourceT->templateData->rootTag
                                  : tagName;
    const CCreatorEntry* entry = findCreator(classTag);
    CObject* child = nullptr;
    const CClassMeta* meta = &defaultClassMeta();
    if (entry != nullptr) {
        child = entry->creator();
        meta = entry->classMeta;
    } else {
        child = createPlainObject();
        if (!isSilentTag(classTag)) logPlainCreation(name, classTag, getFullName());
    }
    if (child == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_addChild_NoObject No object could be created for tag "
                                       "'%1' (child name '%2')."),
                               classTag, name);

    child->attrHandlers = &meta->attrHandlers;
    child->eventHandlers = &meta->eventHandlers;
    child->pendingAttrValues = nullptr;

    child->parent = this;
    child->setEventHub(eventHub);
    child->root = root;
    child->tag = entry != nullptr ? classTag : tagName;
    child->sourceTemplate = sourceT;
    child->initAttrs = nullptr;
    out = child;

    CString givenName;
    fileChildName(child, name, givenName);
    const CString& parentName = getFullName();
    CString fullName = parentName.isEmpty() ? givenName : CString(parentName, ".") + givenName;
    // Stored directly: naming runs no handler and tells no follower.
    child->attrs.getOrAdd("full-name")->value.setFromString(fullName);

    children.add(childCount, child);

    if (CErrorTrace* error = onChildAdded(child))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

void CObject::fileChildName(CObject* child, const CString& requestedName, CString& givenName) {
    CString baseName;
    int32_t index = 0;
    splitChildName(requestedName, baseName, index);
    CIntMap<CObject*>& indices = childNames.getOrAdd(baseName)->value;
    if (indices.find(index) != nullptr) {
        auto* last = indices.root();
        while (last->rightNode() != nullptr) last = last->rightNode();
        index = last->key + 1;
    }
    indices.getOrAdd(index)->value = child;
    givenName = baseName;
    if (index != 0) {
        givenName.appendChar('#');
        givenName.append(CString(index));
    }
}

void CObject::forgetChildName(CObject* child) {
    CString baseName;
    int32_t index = 0;
    splitChildName(child->getShortName(), baseName, index);
    if (auto* names = childNames.find(baseName)) {
        if (auto* filed = names->value.find(index); filed != nullptr && filed->value == child) {
            names->value.remove(filed);
            if (names->value.isEmpty()) childNames.remove(names);
            return;
        }
    }
    // The full name no longer matches the filing (someone set "full-name"): find the entry by pointer
    // rather than leave a dangling one behind.
    for (auto& names : childNames) {
        for (auto& filed : names.value) {
            if (filed.value != child) continue;
            names.value.remove(&filed);
            if (names.value.isEmpty()) childNames.remove(&names);
            return;
        }
    }
}

// --- createChild's initialisation ---

CErrorTrace* CObject::createChildPrepared(CObject* child, CAttrMap* initAttrsArg, const CAttrMap* attrsNow) {
    child->initAttrs = initAttrsArg;
    if (attrsNow != nullptr) {
        if (CErrorTrace* error = child->setAttrs(*attrsNow, false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (CErrorTrace* error = child->init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = child->buildChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = child->initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// --- Scheme attachment ---

CErrorTrace* CObject::processSchemeAttribute(const CString& schemeText, bool runNow) {
    CStringArray words;
    schemeText.split(words, ' ', true, true);
    if (words.count() == 0) return nullptr;
    const CString& schemeName = words[0];
    CObject* scheme = schemeName.unitAt(0) == U'/' ? findObject(CString(schemeName, 1, -1))
                                                    : findChildUpwards(schemeName);
    if (scheme == nullptr) return nullptr;
    if (scheme->isReadOnly)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to "
                                       "read-only scheme '%1' is an error."),
                               schemeName);
    if (scheme == this)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme "
                                       "'%1' reference."),
                               schemeName);

    CStringMap& followed = scheme->attrFollowers.getOrAdd(this)->value;
    followedObjects.add(scheme);

    if (words.count() == 1) {
        // Every attribute of the scheme except its name and its own scheme: taking "full-name" over would
        // rename this object under its parent.
        for (auto& attr : scheme->attrs) {
            if (attr.key == "full-name" || attr.key == "scheme") continue;
            if (CErrorTrace* error = setAttrValue(attr.key, attr.value, runNow))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        return nullptr;
    }

    for (int32_t i = 1; i < words.count(); ++i) {
        CStringArray pair;
        words[i].split(pair, '=', true, true);
        if (pair.count() == 0) continue;
        const CString& from = pair[0];
        const CString& to = pair.count() > 1 ? pair[1] : pair[0];
        followed.getOrAdd(from)->value = to;
        if (from == "scheme" || to == "full-name") continue;
        CAttrValue* value = scheme->findAttr(from);
        if (value == nullptr) continue;
        if (CErrorTrace* error = setAttrValue(to, *value, runNow))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

}  // namespace qel
