// Path strings: splitting, joining, changing extensions, and pattern lists.
// Drive, directory, name and extension are separate strings. Every output
// buffer holds kMaxPath bytes; longer results are cut to kMaxPath - 1
// characters (the functions that can tell answer false then).
#pragma once

enum { kMaxPath = 256 };

// drive "c:" (when the second character is a colon); dir up to and including
// the last slash or backslash; ext from the name's last point on; name
// between. Any output may be null.
void splitFilename(const char* path, char* drive, char* dir, char* name, char* ext);
// drive (a colon added unless there), dir (a backslash added unless it ends
// in one), name, ext (a point added unless it starts with one). Any input may
// be null or empty. False when the result had to be cut.
bool mergeFilename(char* out, const char* drive, const char* dir, const char* name, const char* ext);
void removeExtension(char* path);
// True for a name that stays inside the directory it is looked up in: not
// empty, no drive or colon, no leading separator, no "." or ".." part.
// Names read from files are checked with it before they become paths.
bool isRelativeDiscPath(const char* path);
void changeExtension(char* path, const char* ext);
// Removes dir (one trailing separator ignored; case and slash direction
// ignored) and its separator from the start of path: 1 when removed (path
// equal to dir becomes empty), else 0 and path unchanged.
int removeLeadingDirectory(char* path, const char* dir);
// rel completed by base taken as a directory: rel alone when it has a drive
// or starts with two separators; only base's drive when rel's directory
// starts with a separator.
void appendPath(const char* base, const char* rel, char* out);
// The next pattern of a list separated by semicolons and commas, trimmed;
// answers the position after the separator (stored in *separator), or null
// when the list ended (the last pattern is still copied).
const char* parseNextWildcard(const char* list, char* pattern, char* separator);
// The index-th non-empty pattern of the list; patterns after a comma take the
// drive and directory of their group's first pattern (groups start after a
// semicolon). False, with out empty, when the list has fewer.
bool getFileWildcardList(const char* list, int index, char* out);

// Searches files by a pattern list. The console cannot list directories, so
// no pattern ever matches: open and next close the search and answer false.
class CFileFinder {
public:
    CFileFinder();
    bool open(const char* patternList);
    bool next();   // fatal without an open search
    void close();
    const char* getName() const { return resultName; }

private:
    bool walk();

    char resultName[kMaxPath];
    char patternList[1024];
    char patternPath[kMaxPath];
    char patternDir[kMaxPath];
    char patternName[kMaxPath];
    int patternIndex;   // -1 when no search is open
    bool isOpen;
};
