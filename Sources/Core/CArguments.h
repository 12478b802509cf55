// CArguments: the command-line parser of the framework's console tools.
//
// A tool declares its required arguments (positional, bound strictly left to right) and its options (given
// anywhere as "--name=value", "--name" for a boolean, "-x value", "-xvalue" or "-x" for a boolean), each
// with a kind that decides how its text is validated and converted. check() then binds the actual
// arguments, prints the usage text when asked ("-h", "--help") and converts every value; it returns an
// error record naming the first fault and its command-line position. Help and a missing command line end
// check() with a record whose message line is empty, so the caller stops without showing anything.
//
//     CArguments a(argc, argv);
//     a.description = "Renders an audio file through the plug-in.";
//     a.date = "Dec 12 2026";
//     a.addRequired("input", CArguments::kFileName, "<input>: the audio file to read.");
//     a.addOption("gain", "g", CArguments::kDouble, "0", "-g, --gain=<dB>: output gain.");
//     a.addHelpOption();
//     if (CErrorTrace* e = a.check()) ...
//     a.getArg(0); a.getOptionDouble("gain");
//
// Positions count from 1: every positional argument and every option (with its value, however given)
// takes one. Options that are not given are validated all the same, from their default text (position -1).
// One thread uses a parser; usage text goes to standard output, or to the stream given to setOutput.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class COutputStream;
struct CErrorTrace;

class CArguments {
public:
    enum EKind : int32_t {
        kText = 0,             // no check; every value outside 1..7 acts as text too
        kFileName = 1,         // no control characters, "\" becomes "/", not empty, no trailing "/"
        kFileNameOrEmpty = 2,  // as kFileName, but may be empty
        kFolderName = 3,       // no control characters, "\" becomes "/", a trailing "/" is added
        kCIdent = 4,           // a C identifier
        kBool = 5,             // "0"/"false", "1"/"true", or a number (true from magnitude 0.5)
        kInt = 6,              // decimal, or hexadecimal after "0x", "#" or "$"
        kDouble = 7,           // "." or "," as the decimal separator
    };

    union CValue {
        bool asBool;
        int32_t asInt;
        double asDouble;
        uint64_t raw;
    };

    struct CRequired {
        int32_t index;
        CString name;
        int32_t kind;
        CString description;
        int32_t position = -1;
        CValue value = {};
    };

    struct COption {
        CString shortName;     // "" for none
        int32_t kind;
        CString description;
        CString text;          // the default until given, then the given text
        CString givenName;     // the name under which it was given (its long name before)
        int32_t position = -1;
        CValue value = {};
    };

    CArguments() = default;
    // args = argv[1..argc-1] (UTF-8); argv[0] is the program path shown in the usage text.
    CArguments(int argc, const char* const* argv);
    ~CArguments();
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;

    // --- Declaring ---
    // The next positional argument; returns its index.
    int32_t addRequired(const char* name, int32_t kind, const char* description);
    // An option by its long name and optional one-character short name (null or "" for none), with the
    // default text. shortOnly: the long form refuses the option's long name (it may be given as "-x" only).
    COption& addOption(const char* longName, const char* shortName, int32_t kind, const char* defaultText,
                       const char* description, bool shortOnly = false);
    // "help" / "h", boolean, with the usual description.
    void addHelpOption();
    // Usage output goes to this stream instead of standard output (null: standard output again).
    void setOutput(COutputStream* stream) { output = stream; }

    // --- Checking ---
    [[nodiscard]] CErrorTrace* check();
    // Validates and converts one text (file and folder kinds amend it in place); name and position serve
    // the messages only.
    [[nodiscard]] static CErrorTrace* parseArgValue(CValue& value, CString& text, int32_t kind, const CString& name,
                                                    int32_t position);
    void printUsage(bool full);
    void printWrapped(const CString& text, bool indent, bool extraLineFeed);
    // Prints one word with its separator, wrapping before column 80. column: the current column, negative
    // after a word that ended a sentence.
    void printWord(const CString& word, int32_t& column, bool indent);

    // --- Results (after a successful check) ---
    int32_t getArgCount() const { return args.count(); }
    const CString& getArg(int32_t i) const { return args[i]; }
    const CRequired& getRequired(int32_t i) const { return *requiredArgs[i]; }
    // The option of a long or short name, or null.
    const COption* findOption(const char* name) const;
    bool isOptionGiven(const char* name) const;
    const CString& getOptionText(const char* name) const;
    bool getOptionBool(const char* name) const;
    int32_t getOptionInt(const char* name) const;
    double getOptionDouble(const char* name) const;

    CStringArray args;
    CString description;
    CString date;              // "Mmm dd yyyy"
    CString programPath;
    CNameMap<uint8_t> shortOnlyNames;   // names that the long form refuses

private:
    void print(const char* utf8, int32_t count);
    void print(const CString& text);

    CPtrArray<CRequired> requiredArgs;
    int32_t requiredCount = 0;
    CPtrArray<COption> optionalArgs;
    int32_t optionCount = 0;
    CNameMap<COption*> optionNames;
    COutputStream* output = nullptr;
};

}  // namespace qel
