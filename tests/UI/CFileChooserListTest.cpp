// The built-in chooser's listing and answers on a real folder: what each mode lists (hidden entries, names
// that are not UTF-8 and other files' types left out, links as what they lead to; folders first, each group
// by name), moving into folders and up, and the path OK returns for a typed name.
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
        // Extensions match without regard to case; "bad\xff.cbf" is never listed, the link to b.cbf is.
        {0, {"cbf"}, "../|Zeta/|sub/|A.CBF|b.cbf|link.cbf|\xc3\xa9t\xc3\xa9.cbf"},
        {1, {"cbf", "txt"}, "../|Zeta/|sub/|A.CBF|b.cbf|link.cbf|notes.txt|\xc3\xa9t\xc3\xa9.cbf"},
        {0, {}, "../|Zeta/|sub/|A.CBF|b.cbf|link.cbf|noext|notes.txt|\xc3\xa9t\xc3\xa9.cbf"},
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

// Links as a desktop's chooser shows them: one to a bank is a bank, one to a folder a folder that is entered
// by its own path; links that lead nowhere (broken, a loop of two, one to itself) and one to a pipe are
// left out, and the link to a folder is a folder in every mode. A folder link to its own folder nests
// only as deep as the system follows links: entering it again and again comes to an end.
TEST(CFileChooserList, ListsLinksAsWhatTheyLeadTo) {
    ChooserFolderFixture f;
    const std::string links = f.base + "/links";
    ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((f.base + "/pipe.cbf").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string target;
    } made[] = {
        {"linkvalid.cbf", f.base + "/b.cbf"}, {"linkdir", f.base + "/sub"},   {"broken.cbf", f.base + "/gone.cbf"},
        {"loopa.cbf", "loopb.cbf"},           {"loopb.cbf", "loopa.cbf"},     {"self.cbf", "self.cbf"},
        {"selfdir", "."},                     {"linkpipe.cbf", f.base + "/pipe.cbf"},
        {"linkrelative.cbf", "../A.CBF"},
    };
    for (const auto& m : made)
        ASSERT_EQ(symlink(m.target.c_str(), (links + "/" + m.name).c_str()), 0) << m.name;

    const struct {
        int32_t mode;
        std::string rows;
    } cases[] = {
        {0, "../|linkdir/|selfdir/|linkrelative.cbf|linkvalid.cbf"},
        {1, "../|linkdir/|selfdir/|linkrelative.cbf|linkvalid.cbf"},
        {2, "../|linkdir/|selfdir/"},
    };
    for (const auto& c : cases) {
        CFileChooserList list(c.mode, {"cbf"});
        ASSERT_TRUE(list.read(links));
        EXPECT_EQ(ChooserFolderFixture::rowsOf(list), c.rows) << c.mode;
    }

    // The linked bank is answered by its path in the folder, which reads as the bank it leads to.
    CFileChooserList list(0, {"cbf"});
    ASSERT_TRUE(list.read(links));
    const std::string picked = list.resultPath("linkvalid.cbf", 4);
    EXPECT_EQ(picked, links + "/linkvalid.cbf");
    std::string text;
    std::getline(std::ifstream(picked), text);
    EXPECT_EQ(text, "x");
    // Names that lead nowhere are no file of the folder: OK answers nothing.
    for (const char* typed : {"broken.cbf", "loopa.cbf", "self.cbf", "linkpipe.cbf"})
        EXPECT_EQ(list.resultPath(typed, -1), "") << typed;

    // The linked folder is entered under the link's own name; ".." comes back to the links.
    ASSERT_TRUE(list.enter(1));
    EXPECT_EQ(list.folder(), links + "/linkdir");
    EXPECT_EQ(ChooserFolderFixture::rowsOf(list), "../|inner.cbf");
    EXPECT_EQ(list.resultPath("inner.cbf", 1), links + "/linkdir/inner.cbf");
    ASSERT_TRUE(list.enter(0));
    EXPECT_EQ(list.folder(), links);

    // Deep down the system stops following the links (the listing then shows none) or refuses the path.
    int32_t depth = 0;
    while (depth < 1000 && list.rowText(2) == "selfdir/" && list.enter(2)) ++depth;
    EXPECT_GT(depth, 1);
    EXPECT_LT(depth, 1000);
    EXPECT_EQ(list.rowText(0), "../");
}

}  // namespace
}  // namespace qel
