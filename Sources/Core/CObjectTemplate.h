// Run-time templates: the saved, unbuilt body of a deferred scheme node, and the decoded string table that
// every body of one loaded scheme indexes into.
//
// A template object (an object made from a deferred node) owns one CObjectTemplateData for its whole life;
// objects created from it later take their class from `rootTag` and have the body expanded into them. The
// string table is shared by every template of one load and counted: each holder counts once and the last
// release frees it. All of this lives on the thread that owns the tree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CPoolAllocator.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

// The strings of one compiled scheme, decoded once per load and shared by reference count.
struct CSchemeStringTable {
    int32_t refCount = 1;
    int32_t stringCount = 0;
    const uint8_t* block = nullptr;   // the encoded strings (offset table and bytes)
    bool isBorrowed = false;          // true when `block` lies in the resource's memory and is not ours
    CStringArray strings;

    CSchemeStringTable() = default;
    CSchemeStringTable(const CSchemeStringTable&) = delete;
    CSchemeStringTable& operator=(const CSchemeStringTable&) = delete;
    ~CSchemeStringTable();

    void addRef() { ++refCount; }
    // Drops one reference; the last one frees the owned block, the strings and the record.
    void release();

    static void* operator new(size_t size) { return poolAllocate(size); }
    static void operator delete(void* block) { poolFree(block); }
};

struct CObjectTemplateData {
    CByteBuffer bodyCopy;             // owned copy of the body when it was not read in place
    bool bodyIsReference = false;     // true when `body` points into the compiled resource
    const uint8_t* body = nullptr;    // the body's first byte, or null for a template without a body
    int32_t bodySize = 0;             // byte count of the body wherever it lies (bounds its reader)
    CString rootTag;                  // tag of the body's root node: the class of every instance
    CSchemeStringTable* strings = nullptr;

    CObjectTemplateData() = default;
    CObjectTemplateData(const CObjectTemplateData&) = delete;
    CObjectTemplateData& operator=(const CObjectTemplateData&) = delete;
    ~CObjectTemplateData() { setStrings(nullptr); }

    int32_t bodyLength() const { return bodyIsReference ? 0 : bodyCopy.size(); }
    // Holds a new reference to `table` (may be null), dropping the one held before.
    void setStrings(CSchemeStringTable* table);

    static void* operator new(size_t size) { return poolAllocate(size); }
    static void operator delete(void* block) { poolFree(block); }
};

}  // namespace qel
