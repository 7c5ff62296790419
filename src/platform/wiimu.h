// Files in the console's memory: the game's data files behind a 2560-byte
// header (names, icon, sizes, creation time, comment, CRC), the save banner,
// free-space checks, and the storage error codes with their localised texts.
//
// Every file is replaced whole: a save never removes the old file before the
// new one is safely written, and reads refuse a file whose header CRC does
// not match.
#pragma once

#include <time.h>

#include <atomic>

#include "console/nand.h"
#include "console/types.h"

enum {
    kFileHeaderSize = 0xA00,
    kMaxStorageFileName = 64,        // names are shorter
    kStorageDeviceConsole = 2,       // the only device; the argument is not otherwise used
    kBannerBufferSize = (int)sizeof(NANDBanner),     // 61600: room for eight icons
    kBannerFileSize = NAND_BANNER_FILE_SIZE(1),      // 29344: banner and one icon
    kMaxCopiedFileSize = 1 << 20,    // the largest file copyStorageDeviceFile copies
};

// Storage error codes; 0 is success.
enum EStorageError {
    kStorageOk = 0,
    kStorageFailed = -1,           // a failure the console has no message for
    kStorageNoFile = -2,           // the file does not exist
    kStorageNoSpace = -3,          // not enough blocks
    kStorageCorruptFile = -6,
    kStorageCorruptData = -7,      // also a header that fails its check
    kStorageDamaged = -8,          // the memory is damaged: the fatal screen
    kStorageNoEntries = -11,
    kStorageSaveNoSpace = -12,     // the save's own check: not enough blocks
    kStorageSaveNoEntries = -13,   // the save's own check: not enough file entries
};

// CRC-32, polynomial 0x04C11DB7, most significant bit first, initial value
// 0, no reflection, no final XOR.
struct SConsoleSaveFileCrc {
    u32 crc;

    void begin() { crc = 0; }
    void update(const void* data, int length);   // a length below 1 adds nothing
    void end() {}
};

// The header in front of every data file. Numbers are big-endian.
struct SConsoleFileHeader {
    char title[32];
    char subtitle[32];
    u8 icon[2048];
    u8 dataSize[4];        // bytes of data after the header
    u8 creationTime[4];    // seconds since 1970 of the console's calendar
    char comment[128];
    u8 crc[4];             // over the bytes before it
    u8 zero[308];
};
static_assert(sizeof(SConsoleFileHeader) == kFileHeaderSize, "the header is 2560 bytes");

// The description of one data file.
struct SConsoleFileInfo {
    char fileName[32];
    char comment[128];
    char title[32];
    char subtitle[32];
    int dataSize;          // bytes
    u32 creationTime;      // filled by the listing
};

struct SConsoleFileIcon {
    u8 data[2048];
};

class CNAND {
public:
    // Fills fileHeader for the file; creates the file with that header when
    // it does not exist yet. An existing file is left as it is: writeFile
    // replaces it whole.
    int createFile(const SConsoleFileInfo& file, const SConsoleFileIcon& icon);
    // Replaces the file with header + data in one piece. The header is the
    // one createFile just filled for this name, else the file's own, with the
    // data size and CRC brought up to date.
    int writeFile(const char* name, const void* data, int size);
    // size bytes of the data after a header that passes its check.
    int readFile(const char* name, void* destination, int size);
    // Checks the header and reads size bytes of data from offset; the
    // completion sets callBackError and clears nandReadWriteInProgress.
    int readFileAsync(const char* name, void* destination, int offset, int size);
    // Describes the home directory's files whose names contain the pattern
    // (cut at its last '*'); the number found or an error code.
    int listFiles(const char* pattern, SConsoleFileInfo* files, int maximum);
    // 1 when "banner.bin" exists; otherwise builds the banner into `banner`.
    int preloadBannersAssets();
    // Builds the banner into `banner` from the disc's pictures.
    void buildBanner();

    NANDBanner* banner;    // being built, owned; null when none
    int lastResult;        // NAND result recorded by the free-space check
    bool createdFile;      // the last createFile made a new file (none was there)
    u8* readBuffer;        // of the asynchronous read
    int readSize;
    int readSkip;
    void* readDestination;
};

extern CNAND nand;
extern SConsoleFileHeader fileHeader;       // of the file last read, listed or created
extern NANDFileInfo info;
extern NANDCommandBlock commandBlock;
extern std::atomic<bool> nandReadWriteInProgress;
extern std::atomic<int> callBackError;
extern char errMsg[384];

// The storage error code of a NAND result (0 for a result of 0 or above).
// A damaged memory shows its fatal screen; an unknown result is fatal.
int checkNandErrors(int result);
// The whole save: banner when missing or damaged, file, header and data.
int createStorageDeviceFileBegin(int device, SConsoleFileInfo& file, const SConsoleFileIcon& icon, const void* data);
// Offset 0 reads at once (its result also in callBackError); other offsets
// read asynchronously.
int loadStorageDeviceFileBegin(int device, const char* name, void* destination, int offset, int size);
// Whether the file opens; a missing file is no fault and prints nothing.
bool doesStorageDeviceFileExist(const char* name);
// Copies a file of the home directory byte for byte, header and all, to
// another name, replacing what that name held only once the copy is whole.
// kStorageNoFile when there is no such file, kStorageFailed for one larger
// than kMaxCopiedFileSize, another storage code when the memory refuses.
int copyStorageDeviceFile(const char* from, const char* to);
// Writes "banner.bin" anew when it is missing or damaged (not the banner's
// size, or without its signature); the data files stay as they are. 0 when
// the banner is sound or written, else a storage error code.
int repairStorageBanner();
// The localised text of a storage error code, in errMsg; bytes is the space
// needed. -8 shows the damaged-memory screen and never returns.
const char* getStorageDeviceErrorMessageString(int code, int bytes);
// The block count of bytes as the data management screen shows it.
void getStorageDeviceSizeString(int device, int bytes, char* text, int length);
// A name made from the pattern ('?' becomes a random letter, digit or '-')
// that no file of the home directory has; name holds the pattern's length + 1.
void generateRandomName(int device, const char* pattern, char* name);
// The console's calendar time, without daylight saving.
void getDateTime(tm* time);
// Whether the header's CRC matches its bytes.
bool checkFileHeader(const SConsoleFileHeader& header);

// The banner pictures (192 x 64 or 48 x 48 RGB5A3 texels) from a TGA file
// carrying a texture block, or from raw RGBA pixels. -1 when the file or its
// block is missing or short.
int getTgaTexData(const char* path, char* destination, unsigned int size);
int getARGBTexData(const char* path, char* destination, unsigned int size);

// ---- Localised texts ---------------------------------------------------------------
// The message table's text for a key, or the key itself. Defined by the
// message table.
const char* messageLookup(const char* key);
// A platform message as shown: the looked-up text without its first four
// characters ("WII:").
const char* systemMessage(const char* key);
// Copies text into out (size bytes, always terminated), putting value in
// place of the first occurrence of token. The text is data, never a format.
// False when it had to be cut.
bool substituteText(char* out, int size, const char* text, const char* token, const char* value);
// The two choices of the storage dialogs, in the console's language.
void getStorageDialogChoices(bool loading, const char** first, const char** second);
// The question asked about a save that cannot be read (what its answers
// do) and the answer that starts over, in the console's language.
void getDamagedSaveTexts(const char** question, const char** startOver);

// ---- The storage dialog ---------------------------------------------------------------
// Shows the text with two choices on the platform's message dialog (any
// controller, the first choice highlighted) and answers the chosen index.
// Defined by the message dialog.
int runStorageDialog(const char* text, const char* choice1, const char* choice2);
// The message of a storage error with "continue" and "data management"
// choices; the second goes to the data management screen and does not
// return. Answers the choice (0 to go on).
int showStorageErrorDialog(int code, int bytes, bool loading);

// What the player answers about a save that cannot be read.
enum EDamagedSaveAnswer {
    eDamagedSaveKeep = 0,        // go on without saving; the file stays as it is
    eDamagedSaveStartOver = 1,   // a new save, the damaged one copied beside it
};
// Tells the player the save cannot be read and asks: continue without
// saving (the first choice, highlighted), start over, or the data
// management screen, which does not return.
int askAboutDamagedSave();
