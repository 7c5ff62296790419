/*
 * Keeps the game's files in the console's flash memory, a save being a header followed by its
 * data, and turns NAND results into storage codes. The header carries a CRC over the fields before
 * it. For a save, createStorageDeviceFileBegin has createFile prepare the shared fileHeader and
 * writeFile put header and data down together; the banner follows if it needs writing. Loads go
 * through readFile, or through readFileAsync and its callback for a nonzero offset. The shared
 * fileHeader, info and readBuffer serve one operation at a time, so an asynchronous read has to
 * end before the next one starts.
 */
#include "platform/wiimu.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "console/byte_order.h"
#include "console/os_calendar.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/gcrun.h"

CNAND nand;
SConsoleFileHeader fileHeader;
// The one handle of the main reads and writes. An asynchronous read keeps it open until
// readCompleted closes it.
NANDFileInfo info;
NANDCommandBlock commandBlock;
std::atomic<bool> nandReadWriteInProgress;
// The outcome of the last load, valid once nandReadWriteInProgress is false.
std::atomic<int> callBackError;

// The name fileHeader was filled for by createFile, so that the writeFile
// that follows writes it; empty when fileHeader came from a file.
static char fileHeaderName[kMaxStorageFileName];

static const char kBannerName[] = "banner.bin";

// ---- Helpers ------------------------------------------------------------------------

static int roundUp(int value, int multiple)
{
    // For values of 0 and up: 33 to a multiple of 32 gives 64, 64 stays 64 and 0 stays 0.
    return (value + multiple - 1) / multiple * multiple;
}

// Copies at most size - 1 characters of a text that may lack its NUL.
static void copyText(char* out, int size, const char* text, int textSize)
{
    int n = (int)strnlen(text, textSize);
    if (n > size - 1)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

static void checkName(const char* name)
{
    // The limit counts the closing NUL, so the longest name has kMaxStorageFileName - 1
    // characters.
    int length = (int)strlen(name);
    if (length >= kMaxStorageFileName)
        GTFO("Filename too long %d characters.\nMust be < %d characters.", length, kMaxStorageFileName);
}

// Every operation works in the game's home directory.
static int enterHomeDirectory()
{
    char home[NAND_MAX_PATH], current[NAND_MAX_PATH];
    s32 result = NANDGetHomeDir(home);
    if (result != NAND_RESULT_OK)
        return checkNandErrors(result);
    // The directory is changed only when it differs or cannot be read. File names can then be
    // given without a path.
    if (NANDGetCurrentDir(current) != NAND_RESULT_OK || strcmp(current, home)) {
        result = NANDChangeDir(home);
        if (result != NAND_RESULT_OK)
            return checkNandErrors(result);
    }
    return kStorageOk;
}

// Whether bytes (rounded up to 32, in 16 KiB blocks) and entries can be had:
// 0, or the NAND result of the shortage (-9 blocks, -11 entries) or of the
// failed check, which is also recorded.
static s32 checkFreeSpace(int bytes, int entries)
{
    // Two roundings: 16385 bytes become 16416 and then 2 blocks, while 100 bytes become 128 and
    // then 1 block.
    u32 blocks = (u32)((roundUp(bytes, 32) + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE);
    u32 answer = 0;
    s32 result = NANDCheck(blocks, (u32)entries, &answer);
    if (result != NAND_RESULT_OK) {
        nand.lastResult = result;
        return result;
    }
    // When both blocks and entries are short, the blocks are reported.
    if (answer & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE))
        result = NAND_RESULT_NO_SPACE;
    else if (answer & (NAND_CHECK_HOME_NO_INODES | NAND_CHECK_SYS_NO_INODES))
        result = NAND_RESULT_MAX_FILES;
    nand.lastResult = result;
    return result;
}

// The storage code of a free-space shortage.
static int shortageCode(s32 result)
{
    int code = checkNandErrors(result);
    // A shortage has to come out as a failure, so a 0 from checkNandErrors is replaced; the caller
    // would take it for success.
    return code ? code : kStorageNoSpace;
}

static void sealHeader(SConsoleFileHeader& header)
{
    // Covers the bytes in front of the crc field. It has to run after the last change to the
    // header, or checkFileHeader will refuse the file.
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(&header, (int)offsetof(SConsoleFileHeader, crc));
    crc.end();
    storeBE32(header.crc, crc.crc);
}

bool checkFileHeader(const SConsoleFileHeader& header)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(&header, (int)offsetof(SConsoleFileHeader, crc));
    crc.end();
    return crc.crc == loadBE32(header.crc);
}

// Reads the header of an open file into fileHeader; false when short.
static s32 readHeader(NANDFileInfo* file)
{
    // NANDRead answers the number of bytes read, so a count that is not negative can still mean a
    // short file. Callers get NAND_RESULT_OK or a negative result and need not compare counts.
    s32 result = NANDRead(file, &fileHeader, kFileHeaderSize);
    if (result >= 0 && result != kFileHeaderSize)
        return NAND_RESULT_ECC;   // a file shorter than its header
    return result < 0 ? result : NAND_RESULT_OK;
}

// Writes a whole file: it replaces the old one only once all of it is down.
static int replaceFile(const char* name, const void* data, int size)
{
    s32 result = NANDOpen(name, &info, NAND_ACCESS_WRITE);
    if (result != NAND_RESULT_OK)
        return checkNandErrors(result);
    result = NANDWrite(&info, data, (u32)size);
    // A short count without an error of its own is reported as missing space. After a full write
    // the result of the close decides, so success is known only then.
    if (result != size) {
        NANDClose(&info);   // drops what was written
        return checkNandErrors(result < 0 ? result : NAND_RESULT_NO_SPACE);
    }
    return checkNandErrors(NANDClose(&info));
}

// ---- CRC ----------------------------------------------------------------------------

namespace {

// The CRC of each byte value, shifted through the polynomial 0x04C11DB7 most
// significant bit first, so that a byte costs one look-up.
struct SCrcTable {
    u32 entry[256];
    constexpr SCrcTable() : entry()
    {
        // Byte 1 starts as 0x01000000. Seven shifts bring its bit to the top, and the eighth
        // pushes it out and leaves 0x04C11DB7, which becomes entry[1].
        for (u32 byte = 0; byte < 256; byte++) {
            u32 crc = byte << 24;
            for (int bit = 0; bit < 8; bit++)
                crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            entry[byte] = crc;
        }
    }
};
constexpr SCrcTable kCrcTable;

} // namespace

void SConsoleSaveFileCrc::update(const void* data, int length)
{
    const u8* p = (const u8*)data;
    // The top byte of the running value, combined with the next data byte, picks the entry, and
    // the other 24 bits move up. The state stays in crc, so data can be fed in several pieces
    // between begin and end.
    for (int i = 0; i < length; i++)
        crc = crc << 8 ^ kCrcTable.entry[(crc >> 24) ^ p[i]];
}

// ---- Calendar -----------------------------------------------------------------------

void getDateTime(tm* time)
{
    OSCalendarTime c;
    OSTicksToCalendarTime(OSGetTime(), &c);
    memset(time, 0, sizeof *time);
    time->tm_sec = c.sec;
    time->tm_min = c.min;
    time->tm_hour = c.hour;
    time->tm_mday = c.mday;
    time->tm_mon = c.mon;
    // tm counts years from 1900, so 2009 is stored as 109. Months count from 0 on both sides and
    // need no change.
    time->tm_year = c.year - 1900;
    time->tm_wday = c.wday;
    time->tm_yday = c.yday;
    time->tm_isdst = 0;
}

// The calendar time as seconds since 1970. The console's calendar has no
// time zone, so it is read as universal time, the same on every host.
static u32 creationTime()
{
    tm t;
    getDateTime(&t);
    return (u32)timegm(&t);
}

// ---- Files --------------------------------------------------------------------------

int CNAND::createFile(const SConsoleFileInfo& file, const SConsoleFileIcon& icon)
{
    checkName(file.fileName);
    int code = enterHomeDirectory();
    if (code)
        return code;

    memset(&fileHeader, 0, sizeof fileHeader);
    copyText(fileHeader.title, sizeof fileHeader.title, file.title, sizeof file.title);
    copyText(fileHeader.comment, sizeof fileHeader.comment, file.comment, sizeof file.comment);
    copyText(fileHeader.subtitle, sizeof fileHeader.subtitle, file.subtitle, sizeof file.subtitle);
    storeBE32(fileHeader.creationTime, creationTime());
    storeBE32(fileHeader.dataSize, (u32)file.dataSize);
    memcpy(fileHeader.icon, icon.data, sizeof fileHeader.icon);
    // Title, texts, sizes and icon have to be in place by now, since the CRC covers them.
    sealHeader(fileHeader);
    // Marks the header as ready for this name. That happens before the space check and the
    // creation, and also when the file already exists.
    snprintf(fileHeaderName, sizeof fileHeaderName, "%s", file.fileName);

    createdFile = false;
    s32 result = checkFreeSpace(kFileHeaderSize + file.dataSize, 1);
    if (result != NAND_RESULT_OK)
        return shortageCode(result);
    result = NANDCreate(file.fileName, 0x34, 0);
    // Tells createStorageDeviceFileBegin whether a failed save may be deleted: a file that was
    // there before leaves this false.
    createdFile = result == NAND_RESULT_OK;
    if (result == NAND_RESULT_EXISTS)
        return kStorageOk;   // the old file stays until writeFile replaces it whole
    if (result != NAND_RESULT_OK)
        return checkNandErrors(result);
    code = replaceFile(file.fileName, &fileHeader, kFileHeaderSize);
    if (code != kStorageOk) {
        NANDDelete(file.fileName);   // never an empty file where the save goes
        createdFile = false;
    }
    return code;
}

int CNAND::writeFile(const char* name, const void* data, int size)
{
    checkName(name);
    int code = enterHomeDirectory();
    if (code)
        return code;
    // The upper limit leaves room for the header and the rounding to 32, so the sum below still
    // fits an int.
    if (size < 0 || size > 0x7FFFFFFF - kFileHeaderSize - 32 || (size > 0 && !data))
        return kStorageFailed;

    // A header prepared by createFile is used once, for the name it was made for; the mark is
    // cleared whatever happens next. Without it the old file's header is read, so that title, icon
    // and creation time survive a new write.
    bool prepared = !strcmp(fileHeaderName, name);
    fileHeaderName[0] = 0;
    bool exists = false;
    bool sameSize = false;
    s32 result = NANDOpen(name, &info, NAND_ACCESS_READ);
    if (result == NAND_RESULT_OK) {
        exists = true;
        if (!prepared) {
            if (readHeader(&info) != NAND_RESULT_OK)
                memset(&fileHeader, 0, sizeof fileHeader);   // nothing of it can be kept
        }
        NANDClose(&info);
        sameSize = loadBE32(fileHeader.dataSize) == (u32)size;
    } else if (result != NAND_RESULT_NOT_FOUND) {
        return checkNandErrors(result);
    } else if (!prepared) {
        memset(&fileHeader, 0, sizeof fileHeader);
    }

    if (!sameSize) {
        // Room for the new file beside the old one until it replaces it.
        result = checkFreeSpace(kFileHeaderSize + size, 1);
        if (result != NAND_RESULT_OK)
            return shortageCode(result);
    }
    // createFile normally made the file already; this serves a writeFile called on its own for a
    // new name.
    if (!exists) {
        result = NANDCreate(name, 0x34, 0);
        if (result != NAND_RESULT_OK)
            return checkNandErrors(result);
    }
    // The size is part of what the CRC covers, so the header is sealed again after it.
    storeBE32(fileHeader.dataSize, (u32)size);
    sealHeader(fileHeader);

    // Header and data go out as one block, padded with zeros to a multiple of 32: 1000 bytes
    // together are written as 1024. The header keeps the exact size, which is how readers tell
    // data from padding.
    int bytes = roundUp(kFileHeaderSize + size, 32);
    u8* block = (u8*)ourMemAlign(32, bytes);
    if (!block)
        GTFO("Out of memory trying to allocate %d-byte buffer to save %s\n", bytes, name);
    memset(block, 0, bytes);
    memcpy(block, &fileHeader, kFileHeaderSize);
    if (size > 0)
        memcpy(block + kFileHeaderSize, data, size);
    code = replaceFile(name, block, bytes);
    ourFree(block);
    if (code != kStorageOk && !exists)
        NANDDelete(name);   // a file made here and not filled goes again
    return code;
}

int CNAND::readFile(const char* name, void* destination, int size)
{
    checkName(name);
    int code = enterHomeDirectory();
    if (code)
        return code;
    if (size < 0 || size > 0x7FFFFFFF - 512 || (size > 0 && !destination))
        return kStorageFailed;
    s32 result = NANDOpen(name, &info, NAND_ACCESS_READ);
    if (result != NAND_RESULT_OK)
        return checkNandErrors(result);
    // The data is read in units of 512 into a buffer of its own, so the caller's memory needs
    // neither the alignment nor the extra room. For 700 bytes, 1024 are asked for, and a file that
    // ends earlier is accepted if at least 700 arrive.
    int rounded = roundUp(size, 512);
    u8* buffer = (u8*)ourMemAlign(32, rounded > 0 ? rounded : 32);
    if (!buffer)
        GTFO("Out of memory allocating read buffer");

    result = readHeader(&info);
    // Asking for less than the file holds is allowed, asking for more is not. The CRC vouches for
    // the header alone, not for the data behind it.
    if (result == NAND_RESULT_OK && (!checkFileHeader(fileHeader) || loadBE32(fileHeader.dataSize) < (u32)size))
        code = kStorageCorruptData;
    if (result == NAND_RESULT_OK && !code) {
        result = NANDSeek(&info, kFileHeaderSize, NAND_SEEK_SET);
        if (result >= 0) {
            result = NANDRead(&info, buffer, (u32)rounded);
            if (result >= 0 && result < size)
                code = kStorageCorruptData;   // shorter than its header says
            else if (result >= 0)
                result = NAND_RESULT_OK;
        }
    }
    if (result < 0 || code) {
        ourFree(buffer);
        NANDClose(&info);
        return code ? code : checkNandErrors(result);
    }
    // Reached only after a full read, so a failed read leaves the destination untouched. A failing
    // close is still reported, although the data has been copied by then.
    memcpy(destination, buffer, size);
    ourFree(buffer);
    return checkNandErrors(NANDClose(&info));
}

// Ends a read begun by readFileAsync. The request's details come from the members of nand, because
// the callback is handed only the result and the command block. The read has to cover the skipped
// bytes as well as the wanted ones; a shorter one copies nothing and counts as corrupt data.
static void readCompleted(s32 result, NANDCommandBlock*)
{
    bool whole = result >= nand.readSkip + nand.readSize;
    if (whole && nand.readDestination)
        memcpy(nand.readDestination, nand.readBuffer + nand.readSkip, nand.readSize);
    nand.readDestination = nullptr;
    ourFree(nand.readBuffer);
    nand.readBuffer = nullptr;
    callBackError = whole ? kStorageOk : result < 0 ? checkNandErrors(result) : kStorageCorruptData;
    NANDClose(&info);
    // Cleared last: whoever sees it false finds the data copied, callBackError set and info
    // closed.
    nandReadWriteInProgress = false;
}

int CNAND::readFileAsync(const char* name, void* destination, int offset, int size)
{
    checkName(name);
    int code = enterHomeDirectory();
    if (code)
        return code;
    if (size < 0 || offset < 0 || (size > 0 && !destination))
        return kStorageFailed;
    s32 result = NANDOpen(name, &info, NAND_ACCESS_READ);
    if (result == NAND_RESULT_OK) {
        result = readHeader(&info);
        if (result != NAND_RESULT_OK)
            NANDClose(&info);
    }
    if (result != NAND_RESULT_OK) {
        nandReadWriteInProgress = false;
        return checkNandErrors(result);
    }
    u32 dataSize = loadBE32(fileHeader.dataSize);
    // The sum is taken in 64 bits so that a large offset cannot wrap round and pass. The limit on
    // dataSize keeps the int arithmetic below in range.
    if (!checkFileHeader(fileHeader) || dataSize < (u32)size || (u64)offset + (u64)size > dataSize ||
        dataSize > 0x7FFFFFFFu - kFileHeaderSize - 512) {
        NANDClose(&info);
        return kStorageCorruptData;
    }
    // Set before the read starts, like the fields after it, because the callback may run before
    // NANDReadAsync returns.
    nandReadWriteInProgress = true;
    readSize = size;
    readDestination = destination;
    // The read begins on a multiple of 512 in the file, and readSkip is the distance from there to
    // the wanted byte. If header and offset make 1300, it starts at 1024 and skips 276; 300 wanted
    // bytes then need 576, rounded up to 1024.
    readSkip = (offset + kFileHeaderSize) % 512;
    int rounded = roundUp(readSkip + size, 512);
    readBuffer = (u8*)ourMemAlign(32, rounded > 0 ? rounded : 32);
    if (!readBuffer)
        GTFO("No memory to allocate read write buffer");
    result = NANDSeek(&info, offset + kFileHeaderSize - readSkip, NAND_SEEK_SET);
    if (result >= 0)
        result = NANDReadAsync(&info, readBuffer, (u32)rounded, readCompleted, &commandBlock);
    // The read did not start, so the clean-up that readCompleted would do is done here.
    if (result < 0) {
        ourFree(readBuffer);
        readBuffer = nullptr;
        readDestination = nullptr;
        nandReadWriteInProgress = false;
        NANDClose(&info);
        return checkNandErrors(result);
    }
    // Means only that the read is under way; its outcome arrives in callBackError.
    return kStorageOk;
}

int CNAND::listFiles(const char* pattern, SConsoleFileInfo* files, int maximum)
{
    int code = enterHomeDirectory();
    if (code)
        return code;
    char part[128];
    copyText(part, sizeof part, pattern ? pattern : "", 127);
    // The pattern is cut at its last star and the rest is looked for anywhere in the name, not
    // just at the start: "save*" also finds "mysave1".
    if (char* star = strrchr(part, '*'))
        *star = 0;

    u32 count = 0;
    // The first call asks only for the number of names, which sizes the buffer that the second
    // call fills.
    s32 result = NANDReadDir("./", nullptr, &count);
    if (result != NAND_RESULT_OK)
        return checkNandErrors(result);
    if (count == 0)
        return 0;
    enum { kNameBytes = NAND_MAX_NAME + 1 };
    char* names = (char*)ourMemAlign(32, roundUp((int)count * kNameBytes, 32));
    if (!names)
        GTFO("Out of memory");
    result = NANDReadDir("./", names, &count);
    if (result != NAND_RESULT_OK) {
        ourFree(names);
        return checkNandErrors(result);
    }
    // Without an array the matches are only counted, up to 127, and no file is opened.
    if (!files)
        maximum = 127;
    int found = 0;
    for (u32 i = 0; i < count && found < maximum; i++) {
        char name[kNameBytes];
        copyText(name, sizeof name, names + i * kNameBytes, kNameBytes);
        if (!strstr(name, part))
            continue;
        if (files) {
            SConsoleFileInfo& f = files[found];
            memset(&f, 0, sizeof f);
            copyText(f.fileName, sizeof f.fileName, name, sizeof name);
            NANDFileInfo file;
            bool read = NANDOpen(name, &file, NAND_ACCESS_READ) == NAND_RESULT_OK;
            if (read) {
                read = readHeader(&file) == NAND_RESULT_OK;
                NANDClose(&file);
            }
            // Clears what the previous file left in the shared header, so an unreadable file does
            // not show another one's title.
            if (!read)
                memset(&fileHeader, 0, sizeof fileHeader);
            // The listed size includes the header, unlike the dataSize stored in it.
            f.dataSize = (int)(loadBE32(fileHeader.dataSize) + kFileHeaderSize);
            copyText(f.title, sizeof f.title, fileHeader.title, sizeof fileHeader.title);
            copyText(f.comment, sizeof f.comment, fileHeader.comment, sizeof fileHeader.comment);
            f.creationTime = loadBE32(fileHeader.creationTime);
            // Damaged files stay in the list and count towards the answer; only their comment is
            // replaced.
            if (!read || !checkFileHeader(fileHeader))
                strcpy(f.comment, "Corrupt File");
        }
        found++;
    }
    ourFree(names);
    return found;
}

// ---- The save -----------------------------------------------------------------------

void generateRandomName(int device, const char* pattern, char* name)
{
    enum { kListed = 64 };
    SConsoleFileInfo* listed = (SConsoleFileInfo*)ourMalloc(kListed * (int)sizeof(SConsoleFileInfo));
    if (!listed)
        GTFO("Out of memory");
    int count = nand.listFiles(nullptr, listed, kListed);
    // A listing that failed leaves nothing to compare with, so the first name made is taken.
    if (count < 0)
        count = 0;
    static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
    for (int attempt = 0; attempt < 100; attempt++) {
        strcpy(name, pattern);
        for (char* p = name; *p; p++) {
            if (*p != '?')
                continue;
            // The new value lies in 0 to 2^31 - 1, so the scaled index lies in 0 to 35. A value of
            // 1073741824, half the range, gives index 18, the letter S.
            gRandomNumber = (gRandomNumber * 1103515245u + 12345u) & 0x7FFFFFFFu;
            *p = kCharacters[(int)(36.0 * gRandomNumber / 2147483648.0)];
        }
        const char* taken = nullptr;
        for (int i = 0; i < count && !taken; i++)
            if (!strcasecmp(listed[i].fileName, name))
                taken = listed[i].fileName;
        // Names that differ only in case count as equal. After 100 attempts the last name stands
        // even if it is taken.
        if (!taken)
            break;
        debugPrintf("Randomness: %s = %s\n", name, taken);
    }
    ourFree(listed);
}

bool doesStorageDeviceFileExist(const char* name)
{
    checkName(name);
    if (enterHomeDirectory())
        return false;
    NANDFileInfo file;
    s32 result = NANDOpen(name, &file, NAND_ACCESS_READ);
    if (result != NAND_RESULT_OK) {
        // A missing file is the answer, not a fault to report; any other
        // failure is, and a damaged memory still shows its screen.
        if (result != NAND_RESULT_NOT_FOUND)
            checkNandErrors(result);
        return false;
    }
    NANDClose(&file);
    return true;
}

int copyStorageDeviceFile(const char* from, const char* to)
{
    checkName(from);
    checkName(to);
    int code = enterHomeDirectory();
    if (code)
        return code;
    NANDFileInfo file;
    s32 result = NANDOpen(from, &file, NAND_ACCESS_READ);
    if (result != NAND_RESULT_OK)
        return result == NAND_RESULT_NOT_FOUND ? kStorageNoFile : checkNandErrors(result);
    // Seeking to the end gives the whole file's size. The copy is byte for byte, so a save's
    // header travels with it and is not checked here.
    const s32 size = NANDSeek(&file, 0, NAND_SEEK_END);
    if (size < 0 || size > kMaxCopiedFileSize) {
        NANDClose(&file);
        return size < 0 ? checkNandErrors(size) : kStorageFailed;
    }
    u8* bytes = (u8*)ourMemAlign(32, roundUp(size > 0 ? size : 1, 32));
    if (!bytes)
        GTFO("Out of memory allocating %d bytes", size);
    result = NANDSeek(&file, 0, NAND_SEEK_SET);
    if (result >= 0)
        result = NANDRead(&file, bytes, (u32)size);
    NANDClose(&file);
    // A short read counts as damaged data, so a partial copy is not written.
    if (result >= 0 && result != size)
        result = NAND_RESULT_ECC;
    if (result < 0) {
        ourFree(bytes);
        return checkNandErrors(result);
    }
    result = checkFreeSpace(size, 1);
    if (result != NAND_RESULT_OK) {
        ourFree(bytes);
        return shortageCode(result);
    }
    result = NANDCreate(to, 0x34, 0);
    // An existing target is fine, since replaceFile writes over it.
    if (result != NAND_RESULT_OK && result != NAND_RESULT_EXISTS) {
        ourFree(bytes);
        return checkNandErrors(result);
    }
    code = replaceFile(to, bytes, size);
    ourFree(bytes);
    return code;
}

// Opens "banner.bin" and tells whether it is a whole banner (its size and
// its signature) in *sound; the open's result. A read that fails for a
// damaged memory still shows that memory's screen.
static s32 checkBanner(bool* sound)
{
    *sound = false;
    NANDFileInfo file;
    s32 result = NANDOpen(kBannerName, &file, NAND_ACCESS_READ);
    if (result != NAND_RESULT_OK)
        return result;
    // Room for more than a banner, to tell a longer file.
    const int room = kBannerFileSize + 32;
    u8* bytes = (u8*)ourMemAlign(32, room);
    if (!bytes)
        GTFO("Out of memory allocating %d bytes", room);
    s32 read = NANDRead(&file, bytes, (u32)room);
    NANDClose(&file);
    if (read < 0)
        checkNandErrors(read);
    *sound = read == kBannerFileSize && !memcmp(bytes, "BNR1", 4);
    ourFree(bytes);
    // A read that failed still answers the open's success with *sound false, so callers treat the
    // banner as damaged and build a new one.
    return result;
}

// Writes the banner built by preloadBannersAssets.
static int writeBanner()
{
    s32 result = checkFreeSpace(kFileHeaderSize + kBannerFileSize, 1);
    if (result != NAND_RESULT_OK)
        return shortageCode(result);
    result = NANDCreate(kBannerName, 0x34, 0);
    if (result != NAND_RESULT_OK && result != NAND_RESULT_EXISTS)
        return checkNandErrors(result);
    // Only a banner file made by this call is removed after a failure; one that was there before
    // is left in place.
    const bool created = result == NAND_RESULT_OK;
    int code = replaceFile(kBannerName, nand.banner, kBannerFileSize);
    if (code != kStorageOk && created)
        NANDDelete(kBannerName);   // the data management screen never finds an empty banner
    return code;
}

int createStorageDeviceFileBegin(int device, SConsoleFileInfo& file, const SConsoleFileIcon& icon, const void* data)
{
    // The generated name is written into the caller's structure, which is how the caller learns
    // it.
    if (!file.fileName[0])
        generateRandomName(device, "???????", file.fileName);
    checkName(file.fileName);
    int code = enterHomeDirectory();
    if (code)
        return code;

    bool sound;
    s32 result = checkBanner(&sound);
    if (result == NAND_RESULT_OK) {
        // A damaged banner is written anew with the save.
        if (!sound)
            nand.buildBanner();
    } else if (result == NAND_RESULT_NOT_FOUND) {
        // The data in whole blocks plus two more, and two entries, for the save and the banner.
        // 20000 bytes take 2 blocks, so 4 are asked for. Checking both together avoids starting a
        // save whose banner has no room.
        int blocks = (file.dataSize + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE + 2;
        result = checkFreeSpace(blocks * NAND_BLOCK_SIZE, 2);
        if (result == NAND_RESULT_NO_SPACE)
            return kStorageSaveNoSpace;
        if (result == NAND_RESULT_MAX_FILES)
            return kStorageSaveNoEntries;
        if (result != NAND_RESULT_OK)
            return checkNandErrors(result);
        nand.preloadBannersAssets();
    } else {
        return checkNandErrors(result);
    }

    // A reset now would cut the save short.
    bool resetsWereDisabled = gDisableTheDamnResetButton.exchange(true);
    code = nand.createFile(file, icon);
    // With null data only the header file is made, and the contents are left to a later writeFile.
    if (code == kStorageOk && data)
        code = nand.writeFile(file.fileName, data, file.dataSize);
    // A save made by this call that could not be written whole goes again:
    // an earlier save is only ever replaced whole, never cut.
    if (code != kStorageOk && nand.createdFile)
        NANDDelete(file.fileName);
    // The banner exists in memory only if it was missing or damaged above, and it is written only
    // after the save succeeded.
    if (code == kStorageOk && nand.banner)
        code = writeBanner();
    ourFree(nand.banner);
    nand.banner = nullptr;
    // Restores the earlier value instead of clearing the flag, so a caller that had already
    // disabled resets keeps them disabled.
    gDisableTheDamnResetButton = resetsWereDisabled;
    return code;
}

int repairStorageBanner()
{
    int code = enterHomeDirectory();
    if (code)
        return code;
    bool sound;
    s32 result = checkBanner(&sound);
    if (result != NAND_RESULT_OK && result != NAND_RESULT_NOT_FOUND)
        return checkNandErrors(result);
    // A missing banner and a damaged one both leave sound false and are handled alike below. The
    // saves are not touched.
    if (sound)
        return kStorageOk;
    nand.buildBanner();
    bool resetsWereDisabled = gDisableTheDamnResetButton.exchange(true);
    code = writeBanner();
    ourFree(nand.banner);
    nand.banner = nullptr;
    gDisableTheDamnResetButton = resetsWereDisabled;
    return code;
}

int loadStorageDeviceFileBegin(int device, const char* name, void* destination, int offset, int size)
{
    // A nonzero offset starts a read in the background, and the answer tells only whether it
    // started. Offset 0 reads at once, then sets the same two variables, so a caller that waits on
    // them works the same way for both.
    if (offset != 0)
        return nand.readFileAsync(name, destination, offset, size);
    int result = nand.readFile(name, destination, size);
    callBackError = result;
    nandReadWriteInProgress = false;
    return result;
}
