// The independent model of the product chain (chain_model.py, whose path QEL_CHAIN_MODEL gives): the
// diffusor responses for the requests the modules read, and the scalar laws of width, master dry mix and
// output gain. Used by the chain test and by the wrapper test, which checks the plug-in against it.
#pragma once
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/Processes/CAudioProcess.h"
#include "Audio/Processes/CAudioProcessStack.h"
#include "Audio/Processes/CModDiffusor.h"
#include "Audio/Processes/CModDiffusorKernel.h"
#include "DiffusorFindSupport.h"

namespace qel::testing {

struct Model {
    std::map<int, std::vector<double>> responses;
    bool widthActive = false;
    double a = 1.0, c = 1.0;
    bool passMain = true, secondOnly = false;
    double mix = 0.0;
    bool gainActive = false;
    double gain = 1.0;
};

inline double fromHex(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

inline Model runModel(double rate, const std::vector<CDiffusorRequest>& requests, const std::vector<int>& codes,
                      double width, double mdrymix, double gainDb)
{
    const std::string in = ::testing::TempDir() + std::to_string(getpid()) + "_" + "chain_case.txt";
    const std::string out = ::testing::TempDir() + std::to_string(getpid()) + "_" + "chain_model.txt";
    {
        std::ofstream f(in);
        f.precision(17);
        f << "rate " << rate << "\n";
        for (size_t k = 0; k < requests.size(); ++k) {
            const CDiffusorRequest& r = requests[k];
            f << "channel " << codes[k] << " " << r.type << " " << r.seed << " " << r.channelSeed << " "
              << r.generator << " " << r.bandwidth << " " << r.gain << "\n";
            for (int i = 0; i < r.bandCount; ++i)
                f << "band " << r.freqs[i] << " " << r.times[i] << " " << r.dryMix[i] << "\n";
        }
        f << "width " << width << "\nmdrymix " << mdrymix << "\nogain_db " << gainDb << "\n";
    }
    const std::string command = std::string("python3 '") + QEL_CHAIN_MODEL + "' < '" + in + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Model m;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "response") {
            int code, n;
            s >> code >> n;
            std::vector<double>& h = m.responses[code];
            std::string v;
            while (s >> v)
                h.push_back(fromHex(v));
            EXPECT_EQ(int(h.size()), n);
        } else if (kind == "width") {
            std::string a, c;
            int active;
            s >> active >> a >> c;
            m.widthActive = active != 0;
            m.a = fromHex(a);
            m.c = fromHex(c);
        } else if (kind == "mix") {
            std::string f2;
            int pm, so;
            s >> pm >> so >> f2;
            m.passMain = pm != 0;
            m.secondOnly = so != 0;
            m.mix = fromHex(f2);
        } else if (kind == "gain") {
            std::string g;
            int active;
            s >> active >> g;
            m.gainActive = active != 0;
            m.gain = fromHex(g);
        }
    }
    return m;
}

// Long-double convolution of x with h, as long as x.
inline std::vector<long double> convolve(const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<long double> y(x.size(), 0.0L);
    for (size_t j = 0; j < x.size(); ++j) {
        if (x[j] == 0.0)
            continue;
        for (size_t k = 0; k < h.size() && j + k < y.size(); ++k)
            y[j + k] += (long double)h[k] * x[j];
    }
    return y;
}

}  // namespace qel::testing
