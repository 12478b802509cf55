#include "UI/CLayoutProgram.h"

#include <cstring>

#include "UI/CLayoutExprEngine.h"

namespace qel {

void CLayoutProgram::pushConst(CLayoutExprEngine* engine, double value) {
    addWord(kPushConst);
    addWord(engine->addConstant(value));
}

void CLayoutProgram::append(const CLayoutProgram& other) { append(other.data(), other.count); }

void CLayoutProgram::append(const int32_t* source, int32_t n) {
    if (n <= 0) return;
    words.growToHold(count + n);
    std::memcpy(words.items() + count, source, sizeof(int32_t) * static_cast<size_t>(n));
    count += n;
}

void CLayoutProgram::appendMaxOf(CLayoutExprEngine* engine, int32_t n) {
    pushConst(engine, n);
    op(kMaxOfN);
}

bool CLayoutProgram::sameWords(const CLayoutProgram& other) const {
    return count == other.count &&
           (count == 0 || std::memcmp(data(), other.data(), sizeof(int32_t) * static_cast<size_t>(count)) == 0);
}

}  // namespace qel
