#include "fuzz_support.h"

#include <ftw.h>
#include <sched.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "animation/skeleton_writer.h"
#include "console/host.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "game/game_seams.h"
#include "platform/asyncload.h"
#include "physics/world/physics.h"
#include "platform/system.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

std::string gDirectory;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

jmp_buf* gCatcher;
std::string gFatalMessage;

void removeDirectory();

// The engine's fatal exit in a target: inside runCatchingFatalExit it goes
// back to the catcher; anywhere else it is a finding. The process then
// aborts (after the report and the scratch directory are gone), so that
// libFuzzer keeps the input that led here, as it does for a crash; the
// engine's own exit would end the process without leaving one.
void returnToCatcher(const char* report)
{
    if (!gCatcher) {
        fprintf(stderr, "fatal exit in a fuzz target:\n%s\n", report);
        if (!gDirectory.empty())
            removeDirectory();
        abort();
    }
    const char* text = report;
    if (!strncmp(text, "Msg: ", 5))
        text += 5;
    // The message may span lines and hold anything a file gave it, "File:"
    // lines too; the report's own fields follow it, naming the fatal's
    // source, so the message ends where their last copy starts.
    char fields[512];
    snprintf(fields, sizeof fields, "\nFile: %s\nLine: %d\n", gtfoSourceFile, gtfoSourceLine);
    const char* end = nullptr;
    for (const char* at = strstr(text, fields); at; at = strstr(at + 1, fields))
        end = at;
    gFatalMessage.assign(text, end ? (size_t)(end - text) : strlen(text));
    longjmp(*gCatcher, 1);
}

// Every target has the hook from its start, whether or not it sets up more.
struct SFatalHookInstaller {
    SFatalHookInstaller() { gtfoReportHook = returnToCatcher; }
} gFatalHookInstaller;

void removeDirectory()
{
    if (gDirectory.empty())
        return;
    if (nftw(gDirectory.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        fprintf(stderr, "could not remove %s\n", gDirectory.c_str());
    gDirectory.clear();
}

} // namespace

const std::string& fuzzDirectory()
{
    if (gDirectory.empty()) {
        // In memory where the host has it: a file written for every input
        // must not go to a disk.
        char pattern[] = "/dev/shm/ruvu-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) {
            strcpy(pattern, "/tmp/ruvu-fuzz-XXXXXX");
            if (!mkdtemp(pattern))
                abort();
        }
        gDirectory = pattern;
        atexit(removeDirectory);
    }
    return gDirectory;
}

void writeFuzzFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    if (fclose(f) != 0)
        abort();
}

const std::string& useFuzzDirectoryAsDisc()
{
    const std::string& dir = fuzzDirectory();
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", dir.c_str());
    return dir;
}

std::string makeFuzzDiscFolder(const char* folder)
{
    const std::string path = useFuzzDirectoryAsDisc() + "/" + folder;
    mkdir(path.c_str(), 0777);
    return path;
}

void checkFuzzRule(bool ok, const char* target, const char* rule)
{
    if (!ok) {
        fprintf(stderr, "%s fuzz: %s\n", target, rule);
        abort();
    }
}

void setUpFuzzTarget()
{
    // The seams every library installs at the program's start.
    installSeams();
    static const char* const channels[] = {
        DEBUG_CHANNEL_AI, DEBUG_CHANNEL_NAVIGATION, DEBUG_CHANNEL_SOUND, DEBUG_CHANNEL_CHARACTER,
        DEBUG_CHANNEL_SYSTEM, DEBUG_CHANNEL_GENERAL, DEBUG_CHANNEL_MATERIAL, DEBUG_CHANNEL_TEXTURE,
        DEBUG_CHANNEL_VIZAROVEV, DEBUG_CHANNEL_MODEL, DEBUG_CHANNEL_SKELETON, DEBUG_CHANNEL_SET,
        DEBUG_CHANNEL_SCRIPT, DEBUG_CHANNEL_FONT,
    };
    if (!getenv("RUVU_FUZZ_DEBUG")) {
        for (const char* channel : channels)
            setChannelStatus(channel, 2);
        hostSilenceReports(true);
    }

    // A hole in front of a block that is never freed, so that it cannot
    // merge with the tail. (The first global allocation sets the heaps up.)
    ourFree(ourMalloc(1));
    const int kHole = 256 << 10;
    for (SHeap* heap : { &gOurHeap, &gOurMem2Heap }) {
        void* hole = heapAllocAligned(heap, kHole, 32);
        if (hole && heapAllocAligned(heap, 32, 32))
            heapFree(heap, hole);
    }
}

bool runCatchingFatalExit(void (*fn)(void*), void* context, std::string* message)
{
    jmp_buf here;
    jmp_buf* outer = gCatcher;
    // A fatal exit inside a loader's heap use jumps past the scope that
    // would end it: this one's end restores the use the caller had.
    CHeapUse kept(CHeapUse::current());
    gCatcher = &here;
    gtfoReportHook = returnToCatcher;
    volatile bool caught = false;
    if (setjmp(here) == 0)
        fn(context);
    else
        caught = true;
    gCatcher = outer;
    gtfoCalled = 0;
    if (caught && message)
        *message = gFatalMessage;
    return caught;
}

void expectFatalMessage(const std::string& message, std::initializer_list<const char*> allowed)
{
    for (const char* text : allowed) {
        if (message == text)
            return;
    }
    fprintf(stderr, "unexpected fatal exit: %s\n", message.c_str());
    abort();
}

// ---- Loaders of files the game reads -----------------------------------------------

int readFileThroughStream(const char* name, int cap, bool seekBack)
{
    SFileInfo info;
    if (!lookUpFile(nullptr, name, &info))
        return -1;
    CInStreamFile* in = new CInStreamFile();
    bool opened = false;
    int total = 0;
    std::string message;
    bool fatal = catchFatalExit(
        [&] {
            opened = in->open(info, eFileModeBinary);
            if (!opened)
                return;
            static u8 buffer[4096];
            for (int n; total < cap && (n = in->read(buffer, sizeof buffer)) > 0; total += n) {
            }
            if (total > info.uncompressedSize)
                abort();   // nothing is read past the uncompressed size
            if (!seekBack)
                return;
            if (in->seek(total / 2, 0) == 1 && in->tell() != total / 2)
                abort();
            in->read(buffer, 100);
            in->getChar();
            in->eof();
        },
        &message);
    if (fatal)
        expectFatalMessage(message, { "Codec failure in CInStreamPipe" });
    in->close();
    delete in;
    return fatal ? -2 : opened ? total : -1;
}

namespace {

CAsyncLoadManager* gManager;
bool gLoaded;

void onLoaded(const SAsyncLoadRequest&)
{
    gLoaded = true;
}

} // namespace

void loadFileAsynchronously(const char* name, int offset, int length)
{
    if (!gManager) {
        initAsyncIO();
        gManager = new CAsyncLoadManager();
    }
    SAsyncLoadRequest request;
    request.offset = offset;
    request.length = length;
    request.buffer = malloc(length > 0 ? length : 1);   // alone, so a write past it is caught
    request.fileName = name;
    request.callback = onLoaded;
    gLoaded = false;
    std::string message;
    bool fatal = catchFatalExit(
        [&] {
            if (!gManager->request(request))
                abort();
            // The drive answers on its own thread, which a busy machine may
            // keep waiting; a load still not ended after ten seconds never
            // will.
            time_t start = time(nullptr);
            for (int turn = 1; !gLoaded; turn++) {
                gManager->process();
                if (turn % 4 == 0)
                    sched_yield();
                if (turn % 65536 == 0 && time(nullptr) - start > 10) {
                    fprintf(stderr, "the load of %d bytes from %d of %s never ends\n", length, offset, name);
                    abort();
                }
            }
        },
        &message);
    if (fatal) {
        expectFatalMessage(message, { "Decompression error in asynchronous load manager",
                                      "Out of physical file input without reaching desired output length." });
    }
    // A fatal exit left the manager in the middle of its work.
    gManager->kill();
    gManager->~CAsyncLoadManager();
    new (gManager) CAsyncLoadManager();
    free(request.buffer);
}

void writeFuzzStockMaterials(std::initializer_list<const char*> extras)
{
    const std::string& dir = useFuzzDirectoryAsDisc();
    for (const char* folder : { "materials", "materials/stock" })
        makeFuzzDiscFolder(folder);
    auto write = [&](std::string name) {
        for (char& c : name)
            if (c == '\\')
                c = '/';
        std::vector<u8> bytes;
        writePlainMaterialBinary(bytes);
        writeFuzzFile(dir + "/materials/" + name + ".mtb", bytes.data(), bytes.size());
    };
    for (int stock = 0; stock < eStockMaterialCount; stock++)
        write(CMaterialCache::getStockMaterialName((EStockMaterial)stock));
    for (const char* extra : extras)
        write(extra);
}

void loadFuzzSkeleton(CSkeleton& skeleton, const SSkeletonSource& bones, const char* fileName)
{
    std::string bytes, error;
    if (!writeSkeletonFile(bones, bytes, error)) {
        fprintf(stderr, "fuzz set-up: the skeleton %s can't be written: %s\n", fileName, error.c_str());
        abort();
    }
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString why;
    if (!skeleton.loadStreamBinary(in, fileName, why)) {
        fprintf(stderr, "fuzz set-up: the skeleton %s does not load: %s\n", fileName, (const char*)why);
        abort();
    }
}

void loadFuzzSet(const SSetFileSource& set, const char* name)
{
    std::vector<u8> bytes;
    DynamicString error;
    CStrList warnings;
    if (!writeSetFile(set, bytes, error)) {
        fprintf(stderr, "The fuzz target's set: %s\n", (const char*)error);
        abort();
    }
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    if (!gPortalSet->loadBstStream(in, name, error, warnings)) {
        fprintf(stderr, "The fuzz target's set: %s\n", (const char*)error);
        abort();
    }
}

void loadFuzzPhysicsRoom()
{
    SSetFileSource set;
    SRoomSource room;
    room.name = "room";
    room.box = CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100));
    set.rooms.push_back(room);
    loadFuzzSet(set, "Fuzz");
    gPhysics->init();
    gPhysics->initSet();
}

void bindFuzzModel(CDeformableModel& model, const char* name, CSkeleton& skeleton)
{
    snprintf(model.name, sizeof model.name, "%s", name);
    DynamicString unused;   // binding a skeleton never fails
    model.setSkeletonPtr(&skeleton, unused);
}

CDeformableModelInstance* newFuzzModelInstance(CDeformableModel& model)
{
    CDeformableModelInstance* instance = new CDeformableModelInstance;
    instance->setModelName(model.name);
    instance->setModelPtr(&model);
    return instance;
}

const SFuzzBoneStrip& fuzzBoneStrip()
{
    static const SFuzzBoneStrip strip = [] {
        SSkeletonSource bones;
        bones.bones = { { "anchor", -1 } };
        for (int i = 1; i <= 6; i++)
            bones.bones.push_back({ "b" + std::to_string(i), i - 1 });
        bones.bones.push_back({ "tip", 6 });
        SFuzzBoneStrip made;
        made.skeleton = new CSkeleton;
        loadFuzzSkeleton(*made.skeleton, bones, "strip.skb");
        made.model = new CDeformableModel;
        for (int b = 0; b < 8; b++) {
            made.model->boneOrigins[b] = b == 0 ? CVector(0, 0, 0) : CVector(0, -1, 0);
            made.model->childBones[b] = b < 7 ? b + 1 : -1;
        }
        bindFuzzModel(*made.model, "strip.dfm", *made.skeleton);
        made.instance = newFuzzModelInstance(*made.model);
        return made;
    }();
    return strip;
}
