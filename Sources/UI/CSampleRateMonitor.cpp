#include "UI/CSampleRateMonitor.h"

#include <cmath>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CErrorTraceMacros.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {

// Equal within (|a| + |b|) x 2.2204461e-16.
bool isSameRate(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

bool isUsable(CUIParam* param) { return param != nullptr && param->isActive(); }

}  // namespace

void CSampleRateMonitor::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("sample-rate-change"), &updateSampleRateThunk);
}

CErrorTrace* CSampleRateMonitor::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    baseRate = -1.0;
    effectiveRate = -1.0;
    interfaceClient.addListener(CString("update-sample-rate"), CString("sample-rate-change"));
    interfaceClient.bind(this, gEmptyString, CString("sample-rate-change"), nullptr, CString("interface-client"));
    interfaceClient.isRequired = true;
    return passErrorContext(updateSampleRate(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CSampleRateMonitor::updateLogged() {
    if (CErrorTrace* error = updateSampleRate()) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

CErrorTrace* CSampleRateMonitor::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "quality-param")
        qualityParam = param;
    else if (name == "host-quality-param")
        hostQualityParam = param;
    updateLogged();
    return nullptr;
}

CErrorTrace* CSampleRateMonitor::onUIParamActivated(CUIParam* /*param*/) {
    updateLogged();
    return nullptr;
}

CErrorTrace* CSampleRateMonitor::onUIParamDeactivated(CUIParam* /*param*/) {
    updateLogged();
    return nullptr;
}

CErrorTrace* CSampleRateMonitor::onUIParamChanged(CUIParam* /*param*/, int32_t /*firstElement*/, int32_t /*count*/) {
    return passErrorContext(updateSampleRate(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CSampleRateMonitor::refuse(const char* what, double value) {
    if (loggedRefusal) return;
    loggedRefusal = true;
    writeLogLinef("Sample rate not updated: %s %g // %s", what, value, getFullName().narrowed().narrowText());
}

CErrorTrace* CSampleRateMonitor::updateSampleRate() {
    // Before init (a parameter registering early) there is nothing to read yet.
    if (interfaceClient.getOwner() == nullptr) return nullptr;
    CAudioInterfaceClient* client = interfaceClient.getChecked();
    if (client == nullptr) return nullptr;
    const double b = client->getSampleRate();
    if (!std::isfinite(b) || b <= 0.0) {
        refuse("base rate", b);
        return nullptr;
    }
    double e = b;
    if (isUsable(qualityParam) && isUsable(hostQualityParam)) {
        const double hq = std::round(hostQualityParam->getValue(0, -1)[0]);
        const double q = std::round(qualityParam->getValue(0, -1)[0]);
        const double g = q != 0.0 && hq >= 0.0 ? q - 1.0 : std::fabs(hq);
        // Compared in double: an exponent past the limit (or no number at all) never reaches ldexp.
        if (!(g <= kMaxExponent)) {
            refuse("oversampling exponent", g);
            return nullptr;
        }
        if (g > 0.0) e = std::ldexp(b, int32_t(g));
    }
    loggedRefusal = false;
    if (isSameRate(b, baseRate) && isSameRate(e, effectiveRate)) return nullptr;
    baseRate = b;
    effectiveRate = e;
    if (CErrorTrace* error = fireEvent(CString("update"), false)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

}  // namespace qel
