// The quoted paths a message's wrapper keeps whole: which quotes open and close one, and which quoted text is
// no path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CQuotedPaths.h"

namespace qel {
namespace {

// The paths found, as the texts between their quotes.
std::vector<std::string> quotedPathTexts(const std::string& text) {
    CString wide;
    wide.assignUtf8(text.c_str(), int32_t(text.size()));
    std::vector<std::string> out;
    // The cases are ASCII: a character index is a byte index.
    for (const CQuotedPath& path : findQuotedPaths(wide))
        out.push_back(text.substr(size_t(path.start), size_t(path.end - path.start)));
    return out;
}

TEST(CQuotedPaths, QuotesOpenAndCloseAPathAtItsEnds) {
    using Paths = std::vector<std::string>;
    const struct {
        const char* name;
        const char* text;
        Paths paths;
    } cases[] = {
        {"a line of its own", "\"/home/u/Audio Plug-Ins/x\"", {"/home/u/Audio Plug-Ins/x"}},
        {"before a full stop", "kept as \"/a b/c\".", {"/a b/c"}},
        {"before a space and prose", "\"/a b\" is a folder", {"/a b"}},
        {"before a line feed", "read:\n\"/a b\"\nNothing changed.", {"/a b"}},
        {"before markup", "\"/a b\"[BR]next", {"/a b"}},
        {"in single quotes", "Unable to open file '/a b/c' for reading", {"/a b/c"}},
        {"an apostrophe inside a name", "'/home/u/Bob's Music/x' is gone", {"/home/u/Bob's Music/x"}},
        {"a double quote inside a name", "\"/a\"b c/d\" here", {"/a\"b c/d"}},
        {"the other quote inside", "\"/a b' c\"", {"/a b' c"}},
        {"the home folder", "\"~/My Music Folder/x\"", {"~/My Music Folder/x"}},
        {"the root alone", "\"/\"", {"/"}},
        {"two on a line", "Moved \"/a b\" to '/c d'.", {"/a b", "/c d"}},
        {"a quoted name is no path", "A file named \"a b.cbf\" already exists.", {}},
        {"a relative path is no path", "\"Audio Plug-Ins/x\"", {}},
        {"a tilde without a slash", "\"~u/x y\"", {}},
        {"an apostrophe after a letter opens nothing", "the user'/a b' c", {}},
        {"unclosed", "kept \"/a b and more", {}},
        {"unclosed on its line, a path on the next", "\"/a b\n\"/c d\"", {"/c d"}},
        {"no closing quote at a run's end", "\"/a\"b", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quotedPathTexts(c.text), c.paths);
    }
}

}  // namespace
}  // namespace qel
