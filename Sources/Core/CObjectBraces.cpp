// Setting attributes from text and from values, with brace references expanded first.
//
// A reference '{R}' or '{R?D}' in attribute text is replaced by the text of another attribute: R empty is
// the attribute being set as found from this object upwards, "@x" is x of this object only, "/path attr"
// reads an object that a path names (and its ancestors), "*target attr" also makes this attribute follow
// the target's from then on, anything else is an attribute name found from this object upwards. D is the
// text used when nothing is found. The last "{" is expanded first, so references nest, and text produced
// by a replacement is expanded again when it holds a complete reference.
//
// Two guards keep data from hanging the thread: expansion stops after a bounded number of rounds or once
// the text grows past a bound (an attribute whose text refers back to itself would otherwise never end),
// and a change that comes back to an attribute whose followers are being told already is not passed round
// the circle again (followers that follow each other would otherwise re-set each other forever).
//
// Threads: the thread that owns the tree, like all attribute access; the guards are per thread.
#include "Core/CObject.h"

namespace qel {

namespace {

// Far beyond what any scheme nests; a text needing more is a loop.
constexpr int32_t kMaxExpansionRounds = 256;
constexpr int32_t kMaxExpandedLength = 65536;
// Longest chain of followers told of one change before the chain is refused.
constexpr int32_t kMaxFollowDepth = 64;

// The attributes whose followers are being told on this thread, innermost last.
struct CNotifyFrame {
    const CObject* object;
    const CString* name;
};
thread_local CNotifyFrame tNotifying[kMaxFollowDepth];
thread_local int32_t tNotifyingCount = 0;

// Values that carry user text on their way to followers: stored as they are, never expanded.
thread_local const CAttrValue* tLiteral[kMaxFollowDepth];
thread_local int32_t tLiteralCount = 0;

bool isLiteral(const CAttrValue* value) {
    for (int32_t i = 0; i < tLiteralCount; ++i)
        if (tLiteral[i] == value) return true;
    return false;
}

struct CLiteralScope {
    explicit CLiteralScope(const CAttrValue* value)
        : active(value != nullptr && tLiteralCount < kMaxFollowDepth) {
        if (active) tLiteral[tLiteralCount++] = value;
    }
    ~CLiteralScope() {
        if (active) --tLiteralCount;
    }
    bool active;
};

// The position of the last "{" and of the first "}" after it; false when there is no complete reference
// there (no "{", a "{" at the very end, or no "}" after it).
bool findLastReference(const CString& text, int32_t& open, int32_t& close) {
    open = text.findLast(CString("{"), -1);
    if (open < 0 || open == text.length - 1) return false;
    close = text.find(CString("}"), open + 1);
    return close >= 0;
}

CString slice(const CString& text, int32_t start, int32_t end) {
    return end > start ? CString(text, start, end - start) : CString();
}

// Expands the references of `text` in place for attribute `name` of `object`; false when the text holds no
// complete reference (and is left untouched).
bool expandReferences(CObject* object, const CString& name, CString& text) {
    int32_t open = 0;
    int32_t close = 0;
    if (!findLastReference(text, open, close)) return false;
    int32_t rounds = 0;
    do {
        if (++rounds > kMaxExpansionRounds || text.length > kMaxExpandedLength) {
            const CString narrowName = name.narrowed();
            const CString narrowContext = object->getFullName().narrowed();
            writeLogLinef("Attribute '%s' refers to itself; its text is stored partly expanded // %s",
                          narrowName.narrowText(), narrowContext.narrowText());
            break;
        }
        const int32_t question = text.find(CString("?"), open + 1);
        const int32_t end = question >= 0 && question < close ? question : close;
        const CString reference = slice(text, open + 1, end);
        const CString fallback = end < close ? slice(text, end + 1, close) : CString();
        CString replacement;
        const char32_t first = reference.isEmpty() ? 0 : reference.unitAt(0);
        if (first == U'@')
            replacement = object->lookupAttrText(CString(reference, 1, -1), name, fallback, true);
        else if (first == U'*')
            replacement = object->resolveAttrReference(name, CString(reference, 1, -1));
        else
            replacement = object->lookupAttrText(reference, name, fallback, false);
        text.replace(open, close - open + 1, replacement);
    } while (findLastReference(text, open, close));
    return true;
}

}  // namespace

CString CObject::lookupAttrText(const CString& reference, const CString& attrName, const CString& defaultText,
                                bool exact) {
    const CString& target = reference.isEmpty() ? attrName : reference;
    CObject* start = this;
    CString attr;
    if (!target.isEmpty() && target.unitAt(0) == U'/') {
        const int32_t space = target.find(CString(" "), 0);
        if (space < 0) {
            start = findObject(CString(target, 1, -1));
            attr = attrName;
        } else {
            start = findObject(slice(target, 1, space));
            attr = CString(target, space + 1, -1);
        }
        if (start == nullptr) return defaultText;
    } else {
        attr = target;
    }
    for (CObject* object = start; object != nullptr; object = exact ? nullptr : object->parent) {
        if (CAttrValue* value = object->findAttr(attr)) return value->getString();
    }
    return defaultText;
}

// --- Setters ---

CErrorTrace* CObject::setAttrString(const CString& name, const CString& text, bool runNow) {
    if (isReadOnly || name.isEmpty()) return nullptr;
    CString expanded(text);
    expandReferences(this, name, expanded);
    const CString key(name);  // `name` may be text inside an attribute that a handler replaces
    CAttrValue& value = attrs.getOrAdd(key)->value;
    value.setFromString(expanded);
    if (CErrorTrace* error = callAttrHandler(key, &value, runNow))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = notifyFollowers(key, value))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CObject::setAttrStringUnexpanded(const CString& name, const CString& text, bool runNow) {
    if (isReadOnly || name.isEmpty()) return nullptr;
    const CString key(name);
    CAttrValue& value = attrs.getOrAdd(key)->value;
    value.setFromString(text);
    if (CErrorTrace* error = callAttrHandler(key, &value, runNow))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CLiteralScope literal(&value);
    if (CErrorTrace* error = notifyFollowers(key, value))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CObject::setAttrValue(const CString& name, const CAttrValue& source, bool runNow) {
    if (isReadOnly || name.isEmpty()) return nullptr;
    const bool literal = isLiteral(&source);
    const CString key(name);
    CAttrValue* value = nullptr;
    CString text;
    if (source.kind == CAttrValue::kString && !literal) {
        text = source.stringValue;
    }
    if (source.kind == CAttrValue::kString && !literal && expandReferences(this, key, text)) {
        // Text that needed substitution is typed afresh ('{count}' giving "12" stores the int 12).
        value = &attrs.getOrAdd(key)->value;
        value->setFromString(text);
    } else {
        value = &attrs.getOrAdd(key)->value;
        if (value != &source) *value = source;  // keeps this value's queue mark and handler cache
    }
    if (CErrorTrace* error = callAttrHandler(key, value, runNow))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CLiteralScope scope(literal ? value : nullptr);
    if (CErrorTrace* error = notifyFollowers(key, *value))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CObject::notifyFollowers(const CString& name, const CAttrValue& value) {
    if (attrFollowers.isEmpty()) return nullptr;
    for (int32_t i = 0; i < tNotifyingCount; ++i) {
        // The change has come round a circle of followers to where it started: stop here.
        if (tNotifying[i].object == this && tNotifying[i].name->compare(name) == 0) return nullptr;
    }
    if (tNotifyingCount >= kMaxFollowDepth)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_notifyAttrListeners_TooDeep Attribute '%1' is followed "
                                       "through too many objects."),
                               name);
    tNotifying[tNotifyingCount++] = CNotifyFrame{this, &name};
    CErrorTrace* error = notifyAttrListeners(name, value);
    --tNotifyingCount;
    return error;
}

}  // namespace qel
