/*
 * Reads text databases, tables of tag and text, from localised text files that may include each
 * other, and writes records and includes in the same format. Loading runs the same recursive
 * parser twice: the first pass counts the records, the array is allocated once, and the second
 * pass fills it. The entries are then sorted by tag ignoring case, which the binary search behind
 * the lookups depends on. The writing functions refuse whatever the parser would read back
 * differently, so the two sides must change together. Scripts reach single entries through the
 * exported class and its two proxies.
 */
#include "core/text/textdb.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "core/containers/sorted_search.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/woxiheap.h"
#include "core/script_checks.h"
#include "core/text/newmsg.h"
#include "core/text/strutil.h"
#include "core/text/textline.h"

namespace {

// A growable text built from the pieces of a record.
class CTextBuilder {
public:
    // Holds no buffer until the first append. The length leaves out the terminator, while the
    // capacity counts it.
    CTextBuilder() : text(nullptr), length(0), capacity(0) {}
    ~CTextBuilder() { ourFree(text); }

    bool append(const char* s)
    {
        int n = (int)strlen(s);
        if (length + n + 1 > capacity) {
            // Doubling the need spares most later appends an allocation. Appending 5 characters to
            // an empty builder needs 6 bytes and takes 12, so 6 more characters fit without
            // growing. When the allocation fails, the old text is still whole.
            int want = (length + n + 1) * 2;
            char* grown = (char*)ourMalloc(want);
            if (!grown)
                return false;
            if (text)
                memcpy(grown, text, length);
            ourFree(text);
            text = grown;
            capacity = want;
        }
        memcpy(text + length, s, n);
        length += n;
        text[length] = 0;
        return true;
    }
    const char* get() const { return text ? text : ""; }

private:
    char* text;
    int length;
    int capacity;
};

// The number of backslashes that end the text.
int trailingBackslashes(const char* s)
{
    // Counted from the end, because only the parity of the run tells a continuation from escaped
    // backslashes.
    int n = (int)strlen(s);
    int k = 0;
    while (k < n && s[n - 1 - k] == '\\')
        k++;
    return k;
}

// Removes the last backslash of a text that ends in an odd number of them
// and trims; true when it did.
bool takeContinuation(char* s)
{
    // One backslash at the end continues the line, two are an escaped backslash that ends the
    // text, three are an escaped backslash and a continuation. This must run before the escapes
    // are decoded, as decoding would change the count.
    if (trailingBackslashes(s) % 2 == 0)
        return false;
    s[strlen(s) - 1] = 0;
    // Blanks before the continuation backslash go too, so the pieces join without a space: "Hello
    // \" followed by "world" gives "Helloworld".
    trimSpace(s);
    return true;
}

void bareName(const char* name, char* out)
{
    splitFilename(name, nullptr, nullptr, out, nullptr);
}

bool openLocalised(CInStreamFile& in, const char* bare)
{
    // The buffer is larger than a path may be, so a path that is too long shows up in the strlen
    // test and is not opened.
    char path[kMaxPath * 2];
    snprintf(path, sizeof path, "world\\%s\\%s.txt", getLanguageCode(getCurrentLanguage()), bare);
    if (strlen(path) < kMaxPath && in.open(path, eFileModeText))
        return true;
    // Falls back to English for this one file, so a translated database can include files that
    // exist only in English.
    snprintf(path, sizeof path, "world\\%s\\%s.txt", getLanguageCode(eLanguageEnglish), bare);
    return strlen(path) < kMaxPath && in.open(path, eFileModeText);
}

} // namespace

float CDialogDatabaseEntry::estimateDurationBasedOnText() const
{
    // A base of 1 plus 0.04 for each character: a text of 50 characters gives 3.0. The script
    // proxy below repeats the formula, so change both together.
    return 1.0f + 0.04f * (float)text.length();
}

// ---- Script bindings ------------------------------------------------------------------

namespace {

// The entry `this` names, or null with the script error raised: a null
// object, or an address scripts cannot reach.
const CDialogDatabaseEntry* scriptEntry(const CScriptArgs& args, const char* function)
{
    // Callers return at once on null and leave the script's result unset, since the error has
    // already been raised.
    return (const CDialogDatabaseEntry*)(uintptr_t)scriptObjectAddress(
        args, 1, "CDialogDatabaseEntry", function, scriptReachableRecord<CDialogDatabaseEntry>);
}

void CDialogDatabaseEntry_getDuration_proxy(void* block)
{
    CScriptArgs args(block);
    // The spoken lines come with the sound subsystem's cache; until an entry
    // has one, its sound lasts no time.
    if (scriptEntry(args, "getDuration"))
        args.setFloat(0, 0.0f);
}

void CDialogDatabaseEntry_estimateDurationBasedOnText_proxy(void* block)
{
    CScriptArgs args(block);
    const CDialogDatabaseEntry* entry = scriptEntry(args, "estimateDurationBasedOnText");
    if (!entry)
        return;
    // The text is read through its slot, as a script would: an entry a
    // script forged cannot name a text outside the string pool.
    u32 textWord;
    // Takes the first four bytes of the field as the string's slot value, which scriptStringText
    // resolves; when that yields no text, the result is 0.
    memcpy(&textWord, &entry->text, 4);
    const char* text = scriptStringText(textWord);
    args.setFloat(0, text ? 1.0f + 0.04f * (float)strlen(text) : 0.0f);
}

} // namespace

void CDialogDatabaseEntry::initClass()
{
    // Scripts read the fields by the size and offsets given here. These follow the C++ class by
    // themselves, but the declaration strings must be kept in step with it by hand.
    scriptExportClass("CDialogDatabaseEntry", nullptr, sizeof(CDialogDatabaseEntry));
    scriptExportMemberVariable("CDialogDatabaseEntry", "string tag", offsetof(CDialogDatabaseEntry, tag));
    scriptExportMemberVariable("CDialogDatabaseEntry", "string text", offsetof(CDialogDatabaseEntry, text));
    scriptExportNativeFunction("CDialogDatabaseEntry", "float getDuration()", CDialogDatabaseEntry_getDuration_proxy);
    scriptExportNativeFunction("CDialogDatabaseEntry", "float estimateDurationBasedOnText()",
                               CDialogDatabaseEntry_estimateDurationBasedOnText_proxy);
}

CDialogDatabase::CDialogDatabase() : count(0), entries(nullptr), openCount(0), allocated(0), loadName("") {}

CDialogDatabase::~CDialogDatabase()
{
    freeMemory();
}

void CDialogDatabase::freeMemory()
{
    // Leaves an empty database that can be searched, loaded or freed again; load relies on this
    // before reading and after a failed second pass.
    delete[] entries;
    entries = nullptr;
    count = 0;
    allocated = 0;
}

bool CDialogDatabase::load(const char* name, String& err)
{
    freeMemory();
    loadName = name;
    openCount = 0;
    int counted = 0;
    // Pass 0 stores nothing and only counts, so a syntax error is found before any entry is
    // allocated. A result of 0 means that the top file could not be opened in either language,
    // which counts as an empty database and not as a failure.
    int result = recursiveLoad(name, 0, counted, err);
    if (result == 0) {
        debugPrint("\n*************************************************\n");
        debugPrintf(" F.Y.I. no dialog database loaded for '%s'", name);
        debugPrint("\n*************************************************\n\n");
        return true;
    }
    if (result < 0)
        return false;
    // A file without records leaves the array null, and the second pass then has nothing to store.
    if (counted > 0) {
        entries = new (std::nothrow) CDialogDatabaseEntry[counted];
        if (!entries) {
            err = "Out of memory";
            return false;
        }
        allocated = counted;
    }
    int stored = 0;
    openCount = 0;
    result = recursiveLoad(name, 1, stored, err);
    // Here a result of 0 is a failure, since the first pass did open the file. It comes without a
    // reason, so one is set; a negative result has already filled err.
    if (result != 1) {
        // The files changed between the passes, or went away.
        if (result == 0)
            err.printf("Error parsing dialog database %s. The files could not be read again", name);
        freeMemory();
        return false;
    }
    // Set from what the second pass stored, which can be less than was allocated. Until this point
    // the count is 0, so a partly filled array is never searched.
    count = stored;
    sortEntries();
    return true;
}

// Parses one file and, through itself, its includes. Returns 1 when all was read, 0 when this file
// could not be opened, and -1 on a fault with the reason in err. Pass 0 counts records and pass 1
// stores them; recordCount runs on through all files, so included records take the places where
// their include stands.
int CDialogDatabase::recursiveLoad(const char* name, int pass, int& recordCount, String& err)
{
    char bare[kMaxPath];
    bareName(name, bare);
    if ((int)strlen(bare) > kMaxIncludeNameLength) {
        err.printf("Error parsing dialog database %s. Name '%.40s...' is too long", loadName, bare);
        return -1;
    }
    // Only files still being read are compared, so a file may be included twice side by side, but
    // not from within itself, directly or through others.
    for (int i = 0; i < openCount; i++) {
        if (__zevi_stricmp(openNames[i], bare) == 0) {
            err.printf("Error parsing dialog database %s. '%s' includes itself", loadName, bare);
            return -1;
        }
    }
    // Must come before the name is stored in openNames, which is indexed by the depth.
    if (openCount >= kMaxIncludeDepth) {
        err.printf("Error parsing dialog database %s. Includes nest deeper than %d", loadName,
                   (int)kMaxIncludeDepth);
        return -1;
    }
    CInStreamFile in;
    // Nothing has been pushed or allocated yet, so this return needs no cleanup.
    if (!openLocalised(in, bare))
        return 0;
    if (pass == 0)
        debugPrintf("Loading localized database file '%s'\n", bare);
    // From here on each way out must take the name off again. Past the line buffer's allocation,
    // faults therefore set result and break, so that they reach the cleanup at the end.
    strcpy(openNames[openCount++], bare);

    char* line = (char*)ourMalloc(kLineBufferSize);
    if (!line) {
        openCount--;
        err = "Out of memory";
        return -1;
    }
    int result = 1;
    int lineNumber = 0;
    for (;;) {
        int n = readTextLine(in, line, kLineBufferSize);
        if (n == kTextLineEnd)
            break;
        lineNumber++;
        if (n < 0) {
            if (n == kTextLineTooLong)
                err.printf("Error parsing dialog database %s. Line %d is longer than %d characters", loadName,
                           lineNumber, (int)kLineBufferSize - 1);
            else
                err.printf("Error parsing dialog database %s. Read error on line %d", loadName, lineNumber);
            result = -1;
            break;
        }
        char* p = line;
        // Skips a UTF-8 byte order mark, which would otherwise become part of the first tag. Line
        // numbers start anew in each file, so included files may carry one as well.
        if (lineNumber == 1 && (u8)p[0] == 0xEF && (u8)p[1] == 0xBB && (u8)p[2] == 0xBF)
            p += 3;
        removeCPlusPlusComments(p);
        trimSpace(p);
        // Blank lines and lines holding only a comment are skipped after being counted, so that
        // the numbers in error messages match the file.
        if (!*p)
            continue;

        // Found anywhere in the line and before the comma is looked at, so a record containing
        // this word would be taken for an include. The writing functions refuse such tags and
        // texts for that reason.
        if (const char* include = strstr(p, "#include")) {
            char rest[kLineBufferSize];
            strcpy(rest, include + 8);
            trimSpace(rest);
            // The name must be quoted; what follows the closing quote is ignored.
            const char* close = rest[0] == '"' ? strchr(rest + 1, '"') : nullptr;
            if (!close) {
                err.printf("Error parsing dialog database %s record %d on line %d", loadName, recordCount,
                           lineNumber);
                result = -1;
                break;
            }
            int length = (int)(close - rest - 1);
            if (length > kMaxIncludeNameLength) {
                err.printf("Error parsing dialog database %s. Include name on line %d is longer than %d characters",
                           loadName, lineNumber, (int)kMaxIncludeNameLength);
                result = -1;
                break;
            }
            char included[kMaxIncludeNameLength + 1];
            memcpy(included, rest + 1, length);
            included[length] = 0;
            int r = recursiveLoad(included, pass, recordCount, err);
            // Unlike a missing top file, a missing include is a fault, so 0 is turned into -1
            // here. For -1 the inner call has already given the reason, which is kept.
            if (r == 0) {
                err.printf("Error parsing dialog database %s. Can't open included database '%s' on line %d", loadName,
                           included, lineNumber);
                result = -1;
                break;
            }
            if (r != 1) {
                result = r;
                break;
            }
            continue;
        }

        // Only the first comma separates: "greet, Hello, you" has the tag "greet" and the text
        // "Hello, you". An empty text is accepted, an empty tag is not.
        char* comma = strchr(p, ',');
        if (!comma || comma == p) {
            err.printf("Error parsing dialog database %s record %d on line %d", loadName, recordCount, lineNumber);
            result = -1;
            break;
        }
        if (comma - p > kMaxTagLength) {
            err.printf("Error parsing dialog database %s. Tag on line %d is longer than %d characters", loadName,
                       lineNumber, (int)kMaxTagLength);
            result = -1;
            break;
        }
        char tag[kMaxPath];
        memcpy(tag, p, comma - p);
        tag[comma - p] = 0;
        trimSpace(tag);
        removeExtension(tag);
        // Tested again because trimming and removing the extension can leave nothing of a tag that
        // had characters before the comma.
        if (!*tag) {
            err.printf("Error parsing dialog database %s record %d on line %d", loadName, recordCount, lineNumber);
            result = -1;
            break;
        }

        char* piece = comma + 1;
        trimSpace(piece);
        // The order matters: trimming first brings a continuation backslash to the end, and
        // decoding last keeps white space written as an escape from being trimmed.
        bool more = takeContinuation(piece);
        decodeEscapeSequences(piece);
        CTextBuilder text;
        bool built = text.append(piece);
        while (more && built) {
            n = readTextLine(in, line, kLineBufferSize);
            // Continuation lines are counted too, and the message about a missing one therefore
            // names the line before, where the backslash stands.
            lineNumber++;
            if (n == kTextLineTooLong) {
                err.printf("Error parsing dialog database %s. Line %d is longer than %d characters", loadName,
                           lineNumber, (int)kLineBufferSize - 1);
                result = -1;
                break;
            }
            if (n >= 0)
                trimSpace(line);
            // The end of the file, a read error and a blank line all count as nothing following.
            // The line's content is looked at only when the read succeeded.
            if (n < 0 || !*line) {
                err.printf("Error parsing dialog database %s. Line %d ends in line-continuation escape character, "
                           "but nothing follows",
                           loadName, lineNumber - 1);
                result = -1;
                break;
            }
            // Comments are not removed from continuation lines, so one that starts with a comment
            // is refused instead of becoming part of the text.
            if (line[0] == '/' && line[1] == '/') {
                err.printf("Error parsing dialog database %s. Illegal comment on line %d, previous line uses "
                           "line-continuation escape character",
                           loadName, lineNumber);
                result = -1;
                break;
            }
            more = takeContinuation(line);
            decodeEscapeSequences(line);
            built = text.append(line);
        }
        // The breaks above leave only the inner loop; this one carries the fault out of the record
        // loop.
        if (result != 1)
            break;
        if (!built) {
            err = "Out of memory";
            result = -1;
            break;
        }
        if (pass == 1) {
            // Guards the array when a file grew between the passes: with 10 records counted, an
            // eleventh stops here.
            if (recordCount >= allocated) {
                err.printf("Error parsing dialog database %s. The files changed while loading", loadName);
                result = -1;
                break;
            }
            entries[recordCount].tag = tag;
            entries[recordCount].text = text.get();
        }
        recordCount++;
    }
    // Reached on success and on faults alike, and undoes the allocation and the push made before
    // the loop.
    ourFree(line);
    openCount--;
    return result;
}

int CDialogDatabase::dbEntryCmp(const CDialogDatabaseEntry* a, const CDialogDatabaseEntry* b)
{
    // Must order tags exactly as search does, or the binary search would miss entries.
    return __zevi_stricmp(a->tag, b->tag);
}

void CDialogDatabase::sortEntries()
{
    // Shell sort swapping the texts' pointers: the entries stay in place.
    for (int gap = count / 2; gap > 0; gap /= 2) {
        // Each round is an insertion sort over entries a gap apart. With 5 entries the gaps are 2
        // and 1, and the round with gap 1 completes the order. Tags that differ only in case
        // compare equal and may end up in either order.
        for (int i = gap; i < count; i++) {
            for (int j = i; j >= gap && dbEntryCmp(&entries[j - gap], &entries[j]) > 0; j -= gap) {
                char* t = entries[j].tag.text;
                entries[j].tag.text = entries[j - gap].tag.text;
                entries[j - gap].tag.text = t;
                t = entries[j].text.text;
                entries[j].text.text = entries[j - gap].text.text;
                entries[j - gap].text.text = t;
            }
        }
    }
}

int CDialogDatabase::search(const char* tag) const
{
    // Compares the entry with the wanted tag, in that order, so the sign tells which half to go on
    // with. Needs sorted entries; a negative result means not found.
    return findSorted(count, [&](int i) { return __zevi_stricmp(entries[i].tag, tag); });
}

const CDialogDatabaseEntry* CDialogDatabase::find(const char* tag) const
{
    int i = search(tag);
    return i < 0 ? nullptr : &entries[i];
}

int CDialogDatabase::returnTagIndex(const char* tag) const
{
    int i = search(tag);
    // A tag that is not found gives 0, not a negative index; use find to learn whether the tag
    // exists.
    return i < 0 ? 0 : i;
}

// ---- Writing ------------------------------------------------------------------------

bool writeTextDatabaseRecord(COutStream& out, const char* tag, const char* text, String& err)
{
    int tagLength = (int)strlen(tag);
    if (tagLength < 1 || tagLength > CDialogDatabase::kMaxTagLength) {
        err.printf("Tag '%.40s' must have 1 to %d characters", tag, (int)CDialogDatabase::kMaxTagLength);
        return false;
    }
    // Each of these would change on reading: a comma ends the tag, a dot starts an extension,
    // slashes may form a comment, and white space at the ends is trimmed.
    if (strpbrk(tag, ",./\\:\t\r\n") || strstr(tag, "#include") || isWhiteSpace(tag[0]) ||
        isWhiteSpace(tag[tagLength - 1])) {
        err.printf("Tag '%s' holds a character a text database cannot carry", tag);
        return false;
    }
    int textLength = (int)strlen(text);
    // These texts would be cut as a comment, taken for an include or trimmed, and no escape is
    // written for them.
    if (strstr(text, "//") || strstr(text, "#include") || strchr(text, '\r') ||
        (textLength > 0 && (text[0] == ' ' || text[textLength - 1] == ' '))) {
        err.printf("Text of tag '%s' cannot be carried by a text database", tag);
        return false;
    }
    // The record is built in memory first, so a refused one leaves nothing in the output.
    COutStreamMemory line;
    line.printf("%s, ", tag);
    for (const char* p = text; *p; p++) {
        switch (*p) {
        case '\t': line.write("\\t", 2); break;
        case '\n': line.write("\\n", 2); break;
        // Doubling also keeps a final backslash from reading as a continuation: a text ending in
        // one is written with two, an even number.
        case '\\': line.write("\\\\", 2); break;
        default:
            // Other white space at either end would be trimmed away.
            if (isWhiteSpace(*p) && (p == text || p[1] == 0)) {
                err.printf("Text of tag '%s' cannot be carried by a text database", tag);
                return false;
            }
            line.putChar((u8)*p);
        }
    }
    // Measured after escaping and without the newline, as the parser's line buffer must hold the
    // written form and its terminator.
    if (line.getSize() > CDialogDatabase::kLineBufferSize - 1) {
        err.printf("Record '%s' is longer than %d characters", tag, (int)CDialogDatabase::kLineBufferSize - 1);
        return false;
    }
    line.putChar('\n');
    if (out.write(line.getBuffer(), line.getSize()) != line.getSize()) {
        err = "Stream error";
        return false;
    }
    return true;
}

bool writeTextDatabaseInclude(COutStream& out, const char* name, String& err)
{
    int n = (int)strlen(name);
    // A quote would end the name early. Paths are refused because the parser looks files up by
    // their bare name in the language's directory.
    if (n < 1 || n > CDialogDatabase::kMaxIncludeNameLength || strpbrk(name, "\"/\\:\r\n") || strstr(name, "//")) {
        err.printf("Include name '%.40s' cannot be carried by a text database", name);
        return false;
    }
    if (out.printf("#include \"%s\"\n", name) < 0) {
        err = "Stream error";
        return false;
    }
    return true;
}
