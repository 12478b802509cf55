// Three small scheme objects through which a process definition reaches its parameters:
// CAudioParamAllocDef ("audio:param-alloc") binds a parameter of the process to a numbered slot of its
// module; CAudioParamRemapDef ("audio:param-remap") redirects parameter names to other parameters;
// CAudioParamSharedStorage ("audio:param-shared-storage") mirrors a parameter into an application-data item.
// The process definitions read their fields directly.
//
// Threads: built with the shared tree, read-only afterwards. Costs: parsed once at initialisation.
#pragma once
#include <cstdint>

#include "Core/CAppData.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamAllocDef : public CObject {
public:
    ~CAudioParamAllocDef() override = default;
    // "param-name" (required), "index" (at least 0; absent reads 0) and the three flags.
    [[nodiscard]] CErrorTrace* init() override;

    CString paramName;
    int32_t index = 0;
    bool useAllGroups = false;
    bool useAllElements = false;
    bool isSmoothUpdate = false;
};

class CAudioParamRemapDef : public CObject {
public:
    struct CPair {
        CString from;
        CString to;
    };

    ~CAudioParamRemapDef() override;
    // "orig"/"new", then the "value" of every "content" child: "a=b;c=d" or "a=b c=d".
    [[nodiscard]] CErrorTrace* initChilds() override;

    CPtrArray<CPair> pairs;
    int32_t pairCount = 0;

private:
    void addPair(const CString& from, const CString& to);
};

class CAudioParamSharedStorage : public CObject {
public:
    ~CAudioParamSharedStorage() override = default;
    // "param", "data-name" and "storage-type" ("local", "group" or "global").
    [[nodiscard]] CErrorTrace* init() override;

    CString paramName;
    CString dataName;
    CAppData* store = nullptr;
};

}  // namespace qel
