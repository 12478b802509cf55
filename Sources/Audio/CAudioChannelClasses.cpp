#include "Audio/CAudioChannelClasses.h"

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CVizExchange.h"
#include "Other/CParamInterfaceConnector.h"

namespace qel {

const CClassTableEntry gAudioChannelClassTable[] = {
    {"audio:interface-base", &createObject<CAudioInterfaceBase>, &CAudioInterfaceBase::registerEvents},
    {"audio:interface-client", &createObject<CAudioInterfaceClient>, &CAudioInterfaceClient::registerEvents},
    {"audio:viz-collector", &createObject<CAudioVizCollector>, &CObject::registerEvents},
    {"other:param-interface-base-connector-uni", &createObject<CParamInterfaceBaseConnectorUni>,
     &CObject::registerEvents},
    {"other:param-interface-client-connector-uni", &createObject<CParamInterfaceClientConnectorUni>,
     &CParamInterfaceClientConnectorUni::registerEvents},
    {"ui:viz-exchange", &createObject<CVizExchange>, &CVizExchange::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
