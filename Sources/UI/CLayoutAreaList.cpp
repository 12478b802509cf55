#include "UI/CLayoutAreaList.h"

namespace qel {

bool CLayoutAreaList::remove(CViewArea* area) {
    for (int32_t i = head; i < count; ++i) {
        if (items[i] != area) continue;
        items[i] = nullptr;
        --live;
        while (head < count && items[head] == nullptr) ++head;
        while (count > head && items[count - 1] == nullptr) --count;
        return true;
    }
    return false;
}

bool CLayoutAreaList::contains(const CViewArea* area) const {
    for (int32_t i = head; i < count; ++i)
        if (items[i] == area) return true;
    return false;
}

CViewArea* CLayoutAreaList::first() const {
    for (int32_t i = head; i < count; ++i)
        if (items[i] != nullptr) return items[i];
    return nullptr;
}

CViewArea* CLayoutAreaList::takeFirst() {
    while (head < count && items[head] == nullptr) ++head;
    if (head >= count) return nullptr;
    CViewArea* area = items[head];
    items[head++] = nullptr;
    --live;
    return area;
}

CViewArea* CLayoutAreaList::takeLast() {
    while (count > head && items[count - 1] == nullptr) --count;
    if (count <= head) return nullptr;
    CViewArea* area = items[--count];
    --live;
    return area;
}

}  // namespace qel
