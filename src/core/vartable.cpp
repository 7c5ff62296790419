/*
 * Keeps a fixed table of records that point at variables owned by other code, and moves their
 * values to and from a text file. insert claims a category slot and then a free record; the other
 * registration functions only fill in its arguments. A record is in use exactly while its value
 * pointer is set, and its category points into the text of a slot, so a slot may be emptied only
 * once no record names it. Lookups scan the whole table and ignore case. Loading changes only
 * variables that are already registered, so registration has to come first.
 */
#include "core/vartable.h"

#include <float.h>
#include <stdio.h>
#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"

CGlobalVariable variableTable[kMaxGlobalVariables];
CGlobalVarTable globalVarTable;
CGlobalVarTable* gGVars = &globalVarTable;

const char* const kTweakFileName = "data\\tweak.txt";

void init2d()
{
}

void kill2d()
{
}

// ---- Records -----------------------------------------------------------------

float CGlobalVariable::getValue() const
{
    if (!value)
        return 0.0f;
    switch (type) {
    // A float holds whole numbers exactly only up to 16777216; 16777217 reads back as 16777216.
    // Code that needs the exact int must go through the value pointer.
    case eGlobalVarInt:   return (float)*(const int*)value;
    case eGlobalVarFloat: return *(const float*)value;
    case eGlobalVarBool:  return *(const bool*)value ? 1.0f : 0.0f;
    }
    return 0.0f;
}

void CGlobalVariable::clear()
{
    // Only the pointer is dropped here: the text belongs to the category slot, which
    // emptyUnusedCategories releases later.
    category = "";
    name.empty();
    type = eGlobalVarFree;
    value = nullptr;
    minimum = maximum = defaultValue = step = 0.0f;
    runTimeDisplay = persistent = 0;
}

static bool inUse(const CGlobalVariable& v)
{
    return v.value != nullptr;
}

static bool sameName(const char* a, const char* b)
{
    // A null name compares as the empty text.
    return __zevi_stricmp(a ? a : "", b ? b : "") == 0;
}

// ---- Registration ------------------------------------------------------------

int CGlobalVarTable::findCategorySlot(const char* category)
{
    for (int i = 0; i < kMaxGlobalVarCategories; i++) {
        // Free slots are skipped, so an empty category name is never found.
        if (!categories[i].isEmpty() && sameName(categories[i], category))
            return i;
    }
    return -1;
}

CGlobalVariable* CGlobalVarTable::findMember(const char* category, const char* name)
{
    for (CGlobalVariable& v : variableTable) {
        if (inUse(v) && sameName(v.category, category) && sameName(v.name, name))
            return &v;
    }
    return nullptr;
}

// Finds or claims the category slot, then looks for an existing record, and only then takes the
// first free one. Null means that the slots or the records are used up, or that a new record came
// without a value.
CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, void* value, int type,
                                         float minimum, float maximum, float step, bool persistent)
{
    if (!category)
        category = "";
    int slot = findCategorySlot(category);
    if (slot < 0) {
        for (int i = 0; i < kMaxGlobalVarCategories && slot < 0; i++) {
            if (categories[i].isEmpty())
                slot = i;
        }
        if (slot < 0)
            return nullptr;
        categories[slot] = category;
    }
    if (CGlobalVariable* existing = findMember(category, name)) {
        // Type, range, step and persistence stay as first registered; the new arguments for them
        // are ignored.
        existing->value = value;
        return existing;
    }
    if (!value)
        return nullptr;   // a record without a value would read as free
    for (CGlobalVariable& v : variableTable) {
        if (inUse(v))
            continue;
        // Shares the slot's text instead of the caller's, so the caller's category string need not
        // outlive the call. The spelling of the first registration is the one kept.
        v.category = categories[slot];
        v.name = name;
        v.type = type;
        v.value = value;
        v.minimum = minimum;
        v.maximum = maximum;
        v.step = type == eGlobalVarBool ? 1.0f : step;
        v.persistent = persistent ? 1 : 0;
        v.runTimeDisplay = 0;
        // getValue reads through type and value, so both must be set before this.
        v.defaultValue = v.getValue();
        return &v;
    }
    return nullptr;
}

CGlobalVariable* CGlobalVarTable::insertFloat(const char* category, const char* name, float* value, float minimum, float maximum, float step)
{
    return insert(category, name, value, eGlobalVarFloat, minimum, maximum, step, false);
}

CGlobalVariable* CGlobalVarTable::insertPersistentFloat(const char* category, const char* name, float* value, float minimum, float maximum, float step)
{
    return insert(category, name, value, eGlobalVarFloat, minimum, maximum, step, true);
}

CGlobalVariable* CGlobalVarTable::insertInt(const char* category, const char* name, int* value, int minimum, int maximum, int step)
{
    // The limits are stored as floats, so whole numbers beyond 16777216 may be rounded.
    return insert(category, name, value, eGlobalVarInt, (float)minimum, (float)maximum, (float)step, false);
}

CGlobalVariable* CGlobalVarTable::insertBool(const char* category, const char* name, bool* value)
{
    return insert(category, name, value, eGlobalVarBool, 0.0f, 1.0f, 1.0f, false);
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, bool* value)
{
    return insertBool(category, name, value);
}

// ---- Removal -----------------------------------------------------------------

void CGlobalVarTable::emptyUnusedCategories()
{
    // Releases the text of each slot that no record in use names. Run it after records are
    // cleared: a record still in use keeps its slot, and its category pointer stays valid.
    for (FastString& slot : categories) {
        if (slot.isEmpty())
            continue;
        bool used = false;
        for (const CGlobalVariable& v : variableTable) {
            if (inUse(v) && sameName(v.category, slot)) {
                used = true;
                break;
            }
        }
        if (!used)
            slot.empty();
    }
}

void CGlobalVarTable::remove(const char* category, const char* name)
{
    CGlobalVariable* v = findMember(category, name);
    if (!v)
        return;
    v->clear();
    emptyUnusedCategories();
}

void CGlobalVarTable::removeAll(bool all)
{
    for (CGlobalVariable& v : variableTable) {
        // With all false, persistent records survive, and so do the categories they name.
        if (!all && inUse(v) && v.persistent)
            continue;
        v.clear();
    }
    emptyUnusedCategories();
}

// ---- Queries -----------------------------------------------------------------

int CGlobalVarTable::getCategoryCount()
{
    int n = 0;
    for (const FastString& slot : categories) {
        if (!slot.isEmpty())
            n++;
    }
    return n;
}

const char* CGlobalVarTable::getCategoryName(int index)
{
    if (index < 0 || index >= kMaxGlobalVarCategories)
        return nullptr;
    for (const FastString& slot : categories) {
        if (slot.isEmpty())
            continue;
        // index counts down over filled slots only: with slots "A", free, "C", index 1 gives "C".
        // Positions therefore shift when a slot is emptied or an earlier one is filled.
        if (index-- == 0)
            return slot;
    }
    return nullptr;
}

int CGlobalVarTable::getCategoryMemberCount(const char* category)
{
    if (!category || !*category)
        return 0;
    int n = 0;
    for (const CGlobalVariable& v : variableTable) {
        if (inUse(v) && sameName(v.category, category))
            n++;
    }
    return n;
}

const char* CGlobalVarTable::getCategoryMemberName(const char* category, int index)
{
    if (category && *category) {
        for (const CGlobalVariable& v : variableTable) {
            // The countdown comes last in the condition, so it runs only for records of this
            // category.
            if (inUse(v) && sameName(v.category, category) && index-- == 0)
                return v.name;
        }
    }
    return "No label match";
}

CGlobalVariable* CGlobalVarTable::getVariable(int index)
{
    if (index < 0 || index >= kMaxGlobalVariables)
        return nullptr;
    // Free records are handed out as well; a caller walking the table has to check value.
    return &variableTable[index];
}

void CGlobalVarTable::toggleRunTimeDisplay(const char* category, const char* name)
{
    if (CGlobalVariable* v = findMember(category, name))
        v->runTimeDisplay = !v->runTimeDisplay;
}

int CGlobalVarTable::getRunTimeDisplay(const char* category, const char* name)
{
    CGlobalVariable* v = findMember(category, name);
    return v ? v->runTimeDisplay : 0;
}

// ---- The tweak file ----------------------------------------------------------

void CGlobalVarTable::loadIni()
{
    CInStreamFile file;
    if (!file.open(kTweakFileName, eFileModeText)) {
        debugPrintf("Could not load tweak file %s\n", kTweakFileName);
        return;
    }
    // The size comes from seeking to the end; a failed seek counts as size 0 and ends in the
    // "empty" message.
    int size = file.seek(0, 2) == 1 ? file.tell() : 0;
    file.seek(0, 0);
    if (size <= 0) {
        debugPrintf("Tweak file %s is empty\n", kTweakFileName);
        return;
    }
    // One byte more than the file, for the NUL written after the data.
    char* block = (char*)ourMalloc(size + 1);
    if (!block)
        GTFO("Out of memory");
    int got = file.read(block, size);
    // A negative result would put the NUL in front of the block.
    if (got < 0)
        got = 0;
    block[got] = 0;
    file.close();
    CInStreamMemory stream;
    stream.attach(block, got);
    loadIni(stream);
}

// Copies text into a kMaxTweakName buffer; false (and nothing copied) when
// it does not fit.
static bool copyTweakName(char* out, const char* text)
{
    size_t n = strlen(text);
    // The NUL needs a place too, so 63 characters fit and 64 do not.
    if (n >= kMaxTweakName)
        return false;
    memcpy(out, text, n + 1);
    return true;
}

// A number read for a variable, kept within the variable's declared range
// (a minimum above the maximum declares none) and always within the float
// range, so that what is stored can be written and read back.
static float keptInRange(const CGlobalVariable& v, float number)
{
    float lowest = -FLT_MAX;
    float highest = FLT_MAX;
    if (v.minimum <= v.maximum) {
        if (v.minimum > lowest)
            lowest = v.minimum;
        if (v.maximum < highest)
            highest = v.maximum;
    }
    // NaN would pass both comparisons unchanged, so the caller has to reject it first.
    return number < lowest ? lowest : number > highest ? highest : number;
}

// Reads line by line, carrying the current category from one header to the next. An empty category
// means none is current, so values before the first header are skipped.
void CGlobalVarTable::loadIni(CInStream& in)
{
    char category[kMaxTweakName] = "";
    char line[kMaxTweakLine];
    while (in.getLine(line, sizeof line) >= 0) {
        trimSpace(line);
        if (line[0] == '[') {
            // Cutting at the bracket drops whatever follows it. A header without one is ignored
            // and the previous category stays current.
            char* close = strchr(line, ']');
            if (!close)
                continue;
            *close = 0;
            trimSpace(line + 1);
            // A name too long for the buffer is no category: the values
            // under it must not land in the category before it.
            if (!copyTweakName(category, line + 1))
                category[0] = 0;
            continue;
        }
        if (!category[0] || !line[0])
            continue;
        // The width keeps the name inside its buffer; a longer name leaves
        // the "=" unmatched and the line is skipped.
        char name[kMaxTweakName];
        float number;
        CInStreamMemory text(line, (int)strlen(line));
        // For "speed = 2.5" the name is read as "speed " up to the "=", trimmed below, and %f
        // skips the blank before 2.5. A line without a name or a number gives fewer than two
        // results and is skipped.
        if (text.scanf("%63[^=]=%f", name, &number) != 2)
            continue;
        trimSpace(name);
        CGlobalVariable* v = findMember(category, name);
        // number != number holds only for NaN.
        if (!v || !v->persistent || number != number)
            continue;
        // A bool skips the range because any non-zero number means true: held to 0..1, -3 would
        // become 0 and read as false.
        if (v->type != eGlobalVarBool)
            number = keptInRange(*v, number);
        switch (v->type) {
        case eGlobalVarFloat:
            *(float*)v->value = number;
            v->defaultValue = number;
            break;
        case eGlobalVarInt: {
            // Truncated toward zero; numbers beyond an int are held at its limits.
            int whole;
            // Converting a float outside the int range is undefined in C++, so the limits are
            // tested first. 2147483648 is the first float past the largest int; the float just
            // below it, 2147483520, still converts.
            if (number >= 2147483648.0f)
                whole = 0x7FFFFFFF;
            else if (number <= -2147483648.0f)
                whole = -0x7FFFFFFF - 1;
            else
                whole = (int)number;
            *(int*)v->value = whole;
            // The default follows the number actually stored, after clamping and truncation: 2.9
            // gives 2 for both.
            v->defaultValue = (float)whole;
            break;
        }
        case eGlobalVarBool:
            *(bool*)v->value = number != 0.0f;
            v->defaultValue = number != 0.0f ? 1.0f : 0.0f;
            break;
        }
    }
}

bool CGlobalVarTable::saveIni(bool all)
{
    char name[kMaxPath];
    // removeLeadingDirectory edits its argument, so it gets a copy and the constant path stays
    // untouched.
    snprintf(name, sizeof name, "%s", kTweakFileName);
    removeLeadingDirectory(name, "data");
    COutStreamFile out;
    if (!out.open(name, "wt"))
        return false;
    saveIni(out, all);
    out.close();
    return true;
}

// Goes slot by slot and scans the whole table for each, so records of one category come out
// together whatever their order of registration.
void CGlobalVarTable::saveIni(COutStream& out, bool all)
{
    bool wroteCategory = false;
    for (const FastString& slot : categories) {
        if (slot.isEmpty())
            continue;
        // The header waits for the first value that is really written, so a category with nothing
        // to save leaves no trace in the file.
        bool started = false;
        for (const CGlobalVariable& v : variableTable) {
            // With all true, non-persistent variables are written too, but loadIni passes over
            // their lines.
            if (!inUse(v) || !sameName(v.category, slot) || (!all && !v.persistent))
                continue;
            // Nothing is written that the reader refuses: a float that is no
            // number is left out, an infinite one written as the largest float.
            float value = v.getValue();
            if (value != value)
                continue;
            if (!started) {
                // Only categories after the first written one get an empty line before them.
                if (wroteCategory)
                    out.printf("\n");
                out.printf("[%s]\n", (const char*)slot);
                started = wroteCategory = true;
            }
            // Whole numbers are written whole: "%g" keeps six digits and
            // would change an int above 999999 on the way back.
            if (v.type == eGlobalVarFloat) {
                // "%g" writes the largest float as 3.40282e+38, slightly below its true value, so
                // it reads back as a finite number.
                float finite = value > FLT_MAX ? FLT_MAX : value < -FLT_MAX ? -FLT_MAX : value;
                out.printf("%s=%g\n", (const char*)v.name, (double)finite);
            } else {
                // The int is taken from the variable itself because value has been through a float
                // and may have lost its last digits.
                out.printf("%s=%d\n", (const char*)v.name, v.type == eGlobalVarInt ? *(const int*)v.value : (*(const bool*)v.value ? 1 : 0));
            }
        }
    }
}
