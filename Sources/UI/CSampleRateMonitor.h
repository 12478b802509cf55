// CSampleRateMonitor ("ui:sample-rate-monitor"): the sample rate the audio side runs at (baseRate, from the
// interface client named by "interface-client") and the rate after oversampling (effectiveRate = baseRate
// x 2^g), with g from two child UI parameters: "quality-param" q and "host-quality-param" hq, both rounded
// half away from zero. A quality of 0 follows the host's setting (g = |hq|), a quality k >= 1 selects
// g = k - 1, and a negative host quality overrides the quality with its magnitude. Without both parameters
// active the effective rate is the base rate. Both rates are -1 until the first update; "update" is raised
// whenever either changes.
//
// The client's "update-sample-rate" arrives as the monitor's own "sample-rate-change", and so does a change
// of the client reference. While the client does not resolve, or gives a rate that is not finite and
// positive, or the parameters ask for more than 2^8, the stored rates stay.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CAudioInterfaceClient;

class CSampleRateMonitor : public CObject, public CUIParamUpdateHandler {
public:
    // The largest oversampling exponent accepted.
    static constexpr double kMaxExponent = 8.0;

    CSampleRateMonitor() = default;
    ~CSampleRateMonitor() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    // "sample-rate-change".
    QEL_EVENT_HANDLER(CSampleRateMonitor, updateSampleRate)
    static void registerEvents(CClassMeta* meta);

    // CUIParamUpdateHandler.
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;

    CTarget<CAudioInterfaceClient*> interfaceClient;
    CUIParam* qualityParam = nullptr;
    CUIParam* hostQualityParam = nullptr;
    double baseRate = -1.0;
    double effectiveRate = -1.0;

private:
    void updateLogged();
    // Logs a refused update once until an update is accepted again.
    void refuse(const char* what, double value);
    bool loggedRefusal = false;
};

}  // namespace qel
