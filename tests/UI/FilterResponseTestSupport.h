// Helpers for the response-display tests: filter generators that make biquads, first-order and FIR sections
// from named values (and journal every call), generator arrays built from items as a scheme declares them,
// an interface client without a channel whose sample rate the test sets, and a rig that builds a filter
// response over bridged per-band parameters the way the scheme loader does (init, children, initChilds).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/CAudioInterfaceClient.h"
#include "ParamBindingTestSupport.h"
#include "UI/CFilterResponse.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CResponseClasses.h"
#include "UI/CSampleRateMonitor.h"

namespace qel::testing {

// One section's coefficients as plain vectors: b0.., a1.. (a0 = 1).
struct CSectionCoefs {
    std::vector<double> b;
    std::vector<double> a;
};

inline CFilterSection* makeSection(const CSectionCoefs& c, CFilterState* state) {
    auto* s = new CFilterSection();
    for (double v : c.b) s->numerator.add(v);
    for (double v : c.a) s->denominator.add(v);
    s->setState(state);
    return s;
}

// Textbook biquads of the audio EQ cookbook, normalised to a0 = 1.
inline CSectionCoefs peakBiquad(double f, double gainDb, double q, double fs) {
    const double A = std::pow(10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * f / fs;
    const double alpha = std::sin(w) / (2.0 * q), c = std::cos(w), a0 = 1.0 + alpha / A;
    return {{(1.0 + alpha * A) / a0, -2.0 * c / a0, (1.0 - alpha * A) / a0}, {-2.0 * c / a0, (1.0 - alpha / A) / a0}};
}
inline CSectionCoefs lowPassBiquad(double f, double q, double fs) {
    const double w = 2.0 * std::numbers::pi * f / fs, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {{(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0}, {-2.0 * c / a0, (1.0 - alpha) / a0}};
}
// First-order low-pass by the bilinear transform.
inline CSectionCoefs lowPassFirstOrder(double f, double fs) {
    const double k = std::tan(std::numbers::pi * f / fs);
    return {{k / (1.0 + k), k / (1.0 + k)}, {(k - 1.0) / (k + 1.0)}};
}
// A Hann-windowed sinc low-pass of n taps.
inline CSectionCoefs sincFir(int32_t n, double f, double fs) {
    CSectionCoefs c;
    const double fc = f / fs, mid = (n - 1) / 2.0;
    for (int32_t k = 0; k < n; ++k) {
        const double x = k - mid;
        const double sinc = x == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
        const double window = n == 1 ? 1.0 : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / (n - 1));
        c.b.push_back(sinc * window);
    }
    return c;
}

// What one generate call saw.
struct CGenCall {
    std::string kind;
    double freq = -1.0;         // the value named "freq", -1 when absent
    double elementCount = -1.0;  // the value named "element-count", -1 when absent
    double sampleRate = 0.0;
    std::vector<CSectionCoefs> sections;
};

// "test:named-filter-gen": a generator by the kind in its attribute "kind":
//   "peak": one peak biquad from "freq", "gain", "q";   "lowpass": a low-pass biquad from "freq", "q";
//   "first": a first-order low-pass from "freq";        "fir": a windowed sinc of "taps" taps below "freq";
//   "none": no section;  "odd": a section of an unsupported shape, then a peak biquad;
//   "spline": one peak biquad (q 1) per element pair (frequency, gain) of the element data.
// All sections of a call share one state block from the generator's pool. Calls go to `journal` when set.
class CNamedFilterGen : public CAudioFilterGen {
public:
    [[nodiscard]] CErrorTrace* init() override {
        if (CErrorTrace* error = CAudioFilterGen::init()) return error;
        kind = getAttrString("kind").narrowed().narrowText();
        return nullptr;
    }
    int32_t generate(CFilterSectionList& out, const CFilterGenInput& in, int32_t mode, double fs) override {
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(out.getCount(), 0);
        CGenCall call;
        call.kind = kind;
        call.sampleRate = fs;
        in.find("freq", call.freq);
        in.find("element-count", call.elementCount);
        double f = 1000.0, gain = 0.0, q = 1.0, taps = 1.0;
        in.find("freq", f);
        in.find("gain", gain);
        in.find("q", q);
        in.find("taps", taps);
        if (kind == "peak" || kind == "odd") {
            if (kind == "odd") call.sections.push_back({{1.0, 0.5, 0.25}, {0.5}});
            call.sections.push_back(peakBiquad(f, gain, q, fs));
        } else if (kind == "lowpass") {
            call.sections.push_back(lowPassBiquad(f, q, fs));
        } else if (kind == "first") {
            call.sections.push_back(lowPassFirstOrder(f, fs));
        } else if (kind == "fir") {
            call.sections.push_back(sincFir(int32_t(taps), f, fs));
        } else if (kind == "spline") {
            double size = 0.0, count = 0.0;
            in.find("element-size", size);
            in.find("element-count", count);
            for (int32_t e = 0; e < int32_t(count) && in.elementData != nullptr; ++e) {
                const double* pair = in.elementData + e * int32_t(size);
                call.sections.push_back(peakBiquad(pair[0], pair[1], 1.0, fs));
            }
        }
        if (!call.sections.empty()) {
            CFilterState* state = statePool.take();
            for (const CSectionCoefs& c : call.sections) out.add(makeSection(c, state));
            state->release();
        }
        if (journal != nullptr) journal->push_back(call);
        return out.getCount();
    }
    std::string kind;
    std::vector<CGenCall>* journal = nullptr;
};

// A generator array as a scheme declares it: "<name>" under `parent` with one item per kind (index = the
// kind's position) naming the generator "<name>-<kind>", built beside it. Every generator journals into
// `journal`. Returns the array.
inline CAudioFilterGenArray* buildNamedGenArray(CObject* parent, const std::string& name,
                                                const std::vector<std::string>& kinds,
                                                std::vector<CGenCall>* journal) {
    for (const std::string& kind : kinds) {
        const std::string genName = name + "-" + kind;
        auto* gen = buildExpected<CNamedFilterGen>(parent, "test:named-filter-gen", genName.c_str(),
                                                   {{"kind", kind.c_str()}});
        if (gen != nullptr) gen->journal = journal;
    }
    CObject* array = nullptr;
    EXPECT_EQ(parent->addChild(array, CString("test:filter-gen-array"), CString(name.c_str()), false), nullptr);
    EXPECT_EQ(takeMessage(array->init()), "");
    EXPECT_EQ(takeMessage(array->buildChilds()), "");
    for (size_t i = 0; i < kinds.size(); ++i) {
        // "^" is the array, "^^" the parent that holds the generators.
        const std::string path = "^^" + name + "-" + kinds[i], index = std::to_string(i);
        (void)buildExpected<CAudioFilterGenArrayItem>(array, "test:filter-gen-item", ("item-" + index).c_str(),
                                                      {{"fltgen", path.c_str()}, {"index", index.c_str()}});
    }
    EXPECT_EQ(takeMessage(array->initChilds()), "");
    return dynamic_cast<CAudioFilterGenArray*>(array);
}

// State blocks the generators of an array handed out and did not get back.
inline int32_t liveFilterStates(const CAudioFilterGenArray* array) {
    int32_t live = 0;
    for (int32_t i = 0; i < array->itemCount; ++i)
        if (CAudioFilterGen* gen = array->getFilterGen(i)) live += gen->statePool.getLiveCount();
    return live;
}

// "test:rate-client": an interface client without a channel; the test sets sampleRate and calls announce().
class CTestRateClient : public CAudioInterfaceClient {
public:
    [[nodiscard]] CErrorTrace* init() override { return CObject::init(); }
    void announce(double rate) {
        sampleRate = rate;
        CErrorTrace* error = fireEvent(CString("update-sample-rate"), false);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
};

inline void registerResponseTestClasses() {
    static const bool registered = [] {
        registerBindingClasses();
        CErrorTrace* error = registerResponseClasses();
        EXPECT_EQ(error, nullptr) << takeText(error);
        static const CClassTableEntry table[] = {
            {"test:named-filter-gen", &createObject<CNamedFilterGen>, &CObject::registerEvents},
            {"test:filter-gen-array", &createObject<CAudioFilterGenArray>, &CObject::registerEvents},
            {"test:filter-gen-item", &createObject<CAudioFilterGenArrayItem>, &CObject::registerEvents},
            {"test:rate-client", &createObject<CTestRateClient>, &CAudioInterfaceClient::registerEvents},
            {"", nullptr, nullptr},
        };
        error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
}

// A per-band parameter: its generator name and its elements in group 0.
struct CBandParam {
    const char* genName;
    std::vector<double> elements;
    bool isSpline = false;
    int32_t elementSize = 1;
};

// A tree with "ui.rate-client", "ui.monitor" (no quality parameters), the generator arrays "ui.gens"
// (kinds peak, lowpass, first, fir, none, odd) and "ui.points" (spline) and, after make(), the response
// "ui.response".
class CResponseRig {
public:
    using Rows = CBindingTree::Rows;

    CResponseRig() {
        registerResponseTestClasses();
        rateClient = tree.build<CTestRateClient>(tree.ui, "test:rate-client", "rate-client", {});
        monitor = tree.build<CSampleRateMonitor>(tree.ui, "ui:sample-rate-monitor", "monitor",
                                                 {{"interface-client", "ui.rate-client"}});
        gens = buildNamedGenArray(tree.ui, "gens", {"peak", "lowpass", "first", "fir", "none", "odd"}, &genJournal);
        points = buildNamedGenArray(tree.ui, "points", {"spline"}, &pointJournal);
        windowData = dynamic_cast<CWindowSharedData*>(tree.ui->findObject(CString(".window-shared-data")));
    }

    // The response with its attributes, then one bridged parameter per band parameter (answered at once),
    // the type parameter over `types` (none when empty) and the count parameter over `count` (none when
    // empty) and, when asked, a level-meter listener "listener", then initChilds. Returns initChilds' message.
    std::string make(Rows attrs, const std::vector<CBandParam>& bands, std::vector<double> types,
                     std::vector<double> count = {}, bool withListener = false) {
        CObject* r = nullptr;
        EXPECT_EQ(tree.ui->addChild(r, CString("ui:filter-response"), CString("response"), false), nullptr);
        response = dynamic_cast<CFilterResponse*>(r);
        const Rows base = {{"sample-rate-monitor", "ui.monitor"}, {"gen-array", "ui.gens"},
                           {"gen-array-points", "ui.points"},     {"combo-mode", "max"},
                           {"combo-mode-peak", "max"}};
        for (const auto& [key, value] : base) EXPECT_EQ(r->setAttrString(CString(key), CString(value), false), nullptr);
        for (const auto& [key, value] : attrs) EXPECT_EQ(r->setAttrString(CString(key), CString(value), false), nullptr);
        EXPECT_EQ(takeMessage(r->init()), "");
        EXPECT_EQ(r->buildChilds(), nullptr);
        for (const CBandParam& b : bands) param(b.genName, b.genName, b.elements, b.isSpline, b.elementSize);
        if (!types.empty()) param("filter-type-param", nullptr, types, false, 1);
        if (!count.empty()) param("filter-count-param", nullptr, count, false, 1);
        if (withListener)
            listener = tree.build<CLevelMeterListener>(r, "ui:level-meter-listener", "listener", {{"viz-name", "eq"}});
        return takeMessage(r->initChilds());
    }

    // A bridged parameter under the response named `name` (path "p.<name>"), answered with `elements`.
    CUIParam* param(const char* name, const char* genName, const std::vector<double>& elements, bool isSpline,
                    int32_t elementSize) {
        const std::string bridgeName = std::string("b-") + name, path = std::string("p.") + name;
        tree.bridge(bridgeName.c_str(), path.c_str());
        const std::string bridgePath = "ui." + bridgeName;
        std::vector<std::pair<const char*, const char*>> rows = {{"bridge", bridgePath.c_str()}};
        if (genName != nullptr) rows.push_back({"genname", genName});
        if (isSpline) rows.push_back({"is-spline", "true"});
        CObject* out = nullptr;
        CErrorTrace* error = buildChildRows(response, name, rows, &out);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        infos.push_back(std::make_unique<CAudioParamInfo>());
        CAudioParamInfo& info = *infos.back();
        makeBridgeInfo(info, name, "real", -1e9, 1e9, false, std::vector<double>(size_t(elementSize), 0.0));
        info.elementSize = elementSize;
        for (int32_t i = 1; i < elementSize; ++i) {
            info.converters.add(info.converterCount, CSharedConverters::get().converter("real"));
            info.converterNames.add(CString("shared::audio.paramcvt.real"));
            info.minValues.add(-1e9);
            info.maxValues.add(1e9);
        }
        if (elementSize == 1) {
            tree.client->answer(path.c_str(), info, elements);
        } else {
            // Defaults and values of the wider layout; the info travels as the client's answer does.
            info.defaults.reset(elementSize, kParamDataFloat, false, false);
            std::vector<double> d(size_t(elementSize), 0.0);
            CAudioParamChange change;
            change.count = 1;
            change.elementSize = elementSize;
            change.isReplacing = true;
            change.values = d.data();
            info.defaults.applyChange(change);
            CWriteSeqBuffer bytes;
            int32_t flag = 1;
            EXPECT_EQ(bytes.write(&flag, 4), nullptr);
            CErrorTrace* saved = info.save(bytes);
            EXPECT_EQ(saved, nullptr) << takeMessage(saved);
            const std::string text = bufferBytes(bytes);
            for (const auto& [id, p] : tree.client->paths) {
                if (p != path || tree.client->listeners.count(id) == 0) continue;
                CMemoryReader reader(text.data(), int32_t(text.size()));
                CErrorTrace* read = tree.client->listeners[id]->onParamInfo(reader);
                EXPECT_EQ(read, nullptr) << takeMessage(read);
            }
            update(name, 0, elements, elementSize, true);
        }
        return dynamic_cast<CUIParam*>(out);
    }

    // Replaces elements from `first` of a parameter's group 0 (values element after element), as the audio
    // side does.
    void update(const char* name, int32_t first, std::vector<double> values, int32_t elementSize = 1,
                bool replacing = false) {
        const std::string path = std::string("p.") + name;
        for (const auto& [id, p] : tree.client->paths) {
            if (p != path || tree.client->listeners.count(id) == 0) continue;
            CAudioParamChange change;
            change.first = first;
            change.count = int32_t(values.size()) / elementSize;
            change.elementSize = elementSize;
            change.isReplacing = replacing;
            change.values = values.data();
            tree.client->listeners[id]->onParamChange(change);
        }
    }

    // Builds a "ui:ui-param" child with attribute rows known only at run time.
    static CErrorTrace* buildChildRows(CObject* parent, const char* name,
                                       const std::vector<std::pair<const char*, const char*>>& rows, CObject** out) {
        CObject* child = nullptr;
        if (CErrorTrace* error = parent->addChild(child, CString("ui:ui-param"), CString(name), false)) return error;
        for (const auto& [key, value] : rows)
            if (CErrorTrace* error = child->setAttrString(CString(key), CString(value), false)) return error;
        if (CErrorTrace* error = child->init()) return error;
        if (CErrorTrace* error = child->buildChilds()) return error;
        *out = child;
        return child->initChilds();
    }

    std::vector<CGenCall>& journal() { return genJournal; }

    CBindingTree tree;
    CTestRateClient* rateClient = nullptr;
    CSampleRateMonitor* monitor = nullptr;
    // The calls of the filter generators ("ui.gens") and of the spline generator ("ui.points").
    std::vector<CGenCall> genJournal;
    std::vector<CGenCall> pointJournal;
    CAudioFilterGenArray* gens = nullptr;
    CAudioFilterGenArray* points = nullptr;
    CWindowSharedData* windowData = nullptr;
    CFilterResponse* response = nullptr;
    CLevelMeterListener* listener = nullptr;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
};

// --- Long-double references, written from the definition: direct complex sums ---

// |B(e^jw)|^2 / |A(e^jw)|^2 with every e^(-jkw) from its own cosine and sine.
inline long double referencePower(const CSectionCoefs& c, long double w) {
    long double nr = 0, ni = 0, dr = 1, di = 0;
    for (size_t k = 0; k < c.b.size(); ++k) {
        nr += c.b[k] * cosl(k * w);
        ni -= c.b[k] * sinl(k * w);
    }
    for (size_t k = 0; k < c.a.size(); ++k) {
        dr += c.a[k] * cosl((k + 1) * w);
        di -= c.a[k] * sinl((k + 1) * w);
    }
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

// The grid point k: 2 pi low r^k / fs with r = (high / low)^(1 / (n - 1)).
inline long double referenceGridW(double low, double high, int32_t n, double fs, int32_t k) {
    const long double t = logl((long double)high / low) / (n - 1);
    return 2.0L * std::numbers::pi_v<long double> * low / fs * expl(t * k);
}

}  // namespace qel::testing
