#include "Audio/CAudioChannelClasses.h"

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioVizCollector.h"
#include "Other/CParamInterfaceConnector.h"

namespace qel {

const CClassTableEntry gAudioChannelClassTable[] = {
    {"audio:interface-base", &createObject<CAudioInterfaceBase>, &CAudioInterfaceBase::registerEvents},
    {"audio:viz-collector", &createObject<CAudioVizCollector>, &CObject::registerEvents},
    {"other:param-interface-base-connector-uni", &createObject<CParamInterfaceBaseConnectorUni>,
     &CObject::registerEvents},
    {"other:param-interface-client-connector-uni", &createObject<CParamInterfaceClientConnectorUni>,
     &CParamInterfaceClientConnectorUni::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
