// CString: inline limits and growth, width rules of mixed operations, order across widths, searching and
// editing edge cases, and both directions of UTF-8.
#include "Core/CArray.h"
#include "Core/CString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TextTestSupport.h"

using qel::CString;

namespace {

// A wide string holding exactly these units (ASCII too), built through the public storage operations.
CString wide(std::u32string_view units) {
    CString s;
    s.makeWide(0);
    s.resize(int(units.size()), false);
    std::memcpy(s.wideText(), units.data(), 4 * units.size());
    return s;
}

using qel::testing::unitsOf;

std::vector<uint8_t> utf8Of(const CString& s) {
    const qel::CByteArray bytes = s.toUtf8();
    return std::vector<uint8_t>(bytes.items(), bytes.items() + bytes.capacity());
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(CString, InlineUpTo26NarrowAnd5WideCharacters) {
    const CString n26("abcdefghijklmnopqrstuvwxyz");
    EXPECT_TRUE(n26.isInline());
    EXPECT_EQ(n26.length, 26);

    const CString n27("abcdefghijklmnopqrstuvwxyz0");
    EXPECT_FALSE(n27.isInline());
    EXPECT_EQ(n27.capacity, 28);  // exactly length + 1
    EXPECT_EQ(n27, "abcdefghijklmnopqrstuvwxyz0");

    CString w = wide(U"abcd\u20AC");
    EXPECT_TRUE(w.isInline());
    w.appendChar('f');  // the sixth unit needs 28 bytes
    EXPECT_FALSE(w.isInline());
    EXPECT_EQ(w.capacity, 28);
    EXPECT_EQ(unitsOf(w), U"abcd\u20ACf");

    // A copy or a substring that fits starts inline again; storage of the original never shrinks.
    CString shortCopy(n27, 20, 7);
    EXPECT_TRUE(shortCopy.isInline());
    CString grown(n27);
    grown.resize(3, true);
    EXPECT_FALSE(grown.isInline());
    EXPECT_EQ(grown, "abc");
    EXPECT_TRUE(CString(grown).isInline());
}

TEST(CString, GrowthKeepsContentsAndAddsMargin) {
    CString s("abcdefghijklmnopqrstuvwxyz0");  // capacity 28
    s.resize(40, true);
    EXPECT_EQ(s.capacity, 41 + 28 / 4 + 8);
    EXPECT_EQ(std::string(s.narrowText(), 27), "abcdefghijklmnopqrstuvwxyz0");
    EXPECT_EQ(s.narrowText()[40], 0);

    CString w = wide(U"abcdef");  // capacity 28
    w.resize(7, true);
    EXPECT_EQ(w.capacity, 32 + ((28 / 4) & ~3) + 32);
    EXPECT_EQ(unitsOf(w).substr(0, 6), U"abcdef");

    // Appending to itself doubles, across the move out of the inline buffer.
    CString d("0123456789abcdef");
    d.append(d);
    EXPECT_EQ(d, "0123456789abcdef0123456789abcdef");
}

TEST(CString, MixedWidthOperationsFollowTheWidthRules) {
    CString a = wide(U"a");
    a.append(CString("b"));
    EXPECT_TRUE(a.isWide);
    EXPECT_EQ(unitsOf(a), U"ab");

    CString x("x");
    x.append(wide(U"\u20AC"));
    EXPECT_TRUE(x.isWide);
    EXPECT_EQ(unitsOf(x), U"x\u20AC");

    CString t = wide(U"\u20ACabcdefgh");  // outside, wide
    t.assign(CString("\xE9z"));
    EXPECT_FALSE(t.isWide);
    EXPECT_EQ(t, "\xE9z");
    t.assign(wide(U"\u0101"));
    EXPECT_TRUE(t.isWide);
    EXPECT_EQ(unitsOf(t), U"\u0101");
    t.assign("plain");
    EXPECT_FALSE(t.isWide);

    // Concatenation with C strings widens their bytes (0 to 255) into a wide string.
    const CString w = wide(U"\u0100");
    EXPECT_EQ(unitsOf(CString(w, "\xE9")), U"\u0100\u00E9");
    EXPECT_EQ(unitsOf(CString("\xE9", w)), U"\u00E9\u0100");
    EXPECT_EQ(unitsOf(CString("q") + w), U"q\u0100");

    // Derived copies keep the width, except empty results, which are narrow.
    EXPECT_TRUE(CString(wide(U"hello"), 1, 2).isWide);
    EXPECT_FALSE(CString(wide(U"hello"), 5, -1).isWide);
    EXPECT_TRUE(wide(U" A ").trim().isWide);
    EXPECT_FALSE(wide(U"   ").trim().isWide);
    const CString lower = wide(U"AbC\u0100").toLower();
    EXPECT_TRUE(lower.isWide);
    EXPECT_EQ(unitsOf(lower), U"abc\u0100");
    EXPECT_EQ(CString("AZ\xC9").toLower(), "az\xC9");

    const CString cut = wide(U"\u20AC").narrowed();
    EXPECT_FALSE(cut.isWide);
    EXPECT_EQ(cut, "\xAC");

    // A wide string equals a C string unit by unit, bytes counting as 0 to 255.
    EXPECT_TRUE(wide(U"\u00E9t\u00E9") == "\xE9t\xE9");
    EXPECT_TRUE(wide(U"\u0145") != "E");
    EXPECT_TRUE(wide(U"ab") != "abc");
}

TEST(CString, CompareOrdersAlikeAcrossWidths) {
    // Ascending under CString::compare. Bytes count as 0 to 255, so 0xE9 sorts after 'z' and before any
    // unit above 255.
    const std::vector<std::u32string> ordered = {U"", U"a", U"ab", U"abc", U"abd", U"b", U"z", U"\u00E9",
                                                 U"\u00E9a", U"\u0100"};
    auto make = [](const std::u32string& u, bool asWide) {
        if (asWide) return wide(u);
        std::string bytes;
        for (char32_t c : u) bytes += char(c);
        return CString(bytes.c_str());
    };
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            const int expected = sign(int(i) - int(j));
            for (int widths = 0; widths < 4; ++widths) {
                const bool wideA = widths & 1, wideB = widths & 2;
                if ((!wideA && ordered[i].find(U'\u0100') != std::u32string::npos) ||
                    (!wideB && ordered[j].find(U'\u0100') != std::u32string::npos))
                    continue;
                EXPECT_EQ(sign(make(ordered[i], wideA).compare(make(ordered[j], wideB))), expected)
                    << "rows " << i << ", " << j << " widths " << widths;
            }
        }
    }
}

TEST(CString, SubstringFindReplaceAndTrimEdgeCases) {
    const CString hello("hello");
    EXPECT_EQ(CString(hello, 2, -1), "llo");
    EXPECT_EQ(CString(hello, 2, 10), "llo");
    EXPECT_EQ(CString(hello, 5, -1).length, 0);
    EXPECT_EQ(CString(hello, 1, 0).length, 0);

    EXPECT_EQ(hello.find(CString(""), 0), -1);
    EXPECT_EQ(hello.find(CString("l"), 5), -1);
    EXPECT_EQ(hello.find(CString("l"), 3), 3);
    EXPECT_EQ(CString("abab").findLast(CString("ab"), -1), 2);
    EXPECT_EQ(CString("abab").findLast(CString("ab"), 1), 0);
    EXPECT_EQ(CString("abab").findLast(CString("x"), -1), -1);
    // Mixed widths search unit by unit.
    EXPECT_EQ(wide(U"x\u20ACab").find(CString("ab"), 0), 2);
    EXPECT_EQ(CString("xxab").find(wide(U"ab"), 1), 2);
    EXPECT_EQ(wide(U"ab\u20ACab").findLast(wide(U"\u20AC"), -1), 2);

    CString r("aXa");
    r.replaceAll("a", "aa");
    EXPECT_EQ(r, "aaXaa");
    r.replaceAll("", "q");
    EXPECT_EQ(r, "aaXaa");
    CString rw = wide(U"\u20ACa\u20ACa");
    rw.replaceAll("a", "\xE9!");
    EXPECT_EQ(unitsOf(rw), U"\u20AC\u00E9!\u20AC\u00E9!");

    CString p("0123456789");
    p.replace(2, 3, CString("ab"));
    EXPECT_EQ(p, "01ab56789");
    p.replace(100, 0, CString("Z"));  // at or past the end: appended
    EXPECT_EQ(p, "01ab56789Z");
    p.replace(0, 100, p);  // the replacement may be the string itself
    EXPECT_EQ(p, "01ab56789Z");

    EXPECT_EQ(CString(" \t\r\nx y \n").trim(), "x y");
    EXPECT_EQ(CString("\f x").trim(), "\f x");  // form feed is not a blank
    const CString blanks = CString("   ").trim();
    EXPECT_EQ(blanks.length, 0);
    EXPECT_FALSE(blanks.isWide);
}

TEST(CString, Utf8EncodeTable) {
    struct Case {
        std::u32string units;
        bool asWide;
        std::vector<uint8_t> bytes;  // including the terminating zero
    };
    const std::vector<Case> cases = {
        {U"", false, {0x00}},
        {U"A", false, {0x41, 0x00}},
        {U"\u00E9", false, {0xC3, 0xA9, 0x00}},
        {U"\u00FF", false, {0xC3, 0xBF, 0x00}},
        {U"\u007F\u0080", true, {0x7F, 0xC2, 0x80, 0x00}},
        {U"\u07FF\u0800", true, {0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0x00}},
        {U"\u20AC", true, {0xE2, 0x82, 0xAC, 0x00}},
        {U"\uD7FF\uE000\uFFFF", true, {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xEF, 0xBF, 0xBF, 0x00}},
        {U"\U0001F600", true, {0xF0, 0x9F, 0x98, 0x80, 0x00}},
        {U"\U00010000\U0010FFFF", true, {0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF, 0x00}},
        // Surrogates and values beyond U+10FFFF, which UTF-8 cannot hold, are U+FFFD; a zero unit ends the text.
        {std::u32string{U'a', char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), U'b'}, true,
         {0x61, 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD, 0x62, 0x00}},
        {std::u32string{U'a', 0, U'b'}, true, {0x61, 0x00}},
    };
    for (const Case& c : cases) {
        CString s;
        if (c.asWide) {
            s = wide(c.units);
        } else {
            std::string bytes;
            for (char32_t u : c.units) bytes += char(u);
            s = CString(bytes.c_str());
        }
        EXPECT_EQ(utf8Of(s), c.bytes) << "units of length " << c.units.size();
    }
    // Longer texts grow the buffer past its inline bytes.
    std::u32string many(100, U'\u20AC');
    EXPECT_EQ(utf8Of(wide(many)).size(), 301u);
}

TEST(CString, Utf8DecodeTableIncludingInvalidInput) {
    struct Case {
        std::vector<uint8_t> bytes;  // counted form
        std::u32string units;
        bool isWide;
    };
    const std::vector<Case> cases = {
        {{}, U"", false},
        {{0xC3, 0xA9}, U"\u00E9", false},
        {{0x41, 0xE2, 0x82, 0xAC, 0x42}, U"A\u20ACB", true},
        {{0x41, 0x80, 0x42}, U"AB", false},              // stray continuation byte skipped
        {{0xF8, 0xFF, 0x41}, U"A", false},               // impossible lead bytes skipped
        {{0x41, 0xC3}, U"A", false},                     // sequence cut by the end
        {{0x41, 0xF0, 0x9F, 0x98}, U"A", false},
        {{0x41, 0x00, 0x42}, U"A", false},               // a zero code point ends the text
        {{0xC1, 0x81}, U"A", false},                     // overlong forms are accepted
        {{0xC3, 0x29}, U"\u00E9", false},                // continuation bytes are not validated
        {{0xED, 0xA0, 0x80}, U"\uFFFD", true},          // a surrogate value cannot be written back
        {{0xF7, 0xBF, 0xBF, 0xBF}, U"\uFFFD", true},    // nor one past U+10FFFF
        {{0xF4, 0x90, 0x80, 0x80, 0x41}, U"\uFFFDA", true},
        {{0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600", true},
    };
    for (const Case& c : cases) {
        CString s = wide(U"previous text, long enough to be outside");
        s.assignUtf8(reinterpret_cast<const char*>(c.bytes.data()), int(c.bytes.size()));
        EXPECT_EQ(unitsOf(s), c.units) << "case of " << c.bytes.size() << " bytes";
        EXPECT_EQ(bool(s.isWide), c.isWide);
    }

    // Whatever the decoder keeps, the encoder writes back as bytes that decode to the same text, so names
    // stay distinct and stable across save and load.
    for (const Case& c : cases) {
        CString once;
        once.assignUtf8(reinterpret_cast<const char*>(c.bytes.data()), int(c.bytes.size()));
        qel::CByteArray bytes = once.toUtf8();
        CString twice;
        twice.assignUtf8(reinterpret_cast<const char*>(bytes.items()));
        EXPECT_EQ(unitsOf(twice), unitsOf(once)) << "case of " << c.bytes.size() << " bytes";
    }

    // NUL-terminated form: a sequence cut by the terminator ends the text without reading past it.
    CString z;
    z.assignUtf8("x\xE2\x82");
    EXPECT_EQ(z, "x");

    // Widening part-way through a long text keeps what was decoded so far (also across the 32-step growth).
    std::string longText(40, 'a');
    longText += "\xE2\x82\xAC";
    longText += std::string(40, 'b');
    z.assignUtf8(longText.c_str());
    EXPECT_TRUE(z.isWide);
    EXPECT_EQ(unitsOf(z), std::u32string(40, U'a') + U"\u20AC" + std::u32string(40, U'b'));

    // Round trip through UTF-8.
    const std::vector<uint8_t> bytes = utf8Of(z);
    CString back;
    back.assignUtf8(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()) - 1);
    EXPECT_EQ(back.compare(z), 0);
}

TEST(CString, MoveLeavesSourceEmptyAndNarrow) {
    CString longText = wide(U"\u20ACabcdefghij");
    CString moved(std::move(longText));
    EXPECT_EQ(unitsOf(moved), U"\u20ACabcdefghij");
    EXPECT_EQ(longText.length, 0);
    EXPECT_FALSE(longText.isWide);
    EXPECT_TRUE(longText.isInline());
    longText = std::move(moved);
    EXPECT_EQ(unitsOf(longText), U"\u20ACabcdefghij");
    EXPECT_EQ(qel::gEmptyString.length, 0);
    EXPECT_EQ(qel::gEmptyString, "");
}
