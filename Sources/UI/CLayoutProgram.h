// CLayoutProgram: the postfix program that defines one layout variable, as 32-bit words. Opcodes 0 (push
// constant) and 13 (push variable) take the next word as operand; every other code stands alone. The first
// twelve words live inside the record, so the short programs of ordinary views never allocate.
//
// Builders append words and constants (interned by the engine) and hand the program to
// CLayoutExprEngine::setProgram, which copies it. UI thread only, like the engine.
#pragma once
#include <cstdint>

#include "UI/CLayoutIntArray.h"

namespace qel {

class CLayoutExprEngine;

class CLayoutProgram {
public:
    enum Op : int32_t {
        kPushConst = 0,   // next word: constant index
        kDivide = 1,      // a b -> a / b
        kDivideOr = 2,    // a b c -> a / b when b is finite and not 0, else c
        kHalve = 3,       // a -> a * 0.5
        kFloor = 4,       // a -> floor(a)
        kMax = 5,         // a b -> max
        kMaxOfN = 6,      // v1 .. vN n -> max(-1e20, v1 .. vN); N = 0 gives 0
        kMin = 7,         // a b -> min
        kClamp = 8,       // v lo hi -> max(lo, v) then min(hi); hi wins when lo > hi
        kSubtract = 9,    // a b -> a - b
        kMultiply = 10,   // a b -> a * b
        kAdd = 11,        // a b -> a + b
        kRound = 12,      // a -> round half away from zero
        kPushVar = 13,    // next word: node id
    };

    CLayoutProgram() = default;
    CLayoutProgram(const CLayoutProgram& other) { append(other); }
    CLayoutProgram& operator=(const CLayoutProgram& other) {
        if (&other != this) {
            words.count = 0;
            append(other);
        }
        return *this;
    }

    int32_t size() const { return words.count; }
    bool isEmpty() const { return words.count == 0; }
    const int32_t* data() const { return words.data(); }
    int32_t operator[](int32_t i) const { return words[i]; }
    void clear() { words.count = 0; }
    // Releases storage that moved out of the record (the words are forgotten).
    void release() { words.release(); }

    void addWord(int32_t word) { words.add(word); }
    void op(Op code) { addWord(code); }
    void pushVar(int32_t nodeId) {
        addWord(kPushVar);
        addWord(nodeId);
    }
    // Interns the value through the engine and pushes its index.
    void pushConst(CLayoutExprEngine* engine, double value);
    // The words of another program (a fragment), appended.
    void append(const CLayoutProgram& other);
    void append(const int32_t* source, int32_t n);
    // Push of the interned constant n, then the max-of-N operator.
    void appendMaxOf(CLayoutExprEngine* engine, int32_t n);
    // Equal words, one by one.
    bool sameWords(const CLayoutProgram& other) const;

private:
    CLayoutIntArray<12> words;
};

}  // namespace qel
