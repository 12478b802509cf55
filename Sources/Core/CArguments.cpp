// The command-line parser: declarations, the walk that binds the arguments, value conversion and the
// word-wrapped usage text.
#include "Core/CArguments.h"

#include <cstdio>
#include <cstring>

#include "Core/CErrorTraceMacros.h"
#include "Core/CModuleInfo.h"
#include "Core/CNumberText.h"
#include "Core/CStream.h"


namespace qel {

namespace {

constexpr int32_t kLineWidth = 80;

// An error record without a message line: the caller stops and shows nothing.
#define QEL_SILENT_STOP() addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString)

CString positionText(int32_t p) { return CString(p); }

bool isAsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

CArguments::CArguments(int argc, const char* const* argv) {
    if (argc > 0 && argv[0] != nullptr) programPath.assignUtf8(argv[0]);
    for (int i = 1; i < argc; ++i) args.addNew().assignUtf8(argv[i]);
}

CArguments::~CArguments() {
    while (requiredCount > 0) delete requiredArgs[--requiredCount];
    while (optionCount > 0) delete optionalArgs[--optionCount];
}

int32_t CArguments::addRequired(const char* name, int32_t kind, const char* descriptionText) {
    CRequired* r = new CRequired{requiredCount, CString(name), kind, CString(descriptionText)};
    requiredArgs.add(requiredCount, r);
    return r->index;
}

CArguments::COption& CArguments::addOption(const char* longName, const char* shortName, int32_t kind,
                                           const char* defaultText, const char* descriptionText, bool shortOnly) {
    COption* o = new COption{CString(shortName ? shortName : ""), kind, CString(descriptionText),
                             CString(defaultText ? defaultText : ""), CString(longName)};
    optionalArgs.add(optionCount, o);
    optionNames.getOrAdd(CString(longName))->value = o;
    if (!o->shortName.isEmpty()) {
        optionNames.getOrAdd(o->shortName)->value = o;
        if (shortOnly) shortOnlyNames.getOrAdd(CString(longName));
    }
    return *o;
}

void CArguments::addHelpOption() {
    addOption("help", "h", kBool, "false", "-h, --help: prints this text.");
}

// --- Checking ---

CErrorTrace* CArguments::check() {
    if (args.count() == 0 && requiredCount > 0) {
        printUsage(false);
        printWrapped(CString("Please specify --help or -h to get the command line information."), false, false);
        return QEL_SILENT_STOP();
    }
    int32_t i = 0, p = 1;
    while (i < args.count()) {
        args[i] = args[i].trim();
        const CString arg = args[i];
        const CString posText = positionText(p);
        if (arg.isEmpty() || arg.unitAt(0) != '-') {
            if (i >= requiredCount)
                return QEL_FAIL(CString("@qelstr_CArguments_check_TooManyArguments Too many arguments specified in the "
                                        "command line at position %1."),
                                posText);
            requiredArgs[i]->position = p;
            ++p;
            ++i;
            continue;
        }
        if (arg.length == 1)
            return QEL_FAIL(CString("@qelstr_CArguments_check_InvalidArgument Invalid argument \"%1\" specified at command "
                                    "line position %2."),
                            arg, posText);
        COption* option = nullptr;
        CString key;
        if (arg.unitAt(1) == '-') {
            CStringArray parts;
            CString(arg, 2, -1).split(parts, '=', false, true);
            key = parts.count() > 0 ? parts[0].trim() : CString();
            auto* node = optionNames.find(key);
            if (node == nullptr || key.compare(node->value->shortName) == 0 || shortOnlyNames.find(key) != nullptr)
                return QEL_FAIL(CString("@qelstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" "
                                        "specified at command line position %2."),
                                arg, posText);
            option = node->value;
            if (parts.count() == 1 && option->kind == kBool) option->text = "true";
            else if (parts.count() == 2) option->text = parts[1].trim();
            else
                return QEL_FAIL(CString("@qelstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at "
                                        "command line position %2."),
                                arg, posText);
        } else {
            key = CString(arg, 1, 1);
            auto* node = optionNames.find(key);
            if (node == nullptr)
                return QEL_FAIL(CString("@qelstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" "
                                        "specified at command line position %2."),
                                arg, posText);
            option = node->value;
            if (option->kind == kBool) {
                if (arg.length != 2)
                    return QEL_FAIL(CString("@qelstr_CArguments_check_UnexpectedArgValue Unexpected argument value "
                                            "specified in \"%1\" at command line position %2."),
                                    arg, posText);
                option->text = "true";
            } else if (arg.length > 2) {
                option->text = CString(arg, 2, -1).trim();
            } else if (i + 1 < args.count()) {
                option->text = args[i + 1].trim();
                args.removeAt(i + 1);
            } else {
                return QEL_FAIL(CString("@qelstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at "
                                        "command line position %2."),
                                arg, posText);
            }
        }
        if (option->position != -1)
            return QEL_FAIL(CString("@qelstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at "
                                    "command line position %2 is not allowed."),
                            option->givenName, posText);
        if (key == "h" || key == "help") {
            printUsage(true);
            return QEL_SILENT_STOP();
        }
        option->givenName = key;
        option->position = p;
        args.removeAt(i);
        ++p;
    }
    if (args.count() < requiredCount)
        return QEL_FAIL(CString("@qelstr_CArguments_check_NotEnoughArguments Not enough required arguments specified in "
                                "the command line."));
    for (int32_t r = 0; r < requiredCount; ++r) {
        CRequired& req = *requiredArgs[r];
        req.value.raw = 0;
        if (CErrorTrace* e = parseArgValue(req.value, args[req.index], req.kind, req.name, req.position)) return QEL_PASS(e);
    }
    for (int32_t o = 0; o < optionCount; ++o) {
        COption& opt = *optionalArgs[o];
        opt.value.raw = 0;
        if (CErrorTrace* e = parseArgValue(opt.value, opt.text, opt.kind, opt.givenName, opt.position)) return QEL_PASS(e);
    }
    return nullptr;
}

CErrorTrace* CArguments::parseArgValue(CValue& value, CString& text, int32_t kind, const CString& name, int32_t position) {
    const CString posText = positionText(position);
    switch (kind) {
        case kFileName:
        case kFileNameOrEmpty:
        case kFolderName: {
            for (int32_t i = 0; i < text.length; ++i) {
                // Control characters (31, the unit separator, among them) have no place in a path.
                if (text.unitAt(i) < 32)
                    return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at "
                                            "the command line position %2 contains unallowed characters."),
                                    name, posText);
            }
            text.replaceAll("\\", "/");
            if (kind == kFileName && text.isEmpty())
                return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified at "
                                        "the command line position %2 cannot be empty."),
                                name, posText);
            const bool endsWithSlash = !text.isEmpty() && text.unitAt(text.length - 1) == '/';
            if (kind != kFolderName && endsWithSlash)
                return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified at "
                                        "the command line position %2 cannot end with a slash."),
                                name, posText);
            if (kind == kFolderName && !text.isEmpty() && !endsWithSlash) text.appendChar('/');
            return nullptr;
        }
        case kCIdent: {
            if (text.isEmpty())
                return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the command "
                                        "line position %2 contains an empty C identifier."),
                                name, posText);
            const char32_t first = text.unitAt(0);
            if (!isAsciiLetter(first) && first != '_')
                return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in the "
                                        "\"%2\" argument at the command line position %3 cannot begin with a non-alpha "
                                        "character."),
                                text, name, posText);
            for (int32_t i = 1; i < text.length; ++i) {
                const char32_t c = text.unitAt(i);
                if (!isAsciiLetter(c) && c != '_' && !(c >= '0' && c <= '9'))
                    return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" specified "
                                            "in the \"%2\" argument at the command line position %3 contains unallowed "
                                            "character(s)."),
                                    text, name, posText);
            }
            return nullptr;
        }
        case kBool: {
            bool ok = false;
            value.asBool = text.toLower().toBool(false, &ok);
            if (!ok)
                return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean value "
                                        "\"%2\" specified at the command line position %3."),
                                name, text, posText);
            return nullptr;
        }
        case kInt: {
            bool ok = false;
            value.asInt = text.toInt(0, &ok);
            if (!ok)
                return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer value "
                                        "\"%2\" specified at the command line position %3."),
                                name, text, posText);
            return nullptr;
        }
        case kDouble: {
            bool ok = false;
            const double d = text.isWide ? parseDoubleWide(text.wideText(), &ok) : parseDouble(text.narrowText(), &ok);
            value.asDouble = ok ? d : 0.0;
            if (!ok)
                return QEL_FAIL(CString("@qelstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating "
                                        "point value \"%2\" specified at the command line position %3."),
                                name, text, posText);
            return nullptr;
        }
        default:
            return nullptr;
    }
}

// --- Usage text ---

void CArguments::print(const char* utf8, int32_t count) {
    if (output != nullptr) {
        CErrorTrace* e = output->write(utf8, count);
        freeErrorTrace(e);  // usage text has no one to report a failed write to
    } else {
        std::fwrite(utf8, 1, size_t(count), stdout);
    }
}

void CArguments::print(const CString& text) {
    const CByteArray utf8 = text.toUtf8();
    print(reinterpret_cast<const char*>(utf8.items()), int32_t(std::strlen(reinterpret_cast<const char*>(utf8.items()))));
}

void CArguments::printWord(const CString& word, int32_t& column, bool indent) {
    if (word.isEmpty()) return;
    int32_t separator;
    if (column < 0) {
        column = -column;
        separator = 2;
    } else {
        separator = column > 0 ? 1 : 0;
    }
    if (separator + column + word.length >= kLineWidth) {
        print(indent ? "\n  " : "\n", indent ? 3 : 1);
        print(word);
        column = (word.length + (indent ? 2 : 0)) % kLineWidth;
    } else {
        print("  ", separator);
        print(word);
        column += separator + word.length;
    }
    if (word.unitAt(word.length - 1) == '.') column = -column;
}

void CArguments::printWrapped(const CString& text, bool indent, bool extraLineFeed) {
    CStringArray words;
    text.split(words, ' ', true, true);
    int32_t column = 0;
    for (int32_t i = 0; i < words.count(); ++i) printWord(words[i], column, indent);
    print(extraLineFeed ? "\n\n" : "\n", extraLineFeed ? 2 : 1);
}

void CArguments::printUsage(bool full) {
    const int32_t slash = programPath.findLast(CString("/"), -1);
    const CString program = slash >= 0 ? CString(programPath, slash + 1, -1) : programPath;
    int32_t column = 0;
    printWord(program, column, false);
    printWord(CString("(") + date + CString(")"), column, false);
    printWord(CString("Copyright (c)"), column, false);
    printWord(CString(date, 7, -1), column, false);
    printWord(getModuleNames().author, column, false);
    print("\n\n", 2);

    column = 0;
    printWord(CString("Usage:"), column, true);
    printWord(program, column, true);
    for (int32_t r = 0; r < requiredCount; ++r)
        printWord(CString("<") + requiredArgs[r]->name + CString(">"), column, true);
    if (optionCount >= 2) printWord(CString("[options]"), column, true);
    print("\n\n", 2);

    printWrapped(description, false, true);
    if (!full) return;
    if (requiredCount > 0) {
        printWrapped(CString(requiredCount == 1 ? "* Required argument:"
                                                : "* Required arguments (should be defined in a strict left-to-right order):"),
                     false, false);
        for (int32_t r = 0; r < requiredCount; ++r) printWrapped(requiredArgs[r]->description, true, false);
        print("\n", 1);
    }
    printWrapped(CString("* Optional arguments (can be defined anywhere in the command line):"), false, false);
    for (int32_t o = 0; o < optionCount; ++o) printWrapped(optionalArgs[o]->description, true, false);
}

// --- Results ---

const CArguments::COption* CArguments::findOption(const char* name) const {
    auto* node = optionNames.find(CString(name));
    return node ? node->value : nullptr;
}

bool CArguments::isOptionGiven(const char* name) const {
    const COption* o = findOption(name);
    return o != nullptr && o->position != -1;
}

const CString& CArguments::getOptionText(const char* name) const {
    const COption* o = findOption(name);
    return o ? o->text : gEmptyString;
}

bool CArguments::getOptionBool(const char* name) const {
    const COption* o = findOption(name);
    return o != nullptr && o->value.asBool;
}

int32_t CArguments::getOptionInt(const char* name) const {
    const COption* o = findOption(name);
    return o ? o->value.asInt : 0;
}

double CArguments::getOptionDouble(const char* name) const {
    const COption* o = findOption(name);
    return o ? o->value.asDouble : 0.0;
}

}  // namespace qel
