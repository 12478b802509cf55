// Number text conversions: one table of texts to values and values to texts, each parse row checked over
// narrow bytes and 32-bit units alike, plus the limits where plain C++ arithmetic would overflow.
#include "Core/CNumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using qel::CString;

namespace {

enum class Op { Double, Int, Bool, IntText, LongText, FixedText };

struct Case {
    Op op;
    const char* text;
    double value;     // parse: the expected value (the default when rejected); format: the value written
    bool ok = true;   // parse: whether the text is accepted
    int digits = 0;   // IntText/LongText: minimum digits; FixedText: decimals
    int radix = 10;
};

constexpr int kDefaultInt = 77;

const std::vector<Case> kCases = {
    // Decimal parsing: '.' and ',' alike, nothing but the number.
    {Op::Double, "1.5", 1.5},
    {Op::Double, "1,5", 1.5},
    {Op::Double, "-.5", -0.5},
    {Op::Double, "+3", 3.0},
    {Op::Double, "2e3", 2000.0},
    {Op::Double, "2.5E-1", 0.25},
    // Short fractions and negative exponents are read with one rounding, as the nearest double.
    {Op::Double, "0.6", 0.6},
    {Op::Double, "0.3", 0.3},
    {Op::Double, "123.456", 123.456},
    {Op::Double, "3e-2", 0.03},
    {Op::Double, "-0", -0.0},
    {Op::Double, "007", 7.0},
    {Op::Double, " 1", 0, false},
    {Op::Double, "1 ", 0, false},
    {Op::Double, "1.5.2", 0, false},
    {Op::Double, "1.5,2", 0, false},
    {Op::Double, "12.", 0, false},
    {Op::Double, "1.e5", 0, false},
    {Op::Double, "e5", 0, false},
    {Op::Double, "1e", 0, false},
    {Op::Double, "1e+", 0, false},
    {Op::Double, "", 0, false},
    {Op::Double, "-", 0, false},
    {Op::Double, "inf", 0, false},
    {Op::Double, "0x10", 0, false},
    // Exponents far out of range give 0 or infinity, never NaN and never a wrapped exponent.
    {Op::Double, "1e99999999999", HUGE_VAL},
    {Op::Double, "1e-99999999999", 0.0},
    {Op::Double, "0e400", 0.0},
    {Op::Double, "-0e99999999999", -0.0},

    // Integer parsing: decimal, or hexadecimal after "0x", "#", "$"; only '-' as a sign.
    {Op::Int, "123", 123},
    {Op::Int, "-123", -123},
    {Op::Int, "0x1F", 31},
    {Op::Int, "#1f", 31},
    {Op::Int, "$1F", 31},
    {Op::Int, "-#FF", -255},
    {Op::Int, "-0x10", -16},
    {Op::Int, "0", 0},
    {Op::Int, "00", 0},
    {Op::Int, "-0", 0},
    {Op::Int, "012", 12},
    {Op::Int, "0x", kDefaultInt, false},
    {Op::Int, "#", kDefaultInt, false},
    {Op::Int, "-", kDefaultInt, false},
    {Op::Int, "12a", kDefaultInt, false},
    {Op::Int, "+5", kDefaultInt, false},
    {Op::Int, "1.0", kDefaultInt, false},
    {Op::Int, "", kDefaultInt, false},
    // 32-bit wrap-around beyond the range.
    {Op::Int, "2147483647", 2147483647},
    {Op::Int, "2147483648", -2147483648.0},
    {Op::Int, "-2147483648", -2147483648.0},
    {Op::Int, "4294967297", 1},
    {Op::Int, "0xFFFFFFFF", -1},
    {Op::Int, "#100000000", 0},

    // Boolean reading: words case-sensitively, then numbers at or beyond +-0.5.
    {Op::Bool, "0", 0},
    {Op::Bool, "false", 0},
    {Op::Bool, "1", 1},
    {Op::Bool, "true", 1},
    {Op::Bool, "0.5", 1},
    {Op::Bool, "-0.5", 1},
    {Op::Bool, "0.49", 0},
    {Op::Bool, "2", 1},
    {Op::Bool, "yes", 1, false},   // default true comes back
    {Op::Bool, "TRUE", 1, false},
    {Op::Bool, "True", 1, false},

    // Integer text: minimum digits (the sign counts towards them, at most 129), radix 2 to 36.
    {Op::IntText, "42", 42},
    {Op::IntText, "-42", -42},
    {Op::IntText, "00042", 42, true, 5},
    {Op::IntText, "-0042", -42, true, 5},
    {Op::IntText, "FF", 255, true, 0, 16},
    {Op::IntText, "101", 5, true, 3, 2},
    {Op::IntText, "000", 0, true, 3},
    {Op::IntText, "Z", 35, true, 0, 36},
    {Op::IntText, "-2147483648", double(INT_MIN)},
    {Op::IntText, "-80000000", double(INT_MIN), true, 0, 16},
    {Op::LongText, "-9223372036854775808", double(LLONG_MIN)},
    {Op::LongText, "1000000000000", 1e12},
    {Op::LongText, "-0000000000001", -1, true, 14},

    // Fixed point: exactly the asked decimals.
    {Op::FixedText, "1.234", 1234, true, 3},
    {Op::FixedText, "0.005", 5, true, 3},
    {Op::FixedText, "0.00", 0, true, 2},
    {Op::FixedText, "-0.50", -50, true, 2},
    {Op::FixedText, "0.123", 123, true, 3},
    {Op::FixedText, "-0.1", -1, true, 1},
    {Op::FixedText, "10.00", 1000, true, 2},
    {Op::FixedText, "-92233720368547758.08", double(LLONG_MIN), true, 2},
    {Op::FixedText, "-0.00000000000000000001", -1, true, 20},
};

// The same text as a wide CString (units equal to the bytes).
CString wideOf(const char* text) {
    CString s(text);
    s.makeWide(s.length);
    return s;
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(CNumberText, TextsToValuesAndValuesToTexts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        switch (c.op) {
            case Op::Double: {
                bool ok = !c.ok;
                const double v = qel::parseDouble(c.text, &ok);
                EXPECT_EQ(ok, c.ok);
                if (c.ok) {
                    EXPECT_TRUE(sameDouble(v, c.value)) << v;
                }
                const CString w = wideOf(c.text);
                bool wideOk = !c.ok;
                const double wv = qel::parseDoubleWide(w.wideText(), &wideOk);
                EXPECT_EQ(wideOk, c.ok);
                if (c.ok) {
                    EXPECT_TRUE(sameDouble(wv, c.value)) << wv;
                }
                break;
            }
            case Op::Int:
                for (const CString& s : {CString(c.text), wideOf(c.text)}) {
                    bool ok = !c.ok;
                    EXPECT_EQ(s.toInt(kDefaultInt, &ok), int(c.value));
                    EXPECT_EQ(ok, c.ok);
                }
                break;
            case Op::Bool:
                for (const CString& s : {CString(c.text), wideOf(c.text)}) {
                    bool ok = !c.ok;
                    EXPECT_EQ(s.toBool(true, &ok) ? 1.0 : 0.0, c.value);
                    EXPECT_EQ(ok, c.ok);
                }
                break;
            case Op::IntText:
                EXPECT_EQ(CString(int(c.value), c.digits, c.radix), c.text);
                break;
            case Op::LongText:
                EXPECT_EQ(CString((long long)c.value, c.digits, c.radix), c.text);
                break;
            case Op::FixedText: {
                CString out = wideOf("previous");
                qel::formatFixedPoint(out, (long long)c.value, c.digits);
                EXPECT_FALSE(out.isWide);
                EXPECT_EQ(out, c.text);
                break;
            }
        }
    }
}

TEST(CNumberText, WideUnitsAreNotTakenForTheirLowByte) {
    // 0x145 has the low byte of 'E', 0x12E that of '.', 0x131 that of '1'.
    const char32_t exponent[] = {U'2', char32_t(0x145), U'3', 0};
    const char32_t separator[] = {U'1', char32_t(0x12E), U'5', 0};
    const char32_t digit[] = {char32_t(0x131), 0};
    for (const char32_t* text : {exponent, separator, digit}) {
        bool ok = true;
        qel::parseDoubleWide(text, &ok);
        EXPECT_FALSE(ok);
    }
    CString hex;
    hex.assignUtf8("0\xC5\xB8" "1");  // '0', U+0178 (low byte 'x'), '1'
    bool ok = true;
    EXPECT_EQ(hex.toInt(-3, &ok), -3);
    EXPECT_FALSE(ok);
}

TEST(CNumberText, DigitLimitsAndLongFractions) {
    // The minimum width stops at 129 characters, the sign included.
    const CString padded(5, 200, 10);
    EXPECT_EQ(padded.length, 129);
    EXPECT_EQ(padded.compare(CString(5, 129, 10)), 0);
    const CString negative(-5, 200, 10);
    EXPECT_EQ(negative.length, 129);
    EXPECT_EQ(negative.narrowText()[0], '-');
    EXPECT_FALSE(padded.isInline());

    // 400 fraction digits: close to the value, not NaN.
    std::string third = "0." + std::string(400, '3');
    bool ok = false;
    EXPECT_NEAR(qel::parseDouble(third.c_str(), &ok), 1.0 / 3.0, 1e-15);
    EXPECT_TRUE(ok);
    // 400 integer digits overflow to infinity and stay there.
    std::string huge = std::string(400, '9') + "e-5";
    EXPECT_EQ(qel::parseDouble(huge.c_str(), &ok), HUGE_VAL);
    EXPECT_TRUE(ok);
}
