// CProfilerList: stable numbers for profiling points across program runs. It maps names to 32-bit ids,
// hands out the next id above the largest known one for a new name, and keeps the table in one shared text
// file of lines "id;name". Several processes may use the file: open() reads it under a whole-file lock
// that the list keeps (for a wait of 0 or more) until write() rewrites the file in place and releases it.
//
// open(wait): wait 0 tries the lock once ("File was not locked." when another process holds it), a
// positive wait retries for that many milliseconds, a negative wait waits for the lock and releases it
// again after reading (write() then rewrites the file by its path without a lock).
// Reading never fails on a malformed line: a non-numeric id reads as 0, a later line overrides an earlier.
// One thread uses a list; the lock only separates processes.
#pragma once
#include <cstdint>

#include "Core/CNameMap.h"
#include "Core/CString.h"
#include "Core/CTreeMap.h"

namespace qel {

class CFileReader;
struct CErrorTrace;

class CProfilerList {
public:
    // Where the list lives; relative to the current folder on systems without drive letters.
    static constexpr const char* kDefaultPath = "d:/roviro/Obj/profiler.lst";

    CProfilerList();
    ~CProfilerList();
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // (Re)reads the list from its file under the lock; a missing file is created empty.
    [[nodiscard]] CErrorTrace* open(int32_t waitMs);
    // The name's id; a new name gets the largest id so far plus one. The file is not touched.
    int32_t getId(const CString& name);
    // Rewrites the file from the list in ascending id order and releases a held lock.
    [[nodiscard]] CErrorTrace* write();

    // Another place for the list file (tools and tests).
    void setPath(const CString& newPath) { path = newPath; }
    int32_t getMaxId() const { return maxId; }
    int32_t getCount() const { return idNames.count(); }

private:
    void add(const CString& name, int32_t id);

    int32_t maxId = -1;
    CFileReader* file = nullptr;
    CTreeMap<int32_t, const CString*> idNames;
    CNameMap<int32_t> nameIds;
    CString path;
};

}  // namespace qel
