// The layout expression engine: opcodes against hand-worked values, malformed programs, interning of
// constants, propagation depth, cycles, freeing and the work lists.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CViewArea.h"

namespace qel::testing {
namespace {

using P = CLayoutProgram;

// A program from a readable list: numbers are constants ("c"), words are opcodes.
struct Word {
    // kRaw puts a bare word into the program, so tests can write unknown codes and broken operands
    // that pushConst and op would not form.
    enum Kind { kConst, kOp, kVar, kRaw } kind;
    double value;
};
Word c(double v) { return {Word::kConst, v}; }
Word o(P::Op op) { return {Word::kOp, double(op)}; }
Word v(int32_t id) { return {Word::kVar, double(id)}; }
Word raw(int32_t w) { return {Word::kRaw, double(w)}; }

// Constants go through pushConst, which interns them in e's table. The program is therefore only
// meaningful for the engine it was built with.
P build(CLayoutExprEngine& e, std::initializer_list<Word> words) {
    P p;
    for (const Word& w : words) {
        switch (w.kind) {
            case Word::kConst: p.pushConst(&e, w.value); break;
            case Word::kOp: p.op(P::Op(int32_t(w.value))); break;
            case Word::kVar: p.pushVar(int32_t(w.value)); break;
            case Word::kRaw: p.addWord(int32_t(w.value)); break;
        }
    }
    return p;
}

struct OpCase {
    const char* name;
    std::initializer_list<Word> words;
    double expected;
};

TEST(CLayoutExprEngine, OpcodesGiveTheWorkedValues) {
    // Operands follow push order: "subtract" is 3 - 10. "divide-or" gives its third value when the
    // divisor is 0. "max of N" takes its count from the top and never drops below -1e20. "clamp"
    // with lo above hi gives hi. Rounding moves halves away from zero.
    const OpCase cases[] = {
        {"divide", {c(7), c(2), o(P::kDivide)}, 3.5},
        {"divide-or falls back on 0", {c(5), c(0), c(7), o(P::kDivideOr)}, 7},
        {"divide-or divides", {c(5), c(2), c(7), o(P::kDivideOr)}, 2.5},
        {"halve", {c(9), o(P::kHalve)}, 4.5},
        {"floor", {c(-2.5), o(P::kFloor)}, -3},
        {"max", {c(3), c(-4), o(P::kMax)}, 3},
        {"max of 0", {c(8), c(0), o(P::kMaxOfN)}, 0},
        {"max of 3", {c(1), c(5), c(2), c(3), o(P::kMaxOfN)}, 5},
        {"max of 3 below -1e20", {c(-3e20), c(-5e20), c(-2e20), c(3), o(P::kMaxOfN)}, -1e20},
        {"min", {c(3), c(-4), o(P::kMin)}, -4},
        {"clamp inside", {c(5), c(1), c(9), o(P::kClamp)}, 5},
        {"clamp below", {c(-5), c(1), c(9), o(P::kClamp)}, 1},
        {"clamp with lo > hi gives hi", {c(5), c(9), c(1), o(P::kClamp)}, 1},
        {"subtract", {c(3), c(10), o(P::kSubtract)}, -7},
        {"multiply", {c(3), c(-2), o(P::kMultiply)}, -6},
        {"add", {c(3), c(4), o(P::kAdd)}, 7},
        {"round 2.5", {c(2.5), o(P::kRound)}, 3},
        {"round -2.5", {c(-2.5), o(P::kRound)}, -3},
        {"round -2.4", {c(-2.4), o(P::kRound)}, -2},
        {"unknown code skipped", {c(4), raw(77), c(1), o(P::kAdd)}, 5},
    };
    for (const OpCase& oc : cases) {
        CLayoutExprEngine e;
        // setProgram evaluates at once, so valueOf reads the result without any separate run step.
        const int32_t id = e.allocNode(nullptr);
        e.setProgram(id, build(e, oc.words));
        EXPECT_EQ(e.valueOf(id), oc.expected) << oc.name;
    }
}

TEST(CLayoutExprEngine, MalformedProgramsLeaveTheNodeUntouched) {
    // "nothing left" runs 1+2, round, +3, then a final add with one value on the stack. The max-of
    // counts must be whole, non-negative and no deeper than the stack, and indexes must fall
    // inside the constant table and the node range.
    const OpCase cases[] = {
        {"two values left", {c(1), c(2)}, 0},
        {"nothing left", {c(1), c(2), o(P::kAdd), o(P::kRound), c(3), o(P::kAdd), o(P::kAdd)}, 0},
        {"operand missing", {c(1), o(P::kAdd)}, 0},
        {"max-of count above the stack", {c(1), c(2), c(5), o(P::kMaxOfN)}, 0},
        {"max-of negative count", {c(1), c(-1), o(P::kMaxOfN)}, 0},
        {"max-of count not a number", {c(1), c(NAN), o(P::kMaxOfN)}, 0},
        {"push without its operand", {c(1), raw(P::kPushVar)}, 0},
        {"constant index out of range", {raw(P::kPushConst), raw(999)}, 0},
        {"variable id out of range", {raw(P::kPushVar), raw(1 << 20)}, 0},
    };
    for (const OpCase& oc : cases) {
        CLayoutExprEngine e;
        const int32_t id = e.allocNode(nullptr);
        // The value is set to 42 first, so a rejected program shows as an unchanged value rather
        // than as 0.
        e.setValue(id, 42);
        e.setProgram(id, build(e, oc.words));
        EXPECT_EQ(e.valueOf(id), 42) << oc.name;
    }
}

TEST(CLayoutExprEngine, ProgramsLongerThanTheStackAreEvaluated) {
    // 300 children in one row push 300 values before one max-of: more than the first stack holds.
    CLayoutExprEngine e;
    const int32_t id = e.allocNode(nullptr);
    P p;
    // Index 217 holds 1000, the only value above 299, so it is the maximum to find.
    for (int i = 0; i < 300; ++i) p.pushConst(&e, i == 217 ? 1000 : i);
    p.appendMaxOf(&e, 300);
    e.setProgram(id, p);
    EXPECT_EQ(e.valueOf(id), 1000);
}

TEST(CLayoutExprEngine, ConstantsAreInternedFirstStoredWins) {
    CLayoutExprEngine e;
    // 1000.05 lands on 1000's slot and the stored value stays 1000, while 1000.5 gets its own
    // slot. 1e-300 takes the next new index because zero is matched only by an exact 0.
    const int32_t a = e.addConstant(1000);
    EXPECT_EQ(e.addConstant(1000.05), a);
    const int32_t b = e.addConstant(1000.5);
    EXPECT_NE(b, a);
    EXPECT_EQ(e.constantAt(a), 1000);
    const int32_t zero = e.addConstant(0);
    EXPECT_NE(zero, a);
    const int32_t next = e.constantCount();
    EXPECT_EQ(e.addConstant(1e-300), next);  // 0 matches only a stored 0
    EXPECT_EQ(e.addConstant(0.0), zero);
}

TEST(CLayoutExprEngine, NodesComeFromPagesAndAreReusedLastFreedFirst) {
    CLayoutExprEngine e;
    CLayoutNode* address = nullptr;
    // Ids start at 0, and the optional out-pointer returns the node's address.
    const int32_t first = e.allocNode(nullptr, &address);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(e.nodeCapacity(), 2048);
    EXPECT_EQ(address, e.node(0));
    std::vector<int32_t> ids;
    // Ids 1..2048 fill the first 2048-node page, and id 2048 opens a second page, doubling the
    // capacity to 4096.
    for (int i = 1; i < 2049; ++i) ids.push_back(e.allocNode(nullptr));
    EXPECT_EQ(ids.back(), 2048);
    EXPECT_EQ(e.nodeCapacity(), 4096);
    EXPECT_EQ(address, e.node(0));  // pages never move
    // Freed ids are reused last-freed first: 5 then 9 come back as 9 then 5.
    e.freeNode(5);
    e.freeNode(9);
    EXPECT_EQ(e.allocNode(nullptr), 9);
    EXPECT_EQ(e.allocNode(nullptr), 5);
}

TEST(CLayoutExprEngine, ChainOf250StopsAtTheDepthLimitAndLogsOnce) {
    CLayoutExprEngine e;
    std::vector<int32_t> ids;
    ids.push_back(e.allocNode(nullptr));
    for (int i = 1; i < 250; ++i) {
        ids.push_back(e.allocNode(nullptr));
        // Node i reads node i-1 plus 1. Each setProgram evaluates at once, so node i already holds
        // i.
        e.setProgram(ids[i], build(e, {v(ids[i - 1]), c(1), o(P::kAdd)}));
    }
    // Each node already holds its index; giving the first 100 moves every node the limit lets through.
    CCollectingConsole console;
    e.setValue(ids[0], 100);
    // Propagation reaches 200 levels: node 200 becomes 300, and nodes 201..249 keep their old
    // values. The console gets exactly one line for the whole wave.
    for (int i = 1; i <= 200; ++i) ASSERT_EQ(e.valueOf(ids[i]), 100 + i) << i;
    for (int i = 201; i < 250; ++i) ASSERT_EQ(e.valueOf(ids[i]), i) << i;
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Too many recursions (level 201)");
}

TEST(CLayoutExprEngine, TwoNodeCycleRunsToTheLimitOnce) {
    CLayoutExprEngine e;
    const int32_t a = e.allocNode(nullptr);
    const int32_t b = e.allocNode(nullptr);
    e.setProgram(a, build(e, {v(b), c(1), o(P::kAdd)}));
    // The console is opened only after a's program is set, so only the second setProgram, which
    // closes the cycle, can log. The cycle goes round until the depth limit and leaves b at 200.
    CCollectingConsole console;
    e.setProgram(b, build(e, {v(a), c(1), o(P::kAdd)}));
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Too many recursions (level 201)");
    EXPECT_EQ(e.valueOf(b), 200);
}

TEST(CLayoutExprEngine, ProgramsAndValuesFollowTheirRules) {
    CViewArea root(nullptr, nullptr, false);
    // The root area owns the engine. Its initial delivery list is detached and deleted so that
    // each check below starts from no queued work.
    CLayoutExprEngine& e = *root.engine;
    delete e.detachList(CLayoutExprEngine::kDeliveryList);
    const int32_t in = e.allocNode(nullptr);
    // out is owned by root, so a change in its value queues root on the delivery list.
    const int32_t out = e.allocNode(&root);
    e.setValue(in, 4);
    const P twice = build(e, {v(in), c(2), o(P::kMultiply)});
    e.setProgram(out, twice);
    EXPECT_EQ(e.valueOf(out), 8);
    EXPECT_TRUE(e.hasWork(CLayoutExprEngine::kDeliveryList));
    delete e.detachList(CLayoutExprEngine::kDeliveryList);

    // The same words again: nothing evaluated, nothing queued.
    e.setValue(in, 5);
    delete e.detachList(CLayoutExprEngine::kDeliveryList);
    e.node(out)->value = 1;
    // The program has the same words as out's current one, so it is not re-evaluated. The hand-set
    // 1 remains and nothing is queued.
    e.setProgram(out, twice);
    EXPECT_EQ(e.valueOf(out), 1);
    EXPECT_FALSE(e.hasWork(CLayoutExprEngine::kDeliveryList));

    // setValue with the current value drops the program, evaluates and queues nothing.
    e.setValue(out, 1);
    EXPECT_EQ(e.node(out)->program.size(), 0);
    EXPECT_EQ(e.node(in)->dependents.count, 0);
    EXPECT_FALSE(e.hasWork(CLayoutExprEngine::kDeliveryList));
    e.setValue(in, 6);
    EXPECT_EQ(e.valueOf(out), 1);

    // An empty program: the value stays, the links go, nothing is queued.
    e.setProgram(out, twice);
    delete e.detachList(CLayoutExprEngine::kDeliveryList);
    // Setting the program again evaluated 6 times 2, giving 12. The empty program keeps that value
    // and unlinks out from in.
    e.setProgram(out, P());
    EXPECT_EQ(e.valueOf(out), 12);
    EXPECT_EQ(e.node(in)->dependents.count, 0);
    EXPECT_FALSE(e.hasWork(CLayoutExprEngine::kDeliveryList));
}

TEST(CLayoutExprEngine, FreeingANodeLeavesItsReadersWithTheirLastValues) {
    CLayoutExprEngine e;
    const int32_t source = e.allocNode(nullptr);
    const int32_t other = e.allocNode(nullptr);
    const int32_t reader = e.allocNode(nullptr);
    e.setValue(source, 3);
    e.setValue(other, 4);
    e.setProgram(reader, build(e, {v(source), v(other), o(P::kAdd)}));
    EXPECT_EQ(e.valueOf(reader), 7);
    // Freeing source clears reader's program. reader keeps 7 and is also removed from other's
    // dependents.
    e.freeNode(source);
    EXPECT_EQ(e.valueOf(reader), 7);
    EXPECT_TRUE(e.node(reader)->program.isEmpty());
    EXPECT_EQ(e.node(other)->dependents.count, 0);
    // The freed id comes back as a fresh node that nothing reads.
    EXPECT_EQ(e.allocNode(nullptr), source);
    EXPECT_EQ(e.node(source)->dependents.count, 0);
    // other no longer reaches reader, so reader stays at 7.
    e.setValue(other, 10);
    EXPECT_EQ(e.valueOf(reader), 7);
}

TEST(CLayoutExprEngine, ANodeIsEvaluatedAfterAllItsChangedInputs) {
    // reader = end - s, where end is s + 20 through a chain: it is 20 whatever s is. The reader is linked
    // to s before the chain is built, so taken in link order it would first see the new s with the old end
    // and change for a moment (queueing its area); taken by rank it waits for the chain's end.
    CViewArea root(nullptr, nullptr, false);
    CViewArea owner(nullptr, &root, false);
    CLayoutExprEngine& e = *root.engine;
    const int32_t s = e.allocNode(nullptr);
    std::vector<int32_t> chain{s};
    for (int i = 0; i < 20; ++i) chain.push_back(e.allocNode(nullptr));
    const int32_t reader = e.allocNode(&owner);
    e.setProgram(reader, build(e, {v(chain.back()), v(s), o(P::kSubtract)}));
    // The chain is linked after reader, so reader's link to s comes first; reader's rank must
    // still end up above the chain's end.
    for (int i = 1; i <= 20; ++i) e.setProgram(chain[i], build(e, {v(chain[i - 1]), c(1), o(P::kAdd)}));
    EXPECT_EQ(e.valueOf(reader), 20);
    EXPECT_GT(e.node(reader)->rank, e.node(chain.back())->rank);
    delete e.detachList(CLayoutExprEngine::kDeliveryList);
    e.setValue(s, 1000);
    EXPECT_EQ(e.valueOf(chain.back()), 1020);
    EXPECT_EQ(e.valueOf(reader), 20);
    // owner never reaches the delivery list, which shows that reader's value never changed, even
    // for a moment.
    EXPECT_FALSE(e.list(CLayoutExprEngine::kDeliveryList) != nullptr &&
                 e.list(CLayoutExprEngine::kDeliveryList)->contains(&owner));
}

TEST(CLayoutExprEngine, WorkListsHoldAnAreaOnceInRequestOrder) {
    CViewArea root(nullptr, nullptr, false);
    CViewArea a(nullptr, &root, false);
    CViewArea b(nullptr, &root, false);
    CLayoutExprEngine& e = *root.engine;
    delete e.detachList(CLayoutExprEngine::kRedrawList);
    // Repeated requests for the same area are merged, and the list keeps the order of first
    // requests: b, a.
    e.queueRedraw(&b);
    e.queueRedraw(&a);
    e.queueRedraw(&b);
    // detachList hands the list to the caller, who deletes it.
    CLayoutAreaList* list = e.detachList(CLayoutExprEngine::kRedrawList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), 2);
    EXPECT_EQ(list->takeFirst(), &b);
    EXPECT_EQ(list->takeFirst(), &a);
    delete list;
    // Once detached, a request starts a new list.
    e.queueRedraw(&b);
    EXPECT_TRUE(e.hasWork(CLayoutExprEngine::kRedrawList));
    // forgetArea takes b out of the pending list, which leaves the redraw list with no work.
    e.forgetArea(&b);
    EXPECT_FALSE(e.hasWork(CLayoutExprEngine::kRedrawList));
}

}  // namespace
}  // namespace qel::testing
