#include "UI/CUIBindingClasses.h"

#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CStateSwitch.h"
#include "UI/CUIEventBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamConverter.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"

namespace qel {

const CClassTableEntry gUIBindingClassTable[] = {
    {"ui:level-meter-base", &createObject<CLevelMeterBase>, &CLevelMeterBase::registerEvents},
    {"ui:level-meter-listener", &createObject<CLevelMeterListener>, &CLevelMeterListener::registerEvents},
    {"ui:min-max", &createObject<CMinMax>, &CMinMax::registerEvents},
    {"ui:param-bridge", &createObject<CParamBridge>, &CParamBridge::registerEvents},
    {"ui:param-group-selector", &createObject<CParamGroupSelector>, &CParamGroupSelector::registerEvents},
    {"ui:state-switch", &createObject<CStateSwitch>, &CObject::registerEvents},
    {"ui:ui-event-bridge", &createObject<CStdEventBridge>, &CObject::registerEvents},
    {"ui:ui-param", &createObject<CUIParam>, &CUIParam::registerEvents},
    {"ui:ui-param-converter", &createObject<CUIParamConverter>, &CObject::registerEvents},
    {"ui:value-list", &createObject<CValueListAudio>, &CValueListAudio::registerEvents},
    {"ui:value-list-manual", &createObject<CValueList>, &CValueList::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
