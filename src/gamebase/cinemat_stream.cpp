// Streaming cinematics: their headers from files and package chunks, the
// cache of 64, the stream-buffer memory and the script functions. Playing
// them is in cinemat_play.cpp.

#include "gamebase/cinemat_stream.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "actorbase/actor_base.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/remheap.h"
#include "core/memory/woxiheap.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "gamebase/gamebase.h"
#include "platform/woxstream_async.h"
#include "world/portal_set.h"

// Cinematics enter the cache by name, through load and the file it opens, or from a package chunk,
// and both ways meet in loadHeader. That reads the header, resolves the elements against the
// loaded level and works out the two sizes by which frames are later found in the file. Only a
// cinematic whose header was read in full joins gStreamingCinematList, which owns its first
// gStreamingCinematCount entries until resetStreamingCinematCache deletes them. The script proxies
// look a cinematic up by name on every call instead of keeping pointers. initClass has to run
// before a buffer can come from streamBufferHeap, since it makes the memory behind it.
CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
int gStreamingCinematCount;
const char* const kCinematDirectory = "cinemats";

CRemoteHeap streamBufferHeap;
// The aligned start of the heap's memory, not the address to free; streamBufferDynamic keeps that
// one.
unsigned streamBuffer;

namespace {

const char kExtension[] = ".cinemat";

// Owns the stream-buffer block and gives it back when destroyed.
class CStreamBufferDynamic {
public:
    ~CStreamBufferDynamic() { release(); }
    void* allocate(int size)
    {
        // The old block goes back first, so a repeated call never holds two blocks at once.
        release();
        block = ourMalloc(size);
        return block;
    }
    void release()
    {
        ourFree(block);
        // Cleared so that the destructor, or the next allocate, does not hand the same address
        // back a second time.
        block = nullptr;
    }

private:
    void* block = nullptr;
};

CStreamBufferDynamic streamBufferDynamic;

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it there on a definition.
void setError(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The limit is a constant, not the real size of the buffer, so whatever is passed as error must
// hold at least kErrorSize bytes.
void setError(char* error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::__zevi_vsprintf(error, CStreamingCinemat::kErrorSize, format, args);
    va_end(args);
}

// The object's name: the base name of a path with the extension appended;
// false when it does not fit.
bool makeCinematName(char* out, const char* path)
{
    char base[kMaxPath];
    splitFilename(path ? path : "", nullptr, nullptr, base, nullptr);
    // snprintf returns the length it wanted to write, which is how a name that was cut off shows.
    // The extension takes 8 of the 64 bytes and the NUL one, so a base name of 55 characters
    // passes and one of 56 fails.
    const int n = snprintf(out, CStreamingCinemat::kNameFieldSize, "%s%s", base, kExtension);
    return n > 0 && n < CStreamingCinemat::kNameFieldSize;
}

// A null string raises the script exception, but control still comes back here, so callers must
// test the result and leave without using it.
const char* scriptString(const CScriptArgs& args, int slot, const char* function)
{
    const char* text = args.getString(slot);
    if (!text) {
        char message[128];
        snprintf(message, sizeof message, "%s - invalid string argument", function);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
    }
    return text;
}

} // namespace

// ---- Elements -------------------------------------------------------------------------------

CStreamingCinemat::CElement::CElement() : kind(eElementUnresolved), dataSize(0), breaker(-1)
{
    name[0] = 0;
    poseA = poseB = SPose{ CVector(0.0f, 0.0f, 0.0f), { 0, 0, 0 } };
}

CActor* CStreamingCinemat::CElement::getActor() const
{
    return actor.ptr();
}

// Reads the whole element from the stream before looking its name up, adding up dataSize on the
// way. A failure can leave the element half filled; loadHeader then drops all elements.
bool CStreamingCinemat::CElement::loadHeaderBinary(CInStream& in, char* error)
{
    // The element's own pose comes first and each part adds one more: an element with 3 parts
    // takes 20 + 3 * 20 = 80 bytes of every frame.
    dataSize = kPoseBytes;
    // The name: NUL-ended, then zero bytes up to a multiple of 4.
    int length = 0;
    for (;;) {
        const int c = in.getChar();
        if (c < 0) {
            setError(error, "Unexpected end of file in an element name");
            return false;
        }
        if (c == 0)
            break;
        // Tested before the character is stored, which keeps the last byte of the field free for
        // the NUL: 63 characters fit.
        if (length >= kNameFieldSize - 1) {
            setError(error, "Element name longer than %d characters", kNameFieldSize - 1);
            return false;
        }
        name[length++] = (char)c;
    }
    name[length] = 0;
    // The count includes the NUL. "camera" takes 7 bytes, so one padding byte is skipped; a name
    // of 3 characters takes 4 and has none. Skipping too few would shift every later field.
    for (int read = length + 1; read % 4 != 0; read++) {
        if (in.getChar() < 0) {
            setError(error, "Unexpected end of file after element %s", name);
            return false;
        }
    }
    u32 partCount;
    if (!readBinary(in, &partCount)) {
        setError(error, "Unexpected end of file in element %s", name);
        return false;
    }
    // The parts are added as they are read, so that a count the file
    // cannot hold ends with the file rather than with an allocation.
    parts.empty();
    for (u32 i = 0; i < partCount; i++) {
        SPart part;
        u32 index;
        if (!readBinary(in, &part.boneNameHash) || !readBinary(in, &index)) {
            setError(error, "Unexpected end of file in the parts of element %s", name);
            return false;
        }
        part.boneIndex = (s32)index;
        part.pose = SPose{ CVector(0.0f, 0.0f, 0.0f), { 0, 0, 0 } };
        // Checked before the part is added, so dataSize cannot grow past the limit however large
        // partCount is. With 12800 bytes and 20 per pose, 639 parts fit beside the element's own
        // pose.
        if (dataSize + kPoseBytes > kMaxFrameSize) {
            setError(error, "Element %s has too many parts (%u)", name, partCount);
            return false;
        }
        parts.add(part);
        dataSize += kPoseBytes;
    }

    kind = eElementUnresolved;
    actor = HActor();
    breaker = -1;
    // Without a loaded level there is nothing to search, so the element stays unresolved and the
    // load still succeeds. From here on a name that matches nothing is an error.
    if (!gGameBase || !gGameBase->levelName[0])
        return true;
    // The order of the searches decides between equal names: an actor called "camera" is taken as
    // an actor, and the camera is only the last resort.
    if (CActor* found = gGameBase->findActorByName(name)) {
        kind = found->getDFMInstancePtr() ? eElementSkinnedActor : eElementActor;
        actor = HActor(found);
        return true;
    }
    const int b = gPortalSet->findBreakerByName(name);
    if (b >= 0) {
        kind = eElementBreaker;
        breaker = b;
        return true;
    }
    if (__zevi_stricmp(name, "camera") == 0) {
        kind = eElementCamera;
        // The camera's record also carries the lens and the room mask, so without parts it is 20 +
        // 68 = 88 bytes long.
        dataSize += kCameraElementBytes;
        return true;
    }
    setError(error, "Could not find actor/breaker for %s", name);
    return false;
}

// ---- The header -------------------------------------------------------------------------------

CStreamingCinemat::CStreamingCinemat()
    : version(kVersion), frameCount(0), framesPerSecond(0.0f), frameSize(0), headerSize(0), cursor(0.0f),
      textureIoSuspended(false), state(eIdle), lens(-1.0f), savedFocalLength(0.0f), stream(nullptr),
      streamBufferBlock(0), fileLength(0)
{
    name[0] = 0;
    memset(roomMask, 0, sizeof roomMask);
}

CStreamingCinemat::~CStreamingCinemat()
{
    // Stopping comes before freeMemory because giving control back concerns the recorded actors,
    // which are reached through the elements. The sound instance likewise ends before the sound it
    // plays is released.
    stop();
    freeMemory();
    soundInstance.stop(true);
    sound.release();
}

// Drops what a header brought in, and the subtitles. The name, version, cursor, state and sound
// stay, so error messages written before or after it can still use the name.
void CStreamingCinemat::freeMemory()
{
    elements.freeMemory();
    frameBytes.freeMemory();
    frameCount = 0;
    framesPerSecond = 0.0f;
    frameSize = headerSize = 0;
    savedFocalLength = 0.0f;
    subtitles.freeMemory();
    memset(roomMask, 0, sizeof roomMask);
}

bool CStreamingCinemat::load(const char* path, char* error)
{
    debugPrintf("Loading cinemat %s\n", path ? path : "");
    // Only the base name of the path counts: a directory or another extension in it is dropped,
    // and the file is looked for in kCinematDirectory.
    if (!makeCinematName(name, path)) {
        // An empty name rather than a cut-off one, which could equal the name of another
        // cinematic.
        name[0] = 0;
        setError(error, "Cinemat name too long");
        return false;
    }
    CInStreamFile in;
    if (!in.open(kCinematDirectory, name, eFileModeBinary)) {
        setError(error, "Could not open cinemat file");
        return false;
    }
    const bool ok = loadHeader(in, error, nullptr);
    in.close();
    return ok;
}

// Each failure after the version check calls freeMemory, so a rejected header leaves no elements
// or sizes behind. The version is checked before the rest because the layout that follows depends
// on it.
bool CStreamingCinemat::loadHeader(CInStream& in, char* error, const char* newName)
{
    // Must precede freeMemory: a cinematic that is playing still needs its elements to let go of
    // what it controls.
    stop();
    freeMemory();
    if (newName) {
        strncpy(name, newName, sizeof name - 1);
        name[sizeof name - 1] = 0;
    }
    // The stream need not begin at this header, so the header's size is measured as a distance
    // from here.
    const int start = in.tell();
    if (!readBinary(in, &version)) {
        setError(error, "Could not load cinemat %s. Unexpected end of file.", name);
        return false;
    }
    // Both comparisons are unsigned, so a damaged value such as 0xFFFFFFFF counts as too new and
    // not as a negative, old version.
    if (version < (u32)kOldestVersion) {
        setError(error, "Old streaming cinemat %s is version %d (newest is %d)", name, (int)version, (int)kVersion);
        return false;
    }
    if (version > (u32)kVersion) {
        setError(error, "Could not load cinemat %s. Invalid version %d. Corrupt file?", name, (int)version);
        return false;
    }
    if (version != (u32)kVersion)
        debugPrintf("CINEMAT: Loading cinemat %s with version %d (newest is %d)\n", name, (int)version, (int)kVersion);
    u8 camera[kCameraBytes];
    u32 elementCount;
    // The operands run from left to right and stop at the first failure, so their order is the
    // order of the fields in the file. The camera bytes of version 8 are read only to move past
    // them.
    if (!readBinary(in, &frameCount) || !readBinary(in, &framesPerSecond) ||
        (version == 8 && in.read(camera, sizeof camera) != (int)sizeof camera) ||
        in.read(roomMask, sizeof roomMask) != (int)sizeof roomMask || !readBinary(in, &elementCount)) {
        setError(error, "Could not load cinemat %s. Unexpected end of file.", name);
        freeMemory();
        return false;
    }
    // The frame rate divides every time into frames, and a cinematic
    // without frames has nothing to show.
    if (!(framesPerSecond > 0.0f) || !isfinite(framesPerSecond) || frameCount == 0) {
        setError(error, "Could not load cinemat %s. Invalid frame count %u or frame rate %g.", name, frameCount,
                 framesPerSecond);
        freeMemory();
        return false;
    }
    // From version 9 on every frame starts with a camera pose, which belongs to no element and so
    // is counted here.
    s64 size = version >= 9 ? kCameraBytes : 0;
    // elementCount needs no limit of its own. Each element adds at least 20 bytes, so the size
    // check ends the loop after 640 elements at the latest, and a short file ends it sooner.
    for (u32 i = 0; i < elementCount; i++) {
        CElement* element = elements.add();
        // A buffer of its own, because the reason is printed into error behind the cinematic's
        // name and must not overlap it.
        char reason[kErrorSize];
        if (!element->loadHeaderBinary(in, reason)) {
            setError(error, "Could not load cinemat %s.  %s", name, reason);
            freeMemory();
            return false;
        }
        size += element->dataSize;
        if (size > kMaxFrameSize) {
            setError(error, "Could not load cinemat %s. Frames of more than %d bytes.", name, (int)kMaxFrameSize);
            freeMemory();
            return false;
        }
    }
    if (elementCount == 0) {
        setError(error, "Could not load cinemat %s. No elements.", name);
        freeMemory();
        return false;
    }
    frameSize = (s32)size;
    headerSize = in.tell() - start;
    // The last frame must lie where a stream position can reach.
    if ((s64)headerSize + (s64)frameSize * frameCount > 0x7FFFFFFF) {
        setError(error, "Could not load cinemat %s. %u frames of %d bytes are too many.", name, frameCount,
                 (int)frameSize);
        freeMemory();
        return false;
    }
    debugPrintf("Frame size: %d bytes\n", (int)frameSize);
    debugPrintf("FPS: %g\n", framesPerSecond);
    // For example, frames of 880 bytes at 30 per second give 26400 / 1024, printed as 25.8K/s.
    debugPrintf("Bandwidth: %.1fK/s\n", frameSize * framesPerSecond / 1024.0f);
    return true;
}

bool CStreamingCinemat::hasCameraElement() const
{
    for (int i = 0; i < elements.n(); i++)
        if (elements[i].kind == eElementCamera)
            return true;
    return false;
}

// ---- The cache -------------------------------------------------------------------------------

CStreamingCinemat* findStreamingCinemat(const char* name)
{
    // Accepting null lets a caller pass on the result of scriptString untested, as the stop proxy
    // does.
    if (!name)
        return nullptr;
    for (int i = 0; i < gStreamingCinematCount; i++)
        if (__zevi_stricmp(gStreamingCinematList[i]->name, name) == 0)
            return gStreamingCinematList[i];
    return nullptr;
}

bool cacheStreamingCinemat(const char* name, char* reason)
{
    // A cinematic already in the list is not read again, and reason is then left unwritten; it
    // holds text only after a false result.
    if (findStreamingCinemat(name))
        return true;
    if (gStreamingCinematCount >= kMaxStreamingCinemats) {
        setError(reason, "Streaming cinemat cache full.  (Size is %d)", (int)kMaxStreamingCinemats);
        return false;
    }
    CStreamingCinemat* cinemat = new (std::nothrow) CStreamingCinemat;
    if (!cinemat)
        GTFO("Out of memory");
    if (!cinemat->load(name, reason)) {
        delete cinemat;
        return false;
    }
    // Appended only after the load succeeded, so code walking the list never meets a cinematic
    // without a header.
    gStreamingCinematList[gStreamingCinematCount++] = cinemat;
    return true;
}

void CStreamingCinemat::packageHandler__cin(int, const char* chunkName, CInStream& in)
{
    char cinematName[kNameFieldSize];
    if (!makeCinematName(cinematName, chunkName))
        GTFO("Cinemat name too long: %.100s", chunkName ? chunkName : "");
    // A duplicate is skipped before any of the chunk is read, so the cinematic cached first keeps
    // its state.
    if (findStreamingCinemat(cinematName))
        return;
    // A full cache only costs this cinematic and a line in the log, while a header that cannot be
    // read ends the program below.
    if (gStreamingCinematCount >= kMaxStreamingCinemats) {
        debugPrintf("Streaming cinemat cache full.  (Size is %d)", (int)kMaxStreamingCinemats);
        return;
    }
    CStreamingCinemat* cinemat = new (std::nothrow) CStreamingCinemat;
    if (!cinemat)
        GTFO("Out of memory");
    char error[kErrorSize];
    // The name is passed in because load, which otherwise sets it, is not involved. Cueing needs
    // it later to open the file with the frames.
    if (!cinemat->loadHeader(in, error, cinematName))
        GTFO("%s", error);
    gStreamingCinematList[gStreamingCinematCount++] = cinemat;
}

void resetStreamingCinematCache()
{
    while (gStreamingCinematCount > 0) {
        // Taken out of the list before it is deleted, so a lookup made while the destructor stops
        // it cannot find a cinematic that is half destroyed.
        CStreamingCinemat* cinemat = gStreamingCinematList[--gStreamingCinematCount];
        gStreamingCinematList[gStreamingCinematCount] = nullptr;
        delete cinemat;
    }
}

// ---- Script functions ---------------------------------------------------------------------------

namespace {

void raiseCacheFailure(const char* name, const char* reason)
{
    // Large enough for the worst case: 25 characters of fixed text, 100 of the name, 255 of the
    // reason and the NUL make 381 of 384 bytes.
    char message[CStreamingCinemat::kErrorSize + 128];
    snprintf(message, sizeof message, "Can't cache cinemat '%.100s'.  %s", name, reason);
    scriptNativeFunctionException(message, kScriptNativeExceptionCode);
}

void CinematGlobals_cacheStreamingCinemat_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptString(args, 0, "cacheStreamingCinemat");
    char reason[CStreamingCinemat::kErrorSize];
    if (name && !cacheStreamingCinemat(name, reason))
        raiseCacheFailure(name, reason);
}

void CinematGlobals_cacheStreamingCinematAndAudio_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptString(args, 0, "cacheStreamingCinematAndAudio");
    // The second string is fetched only when the first is good, so one call raises at most one
    // exception.
    const char* audio = name ? scriptString(args, 1, "cacheStreamingCinematAndAudio") : nullptr;
    if (!audio)
        return;
    char reason[CStreamingCinemat::kErrorSize];
    if (!cacheStreamingCinemat(name, reason)) {
        raiseCacheFailure(name, reason);
        return;
    }
    // cacheStreamingCinemat reports only success, so the object is looked up again. An empty audio
    // name leaves it cached without sound or subtitles.
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat || !audio[0])
        return;
    DynamicString error;
    CStrList warnings;
    // A missing cue is the sound layer's to report.
    cinemat->sound.cache(audio, error, warnings, true);
    char subtitleName[kMaxPath];
    snprintf(subtitleName, sizeof subtitleName, "%s", audio);
    // The subtitles are expected under the audio's name: "intro.wav" leads to "intro.sub".
    changeExtension(subtitleName, ".sub");
    // The sound's message, if there was one, must not appear in the subtitle warning below.
    error.empty();
    if (!cinemat->subtitles.cache(subtitleName, error, warnings))
        debugPrintf("CINEMAT: *** WARNING *** error caching subtitles for %s - %s \n", audio, (const char*)error);
}

void CinematGlobals_cueStreamingCinemat_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* name = scriptString(args, 0, "cueStreamingCinemat"))
        cueStreamingCinemat(name, args.getFloat(1));
}

void CinematGlobals_playStreamingCinemat_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* name = scriptString(args, 0, "playStreamingCinemat"))
        playStreamingCinemat(name);
}

// Does not stop at once but jumps to just before the last frame, so the normal processing poses
// the end and gives control back. With a last frame at 5.0 seconds the cursor goes to 4.99. A
// cinematic that is only cued is left alone.
void CinematGlobals_stopStreamingCinemat_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptString(args, 0, "stopStreamingCinemat");
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat || cinemat->state != CStreamingCinemat::ePlaying)
        return;
    const float last = cinemat->getLastFrameTime();
    // Already this close to the end, a jump would move the cursor backwards or nowhere.
    if (cinemat->cursor >= last - 0.01f)
        return;
    cinemat->cursor = last - 0.01f > 0.0f ? last - 0.01f : 0.0f;
    cinemat->placeStreamAtCursor();
    // A playing sound sets the cursor from its own clock and would pull it back from the end, so
    // it has to go.
    cinemat->soundInstance.stop(true);
}

void CinematGlobals_isStreamingCinematPlaying_proxy(void* block)
{
    CScriptArgs args(block);
    // In functions that return a value, slot 0 takes the result and the parameters start at slot
    // 1; void functions start at 0.
    const char* name = scriptString(args, 1, "isStreamingCinematPlaying");
    if (!name)
        return;
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat)
        debugPrintf("WARNING: isStreamingCinematPlaying() - can't find %s\n", name);
    // An unknown name gives false and a log line, not a script exception; a cinematic that is only
    // cued gives false too.
    args.setBool(0, cinemat && cinemat->state == CStreamingCinemat::ePlaying);
}

void CinematGlobals_streamingCinematGetFrame_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptString(args, 1, "streamingCinematGetFrame");
    if (!name)
        return;
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat) {
        debugPrintf("WARNING: streamingCinematGetFrame() - can't find %s\n", name);
        args.setFloat(0, 0.0f);
        return;
    }
    // The fraction is kept: 2.51 seconds at 30 frames per second gives 75.3. A value at or past
    // the frame count becomes the last index, so with 100 frames 100.2 reads as 99.
    float frame = cinemat->cursor * cinemat->framesPerSecond;
    if (frame < 0.0f)
        frame = 0.0f;
    else if (frame >= (float)cinemat->frameCount)
        frame = (float)cinemat->frameCount - 1.0f;
    args.setFloat(0, frame);
}

void CinematGlobals_streamingCinematGetDuration_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptString(args, 1, "streamingCinematGetDuration");
    if (!name)
        return;
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat)
        debugPrintf("WARNING: streamingCinematGetDuration() - can't find %s\n", name);
    args.setFloat(0, cinemat ? cinemat->getLastFrameTime() : 0.0f);
}

void CinematGlobals_restartStreamingCinemat_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptString(args, 0, "restartStreamingCinemat");
    if (!name)
        return;
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat) {
        debugPrintf("WARNING: restartStreamingCinemat() - can't find %s\n", name);
        return;
    }
    cinemat->cursor = 0.0f;
    // Without an open stream only the cursor is rewound.
    if (cinemat->stream)
        cinemat->placeStreamAtCursor();
}

} // namespace

void CinematGlobals::initClass()
{
    // The heap hands out addresses inside the old block, so it is shut down before allocate frees
    // that block.
    streamBufferHeap.kill();
    streamBuffer = 0;
    // The disc reads into these blocks: the heap's 32-byte granularity
    // keeps them on the disc's 32-byte units only from a base on one.
    void* block = streamBufferDynamic.allocate(kStreamBufferBytes + 31);
    if (!block)
        GTFO("Out of memory");
    // Rounds up to the next multiple of 32. A block ending in 0x10 moves up by 16 bytes; the most
    // it can move is 31, which is why 31 extra were asked for and the full kStreamBufferBytes
    // remain.
    streamBuffer = ((unsigned)(uintptr_t)block + 31) & ~31u;
    streamBufferHeap.init(streamBuffer, kStreamBufferBytes, 32, kStreamBufferBlocks);

    // Each declaration must match the slots and types its proxy reads, since the proxies take
    // their arguments by slot number alone.
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "void cacheStreamingCinemat(string cinematName)", CinematGlobals_cacheStreamingCinemat_proxy },
        { "void cacheStreamingCinematAndAudio(string cinematName, string audioFileName)",
          CinematGlobals_cacheStreamingCinematAndAudio_proxy },
        { "void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)",
          CinematGlobals_cueStreamingCinemat_proxy },
        { "void playStreamingCinemat(string cinematName)", CinematGlobals_playStreamingCinemat_proxy },
        { "void stopStreamingCinemat(string cinematName)", CinematGlobals_stopStreamingCinemat_proxy },
        { "bool isStreamingCinematPlaying(string cinematName)", CinematGlobals_isStreamingCinematPlaying_proxy },
        { "float streamingCinematGetFrame(string cinematName)", CinematGlobals_streamingCinematGetFrame_proxy },
        { "float streamingCinematGetDuration(string cinematName)",
          CinematGlobals_streamingCinematGetDuration_proxy },
        { "void restartStreamingCinemat(string cinematName)", CinematGlobals_restartStreamingCinemat_proxy },
    };
    for (const auto& f : kFunctions)
        scriptExportNativeFunction(nullptr, f.declaration, f.proxy);
}
