// Number text conversions without the C library's locale: decimal parsing over bytes or 32-bit units,
// integer and boolean reading of a CString, fixed-point and integer formatting.
#include "Core/CNumberText.h"

#include <cmath>
#include <cstdint>

namespace qel {

namespace {

// Digits beyond these counts cannot change a double any more; stopping there keeps the accumulators finite
// so that a long text never yields inf x 0 = NaN.
constexpr int kMaxFractionDigits = 300;
constexpr int32_t kMaxExponent = 100000;

inline uint32_t unitValue(char c) { return static_cast<unsigned char>(c); }
inline uint32_t unitValue(char32_t c) { return uint32_t(c); }

inline bool isDigit(uint32_t u) { return u >= '0' && u <= '9'; }

template <typename Unit>
double parseDecimal(const Unit* text, bool* ok) {
    auto at = [text](size_t i) { return unitValue(text[i]); };
    size_t i = 0;
    bool negative = false;
    if (at(0) == '+' || at(0) == '-') {
        negative = at(0) == '-';
        ++i;
    }
    double integerPart = 0.0;
    int integerDigits = 0;
    for (; isDigit(at(i)); ++i, ++integerDigits) integerPart = integerPart * 10.0 + double(at(i) - '0');

    double fraction = 0.0;
    int fractionDigits = 0;
    bool valid = integerDigits > 0;
    if (at(i) == '.' || at(i) == ',') {
        ++i;
        int seen = 0;
        for (; isDigit(at(i)); ++i, ++seen) {
            if (fractionDigits < kMaxFractionDigits) {
                fraction = fraction * 10.0 + double(at(i) - '0');
                ++fractionDigits;
            }
        }
        valid = seen > 0;  // "12." and "." are not numbers
    }

    int32_t exponent = 0;
    bool negativeExponent = false;
    if (valid && (at(i) == 'e' || at(i) == 'E')) {
        ++i;
        if (at(i) == '+' || at(i) == '-') {
            negativeExponent = at(i) == '-';
            ++i;
        }
        int seen = 0;
        for (; isDigit(at(i)); ++i, ++seen)
            if (exponent < kMaxExponent) exponent = exponent * 10 + int32_t(at(i) - '0');
        valid = seen > 0;
    }
    if (valid && at(i) != 0) valid = false;
    if (ok) *ok = valid;
    if (!valid) return 0.0;

    // Dividing by an exact power of ten (10^22 is the largest double that is one) rounds once, so "0.6"
    // reads as 0.6 rather than 6 x 0.1 = 0.6000000000000001; only longer fractions fall back to a product.
    double result = integerPart;
    if (fractionDigits > 0)
        result += fractionDigits <= 22 ? fraction / std::pow(10.0, double(fractionDigits))
                                       : fraction * std::pow(10.0, double(-fractionDigits));
    // A zero or infinite mantissa stays as it is (0 x 10^400 must not become NaN).
    if (exponent != 0 && result != 0.0 && std::isfinite(result)) {
        if (negativeExponent && exponent <= 22)
            result /= std::pow(10.0, double(exponent));
        else
            result *= std::pow(10.0, double(negativeExponent ? -exponent : exponent));
    }
    return negative ? -result : result;
}

inline int digitValue(char32_t u, int radix) {
    int d;
    if (u >= '0' && u <= '9')
        d = int(u - '0');
    else if (u >= 'A' && u <= 'F')
        d = int(u - 'A') + 10;
    else if (u >= 'a' && u <= 'f')
        d = int(u - 'a') + 10;
    else
        return -1;
    return d < radix ? d : -1;
}

// Digits of the magnitude, least significant first, padded to the width; the sign counts towards
// minDigits. The magnitude is unsigned so that the most negative value has a text too.
template <typename Signed, typename Unsigned>
void formatInteger(CString& out, Signed value, int minDigits, int radix) {
    if (radix < 2) radix = 2;
    if (radix > 36) radix = 36;
    if (minDigits > 129) minDigits = 129;
    const bool negative = value < 0;
    Unsigned magnitude = negative ? Unsigned(0) - Unsigned(value) : Unsigned(value);
    char reversed[136];
    int n = 0;
    do {
        const int d = int(magnitude % Unsigned(radix));
        reversed[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
        magnitude /= Unsigned(radix);
    } while (magnitude != 0);
    const int width = negative ? minDigits - 1 : minDigits;
    while (n < width) reversed[n++] = '0';
    if (negative) reversed[n++] = '-';
    out.resize(n, false);
    for (int i = 0; i < n; ++i) out.data[i] = reversed[n - 1 - i];
}

}  // namespace

double parseDouble(const char* text, bool* ok) { return parseDecimal(text, ok); }

double parseDoubleWide(const char32_t* text, bool* ok) { return parseDecimal(text, ok); }

CString::CString(int value, int minDigits, int radix) : CString() {
    formatInteger<int, uint32_t>(*this, value, minDigits, radix);
}

CString::CString(long long value, int minDigits, int radix) : CString() {
    formatInteger<long long, uint64_t>(*this, value, minDigits, radix);
}

int CString::toInt(int defaultValue, bool* ok) const {
    int i = 0;
    bool negative = false;
    if (length > 0 && unitAt(0) == '-') {
        negative = true;
        i = 1;
    }
    int radix = 10;
    bool valid = true;
    if (i < length && unitAt(i) == '0') {
        if (i + 1 == length) {
            if (ok) *ok = true;
            return 0;
        }
        if (unitAt(i + 1) == 'x' || unitAt(i + 1) == 'X') {
            radix = 16;
            i += 2;
        } else {
            i += 1;
        }
    } else if (i < length && (unitAt(i) == '#' || unitAt(i) == '$')) {
        radix = 16;
        i += 1;
    }
    if (i >= length) valid = false;
    // Wrap-around arithmetic: texts beyond 32 bits keep their low 32 bits instead of overflowing.
    uint32_t value = 0;
    for (; valid && i < length; ++i) {
        const int d = digitValue(unitAt(i), radix);
        if (d < 0)
            valid = false;
        else
            value = value * uint32_t(radix) + uint32_t(d);
    }
    if (ok) *ok = valid;
    if (!valid) return defaultValue;
    return int32_t(negative ? 0u - value : value);
}

bool CString::toBool(bool defaultValue, bool* ok) const {
    if (*this == "0" || *this == "false") {
        if (ok) *ok = true;
        return false;
    }
    if (*this == "1" || *this == "true") {
        if (ok) *ok = true;
        return true;
    }
    bool parsed = false;
    const double v = isWide ? parseDoubleWide(wideText(), &parsed) : parseDouble(data, &parsed);
    if (ok) *ok = parsed;
    if (!parsed) return defaultValue;
    return v >= 0.5 || v <= -0.5;
}

CString& formatFixedPoint(CString& out, long long value, int decimals) {
    if (decimals < 1) decimals = 1;
    if (decimals > 20) decimals = 20;
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    char text[48];
    int p = int(sizeof(text)) - 1;
    text[p] = 0;
    for (int k = 0; k < decimals; ++k) {
        text[--p] = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    text[--p] = '.';
    do {
        text[--p] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) text[--p] = '-';
    return out.assign(text + p);
}

namespace {
bool isFlag(char32_t u) { return u == U'-' || u == U'+' || u == U' ' || u == U'#' || u == U'0'; }
}  // namespace

bool isOneDoubleFormat(const CString& format) {
    int floating = 0;
    for (int i = 0; i < format.length; ++i) {
        if (format.unitAt(i) != U'%') continue;
        ++i;
        if (i < format.length && format.unitAt(i) == U'%') continue;
        while (i < format.length && isFlag(format.unitAt(i))) ++i;
        while (i < format.length && format.unitAt(i) >= U'0' && format.unitAt(i) <= U'9') ++i;
        if (i < format.length && format.unitAt(i) == U'.') {
            ++i;
            while (i < format.length && format.unitAt(i) >= U'0' && format.unitAt(i) <= U'9') ++i;
        }
        if (i >= format.length) return false;
        const char32_t c = format.unitAt(i);
        if (c != U'f' && c != U'F' && c != U'e' && c != U'E' && c != U'g' && c != U'G' && c != U'a' && c != U'A')
            return false;
        ++floating;
    }
    return floating == 1;
}

}  // namespace qel
