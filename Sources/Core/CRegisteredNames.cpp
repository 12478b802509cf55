#include "Core/CRegisteredNames.h"

#include "Core/CAttrDoubler.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimerQueued.h"

namespace qel {

const CClassTableEntry kCoreClassTable[] = {
    {"core:attr-doubler", &CAttrDoubler::create, &CAttrDoubler::registerEvents},
    {"core:object", &createPlainObject, &CObject::registerEvents},
    {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::registerEvents},
    {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
    {"ui:param-data", &createPlainObject, &CObject::registerEvents},
    {"ui:state-data", &createPlainObject, &CObject::registerEvents},
    {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
