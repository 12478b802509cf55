// Embedded resources and CResourceReader, the input stream through which each one is read by name.
//
// The module carries its fonts, image sets, schemes, factory bank and application-data defaults as a table
// of named byte blocks (CResourceEntry, made at build time by tools/qel_resgen from the project's assets).
// At start-up the application registers the table once (registerResourceTable); the resulting map is
// read-only afterwards, so any thread may open readers at once without a lock. Names are matched exactly,
// byte for byte and case-sensitive.
//
// CResourceReader::open reads an embedded block in place (a CMemoryReaderStatic over the module's constant
// data, so getDirectData lets decoders work without copying); a name that is not embedded is opened as a file
// of that name relative to the current directory. A reader belongs to one thread at a time.
#pragma once
#include <cstdint>

#include "Core/CStream.h"

namespace qel {

class CString;

// One entry of an embedded table: data is a little-endian u32 size followed by that many bytes. A table
// ends with the entry whose data is null.
struct CResourceEntry {
    const uint8_t* data;
    const char* name;
};

// What the map holds for a name: the bytes after the size field and their count.
struct CResourceBlock {
    const uint8_t* bytes;
    int32_t size;
};

// Enters every entry of the table, in order, into the process-wide resource map; a later entry with a name
// already present replaces the earlier block. Called during start-up, before any reader opens.
void registerResourceTable(const CResourceEntry* table);
// The block registered under exactly this name, or null.
const CResourceBlock* findResource(const CString& name);
// Empties the map (module unload).
void releaseResourceMap();

class CResourceReader : public CPosInputStream {
public:
    CResourceReader() = default;
    ~CResourceReader() override;
    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;

    // Drops the current inner stream, then opens the embedded block of that name, or else the file of that
    // name (whose failure is returned; the unopened file reader stays until the next open).
    [[nodiscard]] CErrorTrace* open(const CString& name);

    // Forwarded to the inner stream; before any open they fail with the NoStream message (getDirectData
    // gives null).
    using CInputStream::read;
    const uint8_t* getDirectData() override;
    [[nodiscard]] CErrorTrace* skip(int32_t count) override;
    [[nodiscard]] CErrorTrace* read(void* data, int32_t count) override;
    [[nodiscard]] CErrorTrace* read(void* data, int32_t* count) override;
    [[nodiscard]] CErrorTrace* getPosition(int64_t& position) override;
    [[nodiscard]] CErrorTrace* setPosition(int64_t position) override;
    [[nodiscard]] CErrorTrace* getSize(int64_t& size) override;

private:
    CPosInputStream* inner = nullptr;
};

}  // namespace qel
