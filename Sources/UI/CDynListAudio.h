// CDynListAudio: the base of dynamic lists whose content depends on UI parameters ("ui:ui-param" children,
// bound anonymously by their short names). It keeps a table of watched parameters, knows when every one
// that counts for readiness is active (isReady), and refreshes its viewers when readiness changes or a
// watched value changes.
//
// CDynListAudioExportSlots builds on it the list of visualisation export slots for a pop-up that picks the
// slot to export to or ("is-import") to import from. Its one watched parameter "ui-param-export-slot" gives
// the range of slot numbers; the viz exchange ("ui.viz-exchange") gives each slot's name text ("name", then
// options "`opt1=<colour swatch index>" and "`opt2=<n>"). Item 0 is "---" (no slot); a named slot is disabled
// for export (another instance exports there) and the only kind offered for import. No tag of the product
// creates either class.
//
// Threads: UI thread only; slot names reach the exchange through the client's queued messages.
#pragma once
#include <cstdint>

#include "Audio/CVizExchange.h"
#include "Core/CTarget.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynList.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

struct CDynListAudioParam {
    bool isActive = false;
    bool countsForReadiness = true;
    bool isRequired = true;
    CUIParam* param = nullptr;
    CString name;
};

class CDynListAudio : public CDynListObject, public CUIParamUpdateHandler {
public:
    [[nodiscard]] CErrorTrace* initChilds() override;

    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;

    // Sets the activity of every entry bound to the parameter; fires the update when readiness changed.
    [[nodiscard]] CErrorTrace* updateParamActivity(CUIParam* param, bool active);

    bool isReady = false;
    CIntMap<CDynListAudioParam> watchedParams;

protected:
    bool computeReady() const;
};

class CDynListAudioExportSlots : public CDynListAudio {
public:
    [[nodiscard]] CErrorTrace* init() override;
    QEL_EVENT_HANDLER(CDynListAudioExportSlots, onUpdateSlotNames)
    void getListItems(int32_t listId, CStringArray& titles) override;

    static void registerEvents(CClassMeta* meta);

    // The visible name of a slot's name text and the options asked for (-1 when absent or not a number).
    static void getSlotName(CVizExchange* exchange, int32_t slotIndex, CString& name, int32_t* option1,
                            int32_t* option2);

    CTarget<CColorSwatch*> colorSwatch;
    bool isImport = false;
    CTarget<CVizExchange*> vizExchange;
};

}  // namespace qel
