/*
 * Keeps and shows the date of the user's last version check. initChilds reads the stored date from
 * the local app data item "last-check-date" and renders it through the "title" template. onCheck
 * opens the page through the url-opener child, takes today's date from the replaceable clock,
 * stores it under the same item and renders it again. dateText is the state shared by these steps;
 * updateText is the only writer of the "title" attribute.
 */
#include "UI/Controls/CLastCheckDate.h"

#include "Core/CAppData.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CStringArray.h"
#include "UI/CStoredItemFault.h"

namespace qel {

time_t (*CLastCheckDate::clock)(time_t*) = &::time;

namespace {
// A function-local static is built on first use, so the name is ready even when it is needed
// during static initialisation.
const CString& lastCheckItem() {
    static const CString name("last-check-date");
    return name;
}
}  // namespace

CObject* CLastCheckDate::create() { return createObject<CLastCheckDate>(); }

void CLastCheckDate::registerEvents(CClassMeta* meta) {
    CTextView::registerEvents(meta);
    meta->addEventHandler(CString("check"), &onCheckThunk);
}

CErrorTrace* CLastCheckDate::initChilds() {
    if (CErrorTrace* error = CTextView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    urlOpener.bind(this, CString(".url-opener"), gEmptyString, nullptr, gEmptyString);
    urlOpener.isRequired = true;
    titleTemplate = getAttrString("title");
    // An absent item reads as an empty string, so nothing is shown until the first check.
    dateText = CAppData::readString(getAppDataLocal(), lastCheckItem(), CString());
    return passErrorContext(updateText(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CLastCheckDate::updateText() {
    CString text;
    if (!dateText.isEmpty()) {
        text = titleTemplate;
        const CString mark("%date%");
        // The search resumes after the inserted date, so a date that itself contains "%date%"
        // cannot loop; every mark is replaced, e.g. "Checked %date%" with "Dec 5, 2026" gives
        // "Checked Dec 5, 2026".
        for (int at = text.find(mark, 0); at >= 0; at = text.find(mark, at + dateText.length)) text.replace(at, mark.length, dateText);
    }
    // Without a date the title is set to the empty string rather than left as it was.
    return passErrorContext(setAttrString(CString("title"), text, true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CString CLastCheckDate::dateFromCTime(const char* line) {
    CStringArray parts;
    CString(line).split(parts, ' ', true, true);
    if (parts.count() != 5) return CString();
    CString date(parts[1]);
    date.appendChar(' ');
    // Converting to an int and back drops anything but the number, e.g. "5" stays "5".
    date.append(CString(parts[2].toInt(0)));
    date.append(CString(", "));
    // trim removes the newline that asctime_r puts after the year.
    date.append(parts[4].trim());
    return date;
}

CErrorTrace* CLastCheckDate::onCheck() {
    if (CURLOpener* opener = urlOpener.getChecked()) {
        CEventParams params;
        opener->runEventBridged(getFullName(), CString("open-url"), params);
    }
    const time_t now = clock(nullptr);
    // asctime_r needs at least 26 bytes; the zeroed buffer of 64 leaves room.
    char buffer[64] = {};
    struct tm local = {};
    if (localtime_r(&now, &local) != nullptr && asctime_r(&local, buffer) != nullptr) {
        const CString date = dateFromCTime(buffer);
        if (!date.isEmpty()) {
            dateText = date;
            // A press that cannot be kept says so, as every setting's button does.
            if (!CAppData::writeString(getAppDataLocal(), lastCheckItem(), dateText, this))
                CStoredItemFault::tellRefusedSetting(this, getAppDataLocal(), lastCheckItem());
        }
    }
    // The text is refreshed even when the time could not be read, and then it shows the date
    // already held.
    return passErrorContext(updateText(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
