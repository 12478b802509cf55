// Helpers for the audio-UI channel tests: a recording endpoint (tag "test:endpoint") that stores every
// message it runs and can be told to fail on one name, an editor tree whose root owns a hub and a bridge
// over the test thread with a client connector, and byte helpers for building and reading messages.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CEventTestSupport.h"
#include "Other/CParamInterfaceConnector.h"

namespace qel::testing {

using CBytes = std::vector<uint8_t>;

inline CBytes bytesOf(const CWriteSeqBuffer& buffer) {
    CBytes out(size_t(buffer.getSize()));
    if (!out.empty()) buffer.copyTo(out.data());
    return out;
}

inline CBytes bytesOf(const CParamInterfaceMessage& message) { return bytesOf(message.bytes()); }

// The name at the head of a message.
inline std::string messageName(const CBytes& bytes) {
    if (bytes.size() < 4) return "";
    uint32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    if (bytes.size() < 4 + size_t(n)) return "";
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 4, n);
}

// Reads the fields of a recorded message after its name.
class CFieldReader {
public:
    explicit CFieldReader(const CBytes& message) : bytes(message), reader(bytes.data(), int32_t(bytes.size())) {
        CString name;
        EXPECT_EQ(reader.readString(name), nullptr);
    }
    int32_t i32() {
        int32_t v = 0;
        EXPECT_EQ(reader.read(&v, 4), nullptr);
        return v;
    }
    double f64() {
        double v = 0;
        EXPECT_EQ(reader.read(&v, 8), nullptr);
        return v;
    }
    std::string text() {
        CString s;
        EXPECT_EQ(reader.readString(s), nullptr);
        return str(s);
    }
    CMemoryReader& stream() { return reader; }

private:
    CBytes bytes;
    CMemoryReader reader;
};

// Every name the endpoint answers to runs onMessage, which records the message's bytes.
class CTestEndpoint : public CObject, public CParamInterfaceEndpoint {
public:
    CObject* endpointObject() override { return this; }
    QEL_EVENT_HANDLER(CTestEndpoint, onMessage)
    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        for (const char* name : kNames) meta->addEventHandler(CString(name), &onMessageThunk);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CBytes& m : messages) out.push_back(messageName(m));
        return out;
    }
    std::vector<CBytes> take(const std::string& name) const {
        std::vector<CBytes> out;
        for (const CBytes& m : messages)
            if (messageName(m) == name) out.push_back(m);
        return out;
    }

    static constexpr const char* kNames[] = {"ping", "pong", "fail", "update-undo-history", "update-param-info",
                                            "update-param", "update-registry", "registry-data", "viz-data",
                                            "export-slot-names", "clear-client", "start-viz", "stop-viz",
                                            "update-sample-rate", "update-io-channel-counts",
                                            "update-internal-channel-count", "update-group-count"};
    std::vector<CBytes> messages;
};

[[nodiscard]] inline CErrorTrace* CTestEndpoint::onMessage() {
    const uint8_t* data = messageReader.getBytes();
    messages.emplace_back(data, data + messageReader.getByteSize());
    if (messageName(messages.back()) == "fail")
        return addErrorContext(nullptr, CString("test"), 1, getFullName(), CString("@qelstr_Test_fail Failed."));
    return nullptr;
}

inline void registerChannelTestClassesOnce() {
    static const bool registered = [] {
        registerTestEventClasses();
        static const CClassTableEntry table[] = {
            {"test:endpoint", &createObject<CTestEndpoint>, &CTestEndpoint::registerEvents},
            {"test:base-connector", &createObject<CParamInterfaceBaseConnectorUni>, &CObject::registerEvents},
            {"test:client-connector", &createObject<CParamInterfaceClientConnectorUni>,
             &CParamInterfaceClientConnectorUni::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

[[nodiscard]] inline CErrorTrace* buildTestChild(CObject* parent, const char* tag, const char* name,
                                   std::initializer_list<std::pair<const char*, const char*>> attrs,
                                   CObject** out = nullptr) {
    CObject* child = nullptr;
    if (CErrorTrace* error = parent->addChild(child, CString(tag), CString(name), false)) return error;
    if (out != nullptr) *out = child;
    for (const auto& [key, value] : attrs)
        if (CErrorTrace* error = child->setAttrString(CString(key), CString(value), false)) return error;
    if (CErrorTrace* error = child->init()) return error;
    if (CErrorTrace* error = child->buildChilds()) return error;
    return child->initChilds();
}

// One editor: a root with a hub and a bridge over this thread, pointing at an audio-side object through
// "BaseConnectorRootPtr", a client connector and (unless told otherwise) a recording client attached to it.
class CTestEditor {
public:
    CTestEditor(CObject** audioSide, const char* connectorTag = "test:client-connector",
                const char* basePath = "interface-base-connector", bool withEndpoint = true) {
        registerChannelTestClassesOnce();
        root = createObject<CTestBridgeOwner>();
        root->setupRoot(new CEventHub());
        if (audioSide != nullptr) {
            EXPECT_EQ(root->setAttrPointer(CString("BaseConnectorRootPtr"), audioSide, true), nullptr);
        }
        CObject* object = nullptr;
        CErrorTrace* error = buildTestChild(root, connectorTag, "interface-client-connector",
                                            {{"base-connector", basePath}}, &object);
        initError = takeMessage(error);
        connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(object);
        if (!withEndpoint) return;
        EXPECT_EQ(buildTestChild(root, "test:endpoint", "client", {}, &object), nullptr);
        client = dynamic_cast<CTestEndpoint*>(object);
        clientId = connector->attachClient(client);
    }
    ~CTestEditor() { close(); }
    CTestEditor(const CTestEditor&) = delete;
    CTestEditor& operator=(const CTestEditor&) = delete;

    // One timer tick: fetches and runs what waits for this editor.
    void tick() { EXPECT_EQ(connector->onTimer(), nullptr); }
    // Sends a built message as a request.
    bool request(const CParamInterfaceMessage& message) {
        CByteBuffer buffer;
        CBytes bytes = bytesOf(message);
        buffer.setSize(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
        return connector->sendClientData(buffer);
    }
    void close() {
        if (root == nullptr) return;
        root->destroy();
        root = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }

    CObject* root = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CTestEndpoint* client = nullptr;
    int32_t clientId = -1;
    std::string initError;
};

}  // namespace qel::testing
