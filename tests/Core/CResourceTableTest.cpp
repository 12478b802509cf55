// The table that tools/qel_resgen generates (here from tests/Core/data/resources): order, size fields,
// contents, a missing file left out, and the later of two equal names winning in the map.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Core/CResourceReader.h"
#include "Core/StreamTestSupport.h"

namespace qel {
// The generated table. Like any resource table, it ends at the entry with null data.
extern const CResourceEntry gTestResourceTable[];
}

using namespace qel;
using namespace qel::test;

namespace {

// The whole of a file in the source data folder, read as bytes.
std::string fileContent(const char* name) {
    std::ifstream in(std::string(QEL_TEST_RESOURCE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A null error prints as "<success>", so a failed open shows its message in the test output. A
// negative size is clamped to 0 before the string is sized.
std::string readAll(const char* name) {
    CResourceReader reader;
    EXPECT_EQ(takeMessage(reader.open(CString(name))), "<success>");
    int32_t size = -1;
    EXPECT_EQ(reader.getSizeInt(size), nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    EXPECT_EQ(reader.read(out.data(), size), nullptr);
    return out;
}

}  // namespace

TEST(CResourceTable, GeneratedEntriesInOrder) {
    std::vector<std::string> names;
    // The first name is a relative path kept as written, although its content is that of
    // hello.txt.
    for (const CResourceEntry* e = gTestResourceTable; e->data != nullptr; ++e) names.push_back(e->name);
    EXPECT_EQ(names, (std::vector<std::string>{"../../../Gfx/Fonts/base.fnt", "empty", "Dup", "Dup"}));
    uint32_t size = 0;
    // Each entry's data starts with a four-byte size, with the file's bytes after it.
    std::memcpy(&size, gTestResourceTable[0].data, 4);
    EXPECT_EQ(size, fileContent("hello.txt").size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gTestResourceTable[0].data + 4), size),
              fileContent("hello.txt"));
}

TEST(CResourceTable, RegisteredTableIsReadable) {
    registerResourceTable(gTestResourceTable);
    EXPECT_EQ(readAll("../../../Gfx/Fonts/base.fnt"), "Hello, resources!\n");
    EXPECT_EQ(readAll("empty"), "");
    EXPECT_EQ(readAll("Dup"), "");
    EXPECT_EQ(findResource(CString("missing.xml")), nullptr);
    CResourceReader reader;
    EXPECT_EQ(takeMessage(reader.open(CString("missing.xml"))),
              "Unable to open file 'missing.xml' for reading (error 2).");
    // Once the map is released, even names in the registered table are not found.
    releaseResourceMap();
    EXPECT_EQ(findResource(CString("empty")), nullptr);
}
