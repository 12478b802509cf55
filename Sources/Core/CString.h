// CString: the framework's one string type. A string holds either narrow text (one byte per character,
// code points 0 to 255) or wide text (one 32-bit unit per code point); each string carries its own width and
// operations that mix widths widen or compare unit by unit. Texts whose characters and terminator fit in
// 27 bytes (26 narrow or 5 wide characters) live inside the object and cost no allocation; longer ones take a
// block from the pooled allocator, which the string owns (copies are always deep). Storage never shrinks.
// UTF-8 appears only at the edges, through toUtf8 and assignUtf8. Comparison and search work in place without
// allocating. Decimal parsing and fixed-point text are in Core/CNumberText.h.
//
// A string has no lock: one thread uses it at a time. Strings can be created and destroyed on any thread.
#pragma once
#include <cstdint>

namespace qel {

class CByteArray;
class CStringArray;

class CString {
public:
    static constexpr int kInlineBytes = 27;

    constexpr CString() : data(inlineBuffer), capacity(0), length(0), inlineBuffer{}, isWide(0) {}
    CString(const char* text);                              // narrow copy of NUL-terminated bytes
    CString(const CString& other);                          // deep copy, same width
    CString(CString&& other) noexcept;                      // takes over other's block; other becomes empty
    CString(const CString& source, int start, int count);   // substring; count -1 (or past the end) = the rest
    CString(const CString& text, const char* tail);         // text followed by tail's bytes
    CString(const char* head, const CString& text);         // head's bytes followed by text
    // Number text of value: at least minDigits digits (at most 129, the sign counting towards it) in radix
    // 2 to 36, upper-case letters for digits above 9.
    explicit CString(int value, int minDigits = 0, int radix = 10);
    explicit CString(long long value, int minDigits = 0, int radix = 10);
    ~CString();

    CString& operator=(const CString& other) { return assign(other); }
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text) { return assign(text); }

    // Replaces the text; a narrow source makes the target narrow, a wide source makes it wide.
    CString& assign(const CString& other);
    CString& assign(const char* text);

    // --- Storage ---
    // Sets the length and writes the terminator at the new end, growing storage when needed (with a margin
    // of a quarter plus 8 or 32 bytes once outside). Without keep the old contents may be lost.
    void resize(int newLength, bool keep);
    // Converts the first count bytes in place to 32-bit units and marks the string wide; the length is not
    // changed (callers pass the number of characters that hold text).
    void makeWide(int count);
    // Narrow copy with every unit cut to its low 8 bits.
    CString narrowed() const;

    // --- Editing ---
    void append(const CString& other);                      // widens the target when other is wide
    void appendChar(char c);                                 // one byte (0 to 255) or one unit
    // Text becomes: characters before position, replacement, characters from position + count on.
    void replace(int position, int count, const CString& replacement);
    // Replaces every occurrence of find by put, left to right, never rescanning inserted text.
    void replaceAll(const char* find, const char* put);

    // --- Queries ---
    // Order of every string-keyed map; mixed widths compare unit values. Only the sign is meaningful.
    int compare(const CString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    int find(const CString& pattern, int start) const;       // -1 when absent or pattern empty
    int findLast(const CString& pattern, int start) const;   // start -1 = from the end
    CString trim() const;                                     // without leading/trailing tab, LF, CR, space
    CString toLower() const;
    CByteArray toUtf8() const;                                // UTF-8 bytes and a terminating zero
    void assignUtf8(const char* bytes, int byteCount);
    void assignUtf8(const char* text);                        // NUL-terminated UTF-8
    // Appends the parts between separators to out (implemented with the string array).
    void split(CStringArray& out, int separator, bool skipEmpty, bool clearFirst) const;

    // --- Wildcards (CWildcard.cpp) ---
    // Does s, from position start on, match the NUL-terminated pattern? "*" takes any run (the empty one
    // too), "?" one character; everything else compares exactly. The first letter says whether s is wide (W)
    // or narrow (N), the second whether the pattern is 32-bit units (W) or bytes (N).
    static bool matchWildcardWW(const CString& s, const char32_t* pattern, int start);
    static bool matchWildcardWN(const CString& s, const char* pattern, int start);
    static bool matchWildcardNW(const CString& s, const char32_t* pattern, int start);
    static bool matchWildcardNN(const CString& s, const char* pattern, int start);
    // Makes the string wide, holding the NUL-terminated units.
    void assignWide(const char32_t* units);

    // --- Numbers (no locale) ---
    // Decimal, or hexadecimal after "0x", "#" or "$", with an optional leading '-'; 32-bit wrap-around.
    int toInt(int defaultValue, bool* ok = nullptr) const;
    // "0"/"false", "1"/"true", or a decimal number that is true at or beyond +-0.5.
    bool toBool(bool defaultValue, bool* ok = nullptr) const;

    // --- Access ---
    const char* narrowText() const { return data; }
    char* narrowText() { return data; }
    const char32_t* wideText() const { return reinterpret_cast<const char32_t*>(data); }
    char32_t* wideText() { return reinterpret_cast<char32_t*>(data); }
    // Character i as a code point, whatever the width.
    char32_t unitAt(int i) const {
        return isWide ? wideText()[i] : char32_t(static_cast<unsigned char>(data[i]));
    }
    bool isEmpty() const { return length == 0; }
    // Whether the text begins with `prefix` (unit by unit; an empty prefix always matches).
    bool startsWith(const CString& prefix) const { return prefix.length <= length && matchesAt(0, prefix); }
    bool startsWith(const char* prefix) const { return startsWith(CString(prefix)); }
    bool isInline() const { return data == inlineBuffer; }

    // The record. Wide text is stored as 32-bit units in the same bytes (the inline buffer is aligned so
    // that it can hold them).
    char* data;                 // inlineBuffer or an outside pooled block
    int32_t capacity;           // byte size of the outside block; meaningless while inline
    int32_t length;             // characters, terminator not counted
    alignas(4) char inlineBuffer[kInlineBytes];
    uint8_t isWide;             // 0 narrow, 1 wide

private:
    void initCopy(const CString& other);
    void takeStorage(CString& other);
    void appendBytes(const char* bytes, int count);
    int findBytes(const char* pattern, int patternLength, int start) const;
    bool matchesAt(int position, const CString& pattern) const;
};

CString operator+(const CString& a, const CString& b);

// The empty string passed wherever an operation wants an empty text; never modified.
extern const CString gEmptyString;

}  // namespace qel
