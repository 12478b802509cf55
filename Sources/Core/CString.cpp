// CString storage, editing, searching and comparing. UTF-8 lives in CStringConvert.cpp, numbers in
// CNumberText.cpp.
#include "Core/CString.h"

#include "Core/CPoolAllocator.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace qel {

constinit const CString gEmptyString;

namespace {

// Bytes a text of n characters needs with its terminator.
inline size_t bytesNeeded(int n, bool wide) {
    return wide ? 4 * size_t(n) + 4 : size_t(n) + 1;
}

inline bool isBlank(char32_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }

}  // namespace

// --- Construction ---------------------------------------------------------------------------------------

void CString::initCopy(const CString& other) {
    isWide = other.isWide;
    length = other.length;
    capacity = 0;
    const size_t need = bytesNeeded(length, isWide);
    if (need <= size_t(kInlineBytes)) {
        data = inlineBuffer;
    } else {
        data = static_cast<char*>(poolAllocate(need));
        capacity = int32_t(need);
    }
    std::memcpy(data, other.data, need);
}

CString::CString(const char* text) : CString() {
    const size_t n = std::strlen(text);
    resize(int(n), false);
    std::memcpy(data, text, n);
}

CString::CString(const CString& other) : CString() { initCopy(other); }

void CString::takeStorage(CString& other) {
    isWide = other.isWide;
    length = other.length;
    if (other.isInline()) {
        data = inlineBuffer;
        capacity = 0;
        std::memcpy(inlineBuffer, other.inlineBuffer, kInlineBytes);
    } else {
        data = other.data;
        capacity = other.capacity;
    }
    other.data = other.inlineBuffer;
    other.capacity = 0;
    other.length = 0;
    other.isWide = 0;
    other.inlineBuffer[0] = 0;
}

CString::CString(CString&& other) noexcept : CString() { takeStorage(other); }

CString::CString(const CString& source, int start, int count) : CString() {
    const int rest = source.length - start;
    if (count == -1 || count > rest) count = rest;
    if (count <= 0) return;
    isWide = source.isWide;
    resize(count, false);
    const size_t unit = isWide ? 4 : 1;
    std::memcpy(data, source.data + size_t(start) * unit, size_t(count) * unit);
}

CString::CString(const CString& text, const char* tail) : CString(text) {
    appendBytes(tail, int(std::strlen(tail)));
}

CString::CString(const char* head, const CString& text) : CString(head) { append(text); }

CString::~CString() {
    if (!isInline()) poolFree(data);
}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        if (!isInline()) poolFree(data);
        takeStorage(other);
    }
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString result(a);
    result.append(b);
    return result;
}

CString& CString::assign(const CString& other) {
    if (this == &other) return *this;
    if (!other.isWide) {
        if (isWide) {
            length = 0;
            isWide = 0;
        }
        resize(other.length, false);
        std::memcpy(data, other.data, size_t(other.length));
    } else {
        if (!isWide) {
            length = 0;
            makeWide(0);
        }
        resize(other.length, false);
        std::memcpy(data, other.data, 4 * size_t(other.length));
    }
    return *this;
}

CString& CString::assign(const char* text) {
    // A text that lies in our own storage would be lost when the storage moves.
    if (!isInline() ? (text >= data && text < data + capacity)
                    : (text >= inlineBuffer && text < inlineBuffer + kInlineBytes)) {
        CString copy(text);
        return assign(copy);
    }
    const size_t n = std::strlen(text);
    if (isWide) {
        length = 0;
        isWide = 0;
    }
    resize(int(n), false);
    std::memcpy(data, text, n);
    return *this;
}

// --- Storage --------------------------------------------------------------------------------------------

void CString::resize(int newLength, bool keep) {
    const size_t need = bytesNeeded(newLength, isWide);
    if (!isInline()) {
        if (need > size_t(capacity)) {
            const size_t margin = isWide ? size_t((capacity / 4) & ~3) + 32 : size_t(capacity / 4) + 8;
            const size_t newSize = need + margin;
            if (keep) {
                data = static_cast<char*>(poolRealloc(data, newSize));
            } else {
                poolFree(data);
                data = static_cast<char*>(poolAllocate(newSize));
            }
            capacity = int32_t(newSize);
        }
    } else if (need > size_t(kInlineBytes)) {
        char* block = static_cast<char*>(poolAllocate(need));
        if (keep) std::memcpy(block, inlineBuffer, bytesNeeded(length, isWide));
        data = block;
        capacity = int32_t(need);
    }
    length = newLength;
    if (isWide)
        wideText()[newLength] = 0;
    else
        data[newLength] = 0;
}

void CString::makeWide(int count) {
    const size_t need = bytesNeeded(length, true);
    if (!isInline()) {
        if (need > size_t(capacity)) {
            data = static_cast<char*>(poolRealloc(data, need));
            capacity = int32_t(need);
        }
    } else if (need > size_t(kInlineBytes)) {
        char* block = static_cast<char*>(poolAllocate(need));
        std::memcpy(block, inlineBuffer, kInlineBytes);
        data = block;
        capacity = int32_t(need);
    }
    // Unit k covers bytes 4k..4k+3, all at or after byte k: copying from the last character down never
    // overwrites a byte that is still to be read.
    char32_t* units = wideText();
    units[count] = 0;
    for (int k = count - 1; k >= 0; --k) units[k] = static_cast<unsigned char>(data[k]);
    isWide = 1;
}

CString CString::narrowed() const {
    if (!isWide) return *this;
    CString result;
    const size_t wideSize = bytesNeeded(length, true);
    if (wideSize > size_t(kInlineBytes)) {
        result.data = static_cast<char*>(poolAllocate(wideSize));
        result.capacity = int32_t(wideSize);
    }
    const char32_t* units = wideText();
    for (int i = 0; i < length; ++i) result.data[i] = char(units[i] & 0xFF);
    result.data[length] = 0;
    result.length = length;
    return result;
}

// --- Editing --------------------------------------------------------------------------------------------

void CString::appendBytes(const char* bytes, int count) {
    const int oldLength = length;
    resize(oldLength + count, true);
    if (!isWide) {
        std::memcpy(data + oldLength, bytes, size_t(count));
    } else {
        char32_t* units = wideText() + oldLength;
        for (int i = 0; i < count; ++i) units[i] = static_cast<unsigned char>(bytes[i]);
    }
}

void CString::append(const CString& other) {
    if (&other == this) {
        const CString copy(other);
        append(copy);
        return;
    }
    if (!other.isWide) {
        appendBytes(other.data, other.length);
        return;
    }
    if (!isWide) makeWide(length);
    const int oldLength = length;
    resize(oldLength + other.length, true);
    std::memcpy(wideText() + oldLength, other.data, 4 * size_t(other.length));
}

void CString::appendChar(char c) {
    appendBytes(&c, 1);
}

void CString::replace(int position, int count, const CString& replacement) {
    if (&replacement == this) {
        const CString copy(replacement);
        replace(position, count, copy);
        return;
    }
    const CString tail = int64_t(position) + count < length ? CString(*this, position + count, -1) : CString();
    if (position < length) resize(position, true);
    append(replacement);
    append(tail);
}

int CString::findBytes(const char* pattern, int patternLength, int start) const {
    if (!isWide) {
        const char* hit = std::strstr(data + start, pattern);
        return hit ? int(hit - data) : -1;
    }
    const char32_t* units = wideText();
    for (int a = start; a <= length - patternLength; ++a) {
        int j = 0;
        while (j < patternLength && units[a + j] == char32_t(static_cast<unsigned char>(pattern[j]))) ++j;
        if (j == patternLength) return a;
    }
    return -1;
}

void CString::replaceAll(const char* find, const char* put) {
    const int findLength = int(std::strlen(find));
    if (findLength == 0) return;
    const CString replacement(put);
    int i = 0;
    while (i < length) {
        const int a = findBytes(find, findLength, i);
        if (a < 0) break;
        replace(a, findLength, replacement);
        i = a + replacement.length;
    }
}

// --- Queries --------------------------------------------------------------------------------------------

int CString::compare(const CString& other) const {
    if (!isWide && !other.isWide) {
        if (length == other.length) return std::memcmp(data, other.data, size_t(length));
        return std::strcmp(data, other.data);  // glibc and the standard compare as unsigned char
    }
    if (isWide && other.isWide) {
        // Signed 32-bit units up to the terminator, like the C library's wide-string comparison.
        const char32_t* a = wideText();
        const char32_t* b = other.wideText();
        for (;; ++a, ++b) {
            const int32_t ua = int32_t(*a), ub = int32_t(*b);
            if (ua != ub) return ua < ub ? -1 : 1;
            if (ua == 0) return 0;
        }
    }
    const int n = length < other.length ? length : other.length;
    for (int i = 0; i < n; ++i) {
        const int32_t ua = int32_t(unitAt(i)), ub = int32_t(other.unitAt(i));
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return length < other.length ? -1 : (length > other.length ? 1 : 0);
}

bool CString::operator==(const char* text) const {
    if (!isWide) return std::strcmp(data, text) == 0;
    const char32_t* units = wideText();
    for (int i = 0;; ++i) {
        const char32_t b = static_cast<unsigned char>(text[i]);
        if (units[i] != b) return false;
        if (b == 0) return true;
    }
}

bool CString::matchesAt(int position, const CString& pattern) const {
    for (int j = 0; j < pattern.length; ++j)
        if (unitAt(position + j) != pattern.unitAt(j)) return false;
    return true;
}

int CString::find(const CString& pattern, int start) const {
    if (start < 0) start = 0;
    if (pattern.length == 0 || start >= length) return -1;
    if (!isWide && !pattern.isWide) {
        const char* hit = std::strstr(data + start, pattern.data);
        return hit ? int(hit - data) : -1;
    }
    for (int a = start; a <= length - pattern.length; ++a)
        if (matchesAt(a, pattern)) return a;
    return -1;
}

int CString::findLast(const CString& pattern, int start) const {
    const int m = pattern.length;
    if (m == 0) return -1;
    if (start == -1 || start > length - m) start = length - m;
    for (int a = start; a >= 0; --a)
        if (matchesAt(a, pattern)) return a;
    return -1;
}

CString CString::trim() const {
    int first = 0;
    while (first < length && isBlank(unitAt(first))) ++first;
    if (first == length) return CString();
    int last = length - 1;
    while (isBlank(unitAt(last))) --last;
    return CString(*this, first, last - first + 1);
}

CString CString::toLower() const {
    // tolower is defined only for 0 to 255 (and EOF): bytes are passed unsigned and wider units unchanged.
    CString result(*this);
    if (!isWide) {
        for (int i = 0; i < length; ++i)
            result.data[i] = char(std::tolower(static_cast<unsigned char>(data[i])));
    } else {
        char32_t* units = result.wideText();
        for (int i = 0; i < length; ++i)
            if (units[i] < 256) units[i] = char32_t(std::tolower(int(units[i])));
    }
    return result;
}

}  // namespace qel
