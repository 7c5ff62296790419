/*
 * Loads localized message tables, looks texts up by key, writes tables back out, and keeps the
 * current text and audio languages. A load reads the header, walks the records once to check and
 * measure them, then again to copy them into a single block. The keys and texts of all loaded
 * tables share two parallel arrays, which are sorted after each load because the lookup depends on
 * that order. The shared counts change only once a table has been read in full, so a failed load
 * leaves the earlier tables usable.
 */
#include "core/text/newmsg.h"

#include <stdio.h>
#include <string.h>

#include "console/sc.h"
#include "core/containers/sorted_search.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"

// Both this and the font come from the table loaded last; messages add up over several loads, but
// these are replaced.
int doubleByteFlag;
char doubleByteFont[256];

namespace {

// Indexed by ELanguage, and by the numbers mapConsoleLanguage returns, so the order matters.
const char* const kLanguageCodes[eLanguageCount] = {
    "en", "fr", "it", "es", "de", "ja", "pt", "nl", "ko", "cs", "hu", "pl", "ru",
};

struct SPlatformNames {
    const char* code;
    const char* name;
};

// Indexed by platform - ePlatformW32, so the entries must keep the order of EPlatform.
const SPlatformNames kPlatforms[] = {
    { "W32", "Microsoft Windows PC" },
    { "MAC", "Apple Mac OS" },
    { "PS2", "Sony PlayStation 2" },
    { "XBX", "Microsoft Xbox" },
    { "GCB", "Nintendo GameCube" },
    { "XB2", "Microsoft Xbox 360" },
    { "PSP", "Sony PlayStation Portable" },
    { "EDT", "Vorrel Engine Editor" },
    { "PS3", "Sony PlayStation 3" },
    { "WII", "Nintendo Wii" },
    { "UNX", "Unix" },
};

// -1 until set: the console's language is read on first use, once the
// platform knows it (the host takes it from the command line).
int currentLanguage = -1;
int currentAudioLanguage = -1;

// Entry i here and entry i of textList belong together and must move together. Both point into
// messageBlocks, so a block has to outlive its entries.
const char* tagList[kMaxMessages];
const char* textList[kMaxMessages];
int messageCount;

// The blocks of every loaded file; a second load keeps the first.
enum { kMaxMessageBlocks = 16 };
char* messageBlocks[kMaxMessageBlocks];
int messageBlockCount;

const SPlatformNames& platformNames(EPlatform platform)
{
    if (platform < ePlatformW32 || platform > ePlatformUNX)
        GTFO("Unknown platform");
    return kPlatforms[platform - ePlatformW32];
}

// One quoted string of a message file. Answers false with the reason.
bool readString(CInStream& in, char* buf, int maxLen, int line, String& err)
{
    int c;
    while ((c = in.getChar()) >= 0 && isWhiteSpace(c)) {
    }
    // The end of the data also lands here, as a negative c.
    if (c != '"') {
        err.printf("Error reading message file on line %d", line);
        return false;
    }
    int n = 0;
    for (;;) {
        c = in.getChar();
        if (c == '"')
            break;
        // Catches the end of the data as well as raw control characters, so a string cannot run
        // over a line break; one in a text has to be written as \n.
        if (c < 32) {
            err.printf("Error reading message file on line %d", line);
            return false;
        }
        // Escapes are decoded after the test for the closing quote, so an escaped quote becomes
        // part of the text instead of ending it.
        if (c == '\\') {
            int e = in.getChar();
            switch (e) {
            case 't': c = '\t'; break;
            case 'n': c = '\n'; break;
            case '\'': case '\\': case '"': c = e; break;
            default:
                if (e < 32) {
                    err.printf("Error reading message file on line %d", line);
                    return false;
                }
                err.printf("Unknown character excape sequence \\%c in message file on line %d", e, line);
                return false;
            }
        }
        // Counts decoded characters and keeps one byte for the terminator: with maxLen 6, five
        // characters fit and the sixth is an error.
        if (n >= maxLen - 1) {
            err.printf("Message too long on line %d", line);
            return false;
        }
        buf[n++] = (char)c;
    }
    buf[n] = 0;
    return true;
}

// Reads one header line; false at the end of the data.
bool readHeaderLine(CInStream& in, char* buf, int size)
{
    return in.getLine(buf, size) >= 0;
}

// Walks the records from the current position to end. Pass 0 counts and
// sizes; pass 1 copies into block. Answers false with the reason.
bool walkRecords(CInStream& in, int end, int pass, const char* path, int* count, int* bytes, char* block,
                 String& err)
{
    // One allocation serves both buffers, the text starting right behind the key's share, so
    // freeing key releases both.
    char* key = (char*)ourMalloc(2 * (kMaxMessageLength + 1));
    if (!key) {
        err = "Out of memory";
        return false;
    }
    char* text = key + kMaxMessageLength + 1;
    int line = 7;
    int n = 0;
    int used = 0;
    bool ok = true;
    for (;; line++) {
        int c;
        // Peeking leaves the first character of the record unread, so the position compared with
        // end is where the record starts.
        while ((c = in.peek()) >= 0 && isWhiteSpace(c))
            in.getChar();
        int position = in.tell();
        if (c < 0 || position < 0 || position >= end)
            break;
        if (!readString(in, key, kMaxMessageLength + 1, line, err)) {
            ok = false;
            break;
        }
        if (in.getChar() != ',') {
            err.printf("Error reading message file on line %d", line);
            ok = false;
            break;
        }
        if (!readString(in, text, kMaxMessageLength + 1, line, err)) {
            ok = false;
            break;
        }
        // The limit spans all loaded tables: with *count 10 and n 5, this record would take index
        // 15.
        if (*count + n >= kMaxMessages) {
            err.printf("Too many messages in %s", path);
            ok = false;
            break;
        }
        int keyLength = (int)strlen(key), textLength = (int)strlen(text);
        if (pass == 1) {
            char* k = block + used;
            memcpy(k, key, keyLength + 1);
            char* t = k + keyLength + 1;
            memcpy(t, text, textLength + 1);
            tagList[*count + n] = k;
            textList[*count + n] = t;
        }
        // The 2 covers both terminators: key "ab" and text "cde" take 7 bytes, as the copy above
        // lays them out. Both passes must add up alike, since pass 0 sizes the block that pass 1
        // fills.
        used += keyLength + textLength + 2;
        n++;
    }
    ourFree(key);
    // Pass 0 reports only the bytes and leaves *count alone, so that pass 1 fills the arrays from
    // the same index.
    if (ok) {
        if (pass == 1)
            *count += n;
        *bytes = used;
    }
    return ok;
}

// Equal keys keep their load order, since only a strictly greater key is moved. For b, c, a the
// last step shifts c and b one place up and puts a at index 0.
void sortMessages()
{
    // Insertion sort: at most 1024 records, loaded once.
    for (int i = 1; i < messageCount; i++) {
        const char* key = tagList[i];
        const char* text = textList[i];
        int j = i;
        for (; j > 0 && strcmp(tagList[j - 1], key) > 0; j--) {
            tagList[j] = tagList[j - 1];
            textList[j] = textList[j - 1];
        }
        tagList[j] = key;
        textList[j] = text;
    }
}

// The quoted form of a key or a text; false when it cannot be carried.
bool writeQuoted(COutStream& out, const char* s, String& err)
{
    // The length before escaping is what counts, as readString applies its limit to decoded
    // characters.
    if ((int)strlen(s) > kMaxMessageLength) {
        err.printf("Message too long (%d characters allowed): %.40s", (int)kMaxMessageLength, s);
        return false;
    }
    out.putChar('"');
    // Read as unsigned bytes, so that those above 127 are not negative and do not pass for control
    // characters.
    for (const u8* p = (const u8*)s; *p; p++) {
        switch (*p) {
        case '\t': out.write("\\t", 2); break;
        case '\n': out.write("\\n", 2); break;
        case '\\': out.write("\\\\", 2); break;
        case '"': out.write("\\\"", 2); break;
        default:
            // Tab and newline were handled above; a carriage return, for one, is refused. The
            // opening quote and the characters before it are already in the stream by then.
            if (*p < 32) {
                err.printf("Message holds control character %d: %.40s", *p, s);
                return false;
            }
            out.putChar(*p);
        }
    }
    out.putChar('"');
    return true;
}

} // namespace

const char* getLanguageCode(ELanguage language)
{
    // The cast lets a negative value be caught. An unknown language gets a placeholder, whereas an
    // unknown platform is fatal.
    if ((int)language < 0 || language >= eLanguageCount)
        return "??";
    return kLanguageCodes[language];
}

const char* getPlatformCode(EPlatform platform)
{
    return platformNames(platform).code;
}

const char* getPlatformName(EPlatform platform)
{
    return platformNames(platform).name;
}

int mapConsoleLanguage(int consoleLanguage)
{
    switch (consoleLanguage) {
    case SC_LANG_JAPANESE: return 5;   // ja
    case SC_LANG_ENGLISH:  return 0;   // en
    case SC_LANG_GERMAN:   return 4;   // de
    case SC_LANG_FRENCH:   return 1;   // fr
    case SC_LANG_SPANISH:  return 3;   // es
    case SC_LANG_ITALIAN:  return 2;   // it
    case SC_LANG_DUTCH:    return 7;   // nl
    // A console language without a case of its own falls back to English.
    default:               return 0;
    }
}

int getInitialLanguage()
{
    static int language = -1;
    // The mapping never gives -1, so the console is asked only once.
    if (language == -1)
        language = mapConsoleLanguage(SCGetLanguage());
    return language;
}

void setCurrentLanguage(ELanguage language)
{
    currentLanguage = language;
}

ELanguage getCurrentLanguage()
{
    // The first query without a set language fixes the console's choice; a later
    // setCurrentLanguage still replaces it.
    if (currentLanguage < 0)
        currentLanguage = getInitialLanguage();
    return (ELanguage)currentLanguage;
}

void setCurrentAudioLanguage(ELanguage language)
{
    currentAudioLanguage = language;
}

ELanguage getCurrentAudioLanguage()
{
    // The fallback is the console's language, not the current text language, which may have been
    // set to another.
    if (currentAudioLanguage < 0)
        currentAudioLanguage = getInitialLanguage();
    return (ELanguage)currentAudioLanguage;
}

bool readMessageTable(CInStream& in, int length, const char* path, String& err)
{
    // The table may begin anywhere in the stream, and length is counted from here.
    int start = in.tell();
    if (start < 0) {
        err = "Stream error";
        return false;
    }
    char line[256];
    // The header is three pairs of lines, a comment and then its value; the second read overwrites
    // the first, so line ends up holding the value.
    if (!readHeaderLine(in, line, sizeof line) || !readHeaderLine(in, line, sizeof line)) {
        err.printf("Error reading message file on line %d", 2);
        return false;
    }
    int version;
    if (sscanf(line, "%d", &version) != 1 || version != 0) {
        err = "Unknown message file version";
        return false;
    }
    if (!readHeaderLine(in, line, sizeof line) || !readHeaderLine(in, line, sizeof line)) {
        err.printf("Error reading message file on line %d", 4);
        return false;
    }
    // Stays 0 when the line holds no number, which is not treated as an error.
    int flag = 0;
    sscanf(line, "%d", &flag);
    if (!readHeaderLine(in, line, sizeof line) || !readHeaderLine(in, line, sizeof line)) {
        err.printf("Error reading message file on line %d", 6);
        return false;
    }
    char font[256] = "";
    // The scan needs at least one character between the quotes, so an empty name matches nothing
    // and font keeps its empty default. The width of 255 leaves room for the terminator.
    sscanf(line, "\"%255[^\"]\"", font);
    int first = in.tell();
    int end = start + length;

    // A working copy: messageCount must not change until both passes have succeeded.
    int count = messageCount;
    int bytes = 0;
    if (!walkRecords(in, end, 0, path, &count, &bytes, nullptr, err))
        return false;
    if (messageBlockCount >= kMaxMessageBlocks) {
        err.printf("Too many messages in %s", path);
        return false;
    }
    // A table without records needs 0 bytes; 1 is requested instead, so that null here means a
    // failed allocation.
    char* block = (char*)ourMalloc(bytes > 0 ? bytes : 1);
    if (!block)
        GTFO("Out of memory");
    // Pass 1 may already have filled entries beyond messageCount when it fails. They point into
    // the block freed below, but the unchanged count keeps them out of every lookup.
    if (in.seek(first, 0) < 0 || in.tell() != first ||
        !walkRecords(in, end, 1, path, &count, &bytes, block, err)) {
        // A failed seek gives no reason of its own, unlike walkRecords. The test relies on err
        // being empty on entry.
        if (err.isEmpty())
            err = "Stream error";
        ourFree(block);
        return false;
    }
    // Nothing can fail from here on, so the block and the counts are taken over together.
    messageBlocks[messageBlockCount++] = block;
    messageCount = count;
    doubleByteFlag = flag;
    strcpy(doubleByteFont, font);
    sortMessages();
    return true;
}

// A missing, empty or unopenable file answers false and lets the caller try another; a file that
// opens but cannot be parsed is fatal.
bool initMessage(const char* path)
{
    // Reported as a failed mount is: the name, then why.
    int length = dosFileLength("", path);
    if (length <= 0) {
        debugPrintf("Loading localized string table %s...FAILED.  %s\n", path,
                    length < 0 ? "File not found" : "File is empty");
        return false;
    }
    CInStreamFile in;
    if (!in.open(path, eFileModeBinary)) {
        debugPrintf("Loading localized string table %s...FAILED.  Can't open the file\n", path);
        return false;
    }
    debugPrintf("Loading localized string table %s...\n", path);
    // Earlier tables stay loaded, so the difference is this file's share: from 10 to 25 reports
    // 15.
    int before = messageCount;
    DynamicString err;
    if (!readMessageTable(in, length, path, err))
        GTFO("%s", (const char*)err);
    in.close();
    debugPrintf("    Loaded %d strings from %s OK.\n", messageCount - before, path);
    return true;
}

bool initMessageForCurrentLanguage()
{
    char path[kMaxPath];
    snprintf(path, sizeof path, "world\\%s\\msglist.txt", getLanguageCode(getCurrentLanguage()));
    if (initMessage(path))
        return true;
    if (getCurrentLanguage() != eLanguageEnglish) {
        debugPrintf("WARNING: Can't load %s.  Trying English version.\n", path);
        // Only the path changes: the current language stays as it was, even when the English texts
        // are the ones loaded.
        snprintf(path, sizeof path, "world\\%s\\msglist.txt", getLanguageCode(eLanguageEnglish));
        if (initMessage(path))
            return true;
    }
    debugPrintf("WARNING: No localized string table.  Messages will show their keys.\n");
    return false;
}

// Texts returned by messageLookup point into these blocks and must not be used afterwards. The
// arrays keep their old pointers, but a count of 0 puts them out of reach. The language settings
// are untouched.
void killMessageTable()
{
    for (int i = 0; i < messageBlockCount; i++)
        ourFree(messageBlocks[i]);
    messageBlockCount = 0;
    messageCount = 0;
    doubleByteFlag = 0;
    doubleByteFont[0] = 0;
}

const char* messageLookup(const char* key)
{
    if (!key)
        return key;
    // The comparison must be the strcmp order of sortMessages. An unknown key comes back as the
    // caller's own pointer, so that result lives only as long as the key does.
    const int found = findSorted(messageCount, [&](int i) { return strcmp(tagList[i], key); });
    return found < 0 ? key : textList[found];
}

int getMessageCount()
{
    return messageCount;
}

// The count and the font are checked before anything is written. A record refused later leaves the
// header and the records before it in the stream, so the caller has to discard the output on
// false.
bool writeMessageTable(COutStream& out, const char* const* keys, const char* const* texts, int count,
                       int doubleByte, const char* font, String& err)
{
    if (count > kMaxMessages) {
        err.printf("Too many messages: %d (%d allowed)", count, (int)kMaxMessages);
        return false;
    }
    if (!font)
        font = "";
    // A quote or line break would end the font line early for readMessageTable, which also keeps
    // no more than 255 characters.
    if (strlen(font) > 255 || strchr(font, '"') || strchr(font, '\n') || strchr(font, '\r')) {
        err = "The font name cannot be written";
        return false;
    }
    out.printf("// Message table version\n%d\n// Double-byte flag\n%d\n// Double-byte font\n\"%s\"\n", 0,
               doubleByte, font);
    // Records go out in the order given; they need no sorting here, because loading sorts them.
    for (int i = 0; i < count; i++) {
        if (!writeQuoted(out, keys[i], err))
            return false;
        out.write(", ", 2);
        if (!writeQuoted(out, texts[i], err))
            return false;
        if (out.putChar('\n') < 0) {
            err = "Stream error";
            return false;
        }
    }
    return true;
}
