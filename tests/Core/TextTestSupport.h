// Text helpers most tests share: a string as std::string or as its code units, a string from UTF-8, the
// text of an error record, and a console that collects the log's lines while it is attached.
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

// Every line of a record, which stays.
inline std::vector<std::string> linesOf(const CErrorTrace* trace) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < trace->lines.count(); ++i) out.push_back(str(trace->lines[i]));
    return out;
}

// Line 0 of a record (its message), then frees the record. "" for no record.
inline std::string takeMessage(CErrorTrace* trace) {
    if (trace == nullptr) return "";
    std::string message = str(trace->lines[0]);
    freeErrorTrace(trace);
    return message;
}

// Every line of a record as one text, then frees the record.
inline std::string takeText(CErrorTrace* trace) { return std::string(takeErrorTraceText(&trace).narrowText()); }

class CCollectingConsole : public CConsole {
public:
    CCollectingConsole() { setLogConsole(this); }
    ~CCollectingConsole() override { setLogConsole(nullptr); }
    void clearLines() override { lines.clear(); }
    void addLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Index of the first collected line that contains the text, or -1.
inline int indexOf(const CCollectingConsole& console, const std::string& text) {
    for (size_t i = 0; i < console.lines.size(); ++i)
        if (console.lines[i].find(text) != std::string::npos) return int(i);
    return -1;
}

}  // namespace qel::testing
