// Process definitions: the scheme objects from which run-time processes are made. CAudioProcessDefBaseInit
// collects the parameter objects of a definition (allocations, remaps, shared storages, filters and
// parameter declarations, directly or inside "core:object" groups); CAudioProcessDefBase reads the common
// attributes and is the base of every module definition; CAudioProcessDef ("audio:process-def") is a
// container definition with child definitions, links and bypass states.
//
// createProcess is the one factory of run-time processes: the wrapper calls it for "plugin.modMain" (and
// "plugin.modOutput"), containers for their children, stacks and multiband processes for their copies.
// Typical use by the wrapper:
//     CAudioProcessBase* main = nullptr;
//     CErrorTrace* e = mainDef->createProcess(main, name, &context, 0, 0, context.defaultPool, false, false);
// The caller owns the process in the slot afterwards and destroys it with `delete`.
//
// Threads: definitions are built with the shared tree and only read afterwards, from any thread.
// createProcess runs on the thread that builds the instance (it takes the collector's locks).
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CTreeMap.h"

namespace qel {

class CAudioBufferPool;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;
class CAudioProcessBase;
class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;
struct CAudioProcessContext;

class CAudioProcessDefBaseInit : public CObject {
public:
    struct CNamedItem {
        CObject* object;     // the shared storage, filter or parameter declaration (not owned)
        CString* name;       // relative name or group path (owned)
    };

    ~CAudioProcessDefBaseInit() override;
    [[nodiscard]] CErrorTrace* initChilds() override;

    // The full name that a name written in a definition designates for the process named base: "/x" is
    // absolute, each leading "^" climbs one level, ".x" and "x" append to the base.
    static CString resolveName(const CString& relative, const CString& base);
    // Announces the stored parameters (persistent, storable or global) and shared storages to the collector
    // for one new process of that full name.
    void registerParams(const CString& processName, CAudioParamCollector* collector);

    CIntMap<CAudioParamAllocDef*> allocations;    // by "index"
    CPtrArray<CAudioParamRemapDef> remaps;
    int32_t remapCount = 0;
    CArrayStorage<CNamedItem> sharedStorages;     // name: "." + "param" (inside a group ".group.param")
    int32_t sharedStorageCount = 0;
    CArrayStorage<CNamedItem> filterDefs;         // name: "" or ".group"
    int32_t filterDefCount = 0;
    CArrayStorage<CNamedItem> paramDefs;          // name: ".short" or ".group.short"
    int32_t paramDefCount = 0;

private:
    void addItem(CArrayStorage<CNamedItem>& list, int32_t& count, CObject* object, const CString& name);
};

class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
public:
    // "input-combo-mode" codes.
    static constexpr int32_t kComboSum = 0;
    static constexpr int32_t kComboAverage = 1;
    static constexpr int32_t kComboMax = 2;

    ~CAudioProcessDefBase() override = default;
    // Reads the common attributes; a negative "stack-index-shift" is refused.
    [[nodiscard]] CErrorTrace* init() override;
    // A new, unconfigured process of the definition's own class, owned by the caller.
    virtual CAudioProcessBase* newProcess() = 0;

    // Makes the process of this definition: a multiband process for "is-multiband" (unless noMultiband), a
    // stack for "is-stacked" (unless noStack), else newProcess. Names it, gives it the definition, context,
    // group, element (+ "stack-index-shift"), pools; for the outermost copy (both flags false) enters the
    // remaps, registers the parameters and creates the filters; then registerParams, stores the process in
    // slot (destroying the one held before) and runs its init. A failing filter leaves slot untouched; a
    // failing init leaves the new process in the slot. fullName must outlive the process.
    [[nodiscard]] CErrorTrace* createProcess(CAudioProcessBase*& slot, const CString& fullName,
                                             CAudioProcessContext* context, int32_t group, int32_t element,
                                             CAudioBufferPool* pool, bool noStack, bool noMultiband);

    CString multibandFreqParam;
    CString multibandCountParam;
    CString stackParam;
    bool isStacked = false;
    bool isSmoothUpdate = false;
    int32_t stackIndexShift = 0;
    bool isMultiband = false;
    bool isTerminalWhole = false;
    bool isChannelStack = false;
    bool isPrototype = false;
    bool isOutOfOrder = false;
    int32_t bypassStateId = 0;
    bool isCompInput = false;
    int32_t inputComboMode = kComboSum;
};

// The classes that a stack or a multiband process needs are supplied by their own files through these
// hooks; while a hook is null, createProcess builds the definition's own process instead.
using CAudioProcessMaker = CAudioProcessBase* (*)(CAudioProcessDefBase* definition);
extern CAudioProcessMaker gStackProcessMaker;
extern CAudioProcessMaker gMultibandProcessMaker;

class CAudioProcessDef : public CAudioProcessDefBase {
public:
    ~CAudioProcessDef() override;
    // The base collection, then "is-auto-links", child definitions, links, link states, bypass states.
    [[nodiscard]] CErrorTrace* initChilds() override;
    // A new, empty container.
    CAudioProcessBase* newProcess() override;

    struct CLinkList {
        CPtrArray<CAudioProcessLinkDef> links;
        int32_t count = 0;
    };

    bool isAutoLinks = false;
    CPtrArray<CAudioProcessDefBase> childDefs;   // every child definition, prototypes included
    int32_t childDefCount = 0;
    CIntMap<CLinkList> linksByState;              // by "state-id", ascending
    CPtrArray<CAudioProcessLinkStateDef> linkStates;
    int32_t linkStateCount = 0;
    CPtrArray<CAudioProcessBypassStateDef> bypassStates;
    int32_t bypassStateCount = 0;
};

}  // namespace qel
