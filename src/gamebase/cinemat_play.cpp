// Playing streaming cinematics: cueing, starting, the frame steps that
// advance the cursor and pose the elements, and stopping; the camera, the
// lens, the rooms kept resident, the audio clock and the subtitles.

#include <math.h>
#include <string.h>

#include <new>

#include "animation/dfm_instance.h"
#include "animation/skeleton.h"
#include "actorbase/actor_base.h"
#include "core/io/dosio.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/remheap.h"
#include "core/script_binding.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/gamebase.h"
#include "platform/system.h"
#include "platform/woxstream_async.h"
#include "render/resources/mini3d.h"
#include "world/portal_set.h"

namespace {

ProfileTag gTagCue("CStreamingCinemat_cue");

// Angles are stored as signed 16-bit values, with 32767 for pi: 16384 gives about 1.571 radians, a
// quarter turn.
const float kAngleUnit = 3.14159265f / 32767.0f;
const float kCutDistance = 1.0f;
const float kCutAngle = 3.14159265f / 6.0f;
// The stored lens is a 16-bit count of 1/2048 steps. A value of 4096 reads as 2.0, which apply
// turns into a focal length of 18 * 2 = 36.
const float kLensUnit = 1.0f / 2048.0f;
const float kFocalLengthPerLens = 18.0f;
const float kStallSleepSeconds = 0.005f;

// Until the game installs its first view, the renderer's own view stands
// for it.
class CRendererView : public IStreamingCinematView {
public:
    float getFocalLength() const override { return focalLength; }
    // The value is remembered as well as passed on, because play asks for the current focal length
    // in order to put it back at stop.
    void setFocalLength(float f) override
    {
        focalLength = f;
        CMini3D::setFocalLength(f, eZoomKeep4x3);
    }
    void setFocalLengthOverride(bool) override {}
    void setStreamingCinematFlag(bool) override {}
    void applyStreamingCinemat(const CVector& position, const CEulerAngles& orientation) override
    {
        CMini3D::setViewPosition(position);
        CMini3D::setViewOrientation(orientation);
    }

private:
    float focalLength = 28.0f;
};

CRendererView theRendererView;
// Never null: it starts at the renderer's view, and setStreamingCinematView puts that view back
// when given null. The callers use it unchecked.
IStreamingCinematView* gView = &theRendererView;

// Assembles the value low byte first from single bytes, so a record may start at an odd address
// and the result doesn't depend on the machine's byte order.
u16 getU16(const u8* p)
{
    return (u16)(p[0] | p[1] << 8);
}

float getF32(const u8* p)
{
    const u32 bits = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
    // Copying the bits avoids reading an integer through a float pointer, which the language
    // doesn't allow.
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// A coordinate of a frame record; one that is no finite number (a damaged
// record) reads as 0, since placing an actor there would be fatal.
float getCoordinate(const u8* p)
{
    const float f = getF32(p);
    return isfinite(f) ? f : 0.0f;
}

// A 20-byte pose record.
const u8* readPose(const u8* p, CStreamingCinemat::SPose* pose)
{
    pose->position = CVector(getCoordinate(p), getCoordinate(p + 4), getCoordinate(p + 8));
    // The three angles sit at offsets 12, 14 and 16; the last two bytes of the record are not
    // read. The cast to s16 restores the sign that getU16 drops.
    for (int i = 0; i < 3; i++)
        pose->angles[i] = (s16)getU16(p + 12 + 2 * i);
    return p + CStreamingCinemat::kPoseBytes;
}

CEulerAngles anglesOf(const CStreamingCinemat::SPose& pose)
{
    return CEulerAngles(pose.angles[0] * kAngleUnit, pose.angles[1] * kAngleUnit, pose.angles[2] * kAngleUnit);
}

// The camera cut between two poses: a move over 1.0 or a turn over 30
// degrees about any axis.
bool isCut(const CStreamingCinemat::SPose& a, const CStreamingCinemat::SPose& b)
{
    if ((b.position - a.position).length() > kCutDistance)
        return true;
    const CEulerAngles from = anglesOf(a);
    const CEulerAngles to = anglesOf(b);
    // wrapPi keeps a turn across the half-circle small: from 179 to -179 degrees the plain
    // difference is -358, but the turn is 2 degrees and no cut.
    return fabsf(wrapPi(to.pitch - from.pitch)) > kCutAngle || fabsf(wrapPi(to.heading - from.heading)) > kCutAngle ||
           fabsf(wrapPi(to.bank - from.bank)) > kCutAngle;
}

// The format must take exactly two strings, name first. Callers with nothing to add pass an empty
// detail.
void raise(const char* format, const char* name, const char* detail)
{
    char message[512];
    snprintf(message, sizeof message, format, name, detail);
    scriptNativeFunctionException(message, kScriptNativeExceptionCode);
}

} // namespace

void setStreamingCinematView(IStreamingCinematView* view)
{
    gView = view ? view : &theRendererView;
}

IStreamingCinematView* getStreamingCinematView()
{
    return gView;
}

// ---- Time and the stream ------------------------------------------------------------------

int CStreamingCinemat::getFrameIndex(float seconds) const
{
    // Rounds down to the frame being shown and clamps to the recording: at 30 frames a second,
    // 1.49 s is 44.7 and gives frame 44. The negated test below also sends a NaN to frame 0, where
    // a plain "<= 0" would let it through to the integer cast.
    const float frame = floorf(seconds * framesPerSecond);
    if (!(frame > 0.0f))
        return 0;
    if (frame >= (float)(frameCount - 1))
        return (int)frameCount - 1;
    return (int)frame;
}

// The time at which the last frame starts, one frame short of frameCount / framesPerSecond: 91
// frames at 30 a second end at 3.0 s.
float CStreamingCinemat::getLastFrameTime() const
{
    return framesPerSecond > 0.0f ? (float)(frameCount - 1) / framesPerSecond : 0.0f;
}

// Works by plain arithmetic because the frames all have the same size and follow the header
// directly. read moves the stream past what it takes, so the stream has to be placed again before
// the next cursor's frame is read.
void CStreamingCinemat::placeStreamAtCursor()
{
    if (stream)
        stream->seek(headerSize + frameSize * getFrameIndex(cursor), 0);
}

int CStreamingCinemat::bytesLeftInFile() const
{
    const int position = stream ? stream->tell() : 0;
    return fileLength > position ? fileLength - position : 0;
}

int CStreamingCinemat::bytesNeededToRead() const
{
    // At the end of a file there is no next frame to wait for.
    const int left = bytesLeftInFile();
    // Two frames, because posing blends the current one with the next. On the last frame only one
    // remains and that is enough.
    return 2 * frameSize < left ? 2 * frameSize : left;
}

bool CStreamingCinemat::isFrameDataBuffered()
{
    if (!stream)
        return false;
    // The lookahead is recomputed before it is compared, so the answer reflects the stream's
    // present position. With nothing left in the file the need is 0 and this answers true; read
    // turns that case away itself.
    stream->computeLookaheadSize();
    return stream->getLookahead() >= bytesNeededToRead();
}

void CStreamingCinemat::applyRoomMask() const
{
    // Bit b of byte i belongs to room i * 8 + b. A byte of 5 at index 2 keeps rooms 16 and 18
    // resident and clears the flag of the other rooms from 17 to 23. Both loops stop at the
    // level's room count, since the mask may cover more rooms than exist.
    const int rooms = gPortalSet->getRoomCount();
    for (int i = 0; i < kRoomMaskBytes && i * 8 < rooms; i++) {
        if (roomMask[i] == 0)
            continue;
        for (int b = 0; b < 8 && i * 8 + b < rooms; b++)
            gPortalSet->getRoom(i * 8 + b)->keepResident = ((roomMask[i] >> b) & 1) != 0;
    }
}

void CStreamingCinemat::closeStream()
{
    // The stream was opened on the buffer block, so it is closed and deleted before the block is
    // freed. Pointers and block are zeroed, which lets this run again without effect and makes the
    // next cue open the file afresh.
    if (stream) {
        stream->close();
        delete stream;
        stream = nullptr;
    }
    if (streamBufferBlock) {
        streamBufferHeap.freeMemory(streamBufferBlock);
        streamBufferBlock = 0;
    }
    fileLength = 0;
}

// ---- Cueing and starting ----------------------------------------------------------------------

void CStreamingCinemat::cue(float initialCursorPos)
{
    PROFILE_ENTER(gTagCue);
    debugPrintf("CINEMAT: Cueing %s\n", name);
    state = eCued;
    // A stream left by an earlier cue is reused; cueing again then only moves the cursor and
    // restarts the sound.
    if (!stream) {
        const bool hadNoDisc = gShouldNotHitTheDisk;
        if (gUseStagingArea) {
            debugPrint("CINEMAT: You are using the staging area, and so we might stall here.  But we wouldn't "
                       "stall with pods\n");
            gShouldNotHitTheDisk = false;
        }
        SFileInfo info;
        const bool found = lookUpFile(kCinematDirectory, name, &info);
        // Put back right after the lookup and before the result is tested, so the lifted flag
        // covers nothing but the lookup.
        gShouldNotHitTheDisk = hadNoDisc;
        if (!found)
            GTFO("Couldn't get file info when cueing up %s", name);
        // Frames are reached by seeking to a computed offset, which works only if file offsets and
        // frame offsets agree.
        if (info.compressionType != 0)
            GTFO("Streaming cinemats cannot be compressed");
        stream = new (std::nothrow) CInStreamFileAsync;
        if (!stream)
            GTFO("Out of memory");
        // Room for at least four frames, so that the two playing needs are
        // always within the half of the buffer the stream keeps filled.
        int bufferSize = info.uncompressedSize < kMaxStreamBuffer ? info.uncompressedSize : (int)kMaxStreamBuffer;
        // For a 2500-byte file with 1000-byte frames, under the maximum, the size goes from 2500
        // to 4000 here and to 4032 after rounding up to a multiple of 64.
        if (bufferSize < 4 * frameSize)
            bufferSize = 4 * frameSize;
        if (bufferSize < 64)
            bufferSize = 64;
        // Halves of whole 32-byte units keep every read but a seek's aligned.
        bufferSize = (bufferSize + 63) & ~63;
        streamBufferBlock = streamBuffer ? streamBufferHeap.allocMemory(bufferSize) : 0;
        if (30 * frameSize > kMaxStreamBuffer / 2)
            debugPrint("CINEMAT: input buffer size allows for less than 1 second of data to be buffered\n");
        if (!stream->open(info, bufferSize, (void*)(uintptr_t)streamBufferBlock, frameSize + 1) || !stream->ok())
            GTFO("Couldn't open file when cueing up %s", name);
        fileLength = info.uncompressedSize;
    }
    applyRoomMask();
    for (int i = 0; i < elements.n(); i++) {
        CActor* actor = elements[i].getActor();
        if (actor && (actor->flags & kActorFlag_CinematControl) && !actor->renderPrepared)
            actor->prepareRender(true);
    }
    if (sound) {
        // The paused voice of an earlier cue would never end: it goes.
        soundInstance.stop(true);
        // Begins paused, and play releases it once the first frame has been read, so sound and
        // picture set off together. While it is active its playback time drives the cursor.
        soundInstance = sound.start(nullptr, nullptr, 0, false, 0.0f, true);
    }
    // A negative or NaN start becomes 0.
    cursor = initialCursorPos > 0.0f ? initialCursorPos : 0.0f;
    // Placed at cue time so that the buffering getReadiness waits for is that of the first frame
    // to be shown.
    placeStreamAtCursor();
    PROFILE_EXIT(gTagCue);
}

// Answers -1 when playing is impossible, 0 while the first frames are still missing and 1 when
// ready. The reason is set on every path, so callers may print it unchecked. Each call polls the
// stream before measuring it, which lets play wait by simply calling again.
int CStreamingCinemat::getReadiness(const char** reason)
{
    if (state == eIdle || !stream) {
        *reason = "The cinemat was never cued";
        return -1;
    }
    if (state == ePlaying) {
        *reason = "The cinemat is already playing";
        return -1;
    }
    stream->poll();
    if (!isFrameDataBuffered()) {
        *reason = "The data has not been read from disk yet.  You didn't cue the cinemat far enough in advance.";
        return 0;
    }
    *reason = "";
    return 1;
}

// Needs a cue first. If the data is late this blocks the calling thread until the frames arrive.
// Everything it takes over from the game below is handed back by stop.
void CStreamingCinemat::play()
{
    debugPrintf("CINEMAT: Got to line %d\n", 934);
    const char* reason;
    int ready = getReadiness(&reason);
    if (ready < 0) {
        debugPrintf("**ERROR** Can't start playing cinemat '%s'.  %s\n", name, reason);
        return;
    }
    if (ready == 0) {
        debugPrintf("**WARNING** Not really ready to play cinemat '%s', stalling.  %s\n", name, reason);
        // Either a fatal error being reported or the quit flag ends the wait.
        while (ready == 0) {
            // Giving up here leaves the cinematic cued, with nothing taken over yet.
            if (gtfoCalled || gQuitFlag)
                return;
            sleepThread(kStallSleepSeconds);
            ready = getReadiness(&reason);
        }
        if (ready < 0)
            return;
    }
    debugPrintf("Beginning playback of cinemat %s\n", name);
    state = ePlaying;
    // Negative means that no frame has supplied a lens yet; apply leaves the focal length alone
    // until one does.
    lens = -1.0f;
    // Stays at -1 when there is no camera element, which tells stop that there is no focal length
    // to restore.
    savedFocalLength = -1.0f;
    if (hasCameraElement()) {
        savedFocalLength = gView->getFocalLength();
        gPortalSet->cinematicCamera = true;
        gView->setStreamingCinematFlag(true);
    }
    for (int i = 0; i < elements.n(); i++)
        if (CActor* actor = elements[i].getActor())
            actor->beginCinematControl();
    // Fills the poses from the starting frame, and with a camera element the lens and room mask
    // too, before the sound is released.
    read();
    if (soundInstance)
        soundInstance.pause(false);
    // Stays set until stop clears it.
    textureIoSuspended = true;
}

// ---- Reading and posing ----------------------------------------------------------------------------

bool CStreamingCinemat::read()
{
    // Takes the current and, if there is one, the next frame from the stream's position. On
    // failure it returns before touching any pose, lens or room mask, so apply goes on with the
    // last frames that were read. The walk below has to consume every field of every element in
    // file order, because nothing in a frame marks where an element begins.
    if (!stream)
        return false;
    const int needed = bytesNeededToRead();
    if (needed < frameSize || !isFrameDataBuffered()) {
        debugPrintf("WARNING!  Streaming fell behind for cinemat %s\n", name);
        return false;
    }
    frameBytes.n(needed);
    if (stream->read(frameBytes.data, needed) != needed) {
        debugPrintf("WARNING!  Streaming fell behind for cinemat %s\n", name);
        return false;
    }
    // The next frame; at the end of the file the current one stands for it.
    const bool hasNext = needed >= 2 * frameSize;
    for (int frame = 0; frame < (hasNext ? 2 : 1); frame++) {
        const u8* p = frameBytes.data + frame * frameSize;
        // From version 9 on each frame opens with a camera record, which is stepped over.
        if (version >= 9)
            p += kCameraBytes;
        for (int i = 0; i < elements.n(); i++) {
            CElement& e = elements[i];
            if (e.kind == eElementCamera) {
                // Lens and room mask come from the current frame only; the next frame serves for
                // blending poses.
                if (frame == 0) {
                    lens = getU16(p) * kLensUnit;
                    memcpy(roomMask, p + 4, kRoomMaskBytes);
                }
                p += kCameraElementBytes;
            }
            p = readPose(p, frame == 0 ? &e.poseA : &e.poseB);
            // Bone poses are kept for the current frame alone, so bones step from frame to frame
            // while the element as a whole is blended. The pointer still advances over the next
            // frame's parts, or the following element would be read from the wrong place.
            for (int k = 0; k < e.parts.n(); k++) {
                if (frame == 0)
                    readPose(p, &e.parts[k].pose);
                p += kPoseBytes;
            }
        }
    }
    // With both poses equal, blending gives the last pose for any fraction, even when the cursor
    // runs a little past the end.
    if (!hasNext)
        for (int i = 0; i < elements.n(); i++)
            elements[i].poseB = elements[i].poseA;
    return true;
}

// Reads the frame at the stream's position and poses everything from it, so the stream has to be
// at the cursor already. The order matters: the camera's lens and room mask used here come from
// the read.
void CStreamingCinemat::apply()
{
    const bool last = getFrameIndex(cursor) >= (int)frameCount - 1;
    read();
    if (lens >= 0.0f) {
        gView->setFocalLengthOverride(true);
        gView->setFocalLength(kFocalLengthPerLens * lens);
    }
    applyRoomMask();
    const float frames = cursor * framesPerSecond;
    // How far the cursor is between the two frames: 1.49 s at 30 frames a second is 44.7, so about
    // 0.7 of the way from frame 44 to 45.
    float t = frames - floorf(frames);
    // A camera cut holds all elements at the current frame, not just the camera; otherwise actors
    // would be seen partway to their places in the next shot.
    for (int i = 0; i < elements.n(); i++)
        if (elements[i].kind == eElementCamera && isCut(elements[i].poseA, elements[i].poseB))
            t = 0.0f;
    const CVector one(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < elements.n(); i++) {
        CElement& e = elements[i];
        const bool recordsActor = e.kind == eElementSkinnedActor || e.kind == eElementActor;
        CActor* actor = e.getActor();
        // An actor that left the level, or left cinematic control, is not posed.
        if (recordsActor && (!actor || !(actor->flags & kActorFlag_CinematControl)))
            continue;
        e.apply(one, kZeroVector, t, false);
    }
    // A second pass, so that every element has been posed before the first actor is told. The flag
    // passed on is true once the cursor has reached the last frame.
    for (int i = 0; i < elements.n(); i++) {
        CActor* actor = elements[i].getActor();
        if (actor && (actor->flags & kActorFlag_CinematControl))
            actor->onCinematApplied(last);
    }
    // The text is handed to the game base only when update reports something for this cursor, not
    // on each frame.
    if (subtitles.getSet() && subtitles.update(cursor) && gGameBase) {
        float seconds = 0.0f;
        const char* text = subtitles.getCurrentText(&seconds);
        gGameBase->setSubtitle(text, seconds);
    }
}

void CStreamingCinemat::CElement::apply(const CVector& scale, const CVector& offset, float t, bool preview)
{
    const CEulerAngles anglesA = anglesOf(poseA);
    // Turns are blended as quaternions, which avoids the swing that blending the angles would give
    // where they wrap.
    CEulerAngles orientation = quat2euler_L2P(slerp(euler2quat_L2P(anglesA), euler2quat_L2P(anglesOf(poseB)), t));
    CVector position = poseA.position + (poseB.position - poseA.position) * t;
    // A step of 1.0 or more between two frames is taken as a jump, not a movement: the element
    // stays at the current pose and doesn't slide across the gap.
    if ((poseB.position - poseA.position).length() >= kCutDistance) {
        position = poseA.position;
        orientation = anglesA;
    }
    position = CVector(position.x * scale.x + offset.x, position.y * scale.y + offset.y,
                       position.z * scale.z + offset.z);
    switch (kind) {
    case eElementCamera:
        gView->applyStreamingCinemat(position, orientation);
        break;
    case eElementSkinnedActor: {
        CActor* a = getActor();
        if (!a)
            break;
        CDeformableModelInstance* instance = a->getDFMInstancePtr();
        if (!instance) {
            debugPrintf("Can't get DFM for actor %s\n", a->getName());
            break;
        }
        // Bones without a recorded part thus show the model's home pose and not what an earlier
        // animation left there.
        instance->poseToHome(nullptr);
        CSkeleton* skeleton = instance->getSkeletonPtr();
        const char* modelName = instance->getModelPtr() ? instance->getModelPtr()->getName() : instance->getModelName();
        if (!skeleton)
            GTFO("Can't get skeleton for DFM %s", modelName);
        for (int k = 0; k < parts.n(); k++) {
            SPart& part = parts[k];
            int bone = part.boneIndex;
            // The cached index is trusted only while it is in range and its bone still has the
            // recorded name hash. Otherwise the bone is looked up by hash and the index kept, so
            // the search is not repeated each frame.
            if (bone < 0 || bone >= skeleton->getBoneCount() || skeleton->getBoneNameHash(bone) != part.boneNameHash) {
                bone = skeleton->findBoneByNameHash((int)part.boneNameHash, nullptr);
                if (bone < 0) {
                    debugPrintf("Cannot match cinemat bone to %s bone on name hash %i\n", modelName,
                                (int)part.boneNameHash);
                    // Only this part is dropped; the remaining bones and the actor itself are
                    // still posed.
                    continue;
                }
                part.boneIndex = bone;
            }
            const CVector& p = part.pose.position;
            // Bone positions are relative to the body, so they take the scale but not the offset,
            // which the actor's own position already carries.
            instance->setBoneOrgInBodySpace(bone, CVector(p.x * scale.x, p.y * scale.y, p.z * scale.z));
            instance->setBoneOrientInBodySpace(bone, euler2quat_L2P(anglesOf(part.pose)));
        }
        a->warpToEulerAngles(position, orientation);
        if (preview)
            debugPrintf("Actor %s pos(x=%g,y=%g,z=%g) orient(h=%g,p=%g,b=%g)\n", a->getName(), position.x,
                        position.y, position.z, orientation.heading * 57.29578f, orientation.pitch * 57.29578f,
                        orientation.bank * 57.29578f);
        break;
    }
    case eElementBreaker:
        break;
    case eElementActor:
        if (CActor* a = getActor())
            a->warpToEulerAngles(position, orientation);
        break;
    default:
        GTFO("Unknown streaming cinemat element type.");
    }
}

// ---- Stopping -------------------------------------------------------------------------------

void CStreamingCinemat::stop()
{
    // Only playing took over the view, rooms and actors, so only then are they given back. A
    // cinematic that was merely cued just loses its stream and sound.
    if (state == ePlaying) {
        if (savedFocalLength != -1.0f)
            gView->setFocalLength(savedFocalLength);
        gView->setFocalLengthOverride(false);
        gPortalSet->cinematicCamera = false;
        gView->setStreamingCinematFlag(false);
        for (int i = 0; i < gPortalSet->getRoomCount(); i++)
            gPortalSet->getRoom(i)->keepResident = false;
        for (int i = 0; i < elements.n(); i++) {
            CActor* actor = elements[i].getActor();
            // Actors that have already left cinematic control are not released a second time.
            if (actor && (actor->flags & kActorFlag_CinematControl))
                actor->endCinematControl();
        }
    }
    textureIoSuspended = false;
    state = eIdle;
    closeStream();
    if (soundInstance)
        soundInstance.stop(false);
}

// ---- Every cinematic --------------------------------------------------------------------------

void processStreamingCinemats(float dt)
{
    // Moves the cursors and places the streams; posing is left to applyStreamingCinemats, which
    // reads from where this puts them and so comes after it in a frame.
    for (int i = 0; i < gStreamingCinematCount; i++) {
        CStreamingCinemat* c = gStreamingCinematList[i];
        if (c->state != CStreamingCinemat::ePlaying)
            continue;
        float next = c->cursor + dt;
        // An active sound is the clock, and dt is ignored, so the picture can't drift away from
        // the audio.
        if (c->soundInstance.isActive())
            next = c->soundInstance.getPlaybackTime();
        const float last = c->getLastFrameTime();
        // Tests the cursor as the previous step left it. With the last frame at 3.0 s, a step to
        // 3.01 is still kept and shown as the last frame, and the step after it stops the
        // cinematic.
        if (c->cursor >= last) {
            c->cursor = last;
            c->stop();
            continue;
        }
        c->cursor = next > 0.0f ? next : 0.0f;
        c->placeStreamAtCursor();
    }
}

void applyStreamingCinemats()
{
    for (int i = 0; i < gStreamingCinematCount; i++)
        if (gStreamingCinematList[i]->state == CStreamingCinemat::ePlaying)
            gStreamingCinematList[i]->apply();
}

void stopStreamingCinemats()
{
    // Includes cinematics that are only cued, since those hold an open stream too.
    for (int i = 0; i < gStreamingCinematCount; i++)
        if (gStreamingCinematList[i]->state != CStreamingCinemat::eIdle)
            gStreamingCinematList[i]->stop();
}

void cueStreamingCinemat(const char* name, float initialCursorPos)
{
    CStreamingCinemat* c = findStreamingCinemat(name);
    if (!c) {
        raise("Can't cue cinemat '%.200s'.  Cinemat wasn't cached.%s", name, "");
        return;
    }
    // Written as a negated range so that a NaN is refused as well. The last frame's own time is
    // still a valid start.
    if (!(initialCursorPos >= 0.0f && initialCursorPos <= c->getLastFrameTime())) {
        char message[512];
        snprintf(message, sizeof message, "Can't cue cinemat '%.200s' - initialCursorPos %g invalid.", name,
                 initialCursorPos);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
        return;
    }
    c->cue(initialCursorPos);
}

void playStreamingCinemat(const char* name)
{
    CStreamingCinemat* c = findStreamingCinemat(name);
    if (!c) {
        raise("Can't play cinemat '%.200s'.  Cinemat wasn't cached.%s", name, "");
        return;
    }
    const char* reason;
    // Only a negative answer is raised. Data that is merely late gives 0, and play then waits for
    // it; after a raise, play asks for the readiness itself and returns without starting.
    if (c->getReadiness(&reason) < 0)
        raise("Can't play cinemat '%.200s'.  %s.", name, reason);
    c->play();
}
