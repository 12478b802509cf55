// CAttrValue: the value of one named attribute of an object, or of one named event parameter.
//
// A value is stored in one kind (bool, double, int, string, pointer or empty) and converted on demand into
// the other forms; each successful conversion is cached in the value, so repeated reads of an attribute cost
// a flag test. Text becomes a typed value by fixed rules (setFromString): text that reads back exactly as a
// decimal int is an int, "true"/"false" are bools, empty text is the empty kind, anything else stays text.
//
// Threads: a value has no lock. A read that converts writes the cache, so a value is read and written by
// one thread at a time (the thread that works on its tree). A value that must be read from several threads
// (an object frozen read-only, the shared tree) gets fillCachedForms() while its owner still has it alone:
// afterwards every read either finds its form cached or fails without writing anything, so concurrent reads
// never race as long as nobody stores a new value.
//
// The value lives inside the node of its CAttrMap; references to it and to its stringValue stay valid until
// the node is removed.
#pragma once
#include <cstdint>

#include "Core/CNameMap.h"
#include "Core/CString.h"

namespace qel {

class CObject;
class CEventParams;
struct CErrorTrace;
class CAttrValue;

// Handler of an attribute: the object and the value being applied. Null result = success.
using CAttrHandlerFunc = CErrorTrace* (*)(CObject* object, CAttrValue* value);

class CAttrValue {
public:
    // Stored kinds; the values index the conversion table.
    enum Kind : uint8_t { kBool = 0, kDouble = 1, kInt = 2, kString = 3, kPointer = 4, kEmpty = 5 };
    // Flag bits: one "form is valid" bit per kind, plus two bits of the attribute machinery that survive
    // every store.
    enum Flag : uint8_t {
        hasBool = 0x01,
        hasDouble = 0x02,
        hasInt = 0x04,
        hasString = 0x08,
        hasPointer = 0x10,
        isPending = 0x20,       // on the owning object's pending-handler list (nextPending is the link)
        isHandlerKnown = 0x40,  // cachedHandler has been looked up (null = the class has no handler)
    };
    static constexpr uint8_t kFormBits = 0x1F;
    static constexpr uint8_t kBookkeepingBits = isPending | isHandlerKnown;

    // Empty kind, no flags, empty narrow string.
    CAttrValue() = default;
    // Copies the kind, the valid forms and their fields; the bookkeeping bits, the pending link and the
    // cached handler start cleared.
    CAttrValue(const CAttrValue& other);
    // Same copy, but keeps this value's own bookkeeping bits, pending link and cached handler.
    CAttrValue& operator=(const CAttrValue& other);
    ~CAttrValue() = default;

    // --- Storing (every store drops the cached conversions and keeps the bookkeeping bits) ---
    void setFromString(const CString& text);
    void setFromString(const char* text);
    void setBool(bool value);
    void setDouble(double value);
    void setInt(int32_t value);
    void setString(const CString& value);  // stored as text as given (no typing rules)
    void setPointer(void* value);
    void setEmpty();

    // --- Conversions: true and the form cached on success; false and nothing written otherwise ---
    bool convertToBool();
    bool convertToDouble();
    bool convertToInt();
    bool convertToString();

    // Converts to every form that converts, so that later reads never write (see the class comment).
    void fillCachedForms();

    // --- Typed reads: the cached form, else a conversion; the default when it fails ---
    bool getBool() {
        if ((flags & hasBool) || convertToBool()) return boolValue != 0;
        return false;
    }
    double getDouble() {
        if ((flags & hasDouble) || convertToDouble()) return doubleValue;
        return 0.0;
    }
    int32_t getInt() {
        if ((flags & hasInt) || convertToInt()) return intValue;
        return 0;
    }
    // The string form, or the shared empty string when the value does not convert (a pointer).
    const CString& getString() {
        if ((flags & hasString) || convertToString()) return stringValue;
        return gEmptyString;
    }
    // The stored pointer for the pointer kind, else null; never converts.
    void* getPointer() const { return kind == kPointer ? pointerValue : nullptr; }

    bool isEmpty() const { return kind == kEmpty; }

    // --- The record ---
    CAttrValue* nextPending = nullptr;
    CAttrHandlerFunc cachedHandler = nullptr;
    double doubleValue = 0.0;
    void* pointerValue = nullptr;
    int32_t intValue = 0;
    CString stringValue;
    uint8_t boolValue = 0;
    uint8_t kind = kEmpty;
    uint8_t flags = 0;

private:
    void storeKind(Kind newKind);
    void copyForms(const CAttrValue& other);

    // The conversion table: [stored kind][requested form: bool, double, int, string]. A cell computes the
    // form from the stored one and, on success only, writes the form field.
    using Converter = bool (*)(CAttrValue& value);
    static const Converter attrValueConvertTable[6][4];

    bool boolToInt();
    bool boolToString();
    bool doubleToBool();
    bool doubleToInt();
    bool doubleToString();
    bool intToBool();
    bool intToDouble();
    bool intToString();
    bool stringToBool();
    bool stringToDouble();
    bool stringToInt();
    bool emptyToBool();
    bool emptyToDouble();
    bool emptyToInt();
    bool emptyToString();
    bool fail();
};

// Typed reads of a possibly absent value (the map lookup found nothing): the defaults false, 0, 0.0, the
// shared empty string and null. CObject's getAttrBool/Int/Double/String/Pointer are these over its own
// attribute map.
inline bool readAttrBool(CAttrValue* value) { return value ? value->getBool() : false; }
inline int32_t readAttrInt(CAttrValue* value) { return value ? value->getInt() : 0; }
inline double readAttrDouble(CAttrValue* value) { return value ? value->getDouble() : 0.0; }
inline const CString& readAttrString(CAttrValue* value) {
    return value ? value->getString() : gEmptyString;
}
inline void* readAttrPointer(const CAttrValue* value) { return value ? value->getPointer() : nullptr; }

// The value of a name in an attribute map (a C string or a CString), or null; never inserts.
template <typename Name>
CAttrValue* findAttrValue(const CAttrMap& attrs, const Name& name) {
    auto* node = attrs.find(name);
    return node ? &node->value : nullptr;
}

// fillCachedForms for every value of the map: call it when the map's owner becomes shared or read-only.
void fillCachedForms(CAttrMap& attrs);

}  // namespace qel
