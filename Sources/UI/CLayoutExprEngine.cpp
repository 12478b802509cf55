#include "UI/CLayoutExprEngine.h"

#include <cmath>
#include <new>

#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"
#include "UI/CViewArea.h"

namespace qel {

double layoutRound(double value) { return value >= 0 ? std::floor(value + 0.5) : -std::floor(0.5 - value); }

CLayoutExprEngine::CLayoutExprEngine() {
    stackCapacity = kStackSize;
    stack = static_cast<double*>(poolAllocate(sizeof(double) * kStackSize));
}

CLayoutExprEngine::~CLayoutExprEngine() {
    for (int32_t p = pageCount - 1; p >= 0; --p) {
        CLayoutNode* page = pages[p];
        for (int32_t i = 0; i < kPageSize; ++i) page[i].~CLayoutNode();
        poolFree(page);
    }
    for (CLayoutAreaList*& list : lists) {
        delete list;
        list = nullptr;
    }
    delete spareList;
    poolFree(stack);
}

// --- Nodes ---

void CLayoutExprEngine::addPage() {
    auto* page = static_cast<CLayoutNode*>(poolAllocate(sizeof(CLayoutNode) * kPageSize));
    const int32_t base = pageCount * kPageSize;
    for (int32_t i = 0; i < kPageSize; ++i) {
        CLayoutNode* n = new (&page[i]) CLayoutNode();
        n->nextFree = i + 1 < kPageSize ? base + i + 1 : freeHead;
    }
    pages.add(pageCount, page);
    freeHead = base;
}

int32_t CLayoutExprEngine::allocNode(CViewArea* owner, CLayoutNode** address) {
    if (freeHead < 0) addPage();
    const int32_t id = freeHead;
    CLayoutNode* n = node(id);
    freeHead = n->nextFree;
    n->value = 0.0;
    n->owner = owner;
    n->program.clear();
    n->nextFree = -1;
    n->dependents.count = 0;
    n->rank = 0;
    n->queuedDepth = -1;
    if (address != nullptr) *address = n;
    return id;
}

void CLayoutExprEngine::freeNode(int32_t id) {
    CLayoutNode* n = node(id);
    // Readers keep their last values and stop following: each loses its program, and with it every link
    // it held, so no stale link can make a reused id evaluate for a reader it no longer has.
    while (n->dependents.count > 0) {
        const int32_t before = n->dependents.count;
        const int32_t d = n->dependents[before - 1];
        if (d >= 0 && d < nodeCapacity() && d != id) clearProgram(d);
        if (n->dependents.count == before) --n->dependents.count;
    }
    unlinkProgram(id);
    n->program.release();
    n->dependents.release();
    n->value = 0.0;
    n->owner = nullptr;
    n->nextFree = freeHead;
    freeHead = id;
}

// --- Constants ---

int32_t CLayoutExprEngine::addConstant(double value) {
    const int32_t n = constants.count();
    for (int32_t i = 0; i < n; ++i) {
        const double a = constants[i];
        if (std::fabs(a - value) <= (std::fabs(a) + std::fabs(value)) * 1e-4) return i;
    }
    constants.add(value);
    return n;
}

// --- Programs ---

// Calls f(source) for every node the program pushes (operands of code 13 that name an existing node).
template <typename F>
void CLayoutExprEngine::forEachPushedNode(const CLayoutProgram& program, F f) {
    const int32_t count = program.size();
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int32_t code = program[i];
        if (code != CLayoutProgram::kPushConst && code != CLayoutProgram::kPushVar) continue;
        const int32_t source = program[++i];
        if (code == CLayoutProgram::kPushVar && source >= 0 && source < nodeCapacity()) f(source);
    }
}

void CLayoutExprEngine::unlinkProgram(int32_t id) {
    forEachPushedNode(node(id)->program, [&](int32_t source) {
        // A node stands in the list at most once; the search runs from the end, where the links of
        // recently built programs are, so tearing a tree down in reverse costs little per node.
        CLayoutNode* s = node(source);
        for (int32_t k = s->dependents.count - 1; k >= 0; --k) {
            if (s->dependents[k] != id) continue;
            for (int32_t m = k + 1; m < s->dependents.count; ++m) s->dependents[m - 1] = s->dependents[m];
            --s->dependents.count;
            break;
        }
    });
}

void CLayoutExprEngine::linkDependents(int32_t id) {
    forEachPushedNode(node(id)->program, [&](int32_t source) {
        // A node stands in a source's dependents exactly while its program pushes that source (unlinking
        // and freeing keep this so), so only an earlier push of the same program can have linked it, and
        // that link, made during this call, is the list's last entry.
        CLayoutNode* s = node(source);
        if (s->dependents.count > 0 && s->dependents[s->dependents.count - 1] == id) return;
        s->dependents.add(id);
    });
}

void CLayoutExprEngine::setProgram(int32_t id, const CLayoutProgram& program) {
    CLayoutNode* n = node(id);
    if (!n->program.isEmpty()) {
        if (n->program.sameWords(program)) return;
        unlinkProgram(id);
    }
    n->program = program;
    linkDependents(id);
    updateRank(id);
    evaluate(id, 0);
    drain();
}

void CLayoutExprEngine::clearProgram(int32_t id) {
    unlinkProgram(id);
    node(id)->program.clear();
}

void CLayoutExprEngine::setValue(int32_t id, double value) {
    clearProgram(id);
    CLayoutNode* n = node(id);
    if (layoutValuesEqual(n->value, value)) return;
    n->value = value;
    queueDependents(id, 0);
    queueAreaUpdate(n->owner);
    drain();
}

// --- Evaluation ---

bool CLayoutExprEngine::run(const CLayoutProgram& program, double& result) {
    const int32_t count = program.size();
    // No program can push more values than it has words.
    if (count > stackCapacity) {
        poolFree(stack);
        stack = static_cast<double*>(poolAllocate(sizeof(double) * static_cast<size_t>(count)));
        stackCapacity = count;
    }
    double* s = stack;
    int32_t h = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = program[i];
        switch (code) {
            case CLayoutProgram::kPushConst: {
                if (i + 1 >= count) return false;
                const int32_t k = program[++i];
                if (k < 0 || k >= constants.count()) return false;
                s[h++] = constants[k];
                break;
            }
            case CLayoutProgram::kPushVar: {
                if (i + 1 >= count) return false;
                const int32_t v = program[++i];
                if (v < 0 || v >= nodeCapacity()) return false;
                s[h++] = node(v)->value;
                break;
            }
            case CLayoutProgram::kHalve:
            case CLayoutProgram::kFloor:
            case CLayoutProgram::kRound: {
                if (h < 1) return false;
                double& a = s[h - 1];
                a = code == CLayoutProgram::kHalve ? a * 0.5 : code == CLayoutProgram::kFloor ? std::floor(a)
                                                                                               : layoutRound(a);
                break;
            }
            case CLayoutProgram::kDivide:
            case CLayoutProgram::kMax:
            case CLayoutProgram::kMin:
            case CLayoutProgram::kSubtract:
            case CLayoutProgram::kMultiply:
            case CLayoutProgram::kAdd: {
                if (h < 2) return false;
                const double b = s[--h];
                double& a = s[h - 1];
                switch (code) {
                    case CLayoutProgram::kDivide: a = a / b; break;
                    case CLayoutProgram::kMax: a = a > b ? a : b; break;
                    case CLayoutProgram::kMin: a = a < b ? a : b; break;
                    case CLayoutProgram::kSubtract: a = a - b; break;
                    case CLayoutProgram::kMultiply: a = a * b; break;
                    default: a = a + b; break;
                }
                break;
            }
            case CLayoutProgram::kDivideOr:
            case CLayoutProgram::kClamp: {
                if (h < 3) return false;
                const double c = s[--h];
                const double b = s[--h];
                double& a = s[h - 1];
                if (code == CLayoutProgram::kDivideOr) {
                    a = std::fabs(b) > std::fabs(b) * 1e-4 ? a / b : c;
                } else {
                    const double m = b > a ? b : a;
                    a = m < c ? m : c;
                }
                break;
            }
            case CLayoutProgram::kMaxOfN: {
                if (h < 1) return false;
                const double n = layoutRound(s[h - 1]);
                // A count that is not a whole number of values below it is malformed.
                if (!(n >= 0) || n > h - 1) return false;
                const int32_t values = static_cast<int32_t>(n);
                if (values == 0) {
                    s[h - 1] = 0.0;
                    break;
                }
                double best = -1e20;
                for (int32_t k = h - 1 - values; k < h - 1; ++k)
                    if (s[k] > best) best = s[k];
                h -= values;
                s[h - 1] = best;
                break;
            }
            default:
                break;  // unknown codes are skipped as one word
        }
    }
    if (h != 1) return false;
    result = s[0];
    return true;
}

void CLayoutExprEngine::evaluate(int32_t id, int32_t depth) {
    CLayoutNode* n = node(id);
    if (n->program.isEmpty()) return;
    double result = 0.0;
    if (!run(n->program, result)) return;
    assignValue(id, depth + 1, result);
}

void CLayoutExprEngine::assignValue(int32_t id, int32_t depth, double value) {
    CLayoutNode* n = node(id);
    if (layoutValuesEqual(n->value, value)) return;
    if (depth >= kMaxDepth) {
        writeLogLinef("Too many recursions (level %i)", depth);
        return;
    }
    n->value = value;
    queueDependents(id, depth);
    queueAreaUpdate(n->owner);
}

namespace {

uint64_t heapKey(const CLayoutNode* n, int32_t id) {
    return (uint64_t(uint32_t(n->rank)) << 32) | uint32_t(id);
}

}  // namespace

void CLayoutExprEngine::queueDependents(int32_t id, int32_t depth) {
    CLayoutNode* n = node(id);
    for (int32_t i = 0; i < n->dependents.count; ++i) {
        const int32_t d = n->dependents[i];
        CLayoutNode* dn = node(d);
        if (dn->queuedDepth >= 0) continue;
        dn->queuedDepth = depth;
        // Sift the new key up the heap.
        waiting.growToHold(waitingCount + 1);
        int32_t k = waitingCount++;
        const uint64_t key = heapKey(dn, d);
        while (k > 0 && waiting[(k - 1) / 2] > key) {
            waiting[k] = waiting[(k - 1) / 2];
            k = (k - 1) / 2;
        }
        waiting[k] = key;
    }
}

void CLayoutExprEngine::drain() {
    if (draining) return;
    draining = true;
    while (waitingCount > 0) {
        const int32_t id = int32_t(uint32_t(waiting[0]));
        // Take the top off: the last key sifts down from the root.
        const uint64_t last = waiting[--waitingCount];
        int32_t k = 0;
        for (;;) {
            int32_t c = 2 * k + 1;
            if (c >= waitingCount) break;
            if (c + 1 < waitingCount && waiting[c + 1] < waiting[c]) ++c;
            if (waiting[c] >= last) break;
            waiting[k] = waiting[c];
            k = c;
        }
        if (waitingCount > 0) waiting[k] = last;
        CLayoutNode* n = node(id);
        const int32_t depth = n->queuedDepth;
        n->queuedDepth = -1;
        evaluate(id, depth);
    }
    draining = false;
}

void CLayoutExprEngine::updateRank(int32_t id) {
    // The node's own rank follows its new program; readers are raised above it where needed. Inside a
    // cycle ranks would rise without end, so raising stops at a bound (the depth limit then ends the
    // propagation around the cycle).
    constexpr int32_t kMaxRank = 1 << 20;
    const CLayoutProgram& program = node(id)->program;
    int32_t rank = 0;
    forEachPushedNode(program, [&](int32_t source) {
        if (source != id && node(source)->rank >= rank) rank = node(source)->rank + 1;
    });
    node(id)->rank = rank < kMaxRank ? rank : kMaxRank;
    rankWorkCount = 0;
    rankWork.add(rankWorkCount, id);
    int32_t steps = 0;
    while (rankWorkCount > 0 && steps++ < kMaxRank) {
        const CLayoutNode* s = node(rankWork[--rankWorkCount]);
        if (s->rank >= kMaxRank) continue;
        for (int32_t i = 0; i < s->dependents.count; ++i) {
            CLayoutNode* d = node(s->dependents[i]);
            if (d->rank > s->rank) continue;
            d->rank = s->rank + 1;
            rankWork.add(rankWorkCount, s->dependents[i]);
        }
    }
}

// --- Work lists ---

void CLayoutExprEngine::queue(ListKind kind, CViewArea* area) {
    if (area == nullptr) return;
    const uint8_t bit = static_cast<uint8_t>(1u << kind);
    if (area->queuedLists & bit) return;
    if (lists[kind] == nullptr) {
        lists[kind] = spareList != nullptr ? spareList : new CLayoutAreaList();
        spareList = nullptr;
    }
    lists[kind]->add(area);
    area->queuedLists |= bit;
}

void CLayoutExprEngine::forgetArea(CViewArea* area) {
    for (int32_t kind = 0; kind < 4; ++kind) {
        const uint8_t bit = static_cast<uint8_t>(1u << kind);
        if (!(area->queuedLists & bit)) continue;
        if (lists[kind] != nullptr) lists[kind]->remove(area);
        area->queuedLists &= static_cast<uint8_t>(~bit);
    }
}

CLayoutAreaList* CLayoutExprEngine::detachList(ListKind kind) {
    CLayoutAreaList* list = lists[kind];
    lists[kind] = nullptr;
    if (list != nullptr) {
        const uint8_t mask = static_cast<uint8_t>(~(1u << kind));
        list->forEach([mask](CViewArea* area) { area->queuedLists &= mask; });
    }
    return list;
}

void CLayoutExprEngine::releaseList(CLayoutAreaList* list) {
    if (list == nullptr) return;
    if (spareList != nullptr) {
        delete list;
        return;
    }
    list->reset();
    spareList = list;
}

}  // namespace qel
