// The built-in chooser's listing and answers on a real folder: what each mode lists (hidden entries, names
// that are not UTF-8, links and other files' types left out; folders first, each group by name), moving
// into folders and up, and the path OK returns for a typed name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "UI/CFileChooserList.h"

namespace qel {
namespace {

struct ChooserFolderFixture {
    ChooserFolderFixture() {
        char pattern[] = "/tmp/qel-chooserlist-XXXXXX";
        base = mkdtemp(pattern);
        for (const char* file : {"b.cbf", "A.CBF", "notes.txt", "noext", ".hidden.cbf", "\xc3\xa9t\xc3\xa9.cbf",
                                 "bad\xff.cbf", "sub/inner.cbf"}) {
            if (std::string(file) == "sub/inner.cbf") mkdir((base + "/sub").c_str(), 0755);
            std::ofstream(base + "/" + file) << "x";
        }
        mkdir((base + "/.git").c_str(), 0755);
        mkdir((base + "/Zeta").c_str(), 0755);
        (void)!symlink((base + "/b.cbf").c_str(), (base + "/link.cbf").c_str());
    }
    ~ChooserFolderFixture() { std::system(("rm -rf '" + base + "'").c_str()); }
    static std::string rowsOf(const CFileChooserList& list) {
        std::string out;
        for (int32_t i = 0; i < int32_t(list.items().size()); ++i) out += (i ? "|" : "") + list.rowText(i);
        return out;
    }
    std::string base;
};

TEST(CFileChooserList, ListsWhatEachModeMayChoose) {
    ChooserFolderFixture f;
    const struct {
        int32_t mode;
        std::vector<std::string> types;
        std::string rows;
    } cases[] = {
        // Extensions match without regard to case; "bad\xff.cbf" and the link are never listed.
        {0, {"cbf"}, "../|Zeta/|sub/|A.CBF|b.cbf|\xc3\xa9t\xc3\xa9.cbf"},
        {1, {"cbf", "txt"}, "../|Zeta/|sub/|A.CBF|b.cbf|notes.txt|\xc3\xa9t\xc3\xa9.cbf"},
        {0, {}, "../|Zeta/|sub/|A.CBF|b.cbf|noext|notes.txt|\xc3\xa9t\xc3\xa9.cbf"},
        {2, {"cbf"}, "../|Zeta/|sub/"},
    };
    for (const auto& c : cases) {
        CFileChooserList list(c.mode, c.types);
        ASSERT_TRUE(list.read(f.base + "/"));
        EXPECT_EQ(list.folder(), f.base);
        EXPECT_EQ(ChooserFolderFixture::rowsOf(list), c.rows) << c.mode;
    }
}

TEST(CFileChooserList, MovesThroughFoldersAndFallsBack) {
    ChooserFolderFixture f;
    CFileChooserList list(0, {"cbf"});
    ASSERT_TRUE(list.read(f.base));
    EXPECT_FALSE(list.enter(3));    // a file
    EXPECT_FALSE(list.enter(99));
    ASSERT_TRUE(list.enter(2));     // sub
    EXPECT_EQ(list.folder(), f.base + "/sub");
    EXPECT_EQ(ChooserFolderFixture::rowsOf(list), "../|inner.cbf");
    ASSERT_TRUE(list.enter(0));     // ..
    EXPECT_EQ(list.folder(), f.base);
    // Relative, missing and non-UTF-8 folders are refused; the listing stays.
    for (const char* bad : {"relative", "/nonexistent/qel", "/tmp/\xff"}) EXPECT_FALSE(list.read(bad)) << bad;
    EXPECT_EQ(list.folder(), f.base);
    // "/" has no way up.
    ASSERT_TRUE(list.read("/"));
    EXPECT_NE(list.rowText(0), "../");
    CFileChooserList fallback(0, {});
    fallback.readFirstOf("/nonexistent/qel");
    EXPECT_FALSE(fallback.folder().empty());
}

TEST(CFileChooserList, OkReturnsThePathOfTheTypedName) {
    ChooserFolderFixture f;
    const std::string b = f.base;
    const struct {
        int32_t mode;
        const char* typed;
        int32_t selected;
        std::string path;
    } cases[] = {
        {0, "b.cbf", -1, b + "/b.cbf"},
        {0, "missing.cbf", -1, ""},            // open: only a file of the folder
        {0, "sub", -1, ""},                    // ... not a folder
        {1, "new bank", -1, b + "/new bank"},  // save: any name (the dialog adds the extension)
        {1, "../../etc/passwd", -1, b + "/.. .. etc passwd"},
        {1, "a/b:c?", -1, b + "/a b:c "},
        {1, "   ", -1, ""},
        {1, "..", -1, ""},
        {2, "", -1, b},                        // the current folder
        {2, "", 2, b + "/sub"},                // the selected sub-folder
        {2, "", 0, b},                         // ".." is not taken
    };
    for (const auto& c : cases) {
        CFileChooserList list(c.mode, {"cbf"});
        ASSERT_TRUE(list.read(b));
        EXPECT_EQ(list.resultPath(c.typed, c.selected), c.path) << c.mode << " " << c.typed;
    }
    EXPECT_EQ(CFileChooserList::cleanName("|\\/*\"><?x:"), "        x:");
}

}  // namespace
}  // namespace qel
