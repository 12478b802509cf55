// wendarium-render: renders audio through the Wendarium.vst3 bundle with our small host, so that the
// plug-in can be heard without a DAW.
//
//   wendarium-render [-i in.wav] [-o out.wav] [-p <factory preset>] [-s <name>=<value>,...]
//                    [-b <path>.vst3] [-n <block samples>]
//
// Without an input it renders a built-in stereo test signal (48 kHz, 6 s: plucked tones moving from left to
// right, a click train and a short noise burst). Parameter values are texts the plug-in itself reads
// ("OGain=-3,Stereo=110"). The output is 32-bit float WAVE at the input's rate, with the plug-in's tail
// rendered after the input's end.
//
// Without a factory preset the render starts from the user's stored default preset, as the plug-in does in
// a host. A stored default preset the plug-in could not use (damaged, unreadable, a folder, a link to nothing)
// is told on stderr with what the render used instead; the render goes on and the item is left as it is.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Audio/VST/Host/CVST3Host.h"
#include "Core/CAppData.h"
#include "Core/CArguments.h"
#include "Core/CErrorTrace.h"
#include "Core/CModuleInfo.h"
#include "Core/CSystem.h"
#include "Other/CWaveFile.h"
#include "Platform/CPlatformPaths.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace {

using namespace qel;
using namespace Steinberg;
using namespace Steinberg::Vst;

std::string narrow(const char16* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
    return out;
}

void toUtf16(const std::string& text, String128 out) {
    size_t i = 0;
    for (; i < text.size() && i < 127; ++i) out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// The built-in signal: plucks panned across the stereo field, clicks, and a noise burst.
void makeTestSignal(std::vector<std::vector<double>>& channels, double rate) {
    const int64_t n = static_cast<int64_t>(6.0 * rate);
    channels.assign(2, std::vector<double>(static_cast<size_t>(n), 0.0));
    const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 220.0, 164.81};
    for (int k = 0; k < 8; ++k) {
        const int64_t start = static_cast<int64_t>(k * 0.5 * rate);
        const double pan = k / 7.0;
        for (int64_t i = 0; i < static_cast<int64_t>(0.45 * rate) && start + i < n; ++i) {
            const double t = i / rate;
            const double v = 0.35 * std::exp(-6.0 * t) *
                             (std::sin(2 * M_PI * notes[k] * t) + 0.3 * std::sin(4 * M_PI * notes[k] * t));
            channels[0][start + i] += v * std::cos(pan * M_PI / 2);
            channels[1][start + i] += v * std::sin(pan * M_PI / 2);
        }
    }
    for (int k = 0; k < 8; ++k) {
        const int64_t at = static_cast<int64_t>((4.0 + k * 0.125) * rate);
        channels[k % 2][at] += 0.8;
    }
    uint32_t seed = 12345;
    for (int64_t i = static_cast<int64_t>(5.2 * rate); i < static_cast<int64_t>(5.5 * rate); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double v = 0.2 * ((seed >> 8) / 8388608.0 - 1.0);
        channels[0][i] += v;
        channels[1][i] -= v;
    }
}

std::string defaultBundle(const char* argv0) {
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string folder = len > 0 ? std::string(self, static_cast<size_t>(len)) : std::string(argv0);
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    return folder + "Wendarium.vst3";
}

// The plug-in's product store, as it names it, and its default preset item (a preset block, "aprs").
const char* const kStoreGroup = "Audio Plug-Ins";
const char* const kStoreProduct = "Wendarium";
const char* const kDefaultPresetItem = "default-preset";

std::string text(const qel::CString& value) {
    const CByteArray utf8 = value.toUtf8();
    return reinterpret_cast<const char*>(utf8.items());
}

// The folder the plug-in finds its store by: the one that holds its bundle, found from the real path of its
// binary as the module itself does.
std::string bundleFolderOf(const std::string& bundlePath) {
    std::string binary = bundlePath;
    if (binary.size() > 5 && binary.compare(binary.size() - 5, 5, ".vst3") == 0) {
        const size_t slash = binary.find_last_of('/');
        const std::string name = binary.substr(slash == std::string::npos ? 0 : slash + 1);
        binary += "/Contents/x86_64-linux/" + name.substr(0, name.size() - 5) + ".so";
    }
    char resolved[PATH_MAX];
    const std::string bundle =
        platform::bundlePathOfModuleFile(realpath(binary.c_str(), resolved) != nullptr ? resolved : binary.c_str());
    const size_t slash = bundle.find_last_of('/');
    return slash == std::string::npos ? std::string() : bundle.substr(0, slash + 1);
}

// Why the stored default preset could not be used, with what the plug-in used instead; empty when it was
// used or there is none. The store is only read (no "-damaged" copy is made, nothing is written), through the
// store's own rules, so the answer is the one the plug-in met.
std::string describeUnusableDefaultPreset(const std::string& bundlePath) {
    const std::string folder = bundleFolderOf(bundlePath);
    gBundleFolder = qel::CString(folder.c_str());
    CAppDataLocal store(QEL_RENDER_MAKER, kStoreGroup, kStoreProduct);
    const qel::CString item(kDefaultPresetItem);
    qel::CString path, reason;
    const CAppData::EItemPlace place = store.inspectItem(item, &path, &reason);
    CByteBuffer content;
    const CAppData::EReadResult result = store.readItem(item, content, kAppDataTagPreset, false);
    std::string why;
    switch (place) {
        case CAppData::EItemPlace::readable:
            if (result == CAppData::EReadResult::damaged) why = "damaged";
            break;
        case CAppData::EItemPlace::unreadable: why = "it cannot be read: " + text(reason); break;
        case CAppData::EItemPlace::folder: why = "a folder stands in its place"; break;
        case CAppData::EItemPlace::notRegular: why = "it is not a regular file"; break;
        case CAppData::EItemPlace::missing: {
            // By the store's rules nothing is there; but a link the user made points nowhere.
            char target[PATH_MAX];
            const ssize_t size = path.isEmpty() ? -1 : readlink(text(path).c_str(), target, sizeof target - 1);
            if (size > 0) why = "a link to \"" + std::string(target, size_t(size)) + "\", which does not exist";
            break;
        }
    }
    if (why.empty()) return std::string();
    std::string instead = "the factory settings";
    // Past a link to nothing the plug-in reads the item from its other folders, as the store does.
    if (result == CAppData::EReadResult::read)
        for (const qel::CString& other : {store.getFallbackFolder(), store.getBundleSideFolder()})
            if (!other.isEmpty() && std::ifstream(text(other + item)).good()) {
                instead = "the default preset \"" + text(other + item) + "\"";
                break;
            }
    return "the stored default preset \"" + text(path) + "\" could not be used (" + why + "): rendering from " +
           instead;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "wendarium-render: %s\n", message.c_str());
    return 1;
}

bool selectPreset(host::CVST3Instance& inst, const std::string& name, std::string& error) {
    IUnitInfo* units = nullptr;
    if (inst.controller->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)) != kResultOk) {
        error = "the plug-in has no program list";
        return false;
    }
    ProgramListInfo list;
    bool found = false;
    std::string known;
    if (units->getProgramListInfo(0, list) == kResultOk) {
        for (int32 i = 0; i < list.programCount && !found; ++i) {
            String128 text;
            if (units->getProgramName(list.id, i, text) != kResultOk) continue;
            known += (known.empty() ? "" : ", ") + narrow(text);
            if (narrow(text) != name) continue;
            const double value = list.programCount > 1 ? double(i) / (list.programCount - 1) : 0.0;
            found = inst.controller->setParamNormalized(static_cast<ParamID>(list.id), value) == kResultOk;
        }
    }
    units->release();
    if (!found) error = "no factory preset \"" + name + "\" (there are: " + known + ")";
    return found;
}

bool applySettings(host::CVST3Instance& inst, const std::string& settings, std::string& error) {
    size_t start = 0;
    while (start < settings.size()) {
        size_t end = settings.find(',', start);
        if (end == std::string::npos) end = settings.size();
        const std::string item = settings.substr(start, end - start);
        start = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "setting \"" + item + "\" is not <name>=<value>";
            return false;
        }
        const std::string name = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        bool done = false;
        for (int32 i = 0; i < inst.controller->getParameterCount() && !done; ++i) {
            ParameterInfo info;
            if (inst.controller->getParameterInfo(i, info) != kResultOk || narrow(info.title) != name) continue;
            String128 text;
            toUtf16(value, text);
            ParamValue normalized = 0;
            if (inst.controller->getParamValueByString(info.id, text, normalized) != kResultOk) {
                error = "\"" + value + "\" is not a value of " + name;
                return false;
            }
            inst.controller->setParamNormalized(info.id, normalized);
            done = true;
        }
        if (!done) {
            error = "no parameter \"" + name + "\"";
            return false;
        }
    }
    return true;
}

int run(int argc, char** argv) {
    CArguments args(argc, argv);
    args.date = QEL_RENDER_DATE;
    args.description = "Renders audio through the Wendarium VST3 plug-in, version " QEL_RENDER_VERSION ".";
    args.addOption("input", "i", CArguments::kFileNameOrEmpty, "", "-i, --input=<file>: WAVE or AIFF input (default: the built-in test signal).");
    args.addOption("output", "o", CArguments::kFileName, "wendarium-out.wav", "-o, --output=<file>: the WAVE file to write.");
    args.addOption("preset", "p", CArguments::kText, "", "-p, --preset=<name>: a factory preset by name.");
    args.addOption("set", "s", CArguments::kText, "", "-s <name>=<value>,...: parameter settings in the plug-in's own units (-s \"OGain=-3,Stereo=110\").");
    args.addOption("bundle", "b", CArguments::kText, "", "-b, --bundle=<path>: the Wendarium.vst3 bundle (default: beside this program).");
    args.addOption("block", "n", CArguments::kInt, "512", "-n, --block=<samples>: host block size.");
    args.addHelpOption();
    if (CErrorTrace* error = args.check()) {
        // After the help text the parser stops with a record whose message line is empty: not a failure.
        const bool hasMessage = error->lines.count() > 0 && !error->lines[0].isEmpty();
        qel::CString text;
        takeErrorText(error, text, false);
        return hasMessage ? fail(text.narrowText()) : 0;
    }
    const std::string inputPath = args.findOption("input")->text.narrowText();
    const std::string outputPath = args.findOption("output")->text.narrowText();
    std::string bundlePath = args.findOption("bundle")->text.narrowText();
    if (bundlePath.empty()) bundlePath = defaultBundle(argv[0]);
    const int32_t block = args.findOption("block")->value.asInt;
    if (block < 1 || block > 8192) return fail("the block size must lie in 1..8192");

    std::vector<std::vector<double>> input;
    double rate = 48000.0;
    if (inputPath.empty()) {
        makeTestSignal(input, rate);
    } else {
        CWaveFile in;
        if (CErrorTrace* error = in.open(qel::CString(inputPath.c_str()))) {
            qel::CString text;
            takeErrorText(error, text, true);
            return fail(text.narrowText());
        }
        rate = in.sampleRate;
        const int32_t channels = in.channelCount;
        std::vector<std::vector<double>> all(static_cast<size_t>(channels));
        std::vector<double> chunk(static_cast<size_t>(channels) * 4096);
        std::vector<double*> pointers(static_cast<size_t>(channels));
        for (int32_t c = 0; c < channels; ++c) pointers[c] = chunk.data() + c * 4096;
        for (;;) {
            int32_t got = 0;
            if (CErrorTrace* error = in.readSamples(pointers.data(), 4096, got)) {
                qel::CString text;
                takeErrorText(error, text, true);
                return fail(text.narrowText());
            }
            if (got <= 0) break;
            for (int32_t c = 0; c < channels; ++c) all[c].insert(all[c].end(), pointers[c], pointers[c] + got);
        }
        (void)in.close();
        // Mono plays on both sides; only the first two channels of a wider file are used.
        input.assign(2, all.empty() ? std::vector<double>() : all[0]);
        if (channels > 1) input[1] = all[1];
    }

    std::string error;
    auto module = host::CVST3Module::load(bundlePath, error);
    if (!module) return fail(error);
    auto inst = host::CVST3Instance::create(*module, error);
    if (!inst) return fail(error);
    const std::string preset = args.findOption("preset")->text.narrowText();
    if (!preset.empty() && !selectPreset(*inst, preset, error)) return fail(error);
    // A factory preset replaces every value: the default preset then plays no part.
    if (preset.empty()) {
        const std::string told = describeUnusableDefaultPreset(bundlePath);
        if (!told.empty()) std::fprintf(stderr, "wendarium-render: %s\n", told.c_str());
    }
    const std::string settings = args.findOption("set")->text.narrowText();
    if (!settings.empty() && !applySettings(*inst, settings, error)) return fail(error);
    if (!inst->start(rate, block, false, true)) return fail("the plug-in refused the processing set-up");

    const int64_t frames = static_cast<int64_t>(input[0].size());
    const int64_t tail = inst->processor->getTailSamples();
    const int64_t total = frames + tail;
    std::vector<std::vector<double>> output(2, std::vector<double>(static_cast<size_t>(total), 0.0));
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    float* inPtr[2] = {inL.data(), inR.data()};
    float* outPtr[2] = {outL.data(), outR.data()};
    for (int64_t pos = 0; pos < total; pos += block) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - pos));
        for (int32_t i = 0; i < n; ++i) {
            inL[i] = pos + i < frames ? static_cast<float>(input[0][pos + i]) : 0.0f;
            inR[i] = pos + i < frames ? static_cast<float>(input[1][pos + i]) : 0.0f;
        }
        if (inst->process(inPtr, outPtr, n) != kResultOk) return fail("processing failed");
        for (int32_t i = 0; i < n; ++i) {
            output[0][pos + i] = outL[i];
            output[1][pos + i] = outR[i];
        }
    }
    inst->stop();

    CWaveFile out;
    out.sampleRate = rate;
    out.channelCount = 2;
    out.isFloat = true;
    out.physicalBits = 32;
    out.realBits = 32;
    out.blockAlign = 8;
    const double* channels[2] = {output[0].data(), output[1].data()};
    CErrorTrace* failure = out.createFile(qel::CString(outputPath.c_str()));
    for (int64_t pos = 0; failure == nullptr && pos < total; pos += 16384) {
        const double* part[2] = {channels[0] + pos, channels[1] + pos};
        failure = out.writeSamples(part, static_cast<int32_t>(std::min<int64_t>(16384, total - pos)));
    }
    if (failure == nullptr) failure = out.finishFile();
    if (failure != nullptr) {
        qel::CString text;
        takeErrorText(failure, text, true);
        return fail(text.narrowText());
    }
    std::printf("Rendered %.2f s at %.0f Hz through %s\n  -> %s\n", double(total) / rate, rate, bundlePath.c_str(),
                outputPath.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The usage header names the maker as the module's author.
    initModuleNames(QEL_RENDER_MAKER, "", "", "", "", QEL_RENDER_MAKER);
    const int status = run(argc, argv);
    releaseModuleNames();
    return status;
}
