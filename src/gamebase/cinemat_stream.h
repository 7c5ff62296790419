// Streaming cinematics: recorded animations of a level's actors, breakers
// and camera, one record per frame, in ".cinemat" files of the folder
// "cinemats". Only a file's header stays in memory; its frames stream from
// the disc through an asynchronous stream while it plays. Scripts drive
// each cinematic through its steps: cache (the header is read, by name or
// from a "_cin" package chunk), cue (the stream opens at a start time),
// play (the recorded actors and the camera are taken over), and then each
// frame the cursor advances, on the cinematic's audio clock when it has a
// playing sound, two frame records are read and every element is posed
// between them, until the last frame gives control back.
//
// The ".cinemat" file, little-endian:
//   u32 version (8, 9 or 10), u32 frame count, f32 frames per second,
//   version 8 only: 24 bytes of a camera position and angles (not used),
//   64 bytes of the initial room mask, u32 element count (at least 1),
//   per element: its name, NUL-ended and zero-padded to a multiple of 4,
//   u32 part count, per part u32 bone name hash and s32 bone index;
// then the frames, frame k at headerSize + k * frameSize:
//   versions 9 and 10: 24 bytes of a camera position and angles (not used),
//   per element: for the camera element u16 lens (value / 2048), u16 not
//   used and 64 bytes of room mask; the element's pose; each part's pose.
// A pose is 20 bytes: a position (3 f32) and the angles pitch, heading and
// bank (3 s16, value * pi / 32767 radians), then 2 bytes not used.
//
// An element is named after what it records: a level actor of that name
// (posed with its bones when it has a skinned model), else a breaker of the
// level, else the camera ("camera"). Elements hold handles to their actors,
// so an actor removed from the level is simply no longer posed.
#pragma once

#include "actorbase/actor_handle.h"
#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/vector.h"
#include "core/text/subtitle.h"
#include "sound/st_sound_handles.h"

class CInStream;
class CInStreamFileAsync;
class CRemoteHeap;

// The first game view, as streaming cinematics drive it: its focal length,
// its focal-length override and streaming-cinematic flags, and the camera
// pose a cinematic gives it. The views sit above the framework, so the game
// installs its first view here; until it does, the immediate renderer's
// own view stands for it.
class IStreamingCinematView {
public:
    virtual ~IStreamingCinematView() {}
    virtual float getFocalLength() const = 0;
    virtual void setFocalLength(float focalLength) = 0;
    virtual void setFocalLengthOverride(bool on) = 0;
    virtual void setStreamingCinematFlag(bool on) = 0;
    // The view's position (and the point its visibility starts from) and
    // its orientation.
    virtual void applyStreamingCinemat(const CVector& position, const CEulerAngles& orientation) = 0;
};
// Null puts the renderer's own view back.
void setStreamingCinematView(IStreamingCinematView* view);
IStreamingCinematView* getStreamingCinematView();

class CStreamingCinemat {
public:
    enum {
        kVersion = 10,
        kOldestVersion = 8,
        kNameFieldSize = 64,
        kErrorSize = 256,              // the error buffers load and loadHeader fill
        kRoomMaskBytes = 64,
        kCameraBytes = 24,             // a camera position and angles
        kPoseBytes = 20,
        kCameraElementBytes = 68,      // lens, a word not used, the room mask
        kMaxStreamBuffer = 51200,
        // Two frame records must fit in half of the largest stream buffer,
        // or the stream could never hold the two that playing needs.
        kMaxFrameSize = kMaxStreamBuffer / 4,
    };
    enum EState {
        eIdle = 0,
        eCued = 1,
        ePlaying = 2,
    };
    enum EElementKind {
        eElementUnresolved = 0,
        eElementCamera = 1,
        eElementSkinnedActor = 2,
        eElementBreaker = 4,
        eElementActor = 5,
    };

    struct SPose {
        CVector position;
        s16 angles[3];                 // pitch, heading, bank in units of pi / 32767 radians
    };
    struct SPart {
        u32 boneNameHash;
        s32 boneIndex;                 // a hint, corrected when it names another bone
        SPose pose;
    };

    class CElement {
    public:
        CElement();

        // Reads one element header and resolves its name in the loaded
        // level; false with the reason (kErrorSize bytes).
        bool loadHeaderBinary(CInStream& in, char* error);
        // Poses what the element records between its two poses at t, the
        // position scaled per component and moved by offset.
        void apply(const CVector& scale, const CVector& offset, float t, bool preview);
        // The actor, while it is still in the level; null otherwise.
        CActor* getActor() const;

        s32 kind;
        s32 dataSize;                  // bytes in a frame record
        HActor actor;                  // kinds 2 and 5
        s32 breaker;                   // kind 4: the level's breaker index
        Array<SPart> parts;            // kind 2: the recorded bones
        SPose poseA;                   // this frame
        SPose poseB;                   // the next frame
        char name[kNameFieldSize];
    };

    CStreamingCinemat();
    // Stops and forgets everything.
    ~CStreamingCinemat();

    // Reads the header of "cinemats\<base name of name>.cinemat"; false with
    // the reason in error (kErrorSize bytes).
    bool load(const char* name, char* error);
    // Reads a header from the stream; name, when given, replaces the
    // object's name. A cinematic that is cued or playing is stopped first.
    bool loadHeader(CInStream& in, char* error, const char* name);
    // The "_cin" chunk handler: a header whose frames stream from the file
    // of the chunk's name. A header that does not read is fatal.
    static void packageHandler__cin(int tag, const char* name, CInStream& in);

    // Opens the frame stream when none is open and places it at the time.
    void cue(float initialCursorPos);
    // Takes control of the recorded actors and the camera and starts the
    // sound; stalls until the stream holds the first two frames.
    void play();
    // Reads the frame at the stream's position and the next into the
    // elements' poses; false (the poses kept) when they are not buffered.
    bool read();
    // Poses every element at the cursor.
    void apply();
    // Gives control back and closes the stream; any state becomes idle.
    void stop();
    // 1 ready to play, 0 not yet (the stream is still filling), -1 never
    // (with the reason).
    int getReadiness(const char** reason);
    // True when the stream holds the two frame records a read takes from
    // its position (at the end of the file, what is left of it).
    bool isFrameDataBuffered();

    // The frame index of a time, clamped to the frames.
    int getFrameIndex(float seconds) const;
    float getLastFrameTime() const;
    // The stream to the frame of the cursor.
    void placeStreamAtCursor();
    void applyRoomMask() const;

    const char* getName() const { return name; }
    bool hasCameraElement() const;

    char name[kNameFieldSize];
    HSound sound;
    HSoundInstance soundInstance;
    u32 version;
    u32 frameCount;
    float framesPerSecond;
    s32 frameSize;
    s32 headerSize;
    float cursor;
    bool textureIoSuspended;
    s32 state;
    float lens;
    float savedFocalLength;
    CSubtitleSetInstance subtitles;
    Array<CElement> elements;
    u8 roomMask[kRoomMaskBytes];
    CInStreamFileAsync* stream;
    unsigned streamBufferBlock;
    s32 fileLength;               // of the open stream's file

private:
    // Bytes from the stream's position to the end of its file.
    int bytesLeftInFile() const;
    // The bytes read() needs buffered: two frames, or what is left.
    int bytesNeededToRead() const;
    void closeStream();
    void freeMemory();

    Array<u8> frameBytes;         // the two frame records of a read

    CStreamingCinemat(const CStreamingCinemat&) = delete;
    CStreamingCinemat& operator=(const CStreamingCinemat&) = delete;
};

// ---- The cache ----------------------------------------------------------------------------
enum { kMaxStreamingCinemats = 64 };
extern CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
extern int gStreamingCinematCount;
extern const char* const kCinematDirectory;   // "cinemats"

// The cached cinematic of that name (ignoring case; the name ends in
// ".cinemat"); null when none.
CStreamingCinemat* findStreamingCinemat(const char* name);
// Caches the named cinematic unless it is; false with the reason
// (kErrorSize bytes): a full cache or the loading error.
bool cacheStreamingCinemat(const char* name, char* reason);
// Stops and destroys every cached cinematic.
void resetStreamingCinematCache();

// ---- Playing ------------------------------------------------------------------------------
// Each frame, after the script tick: the cursors of the playing cinematics
// advance by dt seconds (or follow their sound), and those past their last
// frame stop.
void processStreamingCinemats(float dt);
// Each frame, after the actors: the playing cinematics pose their elements.
void applyStreamingCinemats();
// Stops every cinematic that is cued or playing (the game loop's stop).
void stopStreamingCinemats();
// The script entries of cueing and starting; misuse raises the script
// exception (code -10) on the calling thread.
void cueStreamingCinemat(const char* name, float initialCursorPos);
void playStreamingCinemat(const char* name);

// The stream buffers of cinematics: a 102400-byte block shared out by a
// remote heap of at most 128 blocks.
enum { kStreamBufferBytes = 102400, kStreamBufferBlocks = 128 };
extern CRemoteHeap streamBufferHeap;
extern unsigned streamBuffer;

// The script functions of streaming cinematics.
class CinematGlobals {
public:
    // Makes the stream-buffer block (again) and registers the functions.
    static void initClass();
};
