#include "UI/CURLOpener.h"

#include "Core/CArray.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Platform/CUrlLauncher.h"

namespace qel {

CObject* CURLOpener::create() { return createObject<CURLOpener>(); }

void CURLOpener::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("open-url"), &onOpenUrlThunk);
}

CString CURLOpener::prepareAddress(const CString& url)
{
    CString address = url.trim();
    const CString lower = address.toLower();
    bool allowed = false;
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        const CString prefix(scheme);
        if (lower.length > prefix.length && lower.find(prefix, 0) == 0) allowed = true;
    }
    if (!allowed) return CString();
    address.replaceAll(" ", "%20");
    return address;
}

CErrorTrace* CURLOpener::onOpenUrl()
{
    const CString address = prepareAddress(getAttrString("url"));
    if (address.isEmpty()) {
        writeLogLinef("Address not opened (only http, https and mailto are): '%s'",
                      getAttrString("url").narrowed().narrowText());
        return nullptr;
    }
    const CByteArray utf8 = address.toUtf8();
    if (!platform::launchUrl(reinterpret_cast<const char*>(utf8.items())))
        writeLogLine("The default browser could not be started (xdg-open).", true);
    return nullptr;
}

}  // namespace qel
