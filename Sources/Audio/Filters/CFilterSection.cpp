#include "Audio/Filters/CFilterSection.h"

namespace qel {

void CFilterState::release() {
    if (--refCount > 0) return;
    if (pool != nullptr)
        pool->giveBack(this);
    else
        delete this;
}

CFilterStatePool::~CFilterStatePool() {
    for (int32_t i = 0; i < freeCount; ++i) delete freeBlocks[i];
}

CFilterState* CFilterStatePool::take() {
    CFilterState* state = freeCount > 0 ? freeBlocks[--freeCount] : new CFilterState();
    state->pool = this;
    state->refCount = 1;
    state->values.clear();
    ++liveCount;
    return state;
}

void CFilterStatePool::giveBack(CFilterState* state) {
    --liveCount;
    freeBlocks.add(freeCount, state);
}

CFilterSection::~CFilterSection() {
    if (state != nullptr) state->release();
}

void CFilterSection::setState(CFilterState* shared) {
    if (shared != nullptr) shared->retain();
    if (state != nullptr) state->release();
    state = shared;
}

void CFilterSectionList::freeAll() {
    for (int32_t i = 0; i < count; ++i) delete sections[i];
    count = 0;
}

bool CFilterGenInput::find(const char* name, double& out) const {
    const auto* node = names.find(name);
    if (node == nullptr || node->value < 0 || node->value >= values.count()) return false;
    out = values[node->value];
    return true;
}

}  // namespace qel
