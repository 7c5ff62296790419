// Archives (".POD" files in the disc root). An archive holds a directory of
// entries (name, stored size, offset, and from version 4 on the uncompressed
// size and compression type) and a table of entry names. The archive system
// mounts a fixed list of archives at start-up, keeps them in the search order
// of the priority word of their headers, and answers file lookups as the
// first lookup hook (dosio.h), so loaders open archived files by their plain
// names. Entry bytes are read in place from the archive file; compressed
// entries are decoded by the file stream.
//
// Archive file layout (little-endian):
//   header     288 bytes (versions 3 and 4) or 368 bytes (version 5)
//   directory  entry-count entries of 20 bytes (version 3) or 28 bytes
//   name table terminated names (relative paths with backslashes)
//   records    264-byte records, counted in the header and never read
//   data       anywhere in the file, found through the entries' offsets
#pragma once

#include <stddef.h>

#include "console/types.h"
#include "core/io/dosio.h"

class COutStream;
class CInStream;

enum {
    kPodHeaderSize3 = 288,          // versions 3 and 4
    kPodHeaderSize5 = 368,
    kPodEntrySize3 = 20,
    kPodEntrySize4 = 28,            // versions 4 and 5
    kPodTextSize = 80,
    kPodMaxEntries = 9999999,
    kPodMaxMounted = 100,
    kPodRecordSize = 264,
    kPodErrorSize = 512,            // the callers' error buffers
    kPodDamagedSize = -1,           // both sizes of a damaged entry
};

// Byte offsets of the header fields.
enum {
    kPodMagicAt = 0,                // 'P' 'O' 'D' and the version digit
    kPodUnused0At = 4,
    kPodText1At = 8,
    kPodCountAt = 88,
    kPodWord92At = 92,
    kPodWord96At = 96,
    kPodPriorityAt = 100,           // lower values are searched first
    kPodText2At = 104,
    kPodText3At = 184,
    kPodDirectoryAt = 264,          // directory offset from the start of the file
    kPodUnused268At = 268,
    kPodNameTableSizeAt = 272,
    kPodRecordCountAt = 276,
    kPodNextArchiveAt = 288,        // version 5 only
};

// One directory entry in memory. In hash mode name is null and hash holds the
// name's case-insensitive hash. A damaged entry (its bytes outside the file,
// or sizes or a compression type that cannot be read) is kept, so that its
// name is not looked for elsewhere, with both sizes kPodDamagedSize and type
// 0: it is found, and opening it fails.
struct fileEntryStruct {
    const char* name;               // into the archive's name table
    u32 hash;
    s32 storedSize;
    s32 offset;                     // of the data from the start of the archive file
    s32 uncompressedSize;           // the stored size for version 3
    s32 compressionType;            // 0 for version 3
};

// The archive file's disc entry.
struct SPhysicalFileInfo {
    s32 discEntry;
};

// One mounted archive.
class CPodFile {
public:
    CPodFile();
    ~CPodFile();

    // Looks the name up on the disc itself and reads the archive's directory.
    // False with a text in error (kPodErrorSize bytes) when it did not mount;
    // the archive is then dismounted.
    bool mount(const char* name, char* error);
    // Reads the directory of an archive whose bytes the stream holds (fileLength
    // of them), as mount does after opening the file. A damaged entry does not
    // stop the mount: each is reported on the debug output and kept as such.
    // A directory or name table that does not fit the file is corrupt.
    bool readDirectory(CInStream& in, int fileLength, char* error);
    void dismount();
    // The entry index of the name (any letter case), or -1.
    int find(const char* name) const;

    void setHashMode(bool hashNames) { hashMode = hashNames; }
    bool isMounted() const { return version != 0; }
    int getVersion() const { return version; }   // 300, 400 or 500; 0 when dismounted
    int getPriority() const { return priority; }
    int getEntryCount() const { return entryCount; }
    const fileEntryStruct& getEntry(int i) const { return entries[i]; }
    const char* getPhysicalName() const { return physicalName; }
    const char* getNextArchiveName() const { return nextArchive; }
    int getDiscEntry() const { return physicalFile.discEntry; }
    // 628 + 20 per entry, plus each name's length + 1 in name mode, plus the
    // lookup table made at mount (8 bytes a slot, 1.5 to 3 slots an entry).
    int getMemoryUsage() const;

private:
    bool fail(char* error, const char* key);
    bool failIO(char* error) { return fail(error, "I/O Error accessing file, or file is corrupt"); }
    bool failCorrupt(char* error) { return fail(error, "File is corrupt"); }
    void markDamaged(fileEntryStruct& e, int fileLength);
    void sortEntries();
    void buildLookup();
    int findByHalving(const char* name) const;
    int findHashByHalving(u32 hash) const;
    bool isNameAt(int i, const char* name, size_t length) const;

    int version;
    char physicalName[kMaxPath];
    char text1[kPodTextSize];
    char text2[kPodTextSize];
    char text3[kPodTextSize];
    char nextArchive[kPodTextSize];
    s32 priority;
    u32 word92;
    u32 word96;
    u32 recordCount;
    bool hashMode;
    SPhysicalFileInfo physicalFile;
    int entryCount;
    fileEntryStruct* entries;    // owned
    char* nameTable;             // owned; freed in hash mode
    int nameTableSize;
    int nameTableEnd;            // file position where the name table ends
    int recordsEnd;              // and where the 264-byte records end

    // Made at mount for the mode it was mounted in: an open-addressing table
    // from a key (in name mode a case-blind hash of the name, in hash mode the
    // entry's hash) to the entry's sorted index, so that a lookup reads one
    // or two slots and compares one name. A run of entries that are equal
    // (names equal in any case, or equal hashes) has one slot, marked shared,
    // and is looked up by the halving, which decides which of them answers.
    struct SLookupSlot {
        u32 key;
        s32 entry;               // kLookupEmpty, or the index with kLookupShared for a run
    };
    enum { kLookupNone, kLookupNames, kLookupHashes };
    enum { kLookupEmpty = -1, kLookupShared = 0x40000000 };
    SLookupSlot* lookup;         // owned; null when the halving alone answers
    int lookupShift;             // 32 - log2 of the slot count
    u32 lookupMask;              // the slot count - 1
    int lookupMode;
};

// The archive system.
class CPod {
public:
    CPod();
    virtual ~CPod();
    // Mounts the start-up list for the language (a code such as "en"),
    // English as the fallback of the localised archives. A required archive
    // that does not mount is fatal "Can't mount %s: %s".
    virtual void mountDefaultPodFiles(const char* languageCode);
    // Orders the archives by mount priority, ascending; equal priorities keep
    // their mount order.
    virtual void enforceMountPriority();

    // Dismounts everything, then mounts the start-up list.
    void init(const char* languageCode);
    void kill();   // dismounts everything
    // Mounts an archive and every archive its header chains to. True when the
    // whole set mounted; otherwise error (kPodErrorSize bytes) says why, and
    // the archives of the set mounted before the failure stay mounted.
    bool mountPodSet(const char* name, char* error, bool hashNames);
    // Fills the record from the first archive in search order that holds the
    // name. For a damaged entry the debug output gets the I/O error and the
    // record both sizes kPodDamagedSize, which no file stream opens.
    bool getFileInfo(SFileInfo* info) const;
    void getMemoryUsageReport(COutStream& out, bool detailed) const;

    int getCount() const { return count; }
    const CPodFile* getPod(int i) const { return pods[i]; }

private:
    void dismountAll();
    void removeAt(int i);

    int count;
    CPodFile* pods[kPodMaxMounted];   // in search order
};

extern CPod* gPod;

// The archive lookup hook; false when no archive holds the name.
bool getFileInfoPod(SFileInfo* info);

// The file-system start-up's archive side: empties the lookup hooks, then
// either (when the disc holds "staging.yes") looks in the staging area, or
// mounts the start-up archives for the language code and looks in them;
// loose disc files are looked up last either way. Answers true when archives
// are in use.
bool mountArchiveFileSystem(const char* languageCode);

// The translation of the archive system's messages (the message table's
// lookup); the key itself while none is set. The game base sets it once the
// message table is loaded.
typedef const char* (*PodMessageLookupFcn)(const char* key);
extern PodMessageLookupFcn gPodMessageLookup;
