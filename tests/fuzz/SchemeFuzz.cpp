// libFuzzer target for compiled schemes. The first byte chooses how the data arrives: bit 0 set builds in
// place from memory (the embedded-resource path, strings borrowed), clear from a copy (the file path, bodies
// copied); bit 1 reads the string table through a stream instead. Every tag makes a plain object (no class
// tables are registered), so the target exercises the cursor, the string table and the node builder.
#include "Core/CObject.h"
#include "Core/CObjectTemplate.h"
#include "Core/CSchemeData.h"
#include "FuzzSupport.h"

using namespace qel;
using namespace qel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool inMemory = (data[0] & 1) != 0;
    const bool viaStream = (data[0] & 2) != 0;
    const CInput input(data, size, 1);
    static const bool metaFilled = [] {
        CObject::registerEvents(&defaultClassMeta());
        return true;
    }();
    (void)metaFilled;

    auto* table = new CSchemeStringTable();
    if (viaStream) {
        CMemoryReader reader(input.data(), input.size());
        failed(readSchemeStrings(*table, reader, input.size()));
        table->release();
        return 0;
    }
    int32_t offset = 0;
    if (!failed(decodeSchemeStrings(*table, input.data(), input.size(), inMemory, offset))) {
        check(offset >= 0 && offset <= input.size());
        CObject* root = createPlainObject();
        root->setupRoot(nullptr);
        CSchemeCursor cursor(input.data() + offset, input.size() - offset);
        failed(CObject::buildNode(root, cursor, table, inMemory, true, true, false, false));
        check(cursor.position() >= 0 && cursor.position() <= cursor.size());
        root->destroy();
    }
    table->release();
    return 0;
}
