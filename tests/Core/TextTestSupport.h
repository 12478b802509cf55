// Text helpers most core tests share: a string as std::string or as its code units, a string from UTF-8,
// and a console that collects the log's lines while it is attached.
#pragma once
#include <string>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CString.h"

namespace qel::testing {

// The text narrowed to one byte per unit.
inline std::string str(const CString& s) {
    const CString narrow = s.narrowed();
    return std::string(narrow.narrowText(), static_cast<size_t>(narrow.length));
}

// Every code unit, whatever the string's width.
inline std::u32string unitsOf(const CString& s) {
    std::u32string out;
    for (int i = 0; i < s.length; ++i) out.push_back(s.unitAt(i));
    return out;
}

inline CString fromUtf8(const char* utf8) {
    CString s;
    s.assignUtf8(utf8);
    return s;
}

class CCollectingConsole : public CConsole {
public:
    CCollectingConsole() { setLogConsole(this); }
    ~CCollectingConsole() override { setLogConsole(nullptr); }
    void clearLines() override { lines.clear(); }
    void addLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

}  // namespace qel::testing
