// The resource reader over a hand-made table: exact names, in-place reading, the fall-back to files.
#include <gtest/gtest.h>

#include <unistd.h>


#include "Core/CCompressedData.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/StreamTestSupport.h"

using namespace qel;
using namespace qel::test;

namespace {

// Each block: u32 size, then the bytes.
alignas(4) const uint8_t kScheme[] = {6, 0, 0, 0, 3, 0, 0, 0, 'a', 'b'};
// Shares its name with kScheme, the next entry; the reads below find size 6, so kScheme, the later
// of the two, is the entry looked up.
alignas(4) const uint8_t kOldScheme[] = {1, 0, 0, 0, 'x'};
// An application-data default: the serialised string "blue" in a "dstr" block (made with Python's zlib).
alignas(4) const uint8_t kDefault[] = {28, 0, 0, 0, 0x64, 0x73, 0x74, 0x72, 0x08, 0x00, 0x00, 0x00, 0x09, 0x00,
                                       0x24, 0x00, 0x78, 0x5e, 0x63, 0x61, 0x60, 0x60, 0x48, 0xca, 0x29, 0x4d,
                                       0x05, 0x00, 0x04, 0x43, 0x01, 0xad};
// The entry with null data ends the table, and its empty name is never looked up.
const CResourceEntry kTable[] = {
    {kOldScheme, "SharedData.xml"},
    {kScheme, "SharedData.xml"},
    {kDefault, "AppDataLocal_uicolor-name"},
    {nullptr, ""},
};

// The table is registered once for the whole suite and its map released after the last test, so
// each test opens names against the same map.
class CResourceReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerResourceTable(kTable); }
    static void TearDownTestSuite() { releaseResourceMap(); }
};

}  // namespace

// The size is the u32 prefix of kScheme (6), and the direct pointer lies inside the table itself,
// just past that prefix. Reading 4 bytes moves it from kScheme + 4 to kScheme + 8.
TEST_F(CResourceReaderTest, EmbeddedResourceIsReadInPlace) {
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("SharedData.xml")), nullptr);
    int32_t size = 0;
    ASSERT_EQ(reader.getSizeInt(size), nullptr);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(reader.getDirectData(), kScheme + 4);
    int32_t count = 0;
    ASSERT_EQ(reader.read(&count, 4), nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reader.getDirectData(), kScheme + 8);
    // At position 4, a read of 4 bytes would end at 8, past the size of 6, so it fails. The
    // message names the position, the count and the size.
    EXPECT_EQ(takeMessage(reader.read(&count, 4)),
              "Premature end of memory resource while reading (pos 4, count 4, size 6).");
    // Position 6 is the end of the 6 bytes, where no data is left to point at, so the direct
    // pointer is null.
    ASSERT_EQ(reader.setPosition(6), nullptr);
    EXPECT_EQ(reader.getDirectData(), nullptr);
}

// The content of the "dstr" block is taken out through readCompressedData. A memory reader then
// parses it as one serialised string.
TEST_F(CResourceReaderTest, CompressedDefaultReadsThroughTheReader) {
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("AppDataLocal_uicolor-name")), nullptr);
    CByteBuffer content;
    ASSERT_EQ(reader.readCompressedData(content, makeDataTag("dstr")), nullptr);
    CMemoryReader strings(content.data(), content.size());
    CString text;
    ASSERT_EQ(strings.readString(text), nullptr);
    EXPECT_EQ(toStd(text), "blue");
}

// The lookup is case-sensitive, so the lowercase name misses the table and is tried as a file,
// which fails. A later read still names that file and reports its own error.
TEST_F(CResourceReaderTest, NamesMatchExactly) {
    CResourceReader reader;
    EXPECT_EQ(takeMessage(reader.open(CString("shareddata.xml"))),
              "Unable to open file 'shareddata.xml' for reading (error 2).");
    uint8_t byte;
    EXPECT_EQ(takeMessage(reader.read(&byte, 1)),
              "Error reading from file 'shareddata.xml', required 1 bytes (error 9).");
    EXPECT_EQ(reader.getDirectData(), nullptr);
    // Opening again starts over with the new name.
    ASSERT_EQ(reader.open(CString("SharedData.xml")), nullptr);
    ASSERT_EQ(reader.read(&byte, 1), nullptr);
    // 3 is the first content byte of kScheme, the low byte of its count.
    EXPECT_EQ(byte, 3);
}

// A name not in the table is opened from the file system, and a file offers no direct pointer. At
// the end of the file, the read that takes a count pointer sets the count to 0 and returns no
// error.
TEST_F(CResourceReaderTest, OtherNamesOpenFiles) {
    char pattern[] = "/tmp/qel_resource_test_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "file!", 5), 5);
    close(fd);
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString(pattern)), nullptr);
    EXPECT_EQ(reader.getDirectData(), nullptr);
    int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 5);
    char text[5];
    ASSERT_EQ(reader.read(text, 5), nullptr);
    EXPECT_EQ(std::string(text, 5), "file!");
    int32_t count = 5;
    ASSERT_EQ(reader.read(text, &count), nullptr);
    EXPECT_EQ(count, 0);
    unlink(pattern);
}

// Before any open, every call that needs a resource returns the same error, and the direct pointer
// is null.
TEST_F(CResourceReaderTest, NothingOpenYet) {
    CResourceReader reader;
    uint8_t byte;
    int64_t value;
    EXPECT_EQ(reader.getDirectData(), nullptr);
    EXPECT_EQ(takeMessage(reader.read(&byte, 1)), "No resource has been opened.");
    EXPECT_EQ(takeMessage(reader.skip(1)), "No resource has been opened.");
    EXPECT_EQ(takeMessage(reader.getSize(value)), "No resource has been opened.");
    EXPECT_EQ(takeMessage(reader.setPosition(0)), "No resource has been opened.");
}
