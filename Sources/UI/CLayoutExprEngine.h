// CLayoutExprEngine: the numeric dataflow engine behind view layout, one per view tree (owned by the root
// layout area). Every layout quantity is a node holding a double and, optionally, a postfix program over
// constants and other nodes. When a node's value changes, the nodes whose programs read it are evaluated
// again, and the area that owns the node is queued for geometry delivery, so a change of the window scale
// or of one view's size flows through the tree with no explicit layout order. Propagation stops at every
// value that does not change (relative double epsilon) and at chain depth 201; when an operation returns,
// every node is current.
//
// Order of propagation: each node has a rank above the ranks of the nodes its program reads, and the nodes
// waiting for evaluation are taken lowest rank first. A node whose inputs change several times in one
// propagation is therefore evaluated once, after all of them, instead of once per change (a scale change
// moves most nodes of a tree; taken depth first, every early change would ripple through all later views).
//
// Nodes live in pages of 2048 that never move: the page is id >> 11, the slot id & 0x7ff, and a node's
// address stays valid while it is allocated. Freed nodes are reused most recently freed first. Constants
// closer than one part in ten thousand share one slot of a table that only grows.
//
// The engine also holds the four work lists of its tree (layout rebuild, compact size, redraw, geometry
// delivery). The layout pass and the window renderer take a list out with detachList and free it after use.
//
// UI thread only, no locks. Evaluation needs no allocation: the value stack is one buffer of the engine,
// 256 values at first, grown once for a program longer than that.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "UI/CLayoutAreaList.h"
#include "UI/CLayoutProgram.h"

namespace qel {

class CViewArea;

// The relative double epsilon of every change test of the layout.
inline constexpr double kLayoutEpsilon = 2.2204461e-16;
inline bool layoutValuesEqual(double a, double b) {
    const double d = a - b;
    return (d < 0 ? -d : d) <= ((a < 0 ? -a : a) + (b < 0 ? -b : b)) * kLayoutEpsilon;
}
// Round half away from zero, as the layout writes positions.
double layoutRound(double value);

struct CLayoutNode {
    double value = 0.0;
    CViewArea* owner = nullptr;
    CLayoutProgram program;
    int32_t nextFree = -1;
    int32_t rank = 0;          // above the rank of every node the program pushes (outside cycles)
    int32_t queuedDepth = -1;  // depth of the change that queued it for evaluation; -1 when not queued
    CLayoutIntArray<3> dependents;  // ids of the nodes whose programs push this one, each once
};

class CLayoutExprEngine : public CCheckedObject {
public:
    static constexpr int32_t kPageShift = 11;
    static constexpr int32_t kPageSize = 1 << kPageShift;
    static constexpr int32_t kMaxDepth = 201;
    static constexpr int32_t kStackSize = 256;

    enum ListKind : int32_t { kRebuildList = 0, kCompactList = 1, kRedrawList = 2, kDeliveryList = 3 };

    CLayoutExprEngine();
    ~CLayoutExprEngine() override;
    CLayoutExprEngine(const CLayoutExprEngine&) = delete;
    CLayoutExprEngine& operator=(const CLayoutExprEngine&) = delete;

    // --- Nodes ---
    int32_t allocNode(CViewArea* owner, CLayoutNode** address = nullptr);
    void freeNode(int32_t id);
    CLayoutNode* node(int32_t id) { return &pages[id >> kPageShift][id & (kPageSize - 1)]; }
    double valueOf(int32_t id) { return node(id)->value; }
    int32_t nodeCapacity() const { return pageCount * kPageSize; }

    // --- Values and programs ---
    int32_t addConstant(double value);
    int32_t constantCount() const { return constants.count(); }
    double constantAt(int32_t index) const { return constants[index]; }
    void setProgram(int32_t id, const CLayoutProgram& program);
    void setValue(int32_t id, double value);
    void clearProgram(int32_t id);

    // --- Work lists ---
    void queueLayoutRebuild(CViewArea* area) { queue(kRebuildList, area); }
    void queueCompactSizeUpdate(CViewArea* area) { queue(kCompactList, area); }
    void queueRedraw(CViewArea* area) { queue(kRedrawList, area); }
    void queueAreaUpdate(CViewArea* area) { queue(kDeliveryList, area); }
    void forgetArea(CViewArea* area);
    // The list of that kind, or null; it stays with the engine.
    const CLayoutAreaList* list(ListKind kind) const { return lists[kind]; }
    bool hasWork(ListKind kind) const { return lists[kind] != nullptr && !lists[kind]->isEmpty(); }
    // Takes the list out (null when there is none); a later request starts a new one. The caller hands it
    // back with releaseList once drained.
    CLayoutAreaList* detachList(ListKind kind);
    // Keeps one drained list for the next request, so that steady layout updates allocate nothing.
    void releaseList(CLayoutAreaList* list);

private:
    void queue(ListKind kind, CViewArea* area);
    void addPage();
    template <typename F>
    void forEachPushedNode(const CLayoutProgram& program, F f);
    void unlinkProgram(int32_t id);
    void linkDependents(int32_t id);
    void evaluate(int32_t id, int32_t depth);
    void assignValue(int32_t id, int32_t depth, double value);
    void queueDependents(int32_t id, int32_t depth);
    // Evaluates the queued nodes, lowest rank first, until none is left.
    void drain();
    void updateRank(int32_t id);
    // Runs a program on the value stack; false when it is malformed (the node then stays as it is).
    bool run(const CLayoutProgram& program, double& result);

    CDoubleArray constants;
    int32_t freeHead = -1;
    CLayoutAreaList* lists[4] = {nullptr, nullptr, nullptr, nullptr};
    CLayoutAreaList* spareList = nullptr;
    int32_t pageCount = 0;
    CPtrArray<CLayoutNode> pages;
    int32_t stackCapacity = 0;
    double* stack = nullptr;
    CArrayStorage<uint64_t> waiting;  // min-heap of (rank << 32 | id)
    int32_t waitingCount = 0;
    CIntArray rankWork;
    int32_t rankWorkCount = 0;
    bool draining = false;
};

}  // namespace qel
