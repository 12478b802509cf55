// The command-line parser: one table of command lines with the positions, texts and values they bind or the
// message they fail with; value conversion by kind; and the word-wrapped usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CArguments.h"
#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

using namespace qel;
using qel::test::takeMessage;
using qel::test::toStd;

namespace {

// A tool with two positional arguments and options of every kind.
struct CTool {
    explicit CTool(const std::vector<const char*>& commandLine) {
        std::vector<const char*> argv = {"/usr/bin/tool"};
        argv.insert(argv.end(), commandLine.begin(), commandLine.end());
        a = new CArguments(int(argv.size()), argv.data());
        a->addRequired("input", CArguments::kText, "input: the first.");
        a->addRequired("output", CArguments::kText, "output: the second.");
        a->addOption("out", "o", CArguments::kFileNameOrEmpty, "", "-o: a file.");
        a->addOption("verbose", "v", CArguments::kBool, "false", "-v: talk.");
        a->addOption("count", "c", CArguments::kInt, "1", "-c: how many.");
        a->addOption("file", nullptr, CArguments::kFileName, "x.txt", "--file: a file name.");
        a->addOption("quick", "q", CArguments::kBool, "0", "-q: short form only.", true);
        a->addHelpOption();
        a->setOutput(&printed);
    }
    ~CTool() { delete a; }
    std::string output() {
        CByteBuffer b;
        printed.getData(b);
        return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size()));
    }
    CArguments* a;
    CWriteSeqBuffer printed;
};

}  // namespace

TEST(CArguments, CommandLinesBindOrFailAtTheirPosition) {
    const struct {
        std::vector<const char*> line;
        const char* message;
        const char* out;       // the text of option "out" afterwards
        int32_t outPosition;
        const char* second;    // the second positional argument
    } cases[] = {
        {{"a", "-o", "x", "b"}, "<success>", "x", 2, "b"},
        {{"a", "-ox", "b"}, "<success>", "x", 2, "b"},
        {{"a", "--out=x", "b"}, "<success>", "x", 2, "b"},
        {{"a", "b", "-o", "-v"}, "<success>", "-v", 3, "b"},
        {{"a", "--out=", "b"}, "<success>", "", 2, "b"},
        {{"  ", "b"}, "<success>", "", -1, "b"},
        {{"a", "b", "--out=a=b"}, "No argument value specified in \"--out=a=b\" at command line position 3.", "", -1, ""},
        {{"a", "b", "--out"}, "No argument value specified in \"--out\" at command line position 3.", "", -1, ""},
        {{"a", "b", "-o"}, "No argument value specified in \"-o\" at command line position 3.", "", -1, ""},
        {{"a", "b", "c"}, "Too many arguments specified in the command line at position 3.", "", -1, ""},
        {{"a"}, "Not enough required arguments specified in the command line.", "", -1, ""},
        {{"a", "-", "b"}, "Invalid argument \"-\" specified at command line position 2.", "", -1, ""},
        {{"a", "b", "--o=x"}, "Invalid argument name in \"--o=x\" specified at command line position 3.", "", -1, ""},
        {{"a", "b", "--q"}, "Invalid argument name in \"--q\" specified at command line position 3.", "", -1, ""},
        {{"a", "b", "--quick"}, "Invalid argument name in \"--quick\" specified at command line position 3.", "", -1, ""},
        {{"a", "b", "-z"}, "Invalid argument name in \"-z\" specified at command line position 3.", "", -1, ""},
        {{"a", "b", "-vx"}, "Unexpected argument value specified in \"-vx\" at command line position 3.", "", -1, ""},
        {{"a", "b", "-help"}, "Unexpected argument value specified in \"-help\" at command line position 3.", "", -1, ""},
        {{"a", "-ox", "b", "--out=y"}, "Redefining argument \"o\"'s value at command line position 4 is not allowed.", "", -1, ""},
        {{"a", "b", "-c", "zz"}, "Invalid argument \"c\"'s integer value \"zz\" specified at the command line position 3.", "", -1, ""},
        {{"a", "b", "--verbose=maybe"},
         "Invalid argument \"verbose\"'s boolean value \"maybe\" specified at the command line position 3.", "", -1, ""},
        {{"a", "b", "--file="}, "File name argument \"file\" specified at the command line position 3 cannot be empty.", "", -1, ""},
        {{"a", "b", "--file=d/"}, "File name argument \"file\" specified at the command line position 3 cannot end with a slash.",
         "", -1, ""},
        {{"a", "b", "--file=a\x1f"}, "Argument \"file\" specified at the command line position 3 contains unallowed characters.",
         "", -1, ""},
    };
    for (const auto& c : cases) {
        CTool t(c.line);
        const std::string message = takeMessage(t.a->check());
        EXPECT_EQ(message, c.message) << c.line.size() << " " << c.line[0];
        if (message != "<success>") continue;
        const CArguments::COption* out = t.a->findOption("out");
        EXPECT_EQ(toStd(out->text), c.out);
        EXPECT_EQ(out->position, c.outPosition);
        ASSERT_EQ(t.a->getArgCount(), 2);
        EXPECT_EQ(toStd(t.a->getArg(1)), c.second);
    }
}

TEST(CArguments, PositionsAndValues) {
    CTool t({"a", "-o", "x", "b", "-v", "--count=0x10"});
    ASSERT_EQ(t.a->check(), nullptr);
    EXPECT_EQ(t.a->getRequired(0).position, 1);
    EXPECT_EQ(t.a->findOption("o")->position, 2);
    EXPECT_EQ(t.a->getRequired(1).position, 3);
    EXPECT_TRUE(t.a->getOptionBool("verbose"));
    EXPECT_EQ(t.a->getOptionInt("count"), 16);
    EXPECT_TRUE(t.a->isOptionGiven("verbose"));
    EXPECT_FALSE(t.a->isOptionGiven("quick"));
    EXPECT_EQ(toStd(t.a->findOption("v")->givenName), "v");

    CTool f({"a", "b", "--verbose=false", "-q"});
    ASSERT_EQ(f.a->check(), nullptr);
    EXPECT_FALSE(f.a->getOptionBool("verbose"));
    EXPECT_TRUE(f.a->getOptionBool("quick"));
}

TEST(CArguments, ValuesByKind) {
    const struct {
        int32_t kind;
        const char* text;
        const char* message;
        const char* amended;
    } cases[] = {
        {CArguments::kFolderName, "a\\b", "<success>", "a/b/"},
        {CArguments::kFolderName, "a/", "<success>", "a/"},
        {CArguments::kFolderName, "", "<success>", ""},
        {CArguments::kFileName, "c:\\x", "<success>", "c:/x"},
        {CArguments::kFileNameOrEmpty, "", "<success>", ""},
        {CArguments::kFileNameOrEmpty, "a\\", "File name argument \"n\" specified at the command line position 4 cannot end with a slash.", ""},
        {CArguments::kCIdent, "_a1", "<success>", "_a1"},
        {CArguments::kCIdent, "", "Argument \"n\" specified at the command line position 4 contains an empty C identifier.", ""},
        {CArguments::kCIdent, "1a",
         "C identifier \"1a\" specified in the \"n\" argument at the command line position 4 cannot begin with a non-alpha character.", ""},
        {CArguments::kCIdent, "a-b",
         "C identifier \"a-b\" specified in the \"n\" argument at the command line position 4 contains unallowed character(s).", ""},
        {CArguments::kDouble, "1,5", "<success>", "1,5"},
        {CArguments::kDouble, "x",
         "Invalid argument \"n\"'s floating point value \"x\" specified at the command line position 4.", ""},
        {CArguments::kBool, "TRUE", "<success>", "TRUE"},
        {CArguments::kBool, "0.5", "<success>", "0.5"},
        {CArguments::kInt, "-#1f", "<success>", "-#1f"},
        {99, "\x01", "<success>", "\x01"},
    };
    for (const auto& c : cases) {
        CArguments::CValue v = {};
        CString text(c.text);
        EXPECT_EQ(takeMessage(CArguments::parseArgValue(v, text, c.kind, CString("n"), 4)), c.message) << c.text;
        if (std::string(c.message) == "<success>") {
            EXPECT_EQ(toStd(text), c.amended) << c.text;
        }
    }
    CArguments::CValue v = {};
    CString d("1,5");
    ASSERT_EQ(CArguments::parseArgValue(v, d, CArguments::kDouble, CString("n"), 1), nullptr);
    EXPECT_EQ(v.asDouble, 1.5);
    CString b("0.5");
    ASSERT_EQ(CArguments::parseArgValue(v, b, CArguments::kBool, CString("n"), 1), nullptr);
    EXPECT_TRUE(v.asBool);
    CString i("-#1f");
    ASSERT_EQ(CArguments::parseArgValue(v, i, CArguments::kInt, CString("n"), 1), nullptr);
    EXPECT_EQ(v.asInt, -31);
}

TEST(CArguments, DefaultsAreValidatedAtPositionMinusOne) {
    CTool t({"a", "b"});
    t.a->addOption("level", "l", CArguments::kInt, "high", "-l: level.");
    EXPECT_EQ(takeMessage(t.a->check()),
              "Invalid argument \"level\"'s integer value \"high\" specified at the command line position -1.");
}

TEST(CArguments, HelpAndEmptyCommandLinePrintUsageAndStopSilently) {
    CTool help({"-h"});
    help.a->date = "Dec 12 2026";
    help.a->description = "Does things.";
    CErrorTrace* e = help.a->check();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(takeMessage(e), "");
    const std::string full = help.output();
    EXPECT_EQ(full.substr(0, full.find('\n')), "tool (Dec 12 2026) Copyright (c) 2026");
    EXPECT_NE(full.find("Usage: tool <input> <output> [options]\n\nDoes things.\n\n"), std::string::npos);
    EXPECT_NE(full.find("* Required arguments (should be defined in a strict left-to-right order):\ninput: the first.\n"),
              std::string::npos);
    EXPECT_NE(full.find("* Optional arguments (can be defined anywhere in the command line):\n-o: a file.\n"), std::string::npos);

    CTool none({});
    e = none.a->check();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(takeMessage(e), "");
    const std::string brief = none.output();
    EXPECT_EQ(brief.find("* Required"), std::string::npos);
    EXPECT_NE(brief.find("Please specify --help or -h to get the command line information.\n"), std::string::npos);
}

TEST(CArguments, WordsWrapBeforeColumn80) {
    CTool t({});
    std::string text;
    for (int i = 0; i < 20; ++i) text += "word" + std::to_string(i % 10) + (i == 3 ? ". " : " ");
    t.a->printWrapped(CString(text.c_str()), true, false);
    // 13 words of 5 characters reach column 70 (+2 after the sentence); the 14th would reach 80.
    EXPECT_EQ(t.output(),
              "word0 word1 word2 word3.  word4 word5 word6 word7 word8 word9 word0 word1 word2\n"
              "  word3 word4 word5 word6 word7 word8 word9\n");
}
