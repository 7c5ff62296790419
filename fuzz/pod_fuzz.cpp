// Feeds arbitrary bytes, unchanged, to the archive loader as the archive file
// "FUZZ.POD" on an in-memory disc: mounted as the start-up mounts archives,
// in name mode and in hash mode, then every entry is opened by its name
// through the file lookup and read through the file stream (its first 4 KB,
// 16 KB in all), compressed entries through the decoding stream.
//
// A mount ends mounted or with a reason; every entry of a mounted archive
// lies inside the file or is marked damaged, and a damaged one does not open.
// Decoding damaged compressed data ends in the decoding stream's fatal exit,
// which is caught here; no other fatal exit is expected.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "console/dvd.h"
#include "core/codec/codec.h"
#include "core/io/dosio.h"
#include "core/io/pod.h"
#include "core/text/strutil.h"
#include "fuzz_support.h"

namespace {

const char* const kArchive = "FUZZ.POD";
const int kReadCap = 1 << 12;     // bytes read from one entry
const int kInputCap = 1 << 14;    // and from all of an input's entries

void checkMounted(const CPodFile& pod, int fileSize)
{
    for (int i = 0; i < pod.getEntryCount(); i++) {
        const fileEntryStruct& e = pod.getEntry(i);
        bool damaged = e.storedSize == kPodDamagedSize && e.uncompressedSize == kPodDamagedSize;
        bool inside = e.offset >= 0 && e.storedSize >= 0 && (s64)e.offset + e.storedSize <= fileSize;
        if (!damaged && !inside)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    resetGetFileInfoHooks();
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    DVDHostSetMemoryFile(kArchive, data, (u32)size);
    int codecBytes = codecHeapUsedBytes();

    // Hash mode alone: the same checks, names unknown.
    {
        CPodFile pod;
        pod.setHashMode(true);
        char error[kPodErrorSize] = "";
        if (pod.mount(kArchive, error)) {
            checkMounted(pod, (int)size);
            pod.find("world\\missing.lvl");
        } else if (!error[0] || pod.isMounted() || pod.getEntryCount() != 0) {
            abort();
        }
    }

    gPod->kill();
    char error[kPodErrorSize] = "";
    if (!gPod->mountPodSet(kArchive, error, false) && !error[0])
        abort();   // every failure says why
    // A chain to another archive fails (this disc holds no other), leaving
    // this one mounted.
    if (gPod->getCount() == 0)
        return 0;
    const CPodFile& pod = *gPod->getPod(0);
    checkMounted(pod, (int)size);
    int readSoFar = 0;
    for (int i = 0; i < pod.getEntryCount(); i++) {
        const fileEntryStruct& e = pod.getEntry(i);
        int found = pod.find(e.name);
        if (found < 0 || __zevi_stricmp(pod.getEntry(found).name, e.name) != 0)
            abort();
        // Of equal names, the one the lookup answers is read.
        if (found != i)
            continue;
        int cap = kInputCap - readSoFar < kReadCap ? kInputCap - readSoFar : kReadCap;
        if (cap <= 0)
            break;
        int read = readFileThroughStream(e.name, cap, false);
        bool damaged = e.storedSize == kPodDamagedSize;
        if (damaged && read != -1)
            abort();   // a damaged entry does not open
        if (!damaged && e.compressionType == 0 && strlen(e.name) < kMaxPath &&
            read != (e.storedSize < cap ? e.storedSize : read))
            abort();   // a sound stored entry opens and reads as exactly its bytes
        readSoFar += read > 0 ? read : 0;
    }
    pod.getMemoryUsage();
    gPod->kill();
    if (codecHeapUsedBytes() != codecBytes)
        abort();   // every codec and buffer went back
    return 0;
}
