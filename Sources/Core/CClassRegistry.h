// The class registry: every creatable class of the module is listed in class tables as {tag, creator,
// registration operation}. Registering a table makes one class meta per entry, fills it with the entry's
// registerEvents and enters {creator, meta} under the tag in the process-wide creator map, which child
// creation consults by exact tag.
//
// Threads: tables are registered once, on the thread that loads the module, before any tree exists; from
// then on the map is only read, without a lock, by whichever thread builds a tree. Creators may run on any
// thread at once: they share nothing but the pool.
// Cost: a lookup is one descent of a balanced tree keyed by tag; a creation is one pooled block.
#pragma once
#include <cstring>

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"
#include "Core/CString.h"

namespace qel {

class CObject;

using CObjectCreator = CObject* (*)();
using CRegisterEventsFunc = void (*)(CClassMeta* meta);

// One row of a class table. A table ends with the row whose creator is null.
struct CClassTableEntry {
    const char* tag;
    CObjectCreator creator;
    CRegisterEventsFunc registerEvents;
};

// What the creator map holds under a tag.
struct CCreatorEntry {
    CObjectCreator creator = nullptr;
    CClassMeta* classMeta = nullptr;
};

// The entry registered under exactly this tag (byte for byte, case-sensitive), or null.
const CCreatorEntry* findCreator(const CString& tag);

// Registers every row up to the closing one. A tag registered before stops the table at that row: its error
// record is returned and the rows after it stay unregistered.
[[nodiscard]] CErrorTrace* registerClassTable(const CClassTableEntry* table);

// Unload: frees the creator map (the metas belong to the class-meta list).
void releaseCreatorMap();

// The body of every creator: one pooled block, cleared, then the constructors from the root base down, so
// any field no constructor sets reads as zero even in a recycled block.
template <class T>
CObject* createObject() {
    void* block = poolAllocate(sizeof(T));
    std::memset(block, 0, sizeof(T));
    return new (block) T();
}

}  // namespace qel
