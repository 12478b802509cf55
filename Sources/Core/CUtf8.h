// The lead byte of a UTF-8 sequence, as the framework's lenient decoders read it (CString's assignUtf8 and
// the text line reader): a lead byte names the sequence length and carries the top bits of the code point;
// continuation bytes are not checked, overlong forms are accepted, and bytes no sequence starts with
// (stray continuation bytes, 0xF8 to 0xFF) are skipped by the caller. A decoded value that no UTF-8 text
// can hold (a surrogate, or above U+10FFFF) becomes U+FFFD, which the writers also put for such units, so
// whatever was read is written back as bytes that read as the same text.
#pragma once
#include <cstdint>

namespace qel {

// Sets length (1 to 4 bytes) and the code-point bits of the lead; false for a byte that starts nothing.
inline bool utf8Lead(uint32_t lead, int32_t& length, uint32_t& bits) {
    if (lead < 0x80) {
        length = 1;
        bits = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        bits = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        bits = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        bits = lead & 0x07;
    } else {
        return false;
    }
    return true;
}

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The code point a decoder keeps for a decoded value.
inline uint32_t utf8Storable(uint32_t value) {
    return (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF ? kReplacementCharacter : value;
}

}  // namespace qel
