// Values that are not finite, through every road a host has into the built bundle: automation points of
// the process call, the controller's setParamNormalized, and the numbers inside a state chunk (per-band
// arrays included). A NaN is no value: what it would replace stays. An infinity is taken as any value out
// of range is. Whatever arrives, the output, the values the controller shows and the state it saves stay
// finite.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "VST3TestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- The state chunk, read and written independently of the plug-in's own code ---
// "aprs", uint32 record size, Adler-32 of those four size bytes, then the zlib stream of the preset record:
// name, int32 item count, per item its name and a sized block holding the definition's name and the stored
// values (version 1, element size, data type, group count, per group its element count and doubles).

uint32_t readU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::vector<uint8_t> unpackState(const std::vector<uint8_t>& chunk) {
    EXPECT_GE(chunk.size(), 12u);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "aprs");
    std::vector<uint8_t> record(readU32(chunk, 4));
    uLongf size = record.size();
    EXPECT_EQ(uncompress(record.data(), &size, chunk.data() + 12, chunk.size() - 12), Z_OK);
    EXPECT_EQ(size, record.size());
    return record;
}

std::vector<uint8_t> packState(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> chunk(12 + compressBound(record.size()));
    std::memcpy(chunk.data(), "aprs", 4);
    const uint32_t size = uint32_t(record.size());
    std::memcpy(chunk.data() + 4, &size, 4);
    const uint32_t check = uint32_t(adler32(adler32(0, nullptr, 0), chunk.data() + 4, 4));
    std::memcpy(chunk.data() + 8, &check, 4);
    uLongf packed = chunk.size() - 12;
    EXPECT_EQ(compress(chunk.data() + 12, &packed, record.data(), record.size()), Z_OK);
    chunk.resize(12 + packed);
    return chunk;
}

// One number of a record: its item, group and element (element size 1 in this product), and where its
// eight bytes lie.
using CPlace = std::tuple<std::string, int32_t, int32_t>;

std::map<CPlace, size_t> numbersOf(const std::vector<uint8_t>& record) {
    std::map<CPlace, size_t> places;
    size_t at = 0;
    auto text = [&] {
        const uint32_t n = readU32(record, at);
        std::string s(record.begin() + long(at) + 4, record.begin() + long(at) + 4 + n);
        at += 4 + n;
        return s;
    };
    text();  // the preset's name
    const int32_t items = int32_t(readU32(record, at));
    at += 4;
    for (int32_t i = 0; i < items; ++i) {
        const std::string name = text();
        const size_t end = at + 4 + readU32(record, at);
        at += 4;
        text();  // the definition's name
        const uint32_t version = readU32(record, at), elementSize = readU32(record, at + 4),
                       dataType = readU32(record, at + 8), groups = readU32(record, at + 12);
        at += 16;
        if (version == 1 && dataType == 0) {
            for (uint32_t g = 0; g < groups; ++g) {
                const uint32_t n = readU32(record, at);
                at += 4;
                for (uint32_t e = 0; e < n * elementSize; ++e, at += 8) places[{name, int32_t(g), int32_t(e)}] = at;
            }
        }
        EXPECT_LE(at, end) << name;
        at = end;
    }
    EXPECT_EQ(at, record.size());
    return places;
}

double numberAt(const std::vector<uint8_t>& record, size_t at) {
    double v = 0.0;
    std::memcpy(&v, record.data() + at, 8);
    return v;
}

// Every number of a chunk by place.
std::map<CPlace, double> stateNumbers(const std::vector<uint8_t>& chunk) {
    const std::vector<uint8_t> record = unpackState(chunk);
    std::map<CPlace, double> values;
    for (const auto& [place, at] : numbersOf(record)) values[place] = numberAt(record, at);
    return values;
}

std::string describe(const CPlace& p) {
    return std::get<0>(p) + "[" + std::to_string(std::get<1>(p)) + "][" + std::to_string(std::get<2>(p)) + "]";
}

void expectFiniteState(host::CVST3Instance& inst, const std::string& what) {
    for (const auto& [place, value] : stateNumbers(inst.getState()))
        EXPECT_TRUE(std::isfinite(value)) << what << ": the saved state holds " << describe(place) << " = " << value;
}

// Blocks of noise through the instance (with the changes in the first): every output sample finite.
void expectFiniteOutput(host::CVST3Instance& inst, const std::string& what, host::CParamChanges* changes = nullptr) {
    CStereoBuffers b(512);
    uint32_t r = 12345;
    int64_t bad = 0;
    for (int block = 0; block < 8; ++block) {
        for (int c = 0; c < 2; ++c)
            for (float& v : b.in[c]) {
                r = r * 1664525u + 1013904223u;
                v = float(int32_t(r) >> 8) * (0.5f / 8388608.0f);
            }
        ASSERT_EQ(inst.process(b.inPtr, b.outPtr, 512, block == 0 ? changes : nullptr), kResultOk) << what;
        for (int c = 0; c < 2; ++c)
            for (float v : b.out[c]) bad += std::isfinite(v) ? 0 : 1;
    }
    EXPECT_EQ(bad, 0) << what << ": samples not finite";
}

std::unique_ptr<host::CVST3Instance> startedInstance() {
    auto inst = newInstance();
    EXPECT_TRUE(inst->start(48000.0, 512));
    return inst;
}

std::string valueName(double v) { return std::isnan(v) ? "NaN" : v > 0 ? "+inf" : "-inf"; }

// Every host parameter (the program parameter too) x {NaN, +inf, -inf} x {automation point, controller}.
// A NaN leaves the parameter where it was; an infinity does what a value just outside 0..1 does (the
// oracle: another instance given 2 or -1 on the same road).
TEST(VST3BundleNonFinite, HostValuesOfEveryParameter) {
    std::vector<ParamID> ids;
    {
        auto probe = newInstance();
        for (int32 i = 0; i < probe->controller->getParameterCount(); ++i) {
            ParameterInfo info;
            ASSERT_EQ(probe->controller->getParameterInfo(i, info), kResultOk);
            ids.push_back(info.id);
        }
    }
    ASSERT_EQ(ids.size(), 6u);
    // A value set before the bad one, on the same road, so that "where it was" is not the default.
    auto send = [](host::CVST3Instance& inst, bool automate, ParamID id, double value) {
        if (!automate) {
            inst.controller->setParamNormalized(id, value);
            expectFiniteOutput(inst, "after a controller value");
            return;
        }
        host::CParamChanges changes;
        changes.add(id, 100, value);
        expectFiniteOutput(inst, "after an automation point", &changes);
    };
    for (const bool automate : {true, false})
        for (const ParamID id : ids)
            for (const double bad : {kNaN, kInf, -kInf}) {
                const std::string what = std::string(automate ? "automation" : "controller") + ", id " +
                                         std::to_string(id) + ", " + valueName(bad);
                SCOPED_TRACE(what);
                auto inst = startedInstance();
                send(*inst, automate, id, 0.3);
                const double before = inst->controller->getParamNormalized(id);
                const std::vector<uint8_t> stateBefore = inst->getState();
                send(*inst, automate, id, bad);
                const double after = inst->controller->getParamNormalized(id);
                EXPECT_TRUE(std::isfinite(after)) << after;
                expectFiniteState(*inst, what);
                if (std::isnan(bad)) {
                    EXPECT_EQ(after, before);
                    EXPECT_EQ(inst->getState(), stateBefore);
                    continue;
                }
                auto oracle = startedInstance();
                send(*oracle, automate, id, 0.3);
                send(*oracle, automate, id, bad > 0 ? 2.0 : -1.0);
                EXPECT_EQ(after, oracle->controller->getParamNormalized(id));
                EXPECT_EQ(inst->getState(), oracle->getState());
            }
}

// The state chunk of an instance on factory program `program` (whose per-band times and dry mixes fill 16
// bands in every group), with the exported values `values` (ids 0 to 4) set after it when given.
std::vector<uint8_t> programState(int32 program, const std::vector<double>& values = {}) {
    auto inst = newInstance();
    const int32 last = inst->controller->getParameterCount() - 1;
    ParameterInfo list;
    EXPECT_EQ(inst->controller->getParameterInfo(last, list), kResultOk);
    EXPECT_TRUE(list.flags & ParameterInfo::kIsProgramChange);
    EXPECT_GT(list.stepCount, program);
    EXPECT_EQ(inst->controller->setParamNormalized(list.id, double(program) / list.stepCount), kResultOk);
    for (size_t id = 0; id < values.size(); ++id)
        EXPECT_EQ(inst->controller->setParamNormalized(ParamID(id), values[id]), kResultOk);
    return inst->getState();
}

// Every number of a state chunk x {NaN, +inf, -inf}, loaded into an instance that holds other settings of
// the same layout: the chunk is taken; a NaN keeps the value the instance had there and every other number
// is the chunk's; an infinity loads as a huge finite number of the same sign does.
TEST(VST3BundleNonFinite, StateNumbers) {
    const std::vector<uint8_t> chunk = programState(1, {1.0, 0.9, 0.35, 0.8, 0.2});
    const std::vector<uint8_t> other = programState(2);
    const std::vector<uint8_t> record = unpackState(chunk);
    const std::map<CPlace, size_t> places = numbersOf(record);
    const std::map<CPlace, double> loaded = stateNumbers(chunk), previous = stateNumbers(other);
    // The per-band arrays are there, in several groups.
    ASSERT_EQ(places.count({"modWendarium.time", 7, 15}), 1u);
    ASSERT_EQ(places.count({"modWendarium.drymix", 7, 15}), 1u);

    auto inst = startedInstance();
    auto oracle = startedInstance();
    int32_t different = 0;
    for (const auto& [place, at] : places)
        for (const double bad : {kNaN, kInf, -kInf}) {
            // Of the per-band arrays, the first group and the last stand for the six between them.
            if (std::get<1>(place) > 0 && std::get<1>(place) < 7) continue;
            const std::string what = describe(place) + " = " + valueName(bad);
            SCOPED_TRACE(what);
            std::vector<uint8_t> poisoned = record;
            std::memcpy(poisoned.data() + at, &bad, 8);
            ASSERT_EQ(inst->setState(other), kResultOk);
            ASSERT_EQ(inst->setState(packState(poisoned)), kResultOk);
            expectFiniteOutput(*inst, what);
            expectFiniteState(*inst, what);
            for (int32 i = 0; i < inst->controller->getParameterCount(); ++i) {
                ParameterInfo info;
                ASSERT_EQ(inst->controller->getParameterInfo(i, info), kResultOk);
                EXPECT_TRUE(std::isfinite(inst->controller->getParamNormalized(info.id))) << info.id;
            }
            if (std::isnan(bad)) {
                std::map<CPlace, double> expected = loaded;
                ASSERT_EQ(previous.count(place), 1u);
                expected[place] = previous.at(place);
                different += expected[place] != loaded.at(place) ? 1 : 0;
                EXPECT_EQ(stateNumbers(inst->getState()), expected);
                continue;
            }
            const double huge = bad > 0 ? 1e300 : -1e300;
            std::memcpy(poisoned.data() + at, &huge, 8);
            ASSERT_EQ(oracle->setState(packState(poisoned)), kResultOk);
            EXPECT_EQ(inst->getState(), oracle->getState());
        }
    // Most places hold different values in the two settings, so that keeping the old one shows.
    EXPECT_GT(different, 50);
}

}  // namespace
}  // namespace qel
