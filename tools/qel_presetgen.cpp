// qel_presetgen: builds the embedded factory bank from its readable source and writes it as a bank file (one
// zlib compressed block tagged "abnk" holding a bank record). It uses the module's own preset, bank and
// parameter-storage writers, so the tool and the module share one format.
//
//   qel_presetgen --source <FactoryPresets.txt> --output <FactoryROM.cbf>
//   qel_presetgen --source <RoutingPresets.txt> --output <item> --list
//
// With --list the bank goes into a bank list (int32 bank count 1, then the bank record) in a block tagged
// "alst", the form of an application-data preset list such as the embedded routing presets. A bank name of
// "-" is the empty name.
// The source format is described at the top of Project/FactoryPresets.txt. Every malformed line, unknown
// item, wrong value count or missing "Default" first preset is an error: the build stops rather than embed a
// bank that would not load. Exit status 0 on success, 1 on failure.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace {

using namespace qel;

// dB to the linear factor the gain converter stores.
constexpr double kDecibelsPerNeper = 8.685889638065037;

struct CItemDecl {
    std::string definition;
    bool isString = false;
    std::string unit;
    bool perBand = false;
    bool allGroups = false;
};

struct CSource {
    std::string bankName;
    bool hasBank = false;
    std::string id;
    int bands = 0;
    int groups = 0;
    std::map<std::string, CItemDecl> items;
    struct CPresetSource {
        std::string name;
        std::map<std::string, std::vector<std::string>> values;
    };
    std::vector<CPresetSource> presets;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "qel_presetgen: %s\n", message.c_str());
    return false;
}

std::string restOfLine(std::istringstream& words) {
    std::string rest;
    std::getline(words, rest);
    const size_t start = rest.find_first_not_of(" \t");
    const size_t end = rest.find_last_not_of(" \t\r");
    return start == std::string::npos ? std::string() : rest.substr(start, end - start + 1);
}

bool readSource(const std::string& path, CSource& out) {
    std::ifstream in(path);
    if (!in) return fail("cannot open " + path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (kind == "bank") {
            out.bankName = restOfLine(words);
            out.hasBank = true;
        } else if (kind == "id") {
            words >> out.id;
        } else if (kind == "bands" || kind == "groups") {
            int n = 0;
            if (!(words >> n) || n < 1 || n > 64) return fail(where + "bad count");
            (kind == "bands" ? out.bands : out.groups) = n;
        } else if (kind == "param") {
            std::string item, type, elements, groups;
            CItemDecl decl;
            if (!(words >> item >> decl.definition >> type >> decl.unit >> elements >> groups))
                return fail(where + "a param line needs six words");
            if ((type != "float" && type != "string") || (elements != "1" && elements != "bands") ||
                (groups != "1" && groups != "all"))
                return fail(where + "bad param declaration");
            if (decl.unit != "-" && decl.unit != "ms" && decl.unit != "%" && decl.unit != "dB" && decl.unit != "name")
                return fail(where + "unknown unit " + decl.unit);
            decl.isString = type == "string";
            decl.perBand = elements == "bands";
            decl.allGroups = groups == "all";
            out.items[item] = decl;
        } else if (kind == "preset") {
            out.presets.push_back({restOfLine(words), {}});
            if (out.presets.back().name.empty()) return fail(where + "a preset needs a name");
        } else {
            if (out.presets.empty()) return fail(where + "value line outside a preset");
            auto found = out.items.find(kind);
            if (found == out.items.end()) return fail(where + "undeclared item " + kind);
            std::vector<std::string>& values = out.presets.back().values[kind];
            if (!values.empty()) return fail(where + "item given twice");
            if (found->second.isString) {
                values.push_back(restOfLine(words));
            } else {
                std::string token;
                while (words >> token) values.push_back(token);
            }
            if (values.empty()) return fail(where + "no values");
        }
    }
    if (out.bankName == "-") out.bankName.clear();
    if (!out.hasBank || out.id.empty() || out.bands == 0 || out.groups == 0)
        return fail(path + ": bank, id, bands and groups are required");
    if (out.presets.empty() || out.presets.front().name != "Default")
        return fail(path + ": the first preset must be \"Default\"");
    return true;
}

bool toStored(const std::string& unit, const std::string& text, double& value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    if (unit == "ms") value = v * 0.001;
    else if (unit == "%") value = v * 0.01;
    else if (unit == "dB") value = std::exp(v / kDecibelsPerNeper);
    else value = v;
    return true;
}

// The element values of one numeric item: as given, or spread over the bands.
bool elementValues(const CItemDecl& decl, int bands, const std::vector<std::string>& texts,
                   std::vector<double>& out) {
    std::vector<double> given;
    for (const std::string& text : texts) {
        double v = 0;
        if (!toStored(decl.unit, text, v)) return fail("not a number: " + text);
        given.push_back(v);
    }
    const int n = decl.perBand ? bands : 1;
    if (int(given.size()) > n) return fail("too many values");
    out.assign(size_t(n), given[0]);
    if (given.size() > 1) {
        // Anchor k sits at band k * (n - 1) / (m - 1); bands between anchors are interpolated linearly.
        const int m = int(given.size());
        for (int b = 0; b < n; ++b) {
            const double x = double(b) * double(m - 1) / double(n - 1);
            const int k = x >= m - 1 ? m - 2 : int(x);
            const double t = x - k;
            out[size_t(b)] = given[size_t(k)] + (given[size_t(k + 1)] - given[size_t(k)]) * t;
        }
    }
    return true;
}

// The item bytes: the definition's full name, then the stored values of every group.
bool buildItem(const CItemDecl& decl, const CSource& source, const std::vector<std::string>& texts,
               CByteBuffer& item) {
    CAudioParamStorage store;
    store.reset(1, decl.isString ? kParamDataString : kParamDataFloat, false, false);
    std::vector<double> values;
    CAudioParamData strings;
    if (decl.isString) {
        values.push_back(double(strings.addString(CString(texts[0].c_str()))));
    } else if (!elementValues(decl, source.bands, texts, values)) {
        return false;
    }
    const int groups = decl.allGroups ? source.groups : 1;
    for (int g = 0; g < groups; ++g) {
        CAudioParamChange change;
        change.group = g;
        change.count = int32_t(values.size());
        change.isReplacing = true;
        change.dataType = store.dataType;
        change.values = values.data();
        change.data = decl.isString ? &strings : nullptr;
        store.applyChange(change);
    }
    CWriteSeqBuffer bytes;
    CErrorTrace* error = bytes.writeString(CString(decl.definition.c_str()));
    if (error == nullptr) error = store.save(bytes, -1);
    if (error != nullptr) {
        printErrorTrace(error);
        freeErrorTrace(error);
        return fail("cannot write an item");
    }
    bytes.getData(item);
    return true;
}

bool buildBank(const CSource& source, CAudioPresetBank& bank) {
    bank.name = CString(source.bankName.c_str());
    for (const auto& presetSource : source.presets) {
        CAudioPreset* preset = bank.addPreset();
        preset->name = CString((source.id + ":" + presetSource.name).c_str());
        for (const auto& [itemName, decl] : source.items) {
            std::vector<std::string> texts;
            if (decl.unit == "name") {
                texts.push_back(presetSource.name);
            } else {
                auto found = presetSource.values.find(itemName);
                if (found == presetSource.values.end()) continue;
                texts = found->second;
            }
            if (!buildItem(decl, source, texts, preset->getItem(CString(itemName.c_str()))))
                return fail("preset \"" + presetSource.name + "\", item " + itemName);
        }
    }
    return true;
}

bool writeBank(const CAudioPresetBank& bank, const std::string& path, bool asList) {
    CWriteSeqBuffer record;
    CErrorTrace* error = nullptr;
    if (asList) {
        const int32_t one = 1;
        error = record.write(&one, 4);
    }
    if (error == nullptr) error = bank.save(record);
    CByteBuffer content;
    record.getData(content);
    CWriteSeqBuffer block;
    if (error == nullptr) error = block.writeCompressedData(content, asList ? makeDataTag("alst") : kBankTag);
    if (error != nullptr) {
        printErrorTrace(error);
        freeErrorTrace(error);
        return fail("cannot encode the bank");
    }
    CByteBuffer bytes;
    block.getData(bytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return fail("cannot create " + path);
    const bool written = std::fwrite(bytes.data(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return fail("cannot write " + path);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sourcePath, outputPath;
    bool asList = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--list") asList = true;
        else if (option == "--source" && i + 1 < argc) sourcePath = argv[++i];
        else if (option == "--output" && i + 1 < argc) outputPath = argv[++i];
    }
    if (sourcePath.empty() || outputPath.empty()) {
        std::fprintf(stderr, "usage: qel_presetgen --source <FactoryPresets.txt> --output <FactoryROM.cbf>\n");
        return 1;
    }
    CSource source;
    if (!readSource(sourcePath, source)) return 1;
    CAudioPresetBank bank;
    if (!buildBank(source, bank)) return 1;
    return writeBank(bank, outputPath, asList) ? 0 : 1;
}
