// Subtitles: timed lines of text in every language, compiled into ".subb"
// sets, shared through a cache of 32 and shown by the cinematics.
//
// The ".subb" file, integers 32-bit little-endian:
//     version            3
//     dependency list    a 16-byte record, then names (NUL-terminated), each
//                        followed by a 16-byte record, ended by an empty name,
//                        then pad bytes up to a position that is a multiple of 4
//     count
//     count lines        13 texts (ELanguage order), each NUL-terminated and
//                        padded to a multiple of 4 bytes from its first byte;
//                        start time (f32); end time (f32, exclusive)
#pragma once

#include "core/containers/woxarray.h"
#include "core/text/newmsg.h"
#include "core/text/woxstring.h"

class CInStream;
class CStrList;

extern const char* const kSubtitleDirectory;   // "data\subtitle"

class CSubtitleSet {
public:
    struct SSubtitle {
        DynamicString text[eLanguageCount];   // only the cache's language is filled
        float start;
        float end;
    };

    enum { kVersion = 3 };

    // Reads "<name>.subb" from the subtitle directory; keeps the name as given.
    bool load(const char* name, String& err, CStrList& warnings);
    // A version other than 3 is fatal; a truncated or corrupt set answers
    // false with the reason.
    bool loadBinary(CInStream& in, String& err);
    void empty();

    DynamicString name;
    Array<SSubtitle> lines;
    int cacheIndex = -1;
    int refCount = 0;
};

class CSubtitleCache {
public:
    enum { kMaxSets = 32 };

    static void init();
    static void kill();   // destroys every set whatever its count
    // The next free slot with an empty set, its count 0; null with the reason
    // when all 32 are referenced.
    static CSubtitleSet* allocFromCache(String& err);
    // Destroys the sets nobody references and packs the rest to the front.
    static void removeUnused(bool listRemaining);
    // The handler of "_sub" package chunks.
    static void packageHandler__sub(int tag, const char* name, CInStream& stream);

    static CSubtitleSet* cacheList[kMaxSets];
    static int cacheUsedCount;
    static bool initted;
    static ELanguage language;

    // Lowers the set's count; at 0 takes it out of the cache and destroys it.
    static void release(CSubtitleSet* set);
    static CSubtitleSet* findCached(const char* name);
};

class CSubtitleSetInstance {
public:
    CSubtitleSetInstance();
    ~CSubtitleSetInstance();
    void freeMemory();

    // Shares the cached set of that name or loads it.
    bool cache(const char* name, String& err, CStrList& warnings);
    // Selects the first line with start <= time < end; true when the line
    // on screen changed.
    bool update(float time);
    // The current line's text in the cache's language (null for none) and
    // its duration in seconds.
    const char* getCurrentText(float* duration);

    int getCurrentLine() const { return currentLine; }
    CSubtitleSet* getSet() const { return set; }

private:
    CSubtitleSetInstance(const CSubtitleSetInstance&) = delete;
    CSubtitleSetInstance& operator=(const CSubtitleSetInstance&) = delete;

    int currentLine;
    CSubtitleSet* set;
};
