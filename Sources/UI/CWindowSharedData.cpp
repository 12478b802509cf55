#include "UI/CWindowSharedData.h"

#include "Core/CClassRegistry.h"

namespace qel {

CObject* CWindowSharedData::create() { return createObject<CWindowSharedData>(); }

void CWindowSharedData::registerEvents(CClassMeta* meta) { CObject::registerEvents(meta); }

}  // namespace qel
