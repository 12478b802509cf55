#include "UI/CLayoutProgram.h"

#include <cstring>

#include "UI/CLayoutExprEngine.h"

namespace qel {

void CLayoutProgram::pushConst(CLayoutExprEngine* engine, double value) {
    addWord(kPushConst);
    addWord(engine->addConstant(value));
}

void CLayoutProgram::append(const CLayoutProgram& other) { append(other.data(), other.size()); }

void CLayoutProgram::append(const int32_t* source, int32_t n) {
    if (n <= 0) return;
    words.reserve(words.count + n);
    std::memcpy(words.data() + words.count, source, sizeof(int32_t) * static_cast<size_t>(n));
    words.count += n;
}

void CLayoutProgram::appendMaxOf(CLayoutExprEngine* engine, int32_t n) {
    pushConst(engine, n);
    op(kMaxOfN);
}

bool CLayoutProgram::sameWords(const CLayoutProgram& other) const {
    const int32_t n = words.count;
    return n == other.words.count &&
           (n == 0 || std::memcmp(data(), other.data(), sizeof(int32_t) * static_cast<size_t>(n)) == 0);
}

}  // namespace qel
