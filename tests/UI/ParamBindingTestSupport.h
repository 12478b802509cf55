// Helpers for the parameter-binding tests: a recording interface client that writes every request in the
// channel's message format and answers listens on demand, owners of UI parameters (anonymous and named, as
// a plain object or a view) that record what their handler part hears, parameter infos over the shared
// converters, and a little-endian packer for the expected message bytes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "../Audio/AudioParamTestSupport.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventBridge.h"
#include "Core/CEventHub.h"
#include "Core/CEventParams.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTemplate.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterfaceMessage.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIBindingClasses.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "ViewTestSupport.h"

namespace qel::testing {

// Expected bytes: u32 fields, doubles and strings (u32 byte count, then the bytes), little-endian.
class CPack {
public:
    CPack& str(const std::string& text) {
        u32(static_cast<uint32_t>(text.size()));
        bytes += text;
        return *this;
    }
    CPack& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    CPack& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    CPack& f64(double v) {
        char b[8];
        std::memcpy(b, &v, 8);
        bytes.append(b, 8);
        return *this;
    }
    // A change record of numbers: eight int32, then the values.
    CPack& change(int32_t group, int32_t first, int32_t count, bool replacing, const std::vector<double>& values) {
        i32(group).i32(first).i32(count).i32(replacing ? 1 : 0).i32(1).i32(0).i32(0).i32(0);
        for (double v : values) f64(v);
        return *this;
    }
    std::string bytes;
};

inline std::string bufferBytes(const CWriteSeqBuffer& buffer) {
    std::string out(static_cast<size_t>(buffer.getSize()), '\0');
    buffer.copyTo(out.data());
    return out;
}

// The interface client of the tests: each request becomes one message in `sent`.
class CFakeClient : public CObject, public CParamBridgeClient {
public:
    static CObject* create() { return createObject<CFakeClient>(); }

    int32_t listenParam(const CString& path, CParamBridgeListener* listener) override {
        const int32_t id = makeInterfaceId(listenCounter++, 0);
        listeners[id] = listener;
        paths[id] = path.narrowed().narrowText();
        CParamInterfaceMessage m("listen-param");
        m.addString(path);
        m.addInt(id);
        record(m);
        return id;
    }
    void unlistenParam(int32_t listenId) override {
        if (listeners.erase(listenId) == 0) return;
        CParamInterfaceMessage m("unlisten-param");
        m.addInt(listenId);
        record(m);
    }
    void changeParam(int32_t listenId, const CAudioParamChange& change, int32_t undoId) override {
        CParamInterfaceMessage m("change-param");
        m.addInt(listenId);
        m.addInt(undoId);
        CErrorTrace* error = change.save(m.stream());
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        record(m);
    }
    void resetParam(int32_t listenId, int32_t group, int32_t element, int32_t undoId, bool useFirst) override {
        CParamInterfaceMessage m("reset-param");
        m.addInt(listenId);
        m.addInt(group);
        m.addInt(element);
        m.addInt(undoId);
        m.addFlag(useFirst);
        record(m);
    }
    int32_t createUndoData(const CString& text, bool isMergeable, int32_t mergeKey) override {
        const int32_t id = makeInterfaceId(undoCounter++, 0);
        CParamInterfaceMessage m("create-undo-data");
        m.addInt(id);
        m.addString(text);
        m.addFlag(isMergeable);
        m.addInt(mergeKey);
        record(m);
        open[id] = text.narrowed().narrowText();
        return id;
    }
    void submitUndoData(int32_t undoId, const CString& text) override {
        CParamInterfaceMessage m("submit-undo-data");
        m.addInt(undoId);
        m.addString(text);
        record(m);
        const std::string given = text.narrowed().narrowText();
        history.push_back(given.empty() ? open[undoId] : given);
        open.erase(undoId);
    }
    void removeUndoData(int32_t undoId) override {
        CParamInterfaceMessage m("remove-undo-data");
        m.addInt(undoId);
        record(m);
        open.erase(undoId);
    }
    void getGroupName(CString& out, int32_t group) override {
        auto it = groupNames.find(group);
        out = it != groupNames.end() ? CString(it->second.c_str()) : CString(group + 1);
    }
    [[nodiscard]] CErrorTrace* deliverNow() override {
        ++deliveries;
        return nullptr;
    }

    // Answers the listen of a path: the info (flag 1) and the current values as one replacing change of
    // group 0.
    void answer(const char* path, const CAudioParamInfo& info, const std::vector<double>& group0) {
        int32_t id = -1;
        for (const auto& [key, p] : paths)
            if (p == path && listeners.count(key) != 0) id = key;
        ASSERT_NE(id, -1) << path;
        CWriteSeqBuffer out;
        int32_t flag = 1;
        ASSERT_EQ(out.write(&flag, 4), nullptr);
        CErrorTrace* error = info.save(out);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        const std::string bytes = bufferBytes(out);
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        error = listeners[id]->onParamInfo(reader);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        update(id, 0, 0, group0, true);
    }
    // An update from the audio side for a listen id.
    void update(int32_t id, int32_t group, int32_t first, std::vector<double> values, bool replacing) {
        CAudioParamChange change;
        change.group = group;
        change.first = first;
        change.count = static_cast<int32_t>(values.size());
        change.isReplacing = replacing;
        change.values = values.empty() ? nullptr : values.data();
        listeners[id]->onParamChange(change);
    }
    // Messages by name only, and the whole bytes of one.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const std::string& m : sent) {
            uint32_t n = 0;
            std::memcpy(&n, m.data(), 4);
            out.push_back(m.substr(4, n));
        }
        return out;
    }
    void clearSent() { sent.clear(); }

    std::vector<std::string> sent;
    std::map<int32_t, std::string> open;    // open undo records and their creation texts
    std::vector<std::string> history;       // submitted records' texts
    std::map<int32_t, std::string> groupNames;
    std::map<int32_t, CParamBridgeListener*> listeners;
    std::map<int32_t, std::string> paths;
    int32_t listenCounter = 0;
    int32_t undoCounter = 0;
    int deliveries = 0;

private:
    void record(const CParamInterfaceMessage& m) { sent.push_back(bufferBytes(m.bytes())); }
};

// What an owner's handler part heard, one line per hook.
template <class Base>
class CRecordingOwner : public Base, public CUIParamUpdateHandler {
public:
    static CObject* create() { return createObject<CRecordingOwner<Base>>(); }
    [[nodiscard]] CErrorTrace* init() override {
        if (CErrorTrace* error = Base::init()) return error;
        // "register": names separated by blanks, a leading "?" marks an optional one.
        CStringArray names;
        this->getAttrString("register").split(names, ' ', true, true);
        for (int32_t i = 0; i < names.count(); ++i) {
            std::string n = names[i].narrowed().narrowText();
            const bool optional = n[0] == '?';
            registerUIParam(CString((optional ? n.substr(1) : n).c_str()), !optional);
        }
        if (this->getAttrBool("absent-allowed")) isAbsentAllowed = true;
        if (this->getAttrBool("keep-enabled-when-absent")) isDisabledWhenAbsent = false;
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* p) override { return note("registered", p); }
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* p) override { return note("activated", p); }
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* p) override { return note("deactivated", p); }
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* p, int32_t first, int32_t count) override {
        return note("changed " + std::to_string(first) + " " + std::to_string(count), p);
    }
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override {
        return note("handle " + std::to_string(info.index) + " " + std::to_string(info.firstElement) + " " +
                        std::to_string(info.elementCount),
                    info.param);
    }
    [[nodiscard]] CErrorTrace* onUIParamActivityChanged(bool allActive) override {
        heard.push_back(std::string("activity ") + (allActive ? "1" : "0"));
        return nullptr;
    }
    std::vector<std::string> heard;

private:
    [[nodiscard]] CErrorTrace* note(const std::string& what, CUIParam* p) {
        heard.push_back(what + " " + (p != nullptr ? std::string(p->getShortName().narrowed().narrowText()) : ""));
        return nullptr;
    }
};
using CTestOwner = CRecordingOwner<CObject>;
using CTestViewOwner = CRecordingOwner<CTestView>;

// Counts the events it is made to listen to with its handler "count".
class CEventCounter : public CObject {
public:
    QEL_EVENT_HANDLER(CEventCounter, onCount)
    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("count"), &onCountThunk);
    }
    std::vector<std::string> heard;
};
[[nodiscard]] inline CErrorTrace* CEventCounter::onCount() {
    heard.push_back("update");
    return nullptr;
}

// The editor's "ui" object: owns the UI thread's event bridge, so events reach listeners at once.
class CTestUIRoot : public CObjectEventBridgeHandler {
public:
    CTestUIRoot() { openThreadBridge(); }
};

inline void registerBindingClasses() {
    static const bool registered = [] {
        registerViewClasses();
        static const CClassTableEntry table[] = {
            {"test:client", &CFakeClient::create, &CObject::registerEvents},
            {"test:ui", &createObject<CTestUIRoot>, &CObject::registerEvents},
            {"test:counter", &createObject<CEventCounter>, &CEventCounter::registerEvents},
            {"test:owner", &CTestOwner::create, &CObject::registerEvents},
            {"test:view-owner", &CTestViewOwner::create, &CTestView::registerEvents},
            {"", nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeText(error);
        error = qel::testing::registerClassTableOnce(gUIBindingClassTable);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
}

// An info of `elements` values per element over a shared converter, with group 0 defaults.
inline void makeBridgeInfo(CAudioParamInfo& info, const char* title, const char* converter, double lo, double hi,
                           bool global, const std::vector<double>& defaults) {
    CAudioParamConverter* c = CSharedConverters::get().converter(converter);
    info.elementSize = 1;
    info.converters.add(info.converterCount, c);
    info.converterNames.add(CString((std::string("shared::audio.paramcvt.") + converter).c_str()));
    info.minValues.add(lo);
    info.maxValues.add(hi);
    info.visualName = CString(title);
    info.name = CString(title);
    info.isGlobal = global;
    info.defaults.reset(1, kParamDataFloat, false, false);
    std::vector<double> d = defaults;
    CAudioParamChange change;
    change.count = static_cast<int32_t>(d.size());
    change.isReplacing = true;
    change.values = d.data();
    info.defaults.applyChange(change);
}

// An info of (x, y) elements over the "real" converter, x in xLo..xHi and y in yLo..yHi, with group 0
// defaults given as x, y pairs.
inline void makeXYBridgeInfo(CAudioParamInfo& info, const char* title, const std::vector<double>& defaults,
                             double xLo = 0.0, double xHi = 1.0, double yLo = 0.0, double yHi = 1.0) {
    CAudioParamConverter* c = CSharedConverters::get().converter("real");
    info.elementSize = 2;
    const double lo[2] = {xLo, yLo}, hi[2] = {xHi, yHi};
    for (int i = 0; i < 2; ++i) {
        info.converters.add(info.converterCount, c);
        info.converterNames.add(CString("shared::audio.paramcvt.real"));
        info.minValues.add(lo[i]);
        info.maxValues.add(hi[i]);
    }
    info.visualName = CString(title);
    info.name = CString(title);
    info.defaults.reset(2, kParamDataFloat, false, false);
    std::vector<double> d = defaults;
    CAudioParamChange change;
    change.elementSize = 2;
    change.count = static_cast<int32_t>(d.size() / 2);
    change.isReplacing = true;
    change.values = d.data();
    info.defaults.applyChange(change);
}

// Builds and initialises a child, expecting success; the child as a T (null when it is none).
template <class T>
T* buildExpected(CObject* parent, const char* tag, const char* name,
                 std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CObject* out = nullptr;
    CErrorTrace* error = buildChild(parent, tag, name, attrs, &out);
    EXPECT_EQ(error, nullptr) << name << ": " << takeMessage(error);
    return dynamic_cast<T*>(out);
}

// A tree with "ui", its client "ui.client" and helpers to add the binding objects.
class CBindingTree {
public:
    using Rows = std::initializer_list<std::pair<const char*, const char*>>;

    CBindingTree() {
        CSharedConverters::get();
        registerBindingClasses();
        root = createPlainObject();
        root->setupRoot(new CEventHub());  // the root owns the hub
        ui = add(root, "ui", "test:ui");
        add(ui, "window-shared-data", "ui:window-shared-data");
        CObject* c = nullptr;
        EXPECT_EQ(buildChild(ui, "test:client", "client", {}, &c), nullptr);
        client = dynamic_cast<CFakeClient*>(c);
    }
    template <class T>
    T* build(CObject* parent, const char* tag, const char* name, Rows attrs) {
        return buildExpected<T>(parent, tag, name, attrs);
    }
    CParamBridge* bridge(const char* name, const char* param) {
        return build<CParamBridge>(ui, "ui:param-bridge", name, {{"interface-client", "ui.client"}, {"param", param}});
    }
    CUIParam* param(CObject* owner, const char* name, Rows attrs) {
        return build<CUIParam>(owner, "ui:ui-param", name, attrs);
    }
    // The "core:timer" template at the root, as the product's scheme has it, for the timers views make.
    void addTimerTemplate() {
        CObject* t = nullptr;
        EXPECT_EQ(root->addChild(t, CString("template"), CString("core:timer"), false), nullptr);
        if (t == nullptr) return;
        auto* data = new CObjectTemplateData();
        data->rootTag = "core:timer";
        t->setTemplateData(data);
        root->registerTemplate(t);
    }

    ~CBindingTree() {
        root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
    }
    CBindingTree(const CBindingTree&) = delete;
    CBindingTree& operator=(const CBindingTree&) = delete;

    CObject* root = nullptr;
    CObject* ui = nullptr;
    CFakeClient* client = nullptr;
};

}  // namespace qel::testing
