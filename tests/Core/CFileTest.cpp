// Files: reading, writing, positions, the special names, truncation, hand-over, and the advisory lock
// between two processes.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Core/CFile.h"
#include "Core/CResourceReader.h"
#include "Core/NotRegularFileSupport.h"
#include "Core/StreamTestSupport.h"

using namespace qel;
using namespace qel::test;

namespace {

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string pathOf(const std::string& name) const { return dir + "/" + name; }
    void makeFile(const std::string& name, const std::string& content) const {
        std::ofstream(pathOf(name), std::ios::binary) << content;
    }
    std::string contentOf(const std::string& name) const {
        std::ifstream in(pathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dir;
};

bool isOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST_F(CFileTest, EmptyFile) {
    makeFile("empty", "");
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(pathOf("empty").c_str()), false), nullptr);
    uint8_t out[4];
    int32_t count = 4;
    EXPECT_EQ(reader.read(out, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(takeMessage(reader.read(out, 1)),
              "Unable to read from file '" + pathOf("empty") + "' (required 1 bytes, read 0 bytes).");
}

TEST_F(CFileTest, SkipPositionAndSize) {
    makeFile("abc", "abcdefgh");
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(pathOf("abc").c_str()), false), nullptr);
    char out[8] = {};
    ASSERT_EQ(reader.read(out, 3), nullptr);
    int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 8);
    ASSERT_EQ(reader.read(out, 1), nullptr);
    EXPECT_EQ(out[0], 'd');
    ASSERT_EQ(reader.skip(-2), nullptr);
    ASSERT_EQ(reader.read(out, 1), nullptr);
    EXPECT_EQ(out[0], 'c');
    ASSERT_EQ(reader.skip(100), nullptr);
    int64_t position = 0;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 103);
    EXPECT_EQ(takeMessage(reader.read(out, 1)),
              "Unable to read from file '" + pathOf("abc") + "' (required 1 bytes, read 0 bytes).");
    ASSERT_EQ(reader.setPosition(6), nullptr);
    EXPECT_EQ(takeMessage(reader.read(out, 4)),
              "Unable to read from file '" + pathOf("abc") + "' (required 4 bytes, read 2 bytes).");
    EXPECT_EQ(std::string(out, 2), "gh");
    EXPECT_EQ(takeMessage(reader.setPosition(-1)),
              "Unable to set file's '" + pathOf("abc") + "' position to -1 (error 22).");
}

TEST_F(CFileTest, LargeContentRoundTrips) {
    std::vector<uint8_t> data(3 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 12));
    CFileWriter writer;
    ASSERT_EQ(writer.open(CString(pathOf("big").c_str()), false), nullptr);
    ASSERT_EQ(writer.write(data.data(), int32_t(data.size())), nullptr);
    ASSERT_EQ(writer.flush(), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(pathOf("big").c_str()), false), nullptr);
    std::vector<uint8_t> back(data.size());
    int32_t count = int32_t(back.size());
    ASSERT_EQ(reader.read(back.data(), &count), nullptr);
    EXPECT_EQ(count, int32_t(data.size()));
    EXPECT_EQ(back, data);
}

TEST_F(CFileTest, BackslashesBecomeSlashes) {
    std::filesystem::create_directory(pathOf("a"));
    std::string windowsPath = pathOf("a\\b.txt");
    CFileWriter writer;
    ASSERT_EQ(writer.open(CString(windowsPath.c_str()), false), nullptr);
    EXPECT_EQ(toStd(writer.getPath()), pathOf("a/b.txt"));
    ASSERT_EQ(writer.write("xyz", 3), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(contentOf("a/b.txt"), "xyz");
    CFileReader reader;
    EXPECT_EQ(takeMessage(reader.open(CString(pathOf("a\\missing.txt").c_str()), false)),
              "Unable to open file '" + pathOf("a/missing.txt") + "' for reading (error 2).");
    EXPECT_EQ(takeMessage(writer.open(CString(pathOf("nodir\\x").c_str()), true)),
              "Unable to open file '" + pathOf("nodir/x") + "' for appending (error 2).");
    EXPECT_EQ(takeMessage(writer.open(CString(pathOf("nodir/x").c_str()), false)),
              "Unable to open file '" + pathOf("nodir/x") + "' for rewriting (error 2).");
}

TEST_F(CFileTest, RewritingEmptiesAndAppendingAddsAtTheEnd) {
    makeFile("f", "old content");
    CFileWriter writer;
    ASSERT_EQ(writer.open(CString(pathOf("f").c_str()), false), nullptr);
    ASSERT_EQ(writer.write("new", 3), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(contentOf("f"), "new");
    ASSERT_EQ(writer.open(CString(pathOf("f").c_str()), true), nullptr);
    ASSERT_EQ(writer.setPosition(0), nullptr);
    ASSERT_EQ(writer.write("+more", 5), nullptr);
    ASSERT_EQ(writer.writeTextNarrow("\xE9", true), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(contentOf("f"), std::string("new+more\xC3\xA9", 10) + std::string(1, '\0'));
}

TEST_F(CFileTest, ReopenAndCloseTwice) {
    makeFile("one", "1");
    makeFile("two", "2");
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(pathOf("one").c_str()), false), nullptr);
    const int first = reader.getDescriptor();
    ASSERT_EQ(reader.open(CString(pathOf("two").c_str()), false), nullptr);
    // The new descriptor may reuse the old number; then the old one was closed before.
    if (reader.getDescriptor() != first) {
        EXPECT_FALSE(isOpenDescriptor(first));
    }
    char c = 0;
    ASSERT_EQ(reader.read(&c, 1), nullptr);
    EXPECT_EQ(c, '2');
    EXPECT_EQ(reader.close(), nullptr);
    EXPECT_EQ(reader.close(), nullptr);
    EXPECT_EQ(reader.getDescriptor(), -1);
    EXPECT_TRUE(reader.getPath().isEmpty());
}

TEST_F(CFileTest, StandardStreamsAreNeverClosed) {
    {
        CFileWriter out;
        ASSERT_EQ(out.open(CString("*"), false), nullptr);
        EXPECT_EQ(toStd(out.getPath()), "stdout");
        EXPECT_EQ(out.getDescriptor(), 1);
        CFileWriter err;
        ASSERT_EQ(err.open(CString("*e"), false), nullptr);
        EXPECT_EQ(toStd(err.getPath()), "stderr");
        EXPECT_EQ(err.getDescriptor(), 2);
        CFileReader in;
        ASSERT_EQ(in.open(CString("*"), false), nullptr);
        EXPECT_EQ(toStd(in.getPath()), "stdin");
        EXPECT_EQ(in.getDescriptor(), 0);
        EXPECT_EQ(out.close(), nullptr);
        EXPECT_EQ(in.close(), nullptr);
    }
    EXPECT_TRUE(isOpenDescriptor(0));
    EXPECT_TRUE(isOpenDescriptor(1));
    EXPECT_TRUE(isOpenDescriptor(2));
}

// Every way a file is opened for reading on a name from outside refuses a pipe, a folder, a socket or a
// device at once and stays closed: waiting in open(2) for a pipe's writer, or reading /dev/zero, would hang
// whoever chose the name. A link to a pipe is the pipe; a link to a regular file still opens.
TEST_F(CFileTest, ReadingRefusesWhatIsNotARegularFileAtOnce) {
    std::vector<qel::testing::CNotRegularFile> kinds = qel::testing::makeNotRegularFiles(dir + "/", "");
    ASSERT_EQ(symlink(kinds[0].path().c_str(), pathOf("link-to-pipe").c_str()), 0);
    kinds.push_back({"link to a pipe", dir + "/", "link-to-pipe"});
    const struct {
        const char* name;
        CErrorTrace* (*open)(CFileReader&, CResourceReader&, const CString&);
    } openers[] = {
        {"open", [](CFileReader& f, CResourceReader&, const CString& p) { return f.open(p, false); }},
        {"openRegular", [](CFileReader& f, CResourceReader&, const CString& p) { return f.openRegular(p); }},
        {"resource reader", [](CFileReader&, CResourceReader& r, const CString& p) { return r.open(p); }},
    };
    for (const auto& kind : kinds) {
        for (const auto& opener : openers) {
            SCOPED_TRACE(std::string(kind.kind) + " / " + opener.name);
            CFileReader file;
            CResourceReader resource;
            std::string message;
            const std::string path = kind.path();
            const double seconds = qel::testing::secondsUnblocked(
                kinds[0].path(), [&] { message = takeMessage(opener.open(file, resource, CString(path.c_str()))); });
            EXPECT_LT(seconds, 1.0);
            if (std::string(kind.kind) == "socket")  // a socket cannot be opened at all (ENXIO)
                EXPECT_EQ(message, "Unable to open file '" + path + "' for reading (error " +
                                       std::to_string(ENXIO) + ").");
            else
                EXPECT_EQ(message, "'" + path + "' is not a regular file.");
            EXPECT_EQ(file.getDescriptor(), -1);
            uint8_t byte = 0;
            EXPECT_NE(takeMessage(resource.read(&byte, 1)), "<success>") << "a refused file reads nothing";
        }
    }
    makeFile("regular", "r");
    ASSERT_EQ(symlink(pathOf("regular").c_str(), pathOf("link-to-regular").c_str()), 0);
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(pathOf("link-to-regular").c_str()), false), nullptr);
    char c = 0;
    ASSERT_EQ(reader.read(&c, 1), nullptr);
    EXPECT_EQ(c, 'r');
}

TEST_F(CFileTest, TruncateNeedsWriteAccess) {
    makeFile("t", "0123456789");
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(pathOf("t").c_str()), false), nullptr);
    EXPECT_EQ(takeMessage(reader.truncate()),
              "Unable to truncate file '" + pathOf("t") + "' - file is not writable.");
    // Without write access the system refuses the lock (EBADF): a lock error, the position put back.
    ASSERT_EQ(reader.setPosition(4), nullptr);
    bool locked = true;
    EXPECT_EQ(takeMessage(reader.lock(locked, 0, 0)),
              "Unable to lock file '" + pathOf("t") + "' (error " + std::to_string(EBADF) + ").");
    EXPECT_FALSE(locked);
    int64_t position = -1;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(contentOf("t"), "0123456789");
    ASSERT_EQ(reader.open(CString(pathOf("t").c_str()), true), nullptr);
    ASSERT_EQ(reader.setPosition(3), nullptr);
    ASSERT_EQ(reader.truncate(), nullptr);
    EXPECT_EQ(contentOf("t"), "012");
}

// A reader opened writable takes the lock and reads; a writer inherits its descriptor, rewrites and
// truncates; closing the writer releases the lock.
TEST_F(CFileTest, InheritMovesDescriptorLockAndPath) {
    makeFile("data", "old old old");
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(pathOf("data").c_str()), true), nullptr);
    bool locked = false;
    ASSERT_EQ(reader.lock(locked, 0, 0), nullptr);
    ASSERT_TRUE(locked);
    char old[3];
    ASSERT_EQ(reader.read(old, 3), nullptr);
    CFileWriter writer;
    ASSERT_EQ(writer.inherit(reader), nullptr);
    EXPECT_EQ(reader.getDescriptor(), -1);
    EXPECT_TRUE(reader.getPath().isEmpty());
    EXPECT_TRUE(writer.isFileLocked());
    EXPECT_EQ(toStd(writer.getPath()), pathOf("data"));
    int64_t position = -1;
    ASSERT_EQ(writer.getPosition(position), nullptr);
    EXPECT_EQ(position, 0);
    ASSERT_EQ(writer.write("new", 3), nullptr);
    ASSERT_EQ(writer.truncate(), nullptr);
    EXPECT_EQ(reader.close(), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(contentOf("data"), "new");

    CFileWriter other;
    EXPECT_EQ(takeMessage(other.inherit(reader)), "Unable to inherit file - file not open.");
    ASSERT_EQ(reader.open(CString(pathOf("data").c_str()), false), nullptr);
    EXPECT_EQ(takeMessage(other.inherit(reader)),
              "Unable to inherit file '" + pathOf("data") + "' - file is not writable.");
    EXPECT_NE(reader.getDescriptor(), -1);
}

// Advisory locks belong to processes, so the other holder is a child process.
TEST_F(CFileTest, LockContentionBetweenProcesses) {
    makeFile("lock", "x");
    const std::string path = pathOf("lock");
    CFileReader holder;
    ASSERT_EQ(holder.open(CString(path.c_str()), true), nullptr);
    ASSERT_EQ(holder.setPosition(1), nullptr);
    bool locked = false;
    ASSERT_EQ(holder.lock(locked, 0, 0), nullptr);
    ASSERT_TRUE(locked);
    int64_t position = -1;
    ASSERT_EQ(holder.getPosition(position), nullptr);
    EXPECT_EQ(position, 1);

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes name the first check that failed.
        CFileReader contender;
        if (contender.open(CString(path.c_str()), true) != nullptr) _exit(10);
        bool got = true;
        if (contender.lock(got, 0, 0) != nullptr || got) _exit(11);
        if (takeMessage(contender.lock(got, 200, 10)) != "Lock wait timeout after 0.200 seconds." || got) _exit(12);
        if (takeMessage(contender.lock(got, 1, 0)) != "Lock wait timeout after 0.001 seconds.") _exit(13);
        // Tell the parent we wait, then wait until the parent lets go.
        if (write(toParent[1], "w", 1) != 1) _exit(14);
        if (contender.lock(got, -1, 5) != nullptr || !got) _exit(15);
        char c;
        if (read(toChild[0], &c, 1) != 1) _exit(16);
        _exit(contender.close() == nullptr ? 0 : 17);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(holder.close(), nullptr);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}
