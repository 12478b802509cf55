#include "Audio/CAudioParamDef.h"

#include "Audio/CAudioParamConverter.h"

namespace qel {

CErrorTrace* CAudioParamDef::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const CString fullName = getFullName();
    auto fail = [&fullName](int line, const char* message, const CString& a1 = gEmptyString) {
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, fullName, CString(message), a1);
    };

    info.elementSize = getAttrInt("element-size");
    if (info.elementSize < 1 || info.elementSize > kMaxParamElementSize)
        return fail(__LINE__, "@qelstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                    getAttrString("element-size"));
    const CString& dataType = getAttrString("data-type");
    info.dataType = dataType == "string" ? kParamDataString : dataType == "raw" ? kParamDataRaw : kParamDataFloat;
    if (info.dataType != kParamDataFloat && info.elementSize >= 2)
        return fail(__LINE__,
                    "@qelstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data "
                    "specified.",
                    CString(info.elementSize));

    info.isSingleGroup = getAttrBool("is-single-group");
    info.isSingleElement = getAttrBool("is-single-element");
    info.isPersistent = getAttrBool("is-persistent");
    info.isStorable = info.isPersistent ? false : getAttrBool("is-storable");
    info.isGlobal = info.isPersistent || info.isStorable ? true : getAttrBool("is-global");
    info.visualName = getAttrString("visual-name");
    info.name = fullName;
    info.registryName = getAttrString("param-registry");

    info.converterNames.clear();
    info.converterNames.add(getAttrString("converter"));
    for (int32_t i = 2; i <= info.elementSize; ++i)
        info.converterNames.add(getAttrString(CString("converter", CString(i))));
    if (CErrorTrace* error = info.parseConverterNames())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, fullName);
    if (CErrorTrace* error = info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, fullName);
    if (CErrorTrace* error = info.parseStateNames(getAttrString("state-names")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, fullName);

    // Switch values: an unreadable part leaves the parameter without switch values.
    const CString& switchText = getAttrString("switch-values");
    if (!switchText.isEmpty()) {
        CStringArray parts;
        switchText.split(parts, ',', true, true);
        for (int32_t k = 0; k < parts.count(); ++k) {
            bool ok = false;
            const double value = CAudioParamConverter::parseNumber(parts[k], &ok);
            if (!ok) {
                info.switchValues.clear();
                break;
            }
            info.switchValues.add(value);
        }
        if (info.switchValues.count() > 0) {
            getAttrString("switch-names").split(info.switchNames, ',', true, true);
            while (info.switchNames.count() < info.switchValues.count()) info.switchNames.addNew();
        }
    }

    if (CErrorTrace* error = info.defaults.parseDefValues(getAttrString("def-values"), info))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, fullName);
    if (info.defaults.getGroupCount() == 0)
        return fail(__LINE__, "@qelstr_CAudioParamDef_init_NoDefValues No default values specified.");
    return nullptr;
}

}  // namespace qel
