/*
 * Lists the four input-side classes of the window layer by class name, each with its factory and
 * its event registration function. A row of null pointers ends the table.
 */
#include "UI/CWindowInputClasses.h"

#include "UI/CGlobalSettings.h"
#include "UI/CURLOpener.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"

namespace qel {

const CClassTableEntry gWindowInputClassTable[] = {
    {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::registerEvents},
    {"ui:url-opener", &CURLOpener::create, &CURLOpener::registerEvents},
    {"ui:window-closer", &CWindowCloser::create, &CWindowCloser::registerEvents},
    {"ui:window-opener", &CWindowOpener::create, &CWindowOpener::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
