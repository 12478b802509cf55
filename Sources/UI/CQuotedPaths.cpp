#include "UI/CQuotedPaths.h"

#include <string_view>

namespace qel {

namespace {

bool isQuote(char32_t c) { return c == U'"' || c == U'\''; }

// A letter or digit of any script (every code past ASCII counts as one): a quote after it is an apostrophe.
bool isWordCharacter(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c > 127;
}

// What may follow the quote that closes a path: the end of its statement or of its line, or markup.
bool endsRun(char32_t c) {
    return c == U' ' || c == U'\n' || std::u32string_view(U".,;:!?)[").find(c) != std::u32string_view::npos;
}

}  // namespace

std::vector<CQuotedPath> findQuotedPaths(const CString& text) {
    std::vector<CQuotedPath> paths;
    const int32_t length = text.length;
    auto at = [&](int32_t i) { return i >= 0 && i < length ? text.unitAt(i) : U'\0'; };
    // Per quote, where the line ends that a search found no closing quote in: a later opening quote of the
    // same kind on that line finds none either, so the scan stays linear.
    int32_t unclosedUntil[2] = {-1, -1};
    int32_t i = 0;
    while (i < length) {
        const char32_t quote = text.unitAt(i);
        const int32_t kind = quote == U'"' ? 0 : 1;
        const bool opens = isQuote(quote) && i >= unclosedUntil[kind] && !isWordCharacter(at(i - 1)) &&
                           (at(i + 1) == U'/' || (at(i + 1) == U'~' && at(i + 2) == U'/'));
        if (!opens) {
            ++i;
            continue;
        }
        int32_t close = -1, j = i + 2;
        for (; j < length && text.unitAt(j) != U'\n'; ++j)
            if (text.unitAt(j) == quote && (j + 1 == length || endsRun(text.unitAt(j + 1)))) {
                close = j;
                break;
            }
        if (close < 0) {
            unclosedUntil[kind] = j;
            ++i;
            continue;
        }
        paths.push_back({i + 1, close});
        i = close + 1;
    }
    return paths;
}

}  // namespace qel
