// Text databases: localised tag and text records, loaded into a table
// sorted by tag.
//
// The file "world\<language code>\<name>.txt" (the name without directory or
// extension; the English file when the language has none), one record a line:
//
//     // a comment (anything from "//" on is removed)
//     #include "other"          reads world\<code>\other.txt here
//     MNU_BTN_OK, OK            tag, comma, text
//     LONG_TEXT, first part \   an odd number of closing backslashes joins
//     second part                 the next line, without a separator
//
// Leading and trailing white space of tag and text is removed; a tag's
// extension is dropped; the text decodes \t \n \" \' \\. A UTF-8 byte-order
// mark at the start of a file is skipped.
#pragma once

#include "core/text/woxstring.h"

class COutStream;

class CDialogDatabaseEntry {
public:
    // 1.0 + 0.04 s for every byte of the text: the time to read it.
    float estimateDurationBasedOnText() const;
    // Declares the script class "CDialogDatabaseEntry": the members "string
    // tag" and "string text" and the functions "float getDuration()" (the
    // length of the entry's spoken line; 0.0 while entries carry no sound)
    // and "float estimateDurationBasedOnText()".
    static void initClass();

    FastString tag;
    FastString text;
};

class CDialogDatabase {
public:
    enum {
        kMaxTagLength = 255,
        kMaxIncludeNameLength = 127,
        kMaxIncludeDepth = 16,
        kLineBufferSize = 2048,   // a line holds at most 2047 characters
    };

    CDialogDatabase();
    ~CDialogDatabase();
    void freeMemory();

    // Reads the database of that name. True with an empty table when no file
    // exists in either language; false with the reason on a parse error, an
    // include that cannot be opened, or one that includes itself.
    bool load(const char* name, String& err);
    // 1 read, 0 a file could not be opened in either language, -1 an error.
    // Pass 0 counts records, pass 1 stores them from count on.
    int recursiveLoad(const char* name, int pass, int& count, String& err);

    const CDialogDatabaseEntry* find(const char* tag) const;   // null when absent
    int returnTagIndex(const char* tag) const;                 // 0 when absent
    static int dbEntryCmp(const CDialogDatabaseEntry* a, const CDialogDatabaseEntry* b);

    int getCount() const { return count; }
    const CDialogDatabaseEntry& getEntry(int i) const { return entries[i]; }   // not range-checked

private:
    CDialogDatabase(const CDialogDatabase&) = delete;
    CDialogDatabase& operator=(const CDialogDatabase&) = delete;

    int search(const char* tag) const;   // the index or -1
    void sortEntries();

    int count;
    CDialogDatabaseEntry* entries;   // count entries; null when empty

    // While loading: the files being read, to refuse an include cycle, and
    // the size of the entry array.
    char openNames[kMaxIncludeDepth][kMaxIncludeNameLength + 1];
    int openCount;
    int allocated;
    const char* loadName;   // the name given to load, for messages
};

// Writes one record line; false with the reason when the tag or the text
// cannot be carried (a tag of more than 255 characters or holding a comma,
// "//", a point, a path character or outer white space; a text holding
// "//", "#include", a carriage return or outer spaces; a line of more than
// 2047 characters).
bool writeTextDatabaseRecord(COutStream& out, const char* tag, const char* text, String& err);
// Writes an include line; false when the name cannot be carried.
bool writeTextDatabaseInclude(COutStream& out, const char* name, String& err);
