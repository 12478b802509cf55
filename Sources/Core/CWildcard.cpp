// Wildcard matching of CString, textual UUIDs and building wide strings from units.
#include <cstdint>
#include <type_traits>

#include "Core/CString.h"
#include "Core/CSystem.h"

namespace qel {

namespace {

// One matcher for the four width combinations: S reads the string's units, P is the pattern's unit type.
template <typename S, typename P>
bool matchFrom(const S& unitAt, int n, const P* p, int i)
{
    auto code = [](P c) { return char32_t(static_cast<std::make_unsigned_t<P>>(c)); };
    for (;; ++p, ++i) {
        if (*p == 0)
            return i == n;
        if (*p == P('*')) {
            while (*p == P('*'))
                ++p;
            if (*p == 0)
                return true;
            if (i >= n)
                return false;
            const bool any = *p == P('?');
            for (int k = i; k < n; ++k) {
                if ((any || unitAt(k) == code(*p)) && matchFrom(unitAt, n, p, k))
                    return true;
            }
            return false;
        }
        if (i >= n || (*p != P('?') && unitAt(i) != code(*p)))
            return false;
    }
}

template <typename P>
bool matchWide(const CString& s, const P* pattern, int start)
{
    const char32_t* units = s.wideText();
    return matchFrom([units](int k) { return units[k]; }, s.length, pattern, start);
}

template <typename P>
bool matchNarrow(const CString& s, const P* pattern, int start)
{
    const char* bytes = s.narrowText();
    return matchFrom([bytes](int k) { return char32_t(static_cast<unsigned char>(bytes[k])); }, s.length,
                     pattern, start);
}

int hexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

}  // namespace

bool CString::matchWildcardWW(const CString& s, const char32_t* pattern, int start)
{
    return matchWide(s, pattern, start);
}

bool CString::matchWildcardWN(const CString& s, const char* pattern, int start)
{
    return matchWide(s, pattern, start);
}

bool CString::matchWildcardNW(const CString& s, const char32_t* pattern, int start)
{
    return matchNarrow(s, pattern, start);
}

bool CString::matchWildcardNN(const CString& s, const char* pattern, int start)
{
    return matchNarrow(s, pattern, start);
}

void CString::assignWide(const char32_t* units)
{
    int count = 0;
    while (units[count] != 0)
        ++count;
    // Empty and wide first, so that resize sizes the storage for 32-bit units.
    resize(0, false);
    makeWide(0);
    resize(count, false);
    char32_t* target = wideText();
    for (int i = 0; i < count; ++i)
        target[i] = units[i];
}

bool parseUUID(const CString& text, uint8_t out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = 0;
    if (text.length < 36)
        return false;
    int digit = 0;
    for (int position = 0; position < 36; ++position) {
        if (position == 8 || position == 13 || position == 18 || position == 23)
            continue;
        const int value = hexValue(text.unitAt(position));
        if (value < 0)
            return false;
        out[digit / 2] |= uint8_t(digit % 2 == 0 ? value << 4 : value);
        ++digit;
    }
    return true;
}

}  // namespace qel
