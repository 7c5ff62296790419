/*
 * Assembles the text form of a program into the program file's text: a header, then sections for
 * strings, assumptions, exports, code and fixups. buildDromelSource reads the source and derives
 * the names, assembleDromel checks the name, and a fresh CAssembler does the rest. Its parse
 * methods go through the source once, turning lines into instructions, labels, variables and
 * exports while codeSize counts the words so far. Data offsets depend on the final number of
 * strings, so layout runs after the last line and before emit. emit resolves labels and variables,
 * writes the sections and lists the places that refer to symbols as fixups.
 */
#include "dromel_build.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <vector>

#include "framework/dromel.h"
#include "framework/dromel_isa.h"
#include "framework/entity_class.h"
#include "host_file.h"

namespace {

// Tells emit how to finish an operand whose value was not known at parse time. Labels end as plain
// distances, while variables, strings and symbols also leave a fixup for the word that holds them.
enum EReference {
    eRefNone,
    eRefLabel,    // a jump: the label's address less the instruction's
    eRefVar,      // the program's own data, through its data symbol
    eRefString,   // a string constant, likewise
    eRefSymbol,   // an export, by kind and text
};

// One parsed operand. The defaults also describe an unused slot, so an instruction with fewer than
// three operands can still be sized and written by loops over all three.
struct SOperand {
    int mode = eDromelModeZero;
    s32 first = 0;        // the value of modes 2 to 6, or mode 7's frame offset
    s32 second = 0;       // mode 7's offset from the pointer
    EReference ref = eRefNone;
    std::string name;     // label, variable or symbol
    // Set and read only together with eRefSymbol.
    char kind = 0;        // the symbol's kind
    // Index into the assembler's strings; -1 unless ref is eRefString.
    int stringIndex = -1;
};

// An instruction as parsed, with its address in code words already final. The source line is kept
// because emit can still find an undefined label or variable and must name the line.
struct SInstruction {
    int line;
    int opcode;
    SOperand operand[3];
    int address;
};

// A variable from a var line. Its size is already rounded up to a multiple of 4, and its offset
// stays 0 until layout runs.
struct SVariable {
    int size;
    int offset = 0;   // from the start of the program's data
    std::string declaration;
};

// An entry for the exports section, kept in source order. For kind 'D' the value here is a
// placeholder: emit looks the offset up through the variable's name, since offsets do not exist
// yet when the entry is made.
struct SExport {
    char kind;
    s32 value;        // code: the label's address; data: the variable's offset
    std::string symbol;
    std::string variable;   // data exports: the variable's name
};

// A symbol and the value the source states for it, passed on to the program file. The kind letter
// is only put in upper case, not compared with a list of kinds.
struct SAssumption {
    char kind;
    s32 value;
    std::string symbol;
};

// One place in the code that a fixup covers: a word address and a width in bits, 16 or 32. Address
// 26 with width 32 is written as "@1a.32".
struct SPatch {
    int address;
    int width;
};

// Holds the state of a single run. Nothing is reset between runs, so each program needs its own
// object, and assemble is to be called once.
class CAssembler {
public:
    explicit CAssembler(const std::string& programName) : name(programName) {}
    bool assemble(const std::string& source, std::string& program, std::string& error);

private:
    bool parseLine(std::string line);
    bool parseInstruction(const std::string& mnemonic, const std::string& rest);
    bool parseOperand(std::string text, SOperand& op);
    bool parseMemory(const std::string& inner, SOperand& op);
    bool parseFunctionOperand(const std::string& text, SOperand& op);
    bool layout();
    bool emit(std::string& out);
    int operandWords(const SOperand& op) const { return dromelModeWords(op.mode); }
    bool fail(const std::string& what);

    std::string name;
    // Counts from 1 while parsing. emit sets it back to the line of the instruction it is writing,
    // so that fail names the right line there too.
    int lineNumber = 0;
    std::string failure;
    std::vector<SInstruction> code;
    // Words of code so far, which is also the address the next instruction will get; labels and
    // func lines record it.
    int codeSize = 0;
    std::map<std::string, int> labels;   // name to code address
    std::map<std::string, SVariable> variables;
    // The map sorts by name, so this list keeps the order of the source, which decides where each
    // variable lies in the data.
    std::vector<std::string> variableOrder;
    // Distinct string constants in order of first use. An index here fixes the string's place in
    // the data, so entries must not be reordered or removed once an operand refers to them.
    std::vector<std::string> strings;
    std::vector<SExport> exports;
    std::vector<SAssumption> assumptions;
    // Bytes of strings and variables together, set by layout.
    int dataSize = 0;
};

// Records the message with the current line and returns false, so a caller can write "return
// fail(...)". assemble later copies the message to its caller.
bool CAssembler::fail(const std::string& what)
{
    failure = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
}

// ---- Text helpers ---------------------------------------------------------------------

std::string trim(const std::string& s)
{
    // The carriage return counts as blank, so source lines that end in CR LF parse like those that
    // end in LF alone.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool isIdentifier(const std::string& s)
{
    // The casts matter: isalpha and isalnum are undefined for negative values, which a plain char
    // can hold for characters above 127.
    if (s.empty() || !(isalpha((unsigned char)s[0]) || s[0] == '_'))
        return false;
    for (char c : s) {
        if (!isalnum((unsigned char)c) && c != '_')
            return false;
    }
    return true;
}

// Walks a text and tells which characters stand outside double quotes; a
// backslash inside quotes escapes the next character.
class CQuoteScanner {
public:
    // True when s[i] lies outside quotes and is no quote; steps i over an
    // escaped character.
    bool outside(const std::string& s, size_t& i)
    {
        // The quote state carries over from call to call, so a text needs a fresh scanner and its
        // characters must be given in order. If a backslash is the last character, i moves past
        // the end and the caller's loop condition stops it.
        char c = s[i];
        if (quoted) {
            if (c == '\\')
                i++;
            else if (c == '"')
                quoted = false;
            return false;
        }
        if (c == '"') {
            quoted = true;
            return false;
        }
        return true;
    }

private:
    bool quoted = false;
};

// The text before a comment (';' or "//" outside double quotes).
std::string stripComment(const std::string& line)
{
    CQuoteScanner scanner;
    for (size_t i = 0; i < line.size(); i++) {
        if (!scanner.outside(line, i))
            continue;
        // A single '/' is ordinary text, and the size check keeps the look at the next character
        // inside the line.
        if (line[i] == ';' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/'))
            return line.substr(0, i);
    }
    return line;
}

// A quoted text at the start of s, escapes decoded; the rest of s follows.
bool readQuoted(const std::string& s, size_t& at, std::string& text)
{
    if (at >= s.size() || s[at] != '"')
        return false;
    // On success, at lands just past the closing quote and callers compare it with the size to
    // refuse trailing text. On failure at is unchanged but text may hold a partial result.
    text.clear();
    for (size_t i = at + 1; i < s.size(); i++) {
        char c = s[i];
        if (c == '"') {
            at = i + 1;
            return true;
        }
        if (c == '\\') {
            if (++i >= s.size())
                return false;
            switch (s[i]) {
            case 't': c = '\t'; break;
            case 'n': c = '\n'; break;
            case '"': case '\'': case '\\': c = s[i]; break;
            // An unknown escape makes the whole text invalid instead of being passed through.
            default: return false;
            }
        }
        text += c;
    }
    return false;
}

// The program file's escaped form of a text; false for a character it
// cannot carry.
bool escape(const std::string& text, std::string& out)
{
    out.clear();
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Without the cast, characters above 127 would be negative where char is signed and
            // would be refused as control characters.
            if ((unsigned char)c < 32)
                return false;
            out += c;
        }
    }
    return true;
}

// Splits at commas outside quotes, brackets and parentheses.
std::vector<std::string> splitOperands(const std::string& s)
{
    std::vector<std::string> parts;
    // Open brackets and parentheses at this point; a comma separates operands only at depth 0, so
    // "[[fp+4]+8], 5" gives two parts.
    int depth = 0;
    size_t start = 0;
    CQuoteScanner scanner;
    for (size_t i = 0; i < s.size(); i++) {
        if (!scanner.outside(s, i))
            continue;
        char c = s[i];
        if (c == '[' || c == '(')
            depth++;
        else if (c == ']' || c == ')')
            depth--;
        else if (c == ',' && depth == 0) {
            parts.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last part is added even when it is empty, so a trailing comma yields an empty operand,
    // which parseOperand would refuse as missing.
    parts.push_back(trim(s.substr(start)));
    return parts;
}

// Accepts what fits in 32 bits, read as either signed or unsigned: -2147483648 to 4294967295. Base
// 0 lets strtoll choose by prefix, so "0x10" is 16 and "010" is 8. The whole text must be used up,
// and errno is cleared first because strtoll sets it only on overflow.
bool parseInteger(const std::string& s, long long& value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = strtoll(s.c_str(), &end, 0);
    return end != s.c_str() && !*end && !errno && value >= -2147483648LL && value <= 4294967295LL;
}

// Tries an integer first and a float only if the text has a '.' or an 'e'. So "1e5" is a float,
// "10f" is no number at all, and a label such as "else" gets as far as strtod, which converts
// nothing, and is left for the caller to treat as a name.
bool parseNumber(const std::string& s, bool& isFloat, long long& integer, float& real)
{
    isFloat = false;
    if (parseInteger(s, integer))
        return true;
    // Hexadecimal text that parseInteger refused must not get another chance as a float, since
    // strtod reads hexadecimal too.
    bool hex = s.size() > 1 && (s.find("0x") != std::string::npos || s.find("0X") != std::string::npos);
    if (hex || s.find_first_of(".eE") == std::string::npos)
        return false;
    std::string t = s;
    if (t.back() == 'f' || t.back() == 'F')
        t.pop_back();
    char* end = nullptr;
    errno = 0;
    double d = strtod(t.c_str(), &end);
    // The limit lies just below the largest float, about 3.4028e38, so the conversion below cannot
    // overflow.
    if (end == t.c_str() || *end || errno || !isfinite(d) || fabs(d) > 3.4e38)
        return false;
    isFloat = true;
    real = (float)d;
    return true;
}

// Looks the mnemonic up without regard to case and returns its index, which is the opcode, or -1.
// Table entries without a mnemonic are skipped.
int findOpcode(const std::string& mnemonic)
{
    for (int i = 0; i < kDromelOpcodeCount; i++) {
        if (kDromelOpcodes[i].mnemonic && !strcasecmp(kDromelOpcodes[i].mnemonic, mnemonic.c_str()))
            return i;
    }
    return -1;
}

// ---- Parsing ----------------------------------------------------------------------------

// The export text of a native as a call names it: "void idle()" as the
// machine normalises it, and a member "Vector CActorBase::getPos()" with its
// object added ("Vector CActorBase::getPos{@CActorBase}()"). A text that
// does not normalise is kept: the loader reports it as missing.
std::string normalNativeSymbol(const std::string& symbol)
{
    std::string className;
    std::string declaration = symbol;
    const size_t open = symbol.find('(');
    // Searching backwards from the parenthesis finds the scope of the function itself and ignores
    // any "::" among the parameters.
    const size_t scope = symbol.rfind("::", open);
    const size_t space = symbol.find_first_of(" \t");
    // The class is split off only when a return type, a scope and a parameter list are all there,
    // in that order. A '{' means the object is already written out, so such a text is passed on
    // whole.
    if (open != std::string::npos && scope != std::string::npos && space != std::string::npos && space < scope &&
        symbol.find('{') == std::string::npos) {
        const size_t start = symbol.find_first_not_of(" \t", space);
        className = symbol.substr(start, scope - start);
        // For "Vector CActorBase::getPos()" start is 7, so className becomes "CActorBase" and
        // declaration "Vector getPos()".
        declaration = symbol.substr(0, start) + symbol.substr(scope + 2);
    }
    char normal[512];
    if (!DromelVirtualMachine::normalizeNativeDeclaration(className.empty() ? nullptr : className.c_str(),
                                                          declaration.c_str(), normal, sizeof normal, nullptr))
        return symbol;
    return normal;
}

// Parses forms such as code("...") or sizeof("..."). It fills in the reference or the value but
// leaves op.mode alone, so the caller has to set the mode first: 32-bit immediate, absolute or
// indirect. It also leaves op.second at 0 for a member offset, which is left to the fixup.
bool CAssembler::parseFunctionOperand(const std::string& text, SOperand& op)
{
    struct SForm {
        const char* name;
        char kind;
    } const kForms[] = {
        { "code", 'C' }, { "native", 'N' }, { "member", 'M' }, { "sizeof", 'S' }, { "enum", 'I' }, { "global", 'D' },
    };
    size_t open = text.find('(');
    if (open == std::string::npos || text.back() != ')')
        return false;
    std::string form = trim(text.substr(0, open));
    // This takes the text between the first '(' and the final ')', so parentheses inside the
    // quoted declaration stay part of it.
    std::string inside = trim(text.substr(open + 1, text.size() - open - 2));
    if (form == "classhash") {
        // CAST's operand: the entity class's name hash, known now.
        size_t at = 0;
        std::string name;
        if (!readQuoted(inside, at, name) || at != inside.size() || name.empty())
            return fail("classhash(...) takes one quoted class name");
        // The hash goes straight into the operand's value and ref stays eRefNone, so no fixup is
        // written for it.
        op.first = (s32)CEntityClassTypeRegistry::computeHash(name.c_str());
        return true;
    }
    for (const SForm& f : kForms) {
        if (form != f.name)
            continue;
        size_t at = 0;
        std::string symbol;
        if (!readQuoted(inside, at, symbol) || at != inside.size())
            return fail(std::string(f.name) + "(...) takes one quoted symbol");
        // The symbol's text includes the word itself: sizeof("CFoo") refers to the symbol
        // "sizeof(CFoo)" of kind 'S'.
        if (f.kind == 'S')
            symbol = "sizeof(" + symbol + ")";
        if (f.kind == 'N')
            symbol = normalNativeSymbol(symbol);
        op.ref = eRefSymbol;
        op.kind = f.kind;
        op.name = symbol;
        return true;
    }
    return fail("unknown operand form '" + form + "'");
}

// "fp", "fp+8", "fp-4": the offset from the frame.
bool parseFrameOffset(const std::string& s, long long& offset)
{
    std::string t = trim(s);
    if (t.compare(0, 2, "fp") != 0)
        return false;
    t = trim(t.substr(2));
    if (t.empty()) {
        offset = 0;
        return true;
    }
    // Any other character means a name that merely starts with "fp", such as "fpx"; returning
    // false lets parseMemory go on to try it as a variable.
    if (t[0] != '+' && t[0] != '-')
        return false;
    std::string number = trim(t.substr(1));
    // parseInteger also lets through unsigned values up to 4294967295, and an offset above
    // 2147483647 would not fit the signed operand field.
    if (!parseInteger(number, offset) || offset > 2147483647LL)
        return false;
    if (t[0] == '-')
        offset = -offset;
    return true;
}

// "name", "name+4", "name-4": a name and an offset.
bool splitOffset(const std::string& s, std::string& base, long long& offset)
{
    size_t depth = 0, at = std::string::npos;
    CQuoteScanner scanner;
    for (size_t i = 0; i < s.size(); i++) {
        if (!scanner.outside(s, i))
            continue;
        char c = s[i];
        if (c == '(' || c == '[')
            depth++;
        else if (c == ')' || c == ']')
            depth--;
        else if ((c == '+' || c == '-') && depth == 0 && i > 0)
            at = i;
    }
    offset = 0;
    // Without a sign, at is npos and substr returns the whole text, so the base is all of s and
    // the offset 0.
    base = trim(s.substr(0, at));
    if (at == std::string::npos)
        return true;
    std::string number = trim(s.substr(at + 1));
    if (!parseInteger(number, offset) || offset > 2147483647LL)
        return false;
    if (s[at] == '-')
        offset = -offset;
    return true;
}

// Parses the text between the outer brackets of a memory operand. It tries the indirect form
// first, then the frame, then names; the mode chosen here decides how many words the operand
// takes.
bool CAssembler::parseMemory(const std::string& inner, SOperand& op)
{
    long long offset;
    if (inner.size() > 1 && inner[0] == '[') {
        // [[fp+N]+M]: through the pointer in a stack slot.
        size_t close = inner.find(']');
        if (close == std::string::npos || !parseFrameOffset(inner.substr(1, close - 1), offset) || offset < -32768 ||
            offset > 32767)
            return fail("an indirect operand is [[fp+N]+M] with N and M of 16 bits");
        op.mode = eDromelModeIndirect;
        // Saved before offset is reused for the second term below.
        op.first = (s32)offset;
        std::string rest = trim(inner.substr(close + 1));
        if (rest.empty())
            return true;
        if (rest[0] != '+' && rest[0] != '-')
            return fail("an indirect operand is [[fp+N]+M] with N and M of 16 bits");
        std::string term = trim(rest.substr(1));
        if (term.compare(0, 7, "member(") == 0) {
            if (rest[0] != '+')
                return fail("a member offset is added: [[fp+N]+member(\"...\")]");
            // The indirect mode set above stays in place, and emit uses it to patch only the
            // 16-bit second word.
            return parseFunctionOperand(term, op);
        }
        if (!parseInteger(term, offset) || offset > 32767)
            return fail("an indirect operand is [[fp+N]+M] with N and M of 16 bits");
        op.second = (s32)(rest[0] == '-' ? -offset : offset);
        if (op.second < -32768)
            return fail("an indirect operand is [[fp+N]+M] with N and M of 16 bits");
        return true;
    }
    // Because the frame is tried before names, "fp" in brackets means the frame even if a variable
    // has that name. The short mode is taken when it fits: [fp+32767] is Stack16 and [fp+32768] is
    // Stack32.
    if (parseFrameOffset(inner, offset)) {
        op.mode = offset >= -32768 && offset <= 32767 ? eDromelModeStack16 : eDromelModeStack32;
        op.first = (s32)offset;
        return true;
    }
    std::string base;
    if (!splitOffset(inner, base, offset))
        return fail("bad offset in [" + inner + "]");
    op.mode = eDromelModeAbsolute;
    // The offset waits here until emit. For a variable emit adds the variable's own offset to it;
    // for global("...")+4 the 4 is written into the code words and the fixup names the symbol.
    op.first = (s32)offset;
    if (base.compare(0, 7, "global(") == 0)
        return parseFunctionOperand(base, op);
    if (!isIdentifier(base))
        return fail("bad memory operand [" + inner + "]");
    op.ref = eRefVar;
    op.name = base;
    return true;
}

// Tries the operand forms in a fixed order, and the order settles conflicts: "zero" and "one" are
// constants in any case, so a label with such a name cannot be used as an operand.
bool CAssembler::parseOperand(std::string text, SOperand& op)
{
    text = trim(text);
    if (text.empty())
        return fail("missing operand");
    if (!strcasecmp(text.c_str(), "zero")) {
        op.mode = eDromelModeZero;
        return true;
    }
    if (!strcasecmp(text.c_str(), "one")) {
        op.mode = eDromelModeOne;
        return true;
    }
    if (text[0] == '"') {
        size_t at = 0;
        std::string value;
        if (!readQuoted(text, at, value) || at != text.size())
            return fail("bad string " + text);
        size_t i = 0;
        // Equal strings share one entry. The comparison is on decoded text, so different spellings
        // with the same characters meet here as well.
        while (i < strings.size() && strings[i] != value)
            i++;
        if (i == strings.size())
            strings.push_back(value);
        op.mode = eDromelModeAbsolute;
        op.ref = eRefString;
        op.stringIndex = (int)i;
        return true;
    }
    if (text[0] == '[') {
        if (text.back() != ']')
            return fail("bad memory operand " + text);
        return parseMemory(trim(text.substr(1, text.size() - 2)), op);
    }
    bool isFloat;
    long long integer;
    float real;
    if (parseNumber(text, isFloat, integer, real)) {
        if (isFloat) {
            op.mode = eDromelModeImmediate32;
            // The float's bits are copied, not its value converted: 1.0 becomes 3f800000 and is
            // written as the words 3f80 0000.
            memcpy(&op.first, &real, 4);
        } else {
            // The choice goes by the value as written: -1 fits 16 bits, while 0xFFFFFFFF is
            // 4294967295 here and takes the 32-bit mode, although both end up as -1 in first.
            op.mode = integer >= -32768 && integer <= 32767 ? eDromelModeImmediate16 : eDromelModeImmediate32;
            op.first = (s32)(u32)integer;
        }
        return true;
    }
    if (text.find('(') != std::string::npos) {
        op.mode = eDromelModeImmediate32;
        return parseFunctionOperand(text, op);
    }
    if (isIdentifier(text)) {
        // A label takes the 32-bit mode however near it is. That fixes the instruction's size
        // before the label is known, so forward jumps work without a second pass over the
        // addresses.
        op.mode = eDromelModeImmediate32;
        op.ref = eRefLabel;
        op.name = text;
        return true;
    }
    return fail("bad operand " + text);
}

// Parses the operands, gives the instruction its address and advances codeSize. Nothing is added
// to the code until all checks have passed.
bool CAssembler::parseInstruction(const std::string& mnemonic, const std::string& rest)
{
    SInstruction in;
    in.line = lineNumber;
    in.address = codeSize;
    // splitOperands returns one empty part for an empty text, so an instruction without operands
    // is handled apart to get a count of 0.
    std::vector<std::string> texts = rest.empty() ? std::vector<std::string>() : splitOperands(rest);
    if (!strcasecmp(mnemonic.c_str(), "JMP")) {
        // JMP has no table lookup of its own: "JMP loop" becomes this opcode with the operands
        // loop, zero, zero.
        in.opcode = eDromelBEQI;
        if (texts.size() != 1)
            return fail("JMP takes one label");
        texts.push_back("zero");
        texts.push_back("zero");
    } else {
        in.opcode = findOpcode(mnemonic);
        if (in.opcode < 0)
            return fail("unknown mnemonic " + mnemonic);
    }
    const SDromelOpcodeInfo& info = kDromelOpcodes[in.opcode];
    size_t wanted = 0;
    // Each slot in use adds 1. As wanted is at most 3, the count check below also keeps the
    // operand loop inside the array of three.
    for (int i = 0; i < 3; i++)
        wanted += info.use[i] != eDromelUseNone;
    if (texts.size() != wanted)
        return fail(std::string(info.mnemonic) + " takes " + std::to_string(wanted) + " operands");
    for (size_t i = 0; i < texts.size(); i++) {
        if (!parseOperand(texts[i], in.operand[i]))
            return false;
    }
    // One word for the instruction itself, then the operands' words. dromelModeWords must agree
    // with what emit writes for each mode, or the addresses of later labels and fixups would no
    // longer match the code.
    int size = 1;
    for (const SOperand& op : in.operand)
        size += operandWords(op);
    if (codeSize + size > kDromelCodeWords - 1)
        return fail("the program's code is too large");
    codeSize += size;
    code.push_back(in);
    return true;
}

// Handles one source line: a label, a var, func, assume or export line, or else an instruction.
// Those keywords are matched in lower case only, while mnemonics match in any case.
bool CAssembler::parseLine(std::string line)
{
    line = trim(stripComment(line));
    if (line.empty())
        return true;
    // A label needs a line to itself. In "loop: JMP loop" the line does not end in ':', so "loop:"
    // would be looked up as a mnemonic and refused.
    if (line.back() == ':' && isIdentifier(line.substr(0, line.size() - 1))) {
        std::string label = line.substr(0, line.size() - 1);
        if (labels.count(label))
            return fail("label " + label + " defined twice");
        // The label stands for the next instruction; at the end of the source its address is one
        // past the last code word.
        labels[label] = codeSize;
        return true;
    }
    size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trim(line.substr(space));

    if (word == "var") {
        std::string variable = rest.substr(0, rest.find_first_of(" \t"));
        std::string after = trim(rest.substr(variable.size()));
        std::string sizeText = after.substr(0, after.find_first_of(" \t"));
        std::string declaration = trim(after.substr(sizeText.size()));
        long long size;
        if (!isIdentifier(variable) || !parseInteger(sizeText, size) || size < 1 || size > kDromelDataBytes)
            return fail("var takes a name, a size in bytes and an optional declaration");
        if (variables.count(variable))
            return fail("variable " + variable + " defined twice");
        SVariable v;
        // Rounds up to a multiple of 4, so 5 becomes 8 and 4 stays 4. As string slots take 4 bytes
        // too, each variable starts at a multiple of 4.
        v.size = (int)((size + 3) & ~3);
        if (!declaration.empty()) {
            size_t at = 0;
            if (!readQuoted(declaration, at, v.declaration) || at != declaration.size() || v.declaration.empty())
                return fail("a variable's declaration is one quoted text");
            // Only a variable with a declaration is exported. One without stays private to the
            // program but still gets its place in the data.
            exports.push_back({ 'D', 0, v.declaration, variable });
        }
        variables[variable] = v;
        variableOrder.push_back(variable);
        return true;
    }
    if (word == "func") {
        size_t at = 0;
        std::string symbol;
        if (!readQuoted(rest, at, symbol) || at != rest.size() || symbol.empty())
            return fail("func takes the function's quoted declaration");
        // The function starts at the next instruction. This makes an export only, not a label, so
        // a jump to the same place needs a label line as well.
        exports.push_back({ 'C', codeSize, symbol, "" });
        return true;
    }
    if (word == "assume" || word == "export") {
        // assume K "symbol" VALUE; export K VALUE "symbol"
        if (rest.size() < 3 || rest[1] != ' ')
            return fail(word + " takes a kind letter first");
        char kind = (char)toupper((unsigned char)rest[0]);
        std::string tail = trim(rest.substr(2));
        std::string symbol, valueText;
        if (word == "assume") {
            size_t at = 0;
            if (!readQuoted(tail, at, symbol))
                return fail("assume K \"symbol\" VALUE");
            valueText = trim(tail.substr(at));
        } else {
            valueText = tail.substr(0, tail.find_first_of(" \t"));
            size_t at = 0;
            std::string quoted = trim(tail.substr(valueText.size()));
            if (!readQuoted(quoted, at, symbol) || at != quoted.size())
                return fail("export K VALUE \"symbol\"");
        }
        long long value;
        if (!parseInteger(valueText, value))
            return fail("bad value " + valueText);
        if (word == "assume") {
            // Going through u32 lets a value be written either way: 0xFFFFFFFF and -1 are both
            // stored as -1.
            assumptions.push_back({ kind, (s32)(u32)value, symbol });
        } else {
            // Kind 'D' must stay out of here, because emit looks up the variable of each such
            // export by name and these entries have none.
            if (kind != 'I' && kind != 'S' && kind != 'M')
                return fail("export makes kinds I, S and M; functions and variables export themselves");
            exports.push_back({ kind, (s32)(u32)value, symbol, "" });
        }
        return true;
    }
    return parseInstruction(word, rest);
}

// ---- Layout and output -------------------------------------------------------------------

bool CAssembler::layout()
{
    // Each string constant takes one 4-byte slot at the start of the data, and the variables
    // follow. With two strings, a variable of 5 bytes lies at 8 and the next one at 16.
    int offset = 4 * (int)strings.size();
    for (const std::string& v : variableOrder) {
        variables[v].offset = offset;
        offset += variables[v].size;
    }
    dataSize = offset;
    if (dataSize > kDromelDataBytes - 4) {
        lineNumber = 0;
        return fail("the program's data (" + std::to_string(dataSize) + " bytes) is too large");
    }
    return true;
}

// Writes the whole program file into out, leaving out sections that would be empty. layout must
// have run before. On failure out may hold the part already written, so it is of use only when
// this returns true.
bool CAssembler::emit(std::string& out)
{
    char line[1024];
    std::string escaped;
    const std::string dataSymbol = "__" + name + "_data";
    // Patches are grouped by kind and symbol so that each symbol is named once. The map sorts its
    // keys, so fixupOrder keeps the order of first use for the output.
    std::map<std::pair<char, std::string>, std::vector<SPatch>> fixups;
    std::vector<std::pair<char, std::string>> fixupOrder;
    auto addFixup = [&](char kind, const std::string& symbol, int address, int width) {
        auto key = std::make_pair(kind, symbol);
        if (!fixups.count(key))
            fixupOrder.push_back(key);
        fixups[key].push_back({ address, width });
    };
    auto putLine = [&](const std::string& text) {
        // This guards the lines that carry text from the source, whose length has no other limit
        // here. The failure is set directly, without a line number, because these tables do not
        // record where an entry came from.
        if (text.size() > kDromelLineLength) {
            failure = "a line of the program file would be longer than " + std::to_string(kDromelLineLength) +
                      " characters: " + text.substr(0, 40) + "...";
            return false;
        }
        // The loader cuts every line at "//", string constants' too.
        if (text.find("//") != std::string::npos) {
            failure = "a line of the program file would hold \"//\", which the program loader reads as the start "
                      "of a comment: " + text.substr(0, 40);
            return false;
        }
        out += text;
        out += '\n';
        return true;
    };

    snprintf(line, sizeof line, "%d\n%d\n%d", kDromelFileVersion, dataSize, codeSize);
    out = std::string(line) + "\n";
    if (!strings.empty()) {
        out += "BEGIN STRINGS\n";
        for (size_t i = 0; i < strings.size(); i++) {
            // Strings were decoded when parsed, so they have to be escaped again to fit between
            // quotes on one line.
            if (!escape(strings[i], escaped)) {
                failure = "a string holds a character the program file cannot carry";
                return false;
            }
            // The number is the string's offset in the data, in hexadecimal: the fourth string,
            // index 3, is written as c.
            snprintf(line, sizeof line, "%x \"", (unsigned)(4 * i));
            if (!putLine(line + escaped + "\""))
                return false;
        }
        out += "END STRINGS\n";
    }
    if (!assumptions.empty()) {
        out += "BEGIN ASSUMPTIONS\n";
        for (const SAssumption& a : assumptions) {
            snprintf(line, sizeof line, "%c \"", a.kind);
            if (!putLine(line + a.symbol + "\" " + std::to_string(a.value)))
                return false;
        }
        out += "END ASSUMPTIONS\n";
    }
    if (!exports.empty()) {
        out += "BEGIN EXPORTS\n";
        for (const SExport& e : exports) {
            // The data offsets are looked up only now, after layout. The lookup finds an existing
            // variable, since entries of kind 'D' come from var lines alone.
            s32 value = e.kind == 'D' ? variables[e.variable].offset : e.value;
            snprintf(line, sizeof line, "%c %x \"", e.kind, (u32)value);
            if (!putLine(line + e.symbol + "\""))
                return false;
        }
        out += "END EXPORTS\n";
    }
    out += "BEGIN CODE\n";
    for (const SInstruction& in : code) {
        lineNumber = in.line;
        // Seven words are the largest instruction: one for the opcode and modes, and up to two for
        // each of three operands.
        u16 words[7];
        int n = 0;
        words[n++] = dromelInstruction(in.opcode, in.operand[0].mode, in.operand[1].mode, in.operand[2].mode);
        for (const SOperand& op : in.operand) {
            s32 value = op.first;
            // The address of this operand's first word; n has already counted the instruction word
            // and the operands before it.
            int at = in.address + n;
            switch (op.ref) {
            case eRefLabel: {
                auto label = labels.find(op.name);
                if (label == labels.end())
                    return fail("undefined label " + op.name);
                // Jumps are relative to the start of the instruction, not its end. A label at 2
                // used by an instruction at 6 gives -4, written as ffff fffc.
                value = label->second - in.address;
                break;
            }
            case eRefVar: {
                auto v = variables.find(op.name);
                if (v == variables.end())
                    return fail("undefined variable " + op.name);
                // The operand may carry an offset of its own: [a+4] with a at 8 gives 12. The
                // fixup then ties the word pair to the program's data symbol.
                value += v->second.offset;
                addFixup('D', dataSymbol, at, 32);
                break;
            }
            case eRefString:
                value = 4 * op.stringIndex;
                addFixup('D', dataSymbol, at, 32);
                break;
            case eRefSymbol:
                // An indirect operand has the frame offset in its first word and the member offset
                // in its second, so the patch goes one word further and covers 16 bits.
                if (op.mode == eDromelModeIndirect)
                    addFixup(op.kind, op.name, at + 1, 16);
                else
                    addFixup(op.kind, op.name, at, 32);
                break;
            case eRefNone:
                break;
            }
            switch (op.mode) {
            case eDromelModeImmediate16:
            case eDromelModeStack16:
                words[n++] = (u16)value;
                break;
            case eDromelModeImmediate32:
            case eDromelModeAbsolute:
            case eDromelModeStack32:
                // A 32-bit value is stored with its high word first: 0x12345678 becomes 1234 5678.
                words[n++] = (u16)((u32)value >> 16);
                words[n++] = (u16)value;
                break;
            case eDromelModeIndirect:
                words[n++] = (u16)op.first;
                words[n++] = (u16)op.second;
                break;
            default:
                break;
            }
        }
        // These lines skip putLine: they hold only an address and at most seven words, so they
        // stay short and contain no source text.
        int used = snprintf(line, sizeof line, "%x : %04x", in.address, words[0]);
        for (int i = 1; i < n; i++)
            used += snprintf(line + used, sizeof line - used, " %04x", words[i]);
        out += line;
        out += '\n';
    }
    out += "END CODE\n";
    if (!fixupOrder.empty()) {
        out += "BEGIN FIXUPS\n";
        for (const auto& key : fixupOrder) {
            snprintf(line, sizeof line, "%c \"", key.first);
            if (!putLine(line + key.second + "\""))
                return false;
            for (const SPatch& p : fixups[key]) {
                snprintf(line, sizeof line, "@%x.%d", p.address, p.width);
                out += line;
                out += '\n';
            }
        }
        out += "END FIXUPS\n";
    }
    out += "END PROGRAM\n";
    return true;
}

// Runs the steps in order: parse all lines, check that there is code and an initialisation
// function, then layout and emit. It stops at the first error and reports only that one.
bool CAssembler::assemble(const std::string& source, std::string& program, std::string& error)
{
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        lineNumber++;
        if (!parseLine(source.substr(start, end - start))) {
            error = failure;
            return false;
        }
        // If the last line has no newline, end is the source's size, so start moves past it and
        // the loop ends.
        start = end + 1;
    }
    if (codeSize == 0) {
        error = "the program has no code";
        return false;
    }
    std::string init = "void __" + name + "_init()";
    bool hasInit = false;
    // The declaration is compared without regard to case but must otherwise match exactly, spaces
    // included. A program named "foo" needs func "void __foo_init()".
    for (const SExport& e : exports)
        hasInit = hasInit || (e.kind == 'C' && !strcasecmp(e.symbol.c_str(), init.c_str()));
    if (!hasInit) {
        error = "the program needs its initialisation function func \"" + init + "\"";
        return false;
    }
    if (!layout() || !emit(program)) {
        error = failure;
        return false;
    }
    return true;
}

} // namespace

// Checks the name before any parsing, since it becomes part of the data symbol and the
// initialisation function's name. program is to be used only when this returns true.
bool assembleDromel(const std::string& source, const std::string& programName, std::string& program,
                    std::string& error)
{
    if (programName.empty() || programName.size() >= kDromelNameLength) {
        error = "a program's name is 1 to " + std::to_string(kDromelNameLength - 1) + " characters";
        return false;
    }
    CAssembler assembler(programName);
    return assembler.assemble(source, program, error);
}

// discName goes in as the source's name and comes back as the built file's name. It must end in
// ".dasm" on entry, since that many characters are cut off without a look at them. On failure it
// is left as it was.
bool buildDromelSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string source;
    if (!readHostFile(sourcePath, source)) {
        error = "can't read the source";
        return false;
    }
    size_t slash = discName.rfind('/');
    // The program's name is the last part of the path without its ending: "scripts/foo.dasm" gives
    // "foo" and the disc name "scripts/foo.dromel".
    std::string base = discName.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.size() - strlen(".dasm"));
    if (!assembleDromel(source, base, bytes, error))
        return false;
    discName = discName.substr(0, discName.size() - strlen(".dasm")) + ".dromel";
    return true;
}
