// Text between UTF-8 and Latin-1, for the X11 properties and selections that carry Latin-1 (STRING).
#pragma once
#include <string>
#include <string_view>

namespace qel::platform {

inline std::string latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Characters outside Latin-1 (and broken sequences) become '?'.
inline std::string utf8ToLatin1(std::string_view bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = bytes[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + length > bytes.size()) length = bytes.size() - i;
        if (length == 1) {
            out.push_back(c < 0x80 ? char(c) : '?');
        } else if (length == 2) {
            const unsigned code = (unsigned(c & 0x1F) << 6) | (unsigned(bytes[i + 1]) & 0x3F);
            out.push_back(code <= 0xFF ? char(code) : '?');
        } else {
            out.push_back('?');
        }
        i += length;
    }
    return out;
}

}  // namespace qel::platform
