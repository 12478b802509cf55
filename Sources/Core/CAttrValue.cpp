// Attribute values: storing by kind, the typing rules for text, and the conversion table.
#include "Core/CAttrValue.h"

#include <cmath>

#include "Core/CNumberText.h"

namespace qel {

namespace {

constexpr uint8_t formBitOf(uint8_t kind) { return kind < CAttrValue::kEmpty ? uint8_t(1u << kind) : 0; }

// Rounds half away from zero; NaN gives 0 so that no undefined conversion follows.
double roundHalfAway(double x) {
    if (std::isnan(x)) return 0.0;
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

}  // namespace

// --- Copying ---

void CAttrValue::copyForms(const CAttrValue& other) {
    kind = other.kind;
    flags = static_cast<uint8_t>((flags & kBookkeepingBits) | (other.flags & ~kBookkeepingBits));
    if (other.flags & hasBool) boolValue = other.boolValue;
    if (other.flags & hasDouble) doubleValue = other.doubleValue;
    if (other.flags & hasInt) intValue = other.intValue;
    if (other.flags & hasPointer) pointerValue = other.pointerValue;
    if (other.flags & hasString) stringValue.assign(other.stringValue);
}

CAttrValue::CAttrValue(const CAttrValue& other) { copyForms(other); }

CAttrValue& CAttrValue::operator=(const CAttrValue& other) {
    if (&other != this) copyForms(other);
    return *this;
}

// --- Storing ---

void CAttrValue::storeKind(Kind newKind) {
    kind = newKind;
    flags = static_cast<uint8_t>((flags & kBookkeepingBits) | formBitOf(newKind));
}

void CAttrValue::setBool(bool value) {
    boolValue = value ? 1 : 0;
    storeKind(kBool);
}

void CAttrValue::setDouble(double value) {
    doubleValue = value;
    storeKind(kDouble);
}

void CAttrValue::setInt(int32_t value) {
    intValue = value;
    storeKind(kInt);
}

void CAttrValue::setString(const CString& value) {
    stringValue.assign(value);
    storeKind(kString);
}

void CAttrValue::setPointer(void* value) {
    pointerValue = value;
    storeKind(kPointer);
}

void CAttrValue::setEmpty() { storeKind(kEmpty); }

void CAttrValue::setFromString(const CString& text) {
    // An int only when the text is exactly how the int writes itself: '42' and '-7', never '007' or '+5'.
    bool ok = false;
    const int32_t number = text.toInt(0, &ok);
    if (ok) {
        const CString written(static_cast<int>(number));
        if (written.length == text.length && written.compare(text) == 0) {
            setInt(number);
            return;
        }
    }
    if (text.isEmpty()) {
        setEmpty();
    } else if (text == "true") {
        setBool(true);
    } else if (text == "false") {
        setBool(false);
    } else {
        setString(text);
    }
}

void CAttrValue::setFromString(const char* text) { setFromString(CString(text)); }

// --- Conversion table ---

// Cells are plain functions over the value (member-function-pointer tables upset the sanitizers).
#define QEL_CELL(method) [](CAttrValue& v) { return v.method(); }
const CAttrValue::Converter CAttrValue::attrValueConvertTable[6][4] = {
    // as bool                  as double                  as int                  as string
    {QEL_CELL(fail), QEL_CELL(fail), QEL_CELL(boolToInt), QEL_CELL(boolToString)},
    {QEL_CELL(doubleToBool), QEL_CELL(fail), QEL_CELL(doubleToInt), QEL_CELL(doubleToString)},
    {QEL_CELL(intToBool), QEL_CELL(intToDouble), QEL_CELL(fail), QEL_CELL(intToString)},
    {QEL_CELL(stringToBool), QEL_CELL(stringToDouble), QEL_CELL(stringToInt), QEL_CELL(fail)},
    {QEL_CELL(fail), QEL_CELL(fail), QEL_CELL(fail), QEL_CELL(fail)},
    {QEL_CELL(emptyToBool), QEL_CELL(emptyToDouble), QEL_CELL(emptyToInt), QEL_CELL(emptyToString)},
};
#undef QEL_CELL
// The own-form cells above are never reached: a value's own form bit is always set.

bool CAttrValue::convertToBool() {
    if (kind > kEmpty || !attrValueConvertTable[kind][0](*this)) return false;
    flags |= hasBool;
    return true;
}

bool CAttrValue::convertToDouble() {
    if (kind > kEmpty || !attrValueConvertTable[kind][1](*this)) return false;
    flags |= hasDouble;
    return true;
}

bool CAttrValue::convertToInt() {
    if (kind > kEmpty || !attrValueConvertTable[kind][2](*this)) return false;
    flags |= hasInt;
    return true;
}

bool CAttrValue::convertToString() {
    if (kind > kEmpty || !attrValueConvertTable[kind][3](*this)) return false;
    flags |= hasString;
    return true;
}

void CAttrValue::fillCachedForms() {
    if (!(flags & hasBool)) convertToBool();
    if (!(flags & hasDouble)) convertToDouble();
    if (!(flags & hasInt)) convertToInt();
    if (!(flags & hasString)) convertToString();
}

void fillCachedForms(CAttrMap& attrs) {
    for (auto& node : attrs) node.value.fillCachedForms();
}

bool CAttrValue::fail() { return false; }

bool CAttrValue::boolToInt() {
    intValue = boolValue ? 1 : 0;
    return true;
}

bool CAttrValue::boolToString() {
    stringValue.assign(boolValue ? "true" : "false");
    return true;
}

bool CAttrValue::doubleToBool() {
    boolValue = (doubleValue >= 0.5 || doubleValue <= -0.5) ? 1 : 0;
    return true;
}

bool CAttrValue::doubleToInt() {
    // Outside the 32-bit range the result saturates.
    const double r = roundHalfAway(doubleValue);
    if (r >= 2147483647.0) intValue = INT32_MAX;
    else if (r <= -2147483648.0) intValue = INT32_MIN;
    else intValue = static_cast<int32_t>(r);
    return true;
}

bool CAttrValue::doubleToString() {
    // Four decimals, rounded half away from zero; magnitudes past the 64-bit range saturate.
    const double scaled = roundHalfAway(doubleValue * 10000.0);
    long long units;
    if (scaled >= 9.2e18) units = 9200000000000000000LL;
    else if (scaled <= -9.2e18) units = -9200000000000000000LL;
    else units = static_cast<long long>(scaled);
    formatFixedPoint(stringValue, units, 4);
    return true;
}

bool CAttrValue::intToBool() {
    boolValue = intValue != 0 ? 1 : 0;
    return true;
}

bool CAttrValue::intToDouble() {
    doubleValue = static_cast<double>(intValue);
    return true;
}

bool CAttrValue::intToString() {
    stringValue.assign(CString(static_cast<int>(intValue)));
    return true;
}

bool CAttrValue::stringToBool() {
    bool ok = false;
    const bool value = stringValue.toBool(false, &ok);
    if (!ok) return false;
    boolValue = value ? 1 : 0;
    return true;
}

bool CAttrValue::stringToDouble() {
    bool ok = false;
    const double value = stringValue.isWide ? parseDoubleWide(stringValue.wideText(), &ok)
                                            : parseDouble(stringValue.narrowText(), &ok);
    if (!ok) return false;
    doubleValue = value;
    return true;
}

bool CAttrValue::stringToInt() {
    bool ok = false;
    const int32_t value = stringValue.toInt(0, &ok);
    if (!ok) return false;
    intValue = value;
    return true;
}

bool CAttrValue::emptyToBool() {
    boolValue = 0;
    return true;
}

bool CAttrValue::emptyToDouble() {
    doubleValue = 0.0;
    return true;
}

bool CAttrValue::emptyToInt() {
    intValue = 0;
    return true;
}

bool CAttrValue::emptyToString() {
    stringValue.assign("");
    return true;
}

}  // namespace qel
