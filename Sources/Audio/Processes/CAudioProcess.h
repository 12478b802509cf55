// CAudioProcess: the run-time process of an "audio:process-def" definition, a container. It keeps one record
// per child definition (prototypes aside), wires the children to each other and to its own input and output
// according to its definition's automatic chain ("is-auto-links": children in document order, nodes made
// transparent, out-of-order children and children of a bypass state that is on left out) and its explicit
// links (filtered by link states and bypass states), and runs the wired children every block in an order
// that respects the wiring.
//
// A rebuild runs in the update step of a block when a watched bypass-state or link-state parameter changed:
// links that went away are disconnected, new ones connected, unchanged ones left alone. Child processes are
// all made while the container initialises (on the thread that builds the instance), so that a rebuild on
// the audio thread never has to create one: a child that leaves the wiring is unlinked and parked, and one
// that comes back is reset and wired again. A child whose creation failed fails init and is never wired.
//
// Threads: init on the building thread; everything else on the audio thread, without locks.
#pragma once
#include <cstdint>

#include "Audio/Processes/CAudioProcessBase.h"
#include "Core/CNameMap.h"
#include "Core/CTreeMap.h"

namespace qel {

class CAudioProcessBypassStateDef;
class CAudioProcessDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcess : public CAudioProcessBase {
public:
    struct CChild;
    struct CLinkRef {
        CChild* source;        // null: the container's own input
        int32_t srcPort;
        int32_t dstPort;
        int32_t count;         // wanted in the current rebuild
        int32_t previousCount;
        int32_t unused;
    };
    struct CLinkList {
        CArrayStorage<CLinkRef> items;
        int32_t count = 0;
        // Wants the link once more (a new one is appended with count 1).
        void want(CChild* source, int32_t srcPort, int32_t dstPort);
    };
    struct CChild : CCheckedObject {
        ~CChild() override;
        CString fullName;
        bool isActive = true;
        bool isNode = false;
        CAudioProcessDefBase* definition = nullptr;
        CAudioProcessBase* process = nullptr;   // owned
        bool isWired = false;                   // taking part in at least one link
        CLinkList inputLinks;
        int32_t runIndex = 0;
    };
    struct CLinkStateWatch : CCheckedObject {
        int32_t group = 0;
        int32_t state = -99999;
        CAudioProcessLinkStateDef* definition = nullptr;
        const CAudioParamStorage* storage = nullptr;
        uint32_t mask = 0;
    };
    struct CBypassStateWatch : CCheckedObject {
        int32_t group = 0;
        CAudioProcessBypassStateDef* definition = nullptr;
        const CAudioParamStorage* storage = nullptr;
        uint32_t mask = 0;
        const CAudioParamStorage* andStorage = nullptr;
        uint32_t andMask = 0;
    };

    CAudioProcess();
    ~CAudioProcess() override;

    // Builds the child records and watches from the definition and creates every child's process.
    [[nodiscard]] CErrorTrace* init() override;
    void reset() override;
    // Rebuilds the wiring when a watched state changed.
    void update() override;
    // mixInputs, releaseBuffers, then the children in run order.
    void process() override;
    void unlinkAll() override;

    // Adds one child record; a duplicate short name is refused.
    [[nodiscard]] CErrorTrace* addProcess(CAudioProcessDefBase* childDef, const CString& shortName);
    // Marks a child inactive; it leaves the wiring at the next rebuild.
    void removeProcess(const CString& shortName);
    // Whether the child's "bypass-state-id" names a bypass state of this container that is on.
    bool isChildBypassed(CAudioProcessDefBase* childDef);
    // Whether one of the link's bypass state ids names a bypass state that is on.
    bool isLinkBypassed(CAudioProcessLinkDef* link);
    // Whether the child's primary chain (port-0 links) reaches the container input.
    bool isFedFromInput(CChild* child);

    // --- Queries (tests, diagnostics) ---
    CChild* findChild(const CString& shortName) const;
    int32_t runCount() const { return runListCount; }
    CAudioProcessBase* runAt(int32_t i) const { return i >= 0 && i < runListCount ? runList[i] : nullptr; }
    const CLinkList& outputLinkList() const { return outputLinks; }
    int32_t childCount() const { return childListCount; }
    CChild* childAt(int32_t i) const { return i >= 0 && i < childListCount ? childList[i] : nullptr; }
    // Rebuilds now (what update does when a watched state changed).
    void rebuild();

    bool isDirty = true;

protected:
    void addLinkState(CAudioProcessLinkStateDef* def);
    void addBypassState(CAudioProcessBypassStateDef* def);
    bool isStateOn(int32_t id);
    double readStateParam(const CAudioParamStorage* storage) const;
    void ageLinks();
    void countLinks();
    void countAutoLinks();
    void countExplicitLinks(CAudioProcessDef* def);
    void addLinksThroughNode(CChild* node, CChild* destination, int32_t dstPort, int32_t depth);
    void wantLink(CChild* destination, CChild* source, int32_t srcPort, int32_t dstPort);
    void dropUnfedChildren();
    void applyLinks(CChild* child, CLinkList& list);
    bool acquireChild(CChild* child);
    void releaseChild(CChild* child);
    void orderRunList();
    // A child that can take part in wiring: active, with a process.
    CChild* resolveEndpoint(const CString& name, bool& isContainer);

    CLinkList outputLinks;
    CNameMap<CChild*> childMap;                  // owns the records
    CPtrArray<CChild> childList;
    int32_t childListCount = 0;
    CPtrArray<CLinkStateWatch> linkStates;
    int32_t linkStateCount = 0;
    CPtrArray<CBypassStateWatch> bypassStates;
    int32_t bypassStateCount = 0;
    CIntMap<CBypassStateWatch*> bypassStateMap;
    int32_t pendingRemovals = 0;
    CAddrMap<CChild, int32_t> liveChildren;      // the container itself under null
    CPtrArray<CAudioProcessBase> runList;
    int32_t runListCount = 0;
    // Live children left out of the run order by a cycle: their inputs are released after each block.
    CPtrArray<CAudioProcessBase> unrunList;
    int32_t unrunListCount = 0;
};

}  // namespace qel
