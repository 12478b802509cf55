#include "Audio/Processes/CAudioProcessLinkDef.h"

#include "Core/CStringArray.h"

namespace qel {

namespace {

[[nodiscard]] CErrorTrace* linkError(CObject* link, int32_t line, const char* message, const CString& text) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, link->getFullName(), CString(message), text);
}

}  // namespace

int32_t CAudioProcessLinkDef::parseEndpoint(const CString& text, CString& name) {
    const int slash = text.find(CString("/"), 0);
    if (slash < 0) {
        name = text;
        return 0;
    }
    name = CString(text, 0, slash);
    return CString(text, slash + 1, -1).toInt(-1);
}

CErrorTrace* CAudioProcessLinkDef::init() {
    if (CErrorTrace* error = CObject::init())
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    const CString src = getAttrString("src");
    if (src.isEmpty())
        return linkError(this, __LINE__, "@qelstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.",
                         src);
    const CString dst = getAttrString("dst");
    if (dst.isEmpty())
        return linkError(this, __LINE__, "@qelstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.",
                         dst);
    srcPort = parseEndpoint(src, srcName);
    if (srcPort < 0)
        return linkError(this, __LINE__,
                         "@qelstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute "
                         "value '%1' specified.",
                         src);
    if (srcName.isEmpty())
        return linkError(this, __LINE__,
                         "@qelstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute "
                         "value '%1' specified.",
                         src);
    dstPort = parseEndpoint(dst, dstName);
    if (dstPort < 0)
        return linkError(this, __LINE__,
                         "@qelstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute "
                         "value '%1' specified.",
                         dst);
    if (dstName.isEmpty())
        return linkError(this, __LINE__,
                         "@qelstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute "
                         "value '%1' specified.",
                         dst);
    const CString stateText = getAttrString("state-id");
    stateId = stateText.toInt(stateId);
    if (stateId < -1)
        return linkError(this, __LINE__,
                         "@qelstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.",
                         stateText);
    CStringArray parts;
    getAttrString("bypass-state-id").split(parts, ' ', true, true);
    for (int32_t i = 0; i < parts.count(); ++i) {
        bool ok = false;
        const int32_t id = parts[i].toInt(0, &ok);
        if (ok && id >= 0) bypassStateIds.add(bypassStateIdCount, id);
    }
    return nullptr;
}

CErrorTrace* CAudioProcessLinkStateDef::init() {
    if (CErrorTrace* error = CObject::init())
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    paramName = getAttrString("param");
    if (paramName.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioProcessLinkStateDef_init Invalid parameter name specified."));
    return nullptr;
}

}  // namespace qel
