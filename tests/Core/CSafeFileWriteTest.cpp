// The safe file write: the file holds one compressed block that Python's zlib and struct read back, an
// existing file is replaced whole, and a write that fails midway (file size limit) or cannot even create
// its temporary file leaves the old file byte-identical and no temporary file behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CArray.h"
#include "Core/CCompressedData.h"
#include "Core/CSafeFileWrite.h"
#include "FileSizeLimitSupport.h"
#include "NoFileAccessOverrideSupport.h"
#include "TextTestSupport.h"

namespace qel::testing {
namespace {

// The names in a folder but "." and "..".
std::vector<std::string> safeWriteNames(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(dir);
    }
    return out;
}

class CSafeWriteFolder {
public:
    CSafeWriteFolder() {
        char pattern[] = "/tmp/qel-safewrite-XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~CSafeWriteFolder() { std::system(("rm -rf '" + folder + "'").c_str()); }
    std::vector<std::string> names() const { return safeWriteNames(folder); }
    std::string folder;
};

std::string safeWriteSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CByteBuffer safeWriteBytes(const std::string& text) {
    CByteBuffer b;
    b.setSize(int32_t(text.size()));
    if (!text.empty()) std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// Python's reading of the block: "<tag> <size> <content as hex>" or "ERROR".
std::string pythonReadBlock(const std::string& path) {
    const std::string script =
        "import struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "tag=d[:4].decode();n,a=struct.unpack('<II',d[4:12])\n"
        "assert a==zlib.adler32(d[4:8])\n"
        "c=zlib.decompress(d[12:])\n"
        "assert len(c)==n\n"
        "print(tag,n,c.hex())\n";
    const std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    FILE* pipe = popen(("python3 '" + scriptPath + "' '" + path + "'").c_str(), "r");
    if (pipe == nullptr) return "ERROR";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    std::remove(scriptPath.c_str());
    return pclose(pipe) == 0 ? out : "ERROR";
}

std::string toHex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

TEST(CSafeFileWrite, WritesOneBlockThatPythonReadsAndReplacesTheOldFile) {
    CSafeWriteFolder dir;
    const std::string path = dir.folder + "/Warm.cpf";
    for (const std::string& content : {std::string("first preset content"), std::string("second, longer content \x01\x02")}) {
        CErrorTrace* error = writeCompressedFileSafely(CString(path.c_str()), safeWriteBytes(content), makeDataTag("aprs"));
        ASSERT_EQ(error, nullptr) << takeText(error);
        EXPECT_EQ(pythonReadBlock(path), "aprs " + std::to_string(content.size()) + " " + toHex(content) + "\n");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"Warm.cpf"});
    }
}

TEST(CSafeFileWrite, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    CSafeWriteFolder dir;
    const std::string path = dir.folder + "/Bank.cbf";
    ASSERT_EQ(writeCompressedFileSafely(CString(path.c_str()), safeWriteBytes("old bank"), makeDataTag("abnk")), nullptr);
    const std::string old = safeWriteSlurp(path);

    // Random bytes do not compress: the block is far above the limit and the write fails midway.
    std::mt19937 random(7);
    std::string big(200000, '\0');
    for (char& c : big) c = char(random());
    CErrorTrace* error = nullptr;
    underFileSizeLimit(4096, [&] {
        error = writeCompressedFileSafely(CString(path.c_str()), safeWriteBytes(big), makeDataTag("abnk"));
    });
    EXPECT_NE(error, nullptr);
    freeErrorTrace(error);
    EXPECT_EQ(safeWriteSlurp(path), old);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Bank.cbf"});

    // A folder that does not exist: not even the temporary file is made.
    error = writeCompressedFileSafely(CString((dir.folder + "/missing/Bank.cbf").c_str()), safeWriteBytes("x"),
                                      makeDataTag("abnk"));
    EXPECT_NE(error, nullptr);
    freeErrorTrace(error);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Bank.cbf"});
}

// A chosen file that is a symbolic link to a file kept elsewhere stays a link: the file it leads to is
// replaced, its temporary file beside it, so the write needs nothing of the link's folder (which may be one
// the writer cannot write, or on another file system, where a rename from it would fail). A link to a folder
// is neither written through nor replaced.
TEST(CSafeFileWrite, FileThatIsALinkStaysALinkAndItsFileIsWritten) {
    const struct {
        const char* name;
        const char* link;  // the link's text, relative to the chosen folder's "../kept/" or absolute
        bool written;
        bool linkFolderLocked;  // the chosen folder (where the link is) cannot be written
    } rows[] = {{"relative", "../kept/Bank.cbf", true, false},
                {"absolute", "", true, false},
                {"to a folder", "../kept", false, false},
                {"relative, in a folder that cannot be written", "../kept/Bank.cbf", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CSafeWriteFolder dir;
        ASSERT_EQ(mkdir((dir.folder + "/kept").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir.folder + "/chosen").c_str(), 0755), 0);
        const std::string kept = dir.folder + "/kept/Bank.cbf";
        ASSERT_EQ(writeCompressedFileSafely(CString(kept.c_str()), safeWriteBytes("old"), makeDataTag("abnk")), nullptr);
        const std::string linkText = *row.link != 0 ? std::string(row.link) : kept;
        const std::string chosen = dir.folder + "/chosen/Bank.cbf";
        ASSERT_EQ(symlink(linkText.c_str(), chosen.c_str()), 0);

        // As root the mode bits alone would not keep the writer out.
        std::optional<CWithoutFileAccessOverride> asAUser;
        if (row.linkFolderLocked) {
            ASSERT_EQ(chmod((dir.folder + "/chosen").c_str(), 0555), 0);
            asAUser.emplace();
            const std::string probe = dir.folder + "/chosen/probe";
            const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                close(fd);
                unlink(probe.c_str());
                asAUser.reset();
                chmod((dir.folder + "/chosen").c_str(), 0755);
                GTEST_SKIP() << "this thread can write a folder of mode 0555 (its capabilities cannot be dropped)";
            }
        }
        CErrorTrace* error =
            writeCompressedFileSafely(CString(chosen.c_str()), safeWriteBytes("new bank"), makeDataTag("abnk"));
        asAUser.reset();
        chmod((dir.folder + "/chosen").c_str(), 0755);
        EXPECT_EQ(error == nullptr, row.written) << takeText(error);
        freeErrorTrace(error);
        char text[4096];
        const ssize_t size = readlink(chosen.c_str(), text, sizeof(text));
        EXPECT_EQ(std::string(text, size > 0 ? size_t(size) : 0), linkText) << "the link was replaced";
        EXPECT_EQ(pythonReadBlock(kept), row.written ? "abnk 8 " + toHex("new bank") + "\n" : "abnk 3 " + toHex("old") + "\n");
        EXPECT_EQ(safeWriteNames(dir.folder + "/kept"), std::vector<std::string>{"Bank.cbf"})
            << "a temporary file was left";
    }
}

}  // namespace qel::testing
