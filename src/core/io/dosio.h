// File lookup: every file the engine reads is first looked up by name into a
// record that says where its bytes physically are (a loose file on the disc
// or a stretch inside a mounted archive), how many are stored and how many
// they decode to. An ordered list of at most 5 hooks is asked; with no hook
// the disc itself is asked.
#pragma once

#include "console/types.h"
#include "core/io/file_path_manip.h"

enum EFileLocation {
    eFileOnDisc     = 0,   // a loose disc file
    eFileInArchive  = 1,
    eFileEmbedded   = 2,   // never opens: the system has no embedded files
};

struct SFileInfo {
    char name[kMaxPath];           // as asked for: a relative path with backslashes
    char physicalName[kMaxPath];   // the disc file holding the bytes, with slashes
    s32 offset;                    // where the data starts in the physical file
    s32 storedSize;                // bytes stored (after a compressed file's header)
    s32 uncompressedSize;          // bytes after decoding; the stored size when not compressed
    s32 compressionType;           // ECompressionType; 0 none
    s32 location;                  // EFileLocation
    s32 reserved[2];
    s32 discEntry;                 // the disc's entry number of the physical file

    // The name field through nameConcatHook: the name alone, or dir\name.
    // False when the result did not fit (the name is then empty).
    bool setName(const char* dir, const char* name);
};

typedef bool (*FileInfoHook)(SFileInfo* info);
typedef bool (*NameConcatFcn)(char* out, int outSize, const char* dir, const char* name);

extern NameConcatFcn nameConcatHook;
bool defaultNameConcatenationFcn(char* out, int outSize, const char* dir, const char* name);

// While set, a synchronous disc lookup warns and a synchronous open is fatal.
extern bool gShouldNotHitTheDisk;
extern bool gUsePods;
extern bool gUseStagingArea;
extern bool gCompressedStagingArea;   // the staging area looks for ".kvz" files only while set

// The name field filled: asks the hooks in order (the disc without hooks).
// On success an uncompressed file has its uncompressed size set to the stored size.
bool getFileInfo(SFileInfo* info);
void addGetFileInfoHook(FileInfoHook hook);      // a sixth is fatal
void removeGetFileInfoHook(FileInfoHook hook);   // the first occurrence; absent is ignored
void resetGetFileInfoHooks();

// Clears the record, names it dir\name and looks it up.
bool lookUpFile(const char* dir, const char* name, SFileInfo* info);

// The disc itself.
bool getLocalFileInfo(SFileInfo* info);
// The staging-area layout of development discs, with a cache of what it found.
bool getStagingAreaFileInfo(SFileInfo* info);
bool getStagingAreaFileInfoCached(SFileInfo* info);
void killFileInfoCache();
// The compressed variant (name + ".kvz", with its 12-byte header) through lookup.
bool getKVZFileInfo(SFileInfo* info, FileInfoHook lookup);
// The uncompressed size of a file, or -1.
int dosFileLength(const char* dir, const char* name);

// The platform code of the staging-area directories.
extern const char* const kStagingPlatformCode;
