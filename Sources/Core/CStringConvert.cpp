// UTF-8 at the edges of CString: encoding into a byte buffer, and decoding into narrow text that turns wide
// at the first code point above 255.
#include "Core/CString.h"

#include "Core/CArray.h"
#include "Core/CStream.h"
#include "Core/CUtf8.h"

namespace qel {

namespace {

// Decodes UTF-8 into s (already emptied, narrow and sized to its first guess). Lenient on purpose: stray
// continuation bytes and lead bytes 0xF8 to 0xFF are skipped, continuation bytes are not checked, overlong
// forms are accepted, surrogates and values past U+10FFFF read as U+FFFD; a truncated sequence or a zero
// code point ends the text. Never reads past `end`
// (counted form) or past the terminating zero (NUL-terminated form).
void decodeUtf8(CString& s, const unsigned char* p, const unsigned char* end, bool counted) {
    int i = 0;
    for (;;) {
        if (counted ? p >= end : *p == 0) break;
        int32_t n;
        uint32_t cp;
        if (!utf8Lead(*p, n, cp)) {
            ++p;
            continue;
        }
        bool cut = false;
        if (counted) {
            cut = end - p < n;
        } else {
            for (int j = 1; j < n && !cut; ++j) cut = p[j] == 0;
        }
        if (cut) break;
        for (int j = 1; j < n; ++j) cp = (cp << 6) | (p[j] & 0x3F);
        p += n;
        if (cp == 0) break;
        cp = utf8Storable(cp);

        if (i == s.length) s.resize(s.length + 32, true);
        if (!s.isWide && cp > 255) s.makeWide(i);
        if (s.isWide)
            s.wideText()[i] = char32_t(cp);
        else
            s.data[i] = char(cp);
        ++i;
    }
    s.resize(i, true);
}

}  // namespace

CByteArray CString::toUtf8() const {
    CByteArray out;
    out.setCapacity(length);
    int32_t n = 0;
    for (int i = 0;; ++i) {
        const uint32_t u = isWide ? uint32_t(wideText()[i]) : uint32_t(static_cast<unsigned char>(data[i]));
        if (u == 0) break;  // a zero unit ends the text, even before length
        uint8_t seq[4];
        const int k = encodeUtf8Unit(char32_t(u), seq);
        out.growToHold(n + k);
        for (int j = 0; j < k; ++j) out[n + j] = seq[j];
        n += k;
    }
    out.growToHold(n + 1);
    out[n] = 0;
    // The buffer has no count: its capacity is its size.
    out.setCapacity(n + 1);
    return out;
}

void CString::assignUtf8(const char* bytes, int byteCount) {
    length = 0;
    isWide = 0;
    if (byteCount < 0) byteCount = 0;
    // The source must not lie in our own storage, which resize can move.
    resize(byteCount, false);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    decodeUtf8(*this, p, p + byteCount, true);
}

void CString::assignUtf8(const char* text) {
    length = 0;
    isWide = 0;
    resize(0, false);
    decodeUtf8(*this, reinterpret_cast<const unsigned char*>(text), nullptr, false);
}

}  // namespace qel
