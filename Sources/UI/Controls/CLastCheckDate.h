// CLastCheckDate ("ui:last-check-date"): a text view that remembers when the user last looked for a newer
// version of the product and performs that look. It shows its "title" template with "%date%" replaced by
// the stored date ("Dec 9, 2026"), and nothing before the first check. "check" opens the version-check page
// through its "url-opener" child (posted through the event bridge) and stores today's date as the product
// store's string item "last-check-date", so every editor of the product shows the same date once it is set
// up again (the view does not follow the store).
//
// Threads: UI thread only. The date comes from the system's local time (`clock` stands in for time() so
// that tests can name a day).
#pragma once
#include <ctime>

#include "Core/CTarget.h"
#include "UI/CTextView.h"
#include "UI/CURLOpener.h"

namespace qel {

class CLastCheckDate : public CTextView {
public:
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_EVENT_HANDLER(CLastCheckDate, onCheck)

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // Shows dateText through the template (nothing without a date).
    [[nodiscard]] CErrorTrace* updateText();
    // The date text of a ctime line ("Sat Dec  5 10:00:00 2026\n" -> "Dec 5, 2026"); empty unless it has
    // exactly five parts.
    static CString dateFromCTime(const char* line);

    CString dateText;
    CString titleTemplate;
    CTarget<CURLOpener*> urlOpener;

    // The current time; time() unless a test sets another.
    static time_t (*clock)(time_t*);
};

}  // namespace qel
