// The operations of the editor's interface client that the parameter binding uses, as one small interface:
// the bridges, the change groups and the group selector reach the audio side only through it. The editor's
// interface client implements it; tests put a recording client in its place.
//
// CParamBridgeListener is what a listener of one parameter receives: the answer to a listen (the has-info
// flag and the parameter's information on a stream) and every change of the parameter's values.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "Core/CString.h"

namespace qel {

struct CAudioParamChange;
class CInputStream;

class CParamBridgeListener : public CCheckedObject {
public:
    ~CParamBridgeListener() override = default;
    // Reads the has-info flag and, when set, the parameter's information.
    [[nodiscard]] virtual CErrorTrace* onParamInfo(CInputStream& in) = 0;
    virtual void onParamChange(const CAudioParamChange& change) = 0;
};

class CParamBridgeClient {
public:
    virtual ~CParamBridgeClient() = default;

    // Sends "listen-param"; returns the new listen id.
    virtual int32_t listenParam(const CString& path, CParamBridgeListener* listener) = 0;
    // Sends "unlisten-param"; nothing for an id it does not hold.
    virtual void unlistenParam(int32_t listenId) = 0;
    // "change-param": the change under an undo record (-1 = none).
    virtual void changeParam(int32_t listenId, const CAudioParamChange& change, int32_t undoId) = 0;
    // "reset-param".
    virtual void resetParam(int32_t listenId, int32_t group, int32_t element, int32_t undoId,
                            bool useFirstElement) = 0;
    // "create-undo-data"; returns the new record's id.
    virtual int32_t createUndoData(const CString& text, bool isMergeable, int32_t mergeKey) = 0;
    // "submit-undo-data"; an empty text keeps the creation text.
    virtual void submitUndoData(int32_t undoId, const CString& text) = 0;
    // "remove-undo-data".
    virtual void removeUndoData(int32_t undoId) = 0;
    // The display name of a group: the group-names text, else its 1-based number.
    virtual void getGroupName(CString& out, int32_t group) = 0;
    // Delivers at once the audio side's messages queued for this client.
    [[nodiscard]] virtual CErrorTrace* deliverNow() = 0;
};

}  // namespace qel
