// Paths and lookup: resolving a path to an object or to the full name it designates, child lookup by
// name#index, short names, containment tests and following references.
//
// Path grammar: "." or "^" first starts at the object itself, "shared::" at the shared tree's root, anything
// else at the root of the object's tree (a leading "/" is skipped). Then "^" moves to the parent and "."
// separates child names; empty segments are skipped. Every other character, a later "/" included, belongs to
// a name.
#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

constexpr int32_t kSharedPrefixLength = 8;

bool startsWithShared(const CString& path) {
    static const char kPrefix[] = "shared::";
    if (path.length < kSharedPrefixLength) return false;
    for (int32_t i = 0; i < kSharedPrefixLength; ++i)
        if (path.unitAt(i) != char32_t(static_cast<unsigned char>(kPrefix[i]))) return false;
    return true;
}

// Where a path starts: the object and the position of its first segment. Null when the start does not
// exist (no shared tree, an object outside any tree).
CObject* pathStart(CObject* self, const CString& path, int32_t& position) {
    const char32_t first = path.unitAt(0);
    position = 0;
    if (first == U'.' || first == U'^') return self;
    if (startsWithShared(path)) {
        position = kSharedPrefixLength;
        return getSharedObject();
    }
    if (first == U'/') position = 1;
    return self->root;
}

// True when `text` starts with all of `prefix`, unit for unit.
bool startsWith(const CString& text, const CString& prefix) {
    if (prefix.length > text.length) return false;
    for (int32_t i = 0; i < prefix.length; ++i)
        if (text.unitAt(i) != prefix.unitAt(i)) return false;
    return true;
}

}  // namespace

CObject* CObject::findObject(const CString& path) {
    if (path.isEmpty()) return nullptr;
    int32_t position = 0;
    CObject* current = pathStart(this, path, position);
    if (current == nullptr) return nullptr;
    int32_t segmentStart = position;
    for (int32_t i = position; i <= path.length; ++i) {
        const char32_t c = i < path.length ? path.unitAt(i) : U'.';
        if (c == U'^') {
            current = current->parent;
            if (current == nullptr || i == path.length - 1) return current;
            segmentStart = i + 1;
        } else if (c == U'.') {
            if (i > segmentStart) {
                current = current->findChild(CString(path, segmentStart, i - segmentStart));
                if (current == nullptr) return nullptr;
            }
            segmentStart = i + 1;
        }
    }
    return current;
}

CObject* CObject::findChild(const CString& name) {
    int32_t hash = -1;
    for (int32_t i = 0; i < name.length; ++i) {
        if (name.unitAt(i) == U'#') {
            hash = i;
            break;
        }
    }
    auto* names = childNames.find(hash < 0 ? name : CString(name, 0, hash));
    if (names == nullptr || names->value.isEmpty()) return nullptr;
    if (hash < 0) return names->value.first()->value;
    if (hash == name.length - 1) {
        auto* last = names->value.root();
        while (last->rightNode() != nullptr) last = last->rightNode();
        return last->value;
    }
    bool ok = false;
    const int32_t index = CString(name, hash + 1, -1).toInt(0, &ok);
    if (!ok) return nullptr;
    auto* filed = names->value.find(index);
    return filed != nullptr ? filed->value : nullptr;
}

CString CObject::resolveFullName(const CString& path) {
    if (path.isEmpty()) return CString();
    int32_t position = 0;
    CObject* current = pathStart(this, path, position);
    if (current == nullptr) return CString();
    // A segment that names no existing object: the rest of the path below the last object reached.
    auto missed = [&path](CObject* reached, int32_t from) {
        const CString rest(path, from, -1);
        const CString& base = reached->getFullName();
        return base.isEmpty() ? rest : CString(base, ".") + rest;
    };
    int32_t segmentStart = position;
    for (int32_t i = position; i <= path.length; ++i) {
        const char32_t c = i < path.length ? path.unitAt(i) : U'.';
        if (c == U'^') {
            current = current->parent;
            if (current == nullptr) return CString();
            segmentStart = i + 1;
        } else if (c == U'.') {
            if (i > segmentStart) {
                CObject* child = current->findChild(CString(path, segmentStart, i - segmentStart));
                if (child == nullptr) return missed(current, segmentStart);
                current = child;
            }
            segmentStart = i + 1;
        }
    }
    // Trailing separators are ignored, as findObject ignores them.
    return current->getFullName();
}

void CObject::getObjectFullName(const CString& path, CString& out) {
    CObject* found = findObject(path);
    out = found != nullptr ? found->getFullName() : gEmptyString;
}

CString CObject::getShortName() {
    const CString& fullName = getFullName();
    const int32_t dot = fullName.findLast(CString("."), -1);
    return dot < 0 ? fullName : CString(fullName, dot + 1, -1);
}

bool CObject::isInside(const CString& name) {
    if (name.isEmpty()) return true;
    const CString& fullName = getFullName();
    if (fullName.length == name.length) return startsWith(fullName, name);
    return isStrictlyInside(name);
}

bool CObject::isStrictlyInside(const CString& name) {
    if (name.isEmpty()) return true;
    const CString& fullName = getFullName();
    return fullName.length > name.length && fullName.unitAt(name.length) == U'.' && startsWith(fullName, name);
}

CObject* CObject::findChildUpwards(const CString& baseName) {
    for (CObject* object = this; object != nullptr; object = object->parent) {
        auto* names = object->childNames.find(baseName);
        if (names != nullptr && !names->value.isEmpty()) return names->value.first()->value;
    }
    return nullptr;
}

CString CObject::resolveAttrReference(const CString& attrName, const CString& reference) {
    CStringArray words;
    reference.split(words, ' ', true, true);
    if (words.count() < 2) return CString();
    const CString& targetName = words[0];
    CObject* target = targetName.unitAt(0) == U'/' ? findObject(CString(targetName, 1, -1))
                                                    : findChildUpwards(targetName);
    if (target == nullptr || target->isReadOnly || target == this) return CString();
    const CString& followedName = words[1];
    target->attrFollowers.getOrAdd(this)->value.getOrAdd(followedName)->value = attrName;
    followedObjects.add(target);
    if (followedName == "scheme") return CString();
    return target->getAttrString(followedName);
}

}  // namespace qel
