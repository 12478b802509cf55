// CURLOpener ("ui:url-opener"): opens the web address in its "url" attribute in the user's default
// browser when it receives "open-url" (views run it from their commands). Blanks become "%20"; the address
// goes to the opener as one argument, never through a shell, and only http, https and mailto addresses
// are opened: anything else (an empty address, a file or a command) is refused and logged. UI thread.
#pragma once
#include "Core/CObject.h"

namespace qel {

class CURLOpener : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    QEL_EVENT_HANDLER(CURLOpener, onOpenUrl)

    // The address as it is handed over, or empty when it is refused.
    static CString prepareAddress(const CString& url);
};

}  // namespace qel
