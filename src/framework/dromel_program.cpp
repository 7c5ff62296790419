// Script programs: the ".dromel" loader, initialisation and release.
//
// A program file is text, one item a line:
//
//     1                               the format version
//     64                              data size, bytes
//     120                             code size, 16-bit words
//     BEGIN STRINGS                   string constant i at data offset 4 * i
//     0 "hello\tworld"
//     END STRINGS
//     BEGIN ASSUMPTIONS               a symbol that must be exported so
//     S "sizeof(Vector)" 12
//     END ASSUMPTIONS
//     BEGIN EXPORTS                   kind, hex value, symbol
//     C 0 "void __global_init()"
//     END EXPORTS
//     BEGIN CODE                      word address : instruction, extra words
//     0 : 0186 0000 0010
//     END CODE
//     BEGIN FIXUPS                    a symbol, then the code addresses where
//     D "__global_data"               its value is added (.32 or .16)
//     @1.32
//     END FIXUPS
//     END PROGRAM
//
// Lines are read through the text stream: trimmed, cut at "//" comments
// (so no string constant can hold "//"; the builder refuses one), and blank
// lines skipped, line numbers counting every line of the file. A line whose
// text runs past 511 characters is refused, never read short.

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/woxstream_file.h"
#include "core/io/woxstream_text.h"
#include "core/memory/debug_print.h"
#include "core/memory/remheap.h"
#include "core/text/strutil.h"
#include "core/text/textdb.h"
#include "core/vartable.h"
#include "framework/dromel_internal.h"
#include "framework/dromel_isa.h"

// Reads a script program's text file into the machine's code and data areas, runs its
// initialisation function, and later takes everything out again. load opens the file and hands it
// to an SLoader, whose readProgram takes the sizes, allocates both blocks and passes each BEGIN
// section to its reader. Sections are accepted in whatever order they come, but fixups look up
// exports and add to code words, so both must be in place before them. A failed load frees nothing
// itself: the bases, sizes and string count kept in the program tell freeMemory what to give back.
const char kScriptTweakCategory[] = "Dromel";

namespace {

// ---- Line scanning ---------------------------------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t'; }
void skipBlanks(const char*& s)
{
    while (isBlank(*s))
        s++;
}
bool atEnd(const char* s)
{
    skipBlanks(s);
    return *s == 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminator also lands here, so a digit loop ends with the line.
    return -1;
}

// A hex number of at most maxDigits digits (leading blanks skipped).
bool readHex(const char*& s, u32 limit, u32* value)
{
    skipBlanks(s);
    u64 v = 0;
    int digits = 0;
    while (hexDigit(*s) >= 0) {
        v = v * 16 + hexDigit(*s++);
        // The bound is on the value, not on the number of digits: with limit FFFF, "10000" fails
        // at its fifth digit while "000012" is read. Testing after each digit also keeps v far
        // below 64 bits.
        if (v > limit)
            return false;
        digits++;
    }
    *value = (u32)v;
    return digits > 0;
}

// A signed decimal integer that fits 32 bits (leading blanks skipped).
bool readDecimal(const char*& s, s32* value)
{
    skipBlanks(s);
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    s64 v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        // Lets the magnitude 2147483648 through, since it is right for a negative number; the test
        // after the loop refuses it for a positive one.
        if (v > 0x80000000LL)
            return false;
        digits++;
    }
    if (!digits || (!negative && v > 0x7FFFFFFF))
        return false;
    *value = (s32)(negative ? -v : v);
    return true;
}

// A symbol in double quotes, copied without its quotes.
bool readQuoted(const char*& s, char* out, int size)
{
    // No blanks are skipped here and no escapes are known: s must stand on the opening quote, and
    // the symbol ends at the next one.
    if (*s != '"')
        return false;
    const char* end = strchr(s + 1, '"');
    if (!end || end - (s + 1) >= size)
        return false;
    memcpy(out, s + 1, end - (s + 1));
    out[end - (s + 1)] = 0;
    s = end + 1;
    return true;
}

// "K" then a blank: the kind letter, upper-cased.
bool readKind(const char*& s, char* kind)
{
    if (!s[0] || !isBlank(s[1]))
        return false;
    *kind = (char)gCharToUpperTable[(u8)s[0]];
    // Passes one blank only, so where readQuoted follows at once, as in assumptions and fixups, a
    // second blank makes the line corrupt.
    s += 2;
    return true;
}

} // namespace

// Reads one program file into a DromelProgram. Each reader answers false with reason set; it
// undoes nothing, since what was allocated is already noted in the program's fields.
struct DromelProgram::SLoader {
    DromelProgram& program;
    CInStreamText in;
    DynamicString& reason;
    int lineNumber;
    char line[kDromelLineLength + 2];
    // Holds the current symbol, or a string constant while it is decoded; that is shorter than its
    // line, which also has the address and quotes, so it fits.
    char symbol[kDromelLineLength + 1];

    SLoader(DromelProgram& p, CInStream& s, DynamicString& r)
        : program(p), in(s, kTextStripLeading | kTextStripTrailing | kTextStripComments | kTextSkipEmpty,
                         kDromelLineLength + 2),
          reason(r), lineNumber(0)
    {
    }

    // The next line; false at the end of the file, where lineNumber is the
    // line after the last, or for a line too long (reason set).
    bool next()
    {
        lineNumber = in.getLineNumber();
        if (in.getLine(line, sizeof line) < 0)
            return false;
        if (in.lineWasCut()) {
            reason.printf("Line %d is longer than %d characters\n", lineNumber, kDromelLineLength);
            return false;
        }
        return true;
    }
    bool is(const char* keyword) const { return __zevi_stricmp(line, keyword) == 0; }
    bool fail(const char* format, int a)
    {
        // A reason set earlier stays: when next() fails on a line too long, its message is kept
        // and the caller's general one dropped.
        if (reason.isEmpty())
            reason.printf(format, a);
        return false;
    }

    bool readHeaderNumber(s32* value)
    {
        if (!next())
            return fail("Corrupt near line %d\n", lineNumber);
        const char* s = line;
        if (!readDecimal(s, value) || !atEnd(s))
            return fail("Corrupt near line %d\n", lineNumber);
        return true;
    }

    bool readStrings();
    bool readAssumptions();
    bool readExports();
    bool readCode();
    bool readFixups();
    bool readProgram();
};

// The i-th constant must name offset 4 * i, so the constants fill the start of the program's data
// without gaps and stringCount alone tells freeMemory which slots to release.
bool DromelProgram::SLoader::readStrings()
{
    DromelProgram& p = program;
    for (;;) {
        if (!next())
            return fail("Corrupt reading STRING near line %d\n", lineNumber);
        if (is("END STRINGS"))
            return true;
        const char* s = line;
        u32 offset;
        if (!readHex(s, 0xFFFFFFFFu, &offset) || !isBlank(*s))
            return fail("Corrupt reading STRING near line %d\n", lineNumber);
        u32 expected = 4 * (u32)p.stringCount;
        if (offset != expected) {
            reason.printf("Corrupt reading STRING near line %d.  Address was %x, expected %x\n", lineNumber, offset,
                          expected);
            return false;
        }
        // A slot needs 4 bytes: with 8 bytes of data, strings 0 and 1 fit, and string 2 at offset
        // 8 is refused.
        if ((s32)expected + 4 > p.dataSize) {
            reason.printf("Corrupt reading STRING near line %d.  String %d lies outside the program's %d bytes of data\n",
                          lineNumber, p.stringCount, p.dataSize);
            return false;
        }
        skipBlanks(s);
        if (*s++ != '"')
            return fail("Corrupt reading STRING near line %d\n", lineNumber);
        // Decodes into symbol up to the closing quote. An escaped quote is taken together with its
        // backslash below, so it does not end the text.
        char* out = symbol;
        for (;;) {
            char c = *s++;
            if (c == 0)
                return fail("Corrupt reading STRING near line %d\n", lineNumber);
            if (c == '"')
                break;
            if (c == '\\') {
                char e = *s++;
                switch (e) {
                case 't': c = '\t'; break;
                case 'n': c = '\n'; break;
                case '"': case '\'': case '\\': c = e; break;
                case 0:
                    return fail("Corrupt reading STRING near line %d\n", lineNumber);
                default:
                    reason.printf("Corrupt reading STRING near line %d.  Invalid escape sequence \\%c\n", lineNumber, e);
                    return false;
                }
            }
            *out++ = c;
        }
        *out = 0;
        // readProgram cleared the data block, so scriptStringAssign does not meet bytes left in
        // the slot by an earlier program.
        u8* slot = DromelVirtualMachine::getData() + p.dataBase + expected;
        if (!scriptStringAssign(slot, symbol))
            return fail("Out of string memory reading STRING near line %d\n", lineNumber);
        // Counted only once the slot is filled, so after a failure freeMemory releases just the
        // slots that hold strings.
        p.stringCount++;
    }
}

// Checks what the compiled code took for granted, such as a class size, against the current
// exports. With the line S "sizeof(Vector)" 12, an export holding 16 would refuse the program
// before its code runs.
bool DromelProgram::SLoader::readAssumptions()
{
    for (;;) {
        if (!next())
            return fail("Corrupt reading ASSUMPTION near line %d\n", lineNumber);
        if (is("END ASSUMPTIONS"))
            return true;
        const char* s = line;
        char kind;
        s32 value;
        if (!readKind(s, &kind) || !readQuoted(s, symbol, sizeof symbol) || !isBlank(*s) || !readDecimal(s, &value) ||
            !atEnd(s))
            return fail("Corrupt reading ASSUMPTION near line %d\n", lineNumber);
        const DromelExport* e = DromelVirtualMachine::findExport(symbol);
        if (!e) {
            reason.printf("Assumption %s=%d at line %d cannot be verified, symbol '%s' not found\n", symbol, value,
                          lineNumber, symbol);
            return false;
        }
        if (e->kind != kind || e->value != value) {
            reason.printf("Script is out of date and must be recompiled.  Assumption %s=%d at line %d failed\n", symbol,
                          value, lineNumber);
            return false;
        }
    }
}

bool DromelProgram::SLoader::readExports()
{
    DromelProgram& p = program;
    for (;;) {
        if (!next())
            return fail("Corrupt reading EXPORT near line %d\n", lineNumber);
        if (is("END EXPORTS"))
            return true;
        const char* s = line;
        char kind;
        u32 raw;
        if (!readKind(s, &kind) || !readHex(s, 0xFFFFFFFFu, &raw) || !isBlank(*s))
            return fail("Corrupt reading EXPORT near line %d\n", lineNumber);
        skipBlanks(s);
        if (!readQuoted(s, symbol, sizeof symbol) || !atEnd(s))
            return fail("Corrupt reading EXPORT near line %d\n", lineNumber);
        s32 value = (s32)raw;
        // A value the export table would refuse as fatal is a corrupt file here.
        switch (kind) {
        case 'C':
            if (raw >= (u32)p.codeSize) {
                reason.printf("EXPORT '%s' on line %d lies outside the program's code\n", symbol, lineNumber);
                return false;
            }
            // Code exports hold a word index into the whole code area: with codeBase 100, value 5
            // becomes 105.
            value = p.codeBase + value;
            break;
        case 'D':
            // Added in 64 bits because FFFFFFFC + 4 would wrap to 0 in 32 and pass.
            if ((raw & 3) || (u64)raw + 4 > (u64)p.dataSize) {
                reason.printf("EXPORT '%s' on line %d lies outside the program's data\n", symbol, lineNumber);
                return false;
            }
            // Data exports hold a memory address, not an offset in the data area, ready to be
            // added into the code by fixups.
            value = (s32)dromelAddress(DromelVirtualMachine::getData() + p.dataBase + raw);
            break;
        case 'M':
        case 'S':
            if (value < 0 || (value & 3)) {
                reason.printf("EXPORT '%s' on line %d has the invalid offset or size %d\n", symbol, lineNumber, value);
                return false;
            }
            break;
        case 'I':
            break;
        default:
            reason.printf("Invalid EXPORT code '%c' near line %d\n", kind, lineNumber);
            return false;
        }
        // The export table is shared by the programs, so a clash with another program's symbol is
        // refused as well.
        if (DromelVirtualMachine::findExport(symbol)) {
            reason.printf("EXPORT '%s' on line %d was multiply defined\n", symbol, lineNumber);
            return false;
        }
        char why[256];
        if (!DromelVirtualMachine::addExport(p.id, (DromelExport::EKind)kind, symbol, value, why)) {
            reason.printf("EXPORT '%s' on line %d failed.  %s\n", symbol, lineNumber, why);
            return false;
        }
    }
}

bool DromelProgram::SLoader::readCode()
{
    DromelProgram& p = program;
    u16* code = DromelVirtualMachine::getCode();
    s32 address = 0;
    for (;;) {
        if (!next())
            return fail("Premature END CODE near line %d\n", lineNumber);
        if (is("END CODE")) {
            // address starts at 0 for each section, so one section must fill the declared code
            // size to the last word.
            if (address < p.codeSize)
                return fail("Premature END CODE near line %d\n", lineNumber);
            return true;
        }
        if (address >= p.codeSize)
            return fail("Expected END CODE near line %d\n", lineNumber);
        const char* s = line;
        u32 read, word = 0;
        if (!readHex(s, 0xFFFFFFFFu, &read)) {
            reason.printf("Corrupt reading CODE address %08X near line %d\n", address, lineNumber);
            return false;
        }
        if (read != (u32)address) {
            reason.printf("Expected CODE address %08X but read %08X near line %d\n", address, read, lineNumber);
            return false;
        }
        skipBlanks(s);
        bool ok = *s++ == ':' && readHex(s, 0xFFFF, &word);
        // The operand modes say how many words must follow: 1186 has a 16-bit stack destination
        // (one word) and a 32-bit immediate source (two), so three extra words belong to it.
        int extras = ok ? dromelExtraWords((u16)word) : 0;
        // Refuses an instruction whose extra words would run past the end of the program's code
        // block.
        ok = ok && address + 1 + extras <= p.codeSize;
        // One instruction word and at most two extra words for each of three operands.
        u16 words[7];
        words[0] = (u16)word;
        for (int i = 1; ok && i <= extras; i++) {
            u32 w = 0;
            ok = isBlank(*s) && readHex(s, 0xFFFF, &w);
            words[i] = (u16)w;
        }
        if (!ok || !atEnd(s)) {
            reason.printf("Corrupt reading CODE address %08X near line %d\n", address, lineNumber);
            return false;
        }
        memcpy(code + p.codeBase + address, words, (1 + extras) * sizeof(u16));
        dromelCodeChanged();
        address += 1 + extras;
    }
}

bool DromelProgram::SLoader::readFixups()
{
    // Stays set over the "@" lines that follow its symbol line; null until the first one, so a
    // leading "@" line is refused.
    const DromelExport* target = nullptr;
    for (;;) {
        if (!next())
            return fail("Corrupt reading FIXUP near line %d\n", lineNumber);
        if (is("END FIXUPS"))
            return true;
        const char* s = line;
        if (*s != '@') {
            char kind;
            if (!readKind(s, &kind) || !readQuoted(s, symbol, sizeof symbol) || !atEnd(s))
                return fail("Corrupt reading FIXUP near line %d\n", lineNumber);
            target = DromelVirtualMachine::findExport(symbol);
            if (!target) {
                reason.printf("'%s' referenced but not defined at line %d\n", symbol, lineNumber);
                return false;
            }
            if (target->kind != kind) {
                reason.printf("'%s' referenced as kind '%c' but exported as kind '%c' at line %d\n", symbol, kind,
                              (char)target->kind, lineNumber);
                return false;
            }
            continue;
        }
        s++;
        u32 address;
        // The width used when no suffix is given: "@1" means the same as "@1.32".
        s32 width = 32;
        if (!target || !readHex(s, 0xFFFFFFFFu, &address))
            return fail("Corrupt reading FIXUP near line %d\n", lineNumber);
        if (*s == '.') {
            s++;
            if (!readDecimal(s, &width))
                return fail("Corrupt reading FIXUP near line %d\n", lineNumber);
        }
        if ((width != 16 && width != 32) || !atEnd(s))
            return fail("Corrupt reading FIXUP near line %d\n", lineNumber);
        DynamicString why;
        // An address above 7FFFFFFF turns negative in the cast and is refused inside applyFixup.
        // symbol still holds the target's name, as "@" lines do not write to it.
        if (!program.applyFixup((int)address, width, symbol, target->value, why)) {
            reason.printf("%s  (FIXUP error near line %d.)", (const char*)why, lineNumber);
            return false;
        }
    }
}

bool DromelProgram::SLoader::readProgram()
{
    DromelProgram& p = program;
    s32 version, dataSize, codeSize;
    if (!readHeaderNumber(&version))
        return false;
    if (version != kDromelFileVersion) {
        reason.printf("Incorrect version %d, current version is %d\n", version, kDromelFileVersion);
        return false;
    }
    if (!readHeaderNumber(&dataSize))
        return false;
    if (dataSize < 0)
        return fail("Corrupt near line %d\n", lineNumber);
    if (!readHeaderNumber(&codeSize))
        return false;
    if (codeSize < 0)
        return fail("Corrupt near line %d\n", lineNumber);
    // The initialisation function must be one of the program's own code
    // exports, and a program without code has none.
    if (codeSize == 0) {
        reason.printf("The program has no code, so it cannot hold its initialization function 'void __%s_init()'\n",
                      p.name);
        return false;
    }
    if (codeSize > 0) {
        // An answer of 0 means failure, so offset 0 is never a program's block; freeMemory relies
        // on this with its > 0 tests.
        unsigned base = dromelCodeHeap()->allocMemory(codeSize);
        if (!base)
            return fail("Can't allocate %d instructions from VM code heap\n", codeSize);
        p.codeBase = (s32)base;
        p.codeSize = codeSize;
        // Clears what an earlier block left; a zero word reads as RET.
        memset(DromelVirtualMachine::getCode() + base, 0, codeSize * sizeof(u16));
        dromelCodeChanged();
    }
    if (dataSize > 0) {
        unsigned base = dromelDataHeap()->allocMemory(dataSize);
        if (!base)
            return fail("Can't allocate %d bytes from VM data heap\n", dataSize);
        p.dataBase = (s32)base;
        p.dataSize = dataSize;
        memset(DromelVirtualMachine::getData() + base, 0, dataSize);
        char dataSymbol[kDromelNameLength + 16], why[256];
        // Names the start of the data block, so fixups can turn offsets in the code into
        // addresses.
        snprintf(dataSymbol, sizeof dataSymbol, "__%s_data", p.name);
        if (!DromelVirtualMachine::addExport(p.id, DromelExport::eData, dataSymbol,
                                             (s32)dromelAddress(DromelVirtualMachine::getData() + base), why)) {
            reason.printf("%s\n", why);
            return false;
        }
    }
    for (;;) {
        if (!next())
            return fail("Corrupt near line %d\n", lineNumber);
        bool ok;
        if (is("END PROGRAM"))
            return true;
        else if (is("BEGIN STRINGS"))
            ok = readStrings();
        else if (is("BEGIN ASSUMPTIONS"))
            ok = readAssumptions();
        else if (is("BEGIN EXPORTS"))
            ok = readExports();
        else if (is("BEGIN CODE"))
            ok = readCode();
        else if (is("BEGIN FIXUPS"))
            ok = readFixups();
        else
            return fail("Corrupt near line %d\n", lineNumber);
        if (!ok)
            return false;
    }
}

bool DromelProgram::applyFixup(int address, int width, const char* symbolText, s32 value, String& reason)
{
    int words = width == 32 ? 2 : 1;
    // The last word counts too: with 120 words of code, a 32-bit fixup fits at 118 but not at 119.
    if (address < 0 || address + words > codeSize) {
        reason.printf("Code address %08X is out of range.  The program's code size is %08X", address, codeSize);
        return false;
    }
    u16* at = DromelVirtualMachine::getCode() + codeBase + address;
    dromelCodeChanged();
    if (width == 32) {
        // Adds to what the file's code left there, high word first, with the carry crossing over:
        // 0000 FFF0 plus 20 hex gives 0001 0010.
        u32 v = ((u32)at[0] << 16 | at[1]) + (u32)value;
        at[0] = (u16)(v >> 16);
        at[1] = (u16)v;
        return true;
    }
    // The cast restores the sign: FFFC is -4, and adding 20 stores 16.
    s32 result = (s16)at[0] + value;
    // Both the value and the sum must lie from -32766 to 32766; the limits written here are
    // themselves refused.
    if (result <= -32767 || result >= 32767 || value <= -32767 || value >= 32767) {
        reason.printf("16-bit fixup overflow involving symbol '%s' (address or offset is %d)", symbolText, value);
        return false;
    }
    at[0] = (u16)result;
    return true;
}

bool DromelProgram::runInitFunction(String& error)
{
    char text[kDromelNameLength + 16];
    snprintf(text, sizeof text, "void __%s_init()", name);
    const DromelExport* e = DromelVirtualMachine::findExport(text);
    // An export of the same name from another program does not count as this one's.
    if (!e || e->programId != id) {
        error.printf("'%s' not found", text);
        return false;
    }
    if (e->kind != DromelExport::eCode) {
        error.printf("'%s' is not a VM function", text);
        return false;
    }
    DynamicString why;
    // A load may happen while a script thread is current, so that thread is selected again
    // afterwards.
    int previous = DromelVirtualMachine::getCurrentThreadIndex();
    int index = DromelVirtualMachine::createThread(e->value, 0, this, why);
    if (index < 0) {
        error.printf("Error calling initialization function.  %s", (const char*)why);
        return false;
    }
    // The handle, unlike the slot index, tells threads apart: if the initialisation thread ends
    // and another takes its slot, the test below sees a different handle and leaves that one
    // running.
    u32 handle = DromelVirtualMachine::getThread(index)->handle;
    DromelVirtualMachine::selectThread(index);
    *gTimeSlice = DromelVirtualMachine::getSynchronousSlice();
    DynamicString runError;
    // One call must bring the function to its end. A yield, for example after idle() empties the
    // slice, counts as a failure.
    EProcessTickResult r = DromelVirtualMachine::processCurrentThread(runError);
    if (DromelVirtualMachine::getThread(index)->handle == handle)
        DromelVirtualMachine::killThread(index);
    DromelVirtualMachine::selectThread(previous);
    if (r == eProcessTickCompleted)
        return true;
    // Joined, not formatted: a script's message may fill a whole string.
    error = "Error calling initialization function.  ";
    if (r == eProcessTickYielded) {
        error += "Initialization function thread didn't finish immediately, and entered idle state??";
    } else {
        error += "Thread didn't complete successfully.  ";
        error += runError;
    }
    return false;
}

bool DromelProgram::load(String& error)
{
    // A record loads once; the game base makes a new one for each load.
    if (codeBase >= 0 || dataBase >= 0 || stringCount > 0) {
        error.printf("Program %s is already loaded", name);
        return false;
    }
    char fileName[kDromelNameLength + 8];
    // The 8 extra characters are exactly ".dromel" and the terminator.
    snprintf(fileName, sizeof fileName, "%s.dromel", name);
    debugPrintf("Dromel: Loading program %s\n", fileName);
    // Undone by the call at the end, which is why the branches below set ok and do not return.
    debugPrintIndent(1);
    char path[kDromelNameLength + 16];
    snprintf(path, sizeof path, "world\\%s", fileName);
    CInStreamFile in;
    bool ok = false;
    if (!in.open(path, eFileModeBinary)) {
        error.printf("Can't open '%s'", fileName);
    } else {
        DynamicString reason;
        SLoader loader(*this, in, reason);
        bool read = loader.readProgram();
        in.close();
        if (!read)
            error.printf("Can't load %s.  %s\n", fileName, (const char*)reason);
        else if (!runInitFunction(reason))
            error = reason;
        else
            ok = true;
    }
    debugPrintIndent(-1);
    return ok;
}

// The tweak variables scripts registered on their own variables: the
// developer menu would write through them into memory the next program
// takes, so none outlives the memory it names.
static void removeTweakVariablesInto(const u8* start, const u8* end)
{
    for (int i = 0; i < CGlobalVarTable::getMaxVariableCount(); i++) {
        CGlobalVariable* v = gGVars->getVariable(i);
        const u8* value = (const u8*)v->value;
        // Both tests are needed: the address shows that the variable lies in the given range, and
        // the category that a script registered it. Free slots are passed over first.
        if (v->type != eGlobalVarFree && value >= start && value < end &&
            __zevi_stricmp(v->category, kScriptTweakCategory) == 0)
            gGVars->remove(kScriptTweakCategory, v->name);
    }
}

// Order matters: the static destructors run while code, data and strings are still there, and
// strings are released before the data block holding their slots is freed. It also serves a
// half-loaded program, as unset bases are negative and the count tells which strings were filled.
void DromelProgram::freeMemory()
{
    // Twice: a static destructor may start a thread of the program.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < kDromelMaxThreads; i++) {
            DromelThread* t = DromelVirtualMachine::getThread(i);
            if (t && t->codeAddress >= 0 && t->program == this)
                DromelVirtualMachine::killThread(i);
        }
        if (pass == 0)
            DromelVirtualMachine::unwindDestructors(staticDestructors, &staticDestructorCount);
    }
    u8* data = DromelVirtualMachine::getData();
    if (dataBase > 0)
        removeTweakVariablesInto(data + dataBase, data + dataBase + dataSize);
    // Runs from the last constant to the first: a count of 3 releases offsets 8, 4 and 0 and ends
    // at 0.
    while (stringCount > 0)
        scriptStringRelease(data + dataBase + 4 * --stringCount);
    DromelVirtualMachine::removeSpecialVariablesOfProgram(id);
    // Also drops the dialog entries exported by loadDialogDatabase, which point into the database
    // freed at the end.
    DromelVirtualMachine::removeExportsOfProgram(id);
    if (codeBase > 0)
        dromelCodeHeap()->freeMemory((unsigned)codeBase);
    if (dataBase > 0)
        dromelDataHeap()->freeMemory((unsigned)dataBase);
    codeBase = dataBase = -1;
    codeSize = dataSize = 0;
    memset(parentName, 0, sizeof parentName);
    // The object itself is kept; loadDialogDatabase makes a new one only when there is none.
    if (dialogDatabase)
        dialogDatabase->freeMemory();
}

bool DromelProgram::loadDialogDatabase(String& error)
{
    if (!dialogDatabase)
        dialogDatabase = new (std::nothrow) CDialogDatabase();
    if (!dialogDatabase) {
        error = "Out of memory";
        return false;
    }
    if (!dialogDatabase->load(name, error))
        return false;
    // Each entry becomes a global variable named by its tag. On a failure the entries exported so
    // far stay until freeMemory removes the program's exports.
    for (int i = 0; i < dialogDatabase->getCount(); i++) {
        // A reference, because the address exported below must be that of the entry in the
        // database, not of a copy.
        const CDialogDatabaseEntry& entry = dialogDatabase->getEntry(i);
        char declaration[CDialogDatabase::kMaxTagLength + 32], why[256];
        snprintf(declaration, sizeof declaration, "CDialogDatabaseEntry %s", (const char*)entry.tag);
        if (!DromelVirtualMachine::exportGlobalVariable(declaration, (void*)&entry, this, why)) {
            error = why;
            return false;
        }
    }
    return true;
}
