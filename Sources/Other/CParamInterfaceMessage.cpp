#include "Other/CParamInterfaceMessage.h"

namespace qel {

void CParamInterfaceMessage::logWrite(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

[[nodiscard]] CErrorTrace* readMessageInt(CInputStream& in, int32_t& value) {
    return passErrorContext(in.read(&value, 4), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

[[nodiscard]] CErrorTrace* readMessageDouble(CInputStream& in, double& value) {
    return passErrorContext(in.read(&value, 8), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

[[nodiscard]] CErrorTrace* readMessageString(CInputStream& in, CString& value) {
    return passErrorContext(in.readString(value), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

}  // namespace qel
