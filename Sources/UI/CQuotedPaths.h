// The paths a message quotes, found in its text so that a wrapped line never breaks at a space inside one:
// a folder such as "Audio Plug-Ins" cut at its space reads as two words, and the path as another path.
//
// A path is what a message puts between a pair of the same quotes, '"' or '\'', when it starts with '/' or
// "~/". The opening quote stands at the text's start or after anything but a letter or a digit (so the
// apostrophe of "file's" opens nothing). The closing one is the first like quote after it that ends the
// run: the text's end, a line feed, a space, a punctuation mark (".,;:!?)") or markup ('[') follows it, so
// an apostrophe inside a name ("/home/u/Bob's Music/x") stays in the path. A run with no such closing quote
// before the line's end is no path: its spaces stay places to break, as in any prose. The text is read,
// never changed: a copy of the message gives the user the path as it is.
//
// Pure function of the text; any thread. Linear in the text's length.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CString.h"

namespace qel {

// One quoted path: the characters [start, end) of the text, its quotes left out.
struct CQuotedPath {
    int32_t start = 0;
    int32_t end = 0;
};

// The quoted paths of `text`, in order.
std::vector<CQuotedPath> findQuotedPaths(const CString& text);

}  // namespace qel
