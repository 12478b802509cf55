// Locale-free conversions between numbers and text: the decimal parser accepts '.' and ',' alike and
// nothing but the number itself; the fixed-point formatter writes value displays. Integer parsing and
// integer-to-text live on CString (toInt, toBool and the number constructors). All routines are reentrant.
#pragma once
#include "Core/CString.h"

namespace qel {

// Decimal text to double: optional sign, digits with an optional '.' or ',' fraction, optional exponent;
// nothing else. *ok (when given) tells whether the text was accepted; the result is only meaningful then.
double parseDouble(const char* text, bool* ok = nullptr);
double parseDoubleWide(const char32_t* text, bool* ok = nullptr);

// Writes |value| / 10^decimals with exactly decimals (1 to 20) digits after '.', '-' for negatives.
CString& formatFixedPoint(CString& out, long long value, int decimals);

// True when a printf format taken from a scheme holds exactly one conversion and it is a floating one
// ("%%" aside): anything else would read an argument that is not there.
bool isOneDoubleFormat(const CString& format);

}  // namespace qel
