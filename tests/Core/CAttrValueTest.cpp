// Attribute values: how text is typed, what every stored kind reads as, caching, copying and freezing.
#include "Core/CAttrValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "TextTestSupport.h"

namespace qel {
namespace {

using testing::str;

// Selects which setter store calls for a table row.
enum class Input { Text, Double, Int, Bool, Empty };

// One stored value and what each typed read gives. An absent expectation means the conversion fails: the
// read returns the default and caches nothing.
struct Case {
    Input input;
    const char* text;  // Text input
    double number;     // Double / Int / Bool input
    // The kind the store must report, apart from which reads succeed: "0x10" stays kString
    // although getInt gives 16.
    CAttrValue::Kind kind;
    std::optional<bool> asBool;
    std::optional<int32_t> asInt;
    std::optional<double> asDouble;
    const char* asString;  // nullptr: fails
};

// Int rows truncate number to int32_t and Bool rows pass true for any nonzero number, so one
// double column feeds every setter.
void store(CAttrValue& v, const Case& c) {
    switch (c.input) {
        case Input::Text: v.setFromString(c.text); break;
        case Input::Double: v.setDouble(c.number); break;
        case Input::Int: v.setInt(static_cast<int32_t>(c.number)); break;
        case Input::Bool: v.setBool(c.number != 0.0); break;
        case Input::Empty: v.setEmpty(); break;
    }
}

// Names the row in SCOPED_TRACE: text rows show the quoted text, others the number through
// std::to_string.
std::string label(const Case& c) {
    return c.input == Input::Text ? "text '" + std::string(c.text) + "'" : "number " + std::to_string(c.number);
}

using K = CAttrValue;
// Short alias so a failing conversion reads as no in the table columns.
constexpr std::nullopt_t no = std::nullopt;

// clang-format off
const Case kCases[] = {
    // input             text      number    kind        bool   int        double   string
    // Text that writes itself back exactly as a decimal int is an int.
    {Input::Text,  "42",       0,        K::kInt,    true,  42,        42.0,    "42"},
    {Input::Text,  "-7",       0,        K::kInt,    true,  -7,        -7.0,    "-7"},
    {Input::Text,  "0",        0,        K::kInt,    false, 0,         0.0,     "0"},
    {Input::Text,  "0x10",     0,        K::kString, no,    16,        no,      "0x10"},
    // Everything else that is not "true"/"false" or empty stays text.
    {Input::Text,  "007",      0,        K::kString, true,  7,         7.0,     "007"},
    {Input::Text,  "+5",       0,        K::kString, true,  no,        5.0,     "+5"},
    {Input::Text,  "0x1F",     0,        K::kString, no,    31,        no,      "0x1F"},
    {Input::Text,  "#1f",      0,        K::kString, no,    31,        no,      "#1f"},
    {Input::Text,  "-0",       0,        K::kString, false, 0,         -0.0,    "-0"},
    {Input::Text,  " 42",      0,        K::kString, no,    no,        no,      " 42"},
    {Input::Text,  "1.5",      0,        K::kString, true,  no,        1.5,     "1.5"},
    {Input::Text,  "1,5",      0,        K::kString, true,  no,        1.5,     "1,5"},
    {Input::Text,  "0.25",     0,        K::kString, false, no,        0.25,    "0.25"},
    {Input::Text,  "0.75",     0,        K::kString, true,  no,        0.75,    "0.75"},
    {Input::Text,  "True",     0,        K::kString, no,    no,        no,      "True"},
    {Input::Text,  "yes",      0,        K::kString, no,    no,        no,      "yes"},
    {Input::Text,  "true",     0,        K::kBool,   true,  1,         no,      "true"},
    {Input::Text,  "false",    0,        K::kBool,   false, 0,         no,      "false"},
    {Input::Text,  "",         0,        K::kEmpty,  false, 0,         0.0,     ""},
    // Doubles: bool at |x| >= 0.5, int rounded half away from zero, text with four decimals.
    {Input::Double, nullptr,   0.5,      K::kDouble, true,  1,         0.5,     "0.5000"},
    {Input::Double, nullptr,   0.49999,  K::kDouble, false, 0,         0.49999, "0.5000"},
    {Input::Double, nullptr,   -0.5,     K::kDouble, true,  -1,        -0.5,    "-0.5000"},
    {Input::Double, nullptr,   2.5,      K::kDouble, true,  3,         2.5,     "2.5000"},
    {Input::Double, nullptr,   -2.5,     K::kDouble, true,  -3,        -2.5,    "-2.5000"},
    {Input::Double, nullptr,   -3.25,    K::kDouble, true,  -3,        -3.25,   "-3.2500"},
    {Input::Double, nullptr,   100.0,    K::kDouble, true,  100,       100.0,   "100.0000"},
    {Input::Double, nullptr,   1e-5,     K::kDouble, false, 0,         1e-5,    "0.0000"},
    {Input::Double, nullptr,   -1e-5,    K::kDouble, false, 0,         -1e-5,   "0.0000"},
    {Input::Double, nullptr,   3e9,      K::kDouble, true,  2147483647, 3e9,    "3000000000.0000"},
    // Ints and bools.
    {Input::Int,   nullptr,    -7,       K::kInt,    true,  -7,        -7.0,    "-7"},
    {Input::Int,   nullptr,    0,        K::kInt,    false, 0,         0.0,     "0"},
    {Input::Bool,  nullptr,    1,        K::kBool,   true,  1,         no,      "true"},
    {Input::Bool,  nullptr,    0,        K::kBool,   false, 0,         no,      "false"},
    {Input::Empty, nullptr,    0,        K::kEmpty,  false, 0,         0.0,     ""},
};
// clang-format on

TEST(CAttrValue, TypingAndConversionTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(label(c));
        CAttrValue v;
        store(v, c);
        EXPECT_EQ(v.kind, c.kind);
        // Only the stored kind's form is valid right after a store.
        const uint8_t own = c.kind == K::kEmpty ? 0 : uint8_t(1u << c.kind);
        EXPECT_EQ(v.flags, own);

        // Each read is checked with its has-flag: a successful conversion caches its form and sets
        // the flag, a failed one returns the default and leaves it clear.
        EXPECT_EQ(v.getBool(), c.asBool.value_or(false));
        EXPECT_EQ((v.flags & K::hasBool) != 0, c.asBool.has_value());
        EXPECT_EQ(v.getInt(), c.asInt.value_or(0));
        EXPECT_EQ((v.flags & K::hasInt) != 0, c.asInt.has_value());
        const double d = v.getDouble();
        EXPECT_EQ(d, c.asDouble.value_or(0.0));
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so signbit separately confirms "-0" reads as
        // negative zero.
        EXPECT_EQ(std::signbit(d), std::signbit(c.asDouble.value_or(0.0)));
        EXPECT_EQ((v.flags & K::hasDouble) != 0, c.asDouble.has_value());
        EXPECT_EQ(str(v.getString()), c.asString ? c.asString : "");
        EXPECT_EQ((v.flags & K::hasString) != 0, c.asString != nullptr);
        // No table row stores a pointer, so each reads a null pointer.
        EXPECT_EQ(v.getPointer(), nullptr);

        // Reading again gives the same, now from the cache.
        EXPECT_EQ(v.getInt(), c.asInt.value_or(0));
        EXPECT_EQ(str(v.getString()), c.asString ? c.asString : "");
    }
}

TEST(CAttrValue, PointerKindConvertsToNothing) {
    int target = 0;
    CAttrValue v;
    v.setPointer(&target);
    EXPECT_EQ(v.kind, K::kPointer);
    EXPECT_EQ(v.getPointer(), &target);
    // A pointer converts to no other form: every read gives its default and sets no flag, as the
    // flags check below confirms.
    EXPECT_FALSE(v.getBool());
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_EQ(v.getDouble(), 0.0);
    // The failed string read returns the shared gEmptyString object itself, compared by address.
    EXPECT_EQ(&v.getString(), &gEmptyString);
    EXPECT_EQ(v.flags, K::hasPointer);
}

TEST(CAttrValue, WideTextIsTypedLikeNarrowText) {
    CString digits("42");
    // makeWide turns "42" into wide units; typing still finds the decimal int.
    digits.makeWide(digits.length);
    CAttrValue v;
    v.setFromString(digits);
    EXPECT_EQ(v.kind, K::kInt);
    EXPECT_EQ(v.intValue, 42);

    CString wide;
    wide.assignUtf8("1,5\xE2\x82\xAC");  // "1,5€": wide, not a number
    v.setFromString(wide);
    EXPECT_EQ(v.kind, K::kString);
    EXPECT_TRUE(v.stringValue.isWide);
    // "1,5€" is not a number, so the read fails and returns 0.
    EXPECT_EQ(v.getDouble(), 0.0);

    CString wideNumber("2,5");
    wideNumber.makeWide(wideNumber.length);
    v.setFromString(wideNumber);
    // Wide "2,5" reads as 2.5: the comma counts as a decimal point, as for narrow "1,5" in the
    // table.
    EXPECT_EQ(v.getDouble(), 2.5);
}

TEST(CAttrValue, StoringDropsCachedConversionsButKeepsBookkeeping) {
    CAttrValue v;
    v.setFromString("42");
    EXPECT_EQ(str(v.getString()), "42");
    // isPending and isHandlerKnown are bookkeeping bits, not cached forms.
    v.flags |= K::isPending | K::isHandlerKnown;
    v.setInt(7);
    // setInt drops the cached string form of "42" and keeps hasInt plus the bookkeeping bits.
    EXPECT_EQ(v.flags, K::hasInt | K::isPending | K::isHandlerKnown);
    EXPECT_EQ(str(v.getString()), "7");  // converted afresh
    v.setFromString("");
    // Empty text is kEmpty, which has no form bit, so only the bookkeeping bits remain.
    EXPECT_EQ(v.flags, K::isPending | K::isHandlerKnown);
}

TEST(CAttrValue, CopiesTakeFormsButNotBookkeeping) {
    CAttrValue source;
    source.setDouble(0.5);
    // Caches the text form "0.5000" so the copy can be seen to take it.
    source.getString();
    source.flags |= K::isPending;
    CAttrValue marker;
    source.nextPending = &marker;

    // The copy takes the kind and every cached form, but neither isPending nor the pending link.
    CAttrValue copy(source);
    EXPECT_EQ(copy.kind, K::kDouble);
    EXPECT_EQ(copy.flags, K::hasDouble | K::hasString);
    EXPECT_EQ(copy.nextPending, nullptr);
    EXPECT_EQ(str(copy.stringValue), "0.5000");

    CAttrValue target;
    target.setFromString("text");
    target.flags |= K::isHandlerKnown;
    target.nextPending = &marker;
    // Assignment replaces the forms with the source's but keeps the target's isHandlerKnown and
    // nextPending and does not take the source's isPending.
    target = source;
    EXPECT_EQ(target.flags, K::hasDouble | K::hasString | K::isHandlerKnown);
    EXPECT_EQ(target.nextPending, &marker);
    EXPECT_EQ(target.getDouble(), 0.5);
}

// After fillCachedForms no read writes to the value, whichever form it asks for, so frozen values can be
// read from several threads at once.
TEST(CAttrValue, FilledValuesAreNeverWrittenByReads) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(label(c));
        CAttrValue v;
        store(v, c);
        // fillCachedForms runs every conversion once and caches each form that succeeds.
        v.fillCachedForms();
        // Snapshot of every field a read could write.
        const uint8_t flags = v.flags;
        const bool b = v.boolValue;
        const int32_t i = v.intValue;
        const char* textStorage = v.stringValue.data;
        const int32_t textLength = v.stringValue.length;
        // Two rounds of every read; each must leave flags, cached values and text storage
        // untouched.
        for (int round = 0; round < 2; ++round) {
            v.getBool();
            v.getInt();
            v.getDouble();
            v.getString();
        }
        EXPECT_EQ(v.flags, flags);
        EXPECT_EQ(v.boolValue, b);
        EXPECT_EQ(v.intValue, i);
        EXPECT_EQ(v.stringValue.data, textStorage);
        EXPECT_EQ(v.stringValue.length, textLength);
        // The filled value still answers as the table expects.
        EXPECT_EQ(v.getInt(), c.asInt.value_or(0));
    }
}

TEST(CAttrValue, AbsentValuesReadAsDefaults) {
    // Each readAttr helper takes null for an absent attribute and returns the default; the string
    // one returns gEmptyString itself.
    EXPECT_FALSE(readAttrBool(nullptr));
    EXPECT_EQ(readAttrInt(nullptr), 0);
    EXPECT_EQ(readAttrDouble(nullptr), 0.0);
    EXPECT_EQ(&readAttrString(nullptr), &gEmptyString);
    EXPECT_EQ(readAttrPointer(nullptr), nullptr);
}

TEST(CAttrValue, MapLookupAndFillingAWholeMap) {
    CAttrMap attrs;
    // getOrAdd takes a C string or a CString key and returns the entry, whose value is set in
    // place.
    attrs.getOrAdd("band-count")->value.setFromString("16");
    attrs.getOrAdd(CString("gain"))->value.setDouble(-2.5);
    EXPECT_EQ(readAttrInt(findAttrValue(attrs, "band-count")), 16);
    EXPECT_EQ(readAttrInt(findAttrValue(attrs, CString("band-count"))), 16);
    // A name not in the map gives null, which the readAttr helpers turn into defaults.
    EXPECT_EQ(findAttrValue(attrs, "missing"), nullptr);
    EXPECT_EQ(attrs.count(), 2);

    // Filling the map fills each value: gain -2.5 gets bool true since its magnitude is at least
    // 0.5, int -3 by rounding half away from zero, and text with four decimals.
    fillCachedForms(attrs);
    const CAttrValue* gain = findAttrValue(attrs, "gain");
    EXPECT_EQ(gain->flags, K::hasBool | K::hasDouble | K::hasInt | K::hasString);
    EXPECT_EQ(gain->intValue, -3);
    EXPECT_EQ(str(gain->stringValue), "-2.5000");
}

}  // namespace
}  // namespace qel
