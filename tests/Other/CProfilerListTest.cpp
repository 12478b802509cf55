// The profiler list: reading the list file's lines (a table of texts and the entries they give), new ids,
// rewriting in place with truncation, and the whole-file lock between two processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Core/CErrorTrace.h"
#include "Core/StreamTestSupport.h"
#include "Other/CProfilerList.h"

using namespace qel;
using qel::test::takeMessage;

namespace {

std::string listPath() { return ::testing::TempDir() + std::to_string(getpid()) + "_profiler.lst"; }

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the text as a list file and rewrites it: the normalised entries in id order.
std::string reread(const std::string& text, int32_t* maxId = nullptr) {
    const std::string path = listPath();
    writeFile(path, text);
    CProfilerList list;
    list.setPath(CString(path.c_str()));
    EXPECT_EQ(takeMessage(list.open(0)), "<success>");
    if (maxId) *maxId = list.getMaxId();
    EXPECT_EQ(takeMessage(list.write()), "<success>");
    std::string out = readFile(path);
    std::remove(path.c_str());
    return out;
}

}  // namespace

TEST(CProfilerList, LinesAndTheEntriesTheyGive) {
    const struct {
        const char* text;
        const char* entries;
        int32_t maxId;
    } cases[] = {
        {"3;alpha\n7;beta\n", "3;alpha\n7;beta\n", 7},
        {"  \t3;alpha\n", "3;alpha\n", 3},
        {"3; alpha \n", "3; alpha \n", 3},
        {"3;alpha\r\n4;beta\r\n", "3;alpha\n4;beta\n", 4},
        {"5;last", "5;last\n", 5},
        {"17;\n", "17;\n", 17},
        {";x\n", "0;x\n", 0},
        {"q;z\n", "0;z\n", 0},
        {"0x10;hex\n#11;hash\n", "16;hex\n17;hash\n", 17},
        {"1;a;b;c\n", "1;a\n", 1},
        {"\n\n1;a\n\n", "1;a\n", 1},
        {"1;a\n1;b\n", "1;b\n", 1},
        {"", "", -1},
    };
    for (const auto& c : cases) {
        int32_t maxId = 0;
        EXPECT_EQ(reread(c.text, &maxId), c.entries) << c.text;
        EXPECT_EQ(maxId, c.maxId) << c.text;
    }
}

TEST(CProfilerList, NewNamesTakeTheNextIdsAndTheRewriteCutsTheOldTail) {
    const std::string path = listPath();
    writeFile(path, "3;alpha\n7;beta\n100;a-rather-long-name-that-goes\n");
    CProfilerList list;
    list.setPath(CString(path.c_str()));
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_EQ(list.getId(CString("beta")), 7);
    EXPECT_EQ(list.getId(CString("gamma")), 101);
    ASSERT_EQ(list.write(), nullptr);
    EXPECT_EQ(readFile(path), "3;alpha\n7;beta\n100;a-rather-long-name-that-goes\n101;gamma\n");

    writeFile(path, "3;alpha\n7;beta\n100;a-rather-long-name-that-goes\n");
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_EQ(list.getMaxId(), 100);
    // A list that is shorter than the file leaves nothing of the file's tail.
    writeFile(path, "3;alpha\n");
    ASSERT_EQ(list.open(-1), nullptr);
    writeFile(path, "3;alpha\n7;beta\n100;a-rather-long-name-that-goes\n");
    ASSERT_EQ(list.write(), nullptr);
    EXPECT_EQ(readFile(path), "3;alpha\n");
    std::remove(path.c_str());
}

TEST(CProfilerList, MissingFileStartsEmptyAndASecondWriteNeedsAnOpen) {
    const std::string path = listPath();
    std::remove(path.c_str());
    CProfilerList list;
    list.setPath(CString(path.c_str()));
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_EQ(list.getMaxId(), -1);
    EXPECT_EQ(list.getId(CString("first")), 0);
    ASSERT_EQ(list.write(), nullptr);
    EXPECT_EQ(readFile(path), "0;first\n");
    EXPECT_NE(takeMessage(list.write()), "<success>");
    std::remove(path.c_str());

    CProfilerList nowhere;
    nowhere.setPath(CString("/nonexistent-folder/profiler.lst"));
    EXPECT_NE(takeMessage(nowhere.open(0)), "<success>");
    EXPECT_EQ(nowhere.getMaxId(), -1);
}

TEST(CProfilerList, TheLockSeparatesProcesses) {
    const std::string path = listPath();
    writeFile(path, "1;one\n");
    CProfilerList list;
    list.setPath(CString(path.c_str()));
    ASSERT_EQ(list.open(0), nullptr);
    list.getId(CString("two"));
    // Another process cannot take the list while this one holds it ...
    auto childOpens = [&path](const char* expectName) {
        const pid_t pid = fork();
        if (pid == 0) {
            CProfilerList other;
            other.setPath(CString(path.c_str()));
            const std::string message = takeMessage(other.open(0));
            if (expectName == nullptr) _exit(message == "File was not locked." ? 0 : 1);
            if (message != "<success>") _exit(2);
            _exit(other.getId(CString(expectName)) == 2 ? 0 : 3);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(childOpens(nullptr), 0);
    // ... and after the write it sees the additions.
    ASSERT_EQ(list.write(), nullptr);
    EXPECT_EQ(childOpens("two"), 0);
    std::remove(path.c_str());
}
