/*
 * Takes path strings apart and puts them back together in fixed kMaxPath buffers, cutting what
 * does not fit. splitFilename and mergeFilename do the basic work; the extension functions and
 * appendPath split into local buffers first and merge from those. Pattern lists go through
 * parseNextWildcard one pattern at a time, and getFileWildcardList completes the later patterns of
 * a group with appendPath. CFileFinder steps an index through such a list, and its next may be
 * called only after an open that answered true.
 */
#include "core/io/file_path_manip.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/strutil.h"

namespace {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Copies [from, from + n) into a kMaxPath buffer; false when cut.
bool copyPart(char* out, const char* from, int n)
{
    // A null output means the caller does not want this part, which counts as a fit.
    if (!out)
        return true;
    bool fits = n < kMaxPath;
    if (!fits)
        n = kMaxPath - 1;
    memcpy(out, from, n);
    out[n] = 0;
    return fits;
}

// Appends to a kMaxPath buffer holding *length characters; false when cut.
struct SPathBuilder {
    char* out;
    int length;
    bool fits;

    explicit SPathBuilder(char* o) : out(o), length(0), fits(true) { out[0] = 0; }
    void add(const char* s, int n)
    {
        // length never passes kMaxPath - 1, so room is never negative; once the buffer is full,
        // further non-empty additions copy nothing and keep fits false.
        int room = kMaxPath - 1 - length;
        if (n > room) {
            n = room;
            fits = false;
        }
        memcpy(out + length, s, n);
        length += n;
        out[length] = 0;
    }
    void add(const char* s) { add(s, (int)strlen(s)); }
    void add(char c) { add(&c, 1); }
    char lastChar() const { return length ? out[length - 1] : 0; }
};

} // namespace

void splitFilename(const char* path, char* drive, char* dir, char* name, char* ext)
{
    if (!path)
        path = "";
    const char* p = path;
    int driveLength = path[0] && path[1] == ':' ? 2 : 0;
    copyPart(drive, p, driveLength);
    p += driveLength;
    const char* lastSeparator = nullptr;
    for (const char* s = p; *s; s++) {
        if (isSeparator(*s))
            lastSeparator = s;
    }
    const char* nameStart = lastSeparator ? lastSeparator + 1 : p;
    copyPart(dir, p, (int)(nameStart - p));
    // Searching from nameStart leaves points in directories alone: c:\a.b\rock.tga gives c:,
    // \a.b\, rock and .tga, while c:\a.b\rock has an empty extension.
    const char* point = strrchr(nameStart, '.');
    const char* nameEnd = point ? point : nameStart + strlen(nameStart);
    copyPart(name, nameStart, (int)(nameEnd - nameStart));
    copyPart(ext, nameEnd, (int)strlen(nameEnd));
}

bool mergeFilename(char* out, const char* drive, const char* dir, const char* name, const char* ext)
{
    // The builder empties out at once, so no input may share its buffer.
    SPathBuilder b(out);
    if (drive && *drive) {
        b.add(drive);
        if (b.lastChar() != ':')
            b.add(':');
    }
    if (dir && *dir) {
        b.add(dir);
        if (b.lastChar() != '\\')
            b.add('\\');
    }
    if (name)
        b.add(name);
    if (ext && *ext) {
        if (ext[0] != '.')
            b.add('.');
        b.add(ext);
    }
    return b.fits;
}

void removeExtension(char* path)
{
    char drive[kMaxPath], dir[kMaxPath], name[kMaxPath];
    // The parts are copied out first because mergeFilename clears path before writing to it.
    splitFilename(path, drive, dir, name, nullptr);
    mergeFilename(path, drive, dir, name, nullptr);
}

void changeExtension(char* path, const char* ext)
{
    char drive[kMaxPath], dir[kMaxPath], name[kMaxPath];
    splitFilename(path, drive, dir, name, nullptr);
    // path needs kMaxPath bytes of room, since the new extension can make it longer.
    mergeFilename(path, drive, dir, name, ext);
}

int removeLeadingDirectory(char* path, const char* dir)
{
    if (!path || !dir || !*path || !*dir)
        return 0;
    int n = (int)strlen(dir);
    if (isSeparator(dir[n - 1]))
        n--;
    if (n == 0)
        return 0;
    for (int i = 0; i < n; i++) {
        char a = path[i];
        char b = dir[i];
        if (!a)
            return 0;
        if (isSeparator(a) && isSeparator(b))
            continue;
        if (gCharToLowerTable[(u8)a] != gCharToLowerTable[(u8)b])
            return 0;
    }
    if (path[n] == 0) {
        path[0] = 0;
        return 1;
    }
    // The match must end at a separator: with dir art, art\x.tga becomes x.tga but artwork\x.tga
    // stays whole.
    if (!isSeparator(path[n]))
        return 0;
    // The two ranges overlap, hence memmove; the added 1 carries the terminator along.
    memmove(path, path + n + 1, strlen(path + n + 1) + 1);
    return 1;
}

void appendPath(const char* base, const char* rel, char* out)
{
    if (!rel)
        rel = "";
    if (!base)
        base = "";
    char relDrive[kMaxPath], relDir[kMaxPath], relName[kMaxPath], relExt[kMaxPath];
    splitFilename(rel, relDrive, relDir, relName, relExt);
    if (relDrive[0] || (isSeparator(relDir[0]) && isSeparator(relDir[1]))) {
        copyPart(out, rel, (int)strlen(rel));
        return;
    }
    char baseDrive[kMaxPath];
    // base always gives its drive, but its directory only when rel has no leading separator: with
    // base c:\a, rel \b\x.t gives c:\b\x.t and rel b\x.t gives c:\a\b\x.t.
    splitFilename(base, baseDrive, nullptr, nullptr, nullptr);
    char dir[kMaxPath];
    SPathBuilder d(dir);
    if (!isSeparator(relDir[0])) {
        // The whole of base, without its drive, is the directory. An empty
        // base adds nothing (not a separator, which would make rel absolute).
        d.add(base + strlen(baseDrive));
        if (d.length && !isSeparator(d.lastChar()))
            d.add('\\');
    }
    d.add(relDir);
    mergeFilename(out, baseDrive, dir, relName, relExt);
}

const char* parseNextWildcard(const char* list, char* pattern, char* separator)
{
    pattern[0] = 0;
    if (separator)
        *separator = 0;
    if (!list)
        return nullptr;
    while (isWhiteSpace(*list))
        list++;
    const char* end = list;
    while (*end && *end != ';' && *end != ',')
        end++;
    int n = (int)(end - list);
    while (n > 0 && isWhiteSpace(list[n - 1]))
        n--;
    copyPart(pattern, list, n);
    // At the end of the list *separator stays 0. A list that ends in a separator leads to one more
    // call, which yields an empty pattern.
    if (!*end)
        return nullptr;
    if (separator)
        *separator = *end;
    return end + 1;
}

bool getFileWildcardList(const char* list, int index, char* out)
{
    out[0] = 0;
    char groupDir[kMaxPath];   // drive and directory of the group's first pattern
    groupDir[0] = 0;
    bool groupStarts = true;
    int found = 0;
    // Each call parses from the start of the list again; an index that is never reached, a
    // negative one included, ends in false.
    const char* p = list;
    while (p) {
        char pattern[kMaxPath];
        char separator;
        const char* next = parseNextWildcard(p, pattern, &separator);
        if (pattern[0]) {
            char result[kMaxPath];
            // groupStarts stays set over empty patterns, so the first non-empty one fixes the
            // group's directory. In c:\a\*.x,*.y;b\*.z index 1 gives c:\a\*.y and index 2 gives
            // b\*.z.
            if (groupStarts) {
                char drive[kMaxPath], dir[kMaxPath];
                splitFilename(pattern, drive, dir, nullptr, nullptr);
                mergeFilename(groupDir, drive, dir, nullptr, nullptr);
                copyPart(result, pattern, (int)strlen(pattern));
                groupStarts = false;
            } else {
                appendPath(groupDir, pattern, result);
            }
            if (found == index) {
                copyPart(out, result, (int)strlen(result));
                return true;
            }
            found++;
        }
        if (next && separator == ';')
            groupStarts = true;
        p = next;
    }
    return false;
}

// ---- CFileFinder -------------------------------------------------------------

CFileFinder::CFileFinder()
    : patternIndex(-1), isOpen(false)
{
    resultName[0] = patternList[0] = patternPath[0] = patternDir[0] = patternName[0] = 0;
}

void CFileFinder::close()
{
    patternIndex = -1;
    isOpen = false;
    resultName[0] = 0;
}

bool CFileFinder::walk()
{
    // Each pattern is split into the directory to list and the name to match;
    // with nothing to list on the console, none matches.
    while (getFileWildcardList(patternList, patternIndex, patternPath)) {
        char drive[kMaxPath], dir[kMaxPath], name[kMaxPath], ext[kMaxPath];
        splitFilename(patternPath, drive, dir, name, ext);
        mergeFilename(patternDir, drive, dir, nullptr, nullptr);
        mergeFilename(patternName, nullptr, nullptr, name, ext);
        // Moving the index on is what ends the loop: getFileWildcardList fails once it passes the
        // last pattern.
        patternIndex++;
    }
    close();
    return false;
}

bool CFileFinder::open(const char* list)
{
    close();
    size_t n = list ? strlen(list) : 0;
    // A list longer than 1023 characters is cut, which may shorten one pattern and drop those
    // after it.
    if (n >= sizeof patternList)
        n = sizeof patternList - 1;
    memcpy(patternList, list ? list : "", n);
    patternList[n] = 0;
    patternIndex = 0;
    isOpen = true;
    return walk();
}

bool CFileFinder::next()
{
    if (!isOpen || patternIndex < 0)
        GTFO("CFileFinder::open - search not opened!");
    return walk();
}

bool isRelativeDiscPath(const char* path)
{
    if (!path || !path[0] || path[0] == '/' || path[0] == '\\' || strchr(path, ':'))
        return false;
    // Parts are compared whole, so a..b and empty parts pass while a\..\b fails.
    const char* p = path;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            end++;
        const long n = end - p;
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        // At the terminator p stays put, so the loop ends instead of reading past it.
        p = *end ? end + 1 : end;
    }
    return true;
}
