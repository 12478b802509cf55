// CAudioClientLink: the binding's client operations served by the editor's real interface client
// (CAudioInterfaceClient). A bridge whose "interface-client" names such a client talks to the audio side
// through this link; "deliver now" polls the client's connector, which drains the messages that the base
// queued for this editor.
//
// Threads: UI thread only.
#pragma once
#include "Audio/CAudioInterfaceClient.h"
#include "UI/CParamBridgeClient.h"

namespace qel {

class CAudioClientLink final : public CParamBridgeClient {
public:
    int32_t listenParam(const CString& path, CParamBridgeListener* listener) override;
    void unlistenParam(int32_t listenId) override { client->unlistenParam(listenId); }
    void changeParam(int32_t listenId, const CAudioParamChange& change, int32_t undoId) override {
        client->changeParam(listenId, change, undoId);
    }
    void resetParam(int32_t listenId, int32_t group, int32_t element, int32_t undoId, bool useFirstElement) override {
        client->resetParam(listenId, group, element, undoId, useFirstElement);
    }
    int32_t createUndoData(const CString& text, bool isMergeable, int32_t mergeKey) override {
        return client->createUndoData(text, isMergeable, mergeKey);
    }
    void submitUndoData(int32_t undoId, const CString& text) override { client->submitUndoData(undoId, text); }
    void removeUndoData(int32_t undoId) override { client->removeUndoData(undoId); }
    void getGroupName(CString& out, int32_t group) override { client->getGroupName(out, group); }
    [[nodiscard]] CErrorTrace* deliverNow() override;

    // The client operations behind an object: the object itself when it serves them, else a link to the
    // audio interface client it is (kept in `link`); null for anything else.
    static CParamBridgeClient* find(CObject* object, CAudioClientLink& link);

    CAudioInterfaceClient* client = nullptr;
};

}  // namespace qel
