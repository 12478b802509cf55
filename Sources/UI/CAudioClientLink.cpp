#include "UI/CAudioClientLink.h"

namespace qel {

int32_t CAudioClientLink::listenParam(const CString& path, CParamBridgeListener* listener) {
    // Every listener of the binding (the bridges) is also a listener of the channel.
    auto* channelListener = dynamic_cast<CParamInterfaceParamListener*>(listener);
    if (channelListener == nullptr) return -1;
    return client->listenParam(path, channelListener);
}

CErrorTrace* CAudioClientLink::deliverNow() {
    return client->connector != nullptr ? client->connector->pollBaseData() : nullptr;
}

CParamBridgeClient* CAudioClientLink::find(CObject* object, CAudioClientLink& link) {
    if (auto* own = dynamic_cast<CParamBridgeClient*>(object)) return own;
    link.client = dynamic_cast<CAudioInterfaceClient*>(object);
    return link.client != nullptr ? &link : nullptr;
}

}  // namespace qel
