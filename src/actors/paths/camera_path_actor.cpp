/*
 * Evaluates a spline of camera keys, carries attached actors along it and raises events at its
 * ends. The follower table runs parallel to the list of attached children: record i belongs to the
 * i-th child, and attachActor and detachNotify keep that pairing. wEval is the shared step behind
 * evalCamera and placeFollower, and blends with logarithms that setupPath must have computed.
 * process places and advances the followers, then raises the events, then detaches those that have
 * finished. The script proxies unpack their arguments and call the same public methods as native
 * code.
 */
#include "actors/paths/camera_path_actor.h"

#include <math.h>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"

int CCameraPathActor::fileVersion = CCameraPathActor::kFileVersion;
CEntityClassType CCameraPathActor::classType("CCameraPathActor", &CCameraPathActor::CreateFunc,
                                             &CCameraPathActor::fileVersion, CCameraPathActor::kFileVersion,
                                             &CSplinePath::classType, sizeof(CCameraPathActor));

// The events' argument frame: the path and the follower.
static const int kEventFrameBytes = 8;

// The base is given the size of the larger key type; the casts from SSplineKey to CameraPathSKey
// throughout the class depend on it. Each event declaration names the two arguments that raise()
// passes, in the same order.
CCameraPathActor::CCameraPathActor()
    : CSplinePath(sizeof(CameraPathSKey)),
      onReachedStart("void <actor>_onFollowerReachedStart(@CCameraPathActor thisPtr, @CActor followerPtr)",
                     kEventFrameBytes),
      onReachedEnd("void <actor>_onFollowerReachedEnd(@CCameraPathActor thisPtr, @CActor followerPtr)",
                   kEventFrameBytes)
{
    // One below the priority that attachActor gives to followers, so that a follower's own
    // processing comes after the path has moved it.
    processPriority = kProcessPriority;
    // The riders of a path move whatever the level's rooms say of the
    // distance to the heroes (a set without rooms too): a story hall must
    // not stand still because its path lies far from the player.
    flags |= kActorFlag_AlwaysProcess;
    memset(followers, 0, sizeof followers);
}

CCameraPathActor::~CCameraPathActor() {}

void CCameraPathActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CCameraPathActor, member)
    classType.add(CEntityProperty::eCEventCommand, "OnReachedStart", "onReachedStart", OFFSET(onReachedStart), true,
                  20);
    classType.add(CEntityProperty::eCEventCommand, "OnReachedEnd", "onReachedEnd", OFFSET(onReachedEnd), true, 20);
#undef OFFSET
    // Without a running virtual machine the type and its events are still registered, and just the
    // script side is left out.
    if (!DromelVirtualMachine::isInitialised())
        return;
    // The class is exported before its functions, which are attached to it by name.
    DromelVirtualMachine::exportClass("CCameraPathActor", "CSplinePath", -1);
    initClass_IMPL();
}

// ---- Keys ----------------------------------------------------------------------------------

void CCameraPathActor::initKey(SSplineKey* key)
{
    // The base fills its own part of the key first. The zero logarithm is a starting value that
    // setupPath replaces with the one for the key's focal length.
    CSplinePath::initKey(key);
    CameraPathSKey* k = static_cast<CameraPathSKey*>(key);
    k->focalLength = 28.0f;
    k->logFocalLength = 0.0f;
}

// Caches the logarithm of each focal length so that wEval needs no logf per evaluation. A
// focalLength changed afterwards affects blends only once this has run again.
void CCameraPathActor::setupPath()
{
    CSplinePath::setupPath();
    for (int i = 0; i < getKeyCount(); i++) {
        CameraPathSKey* key = static_cast<CameraPathSKey*>(getKey(i));
        // A focal length of 0 or below has no logarithm: such a key keeps
        // the smallest positive one, so that blends stay finite.
        key->logFocalLength = logf(key->focalLength > 0.0f ? key->focalLength : 1e-6f);
    }
}

bool CCameraPathActor::readKeyProperty(int index, const char* name, CReader& reader, String& error)
{
    // This class handles one property name itself and hands the others to the base, which keeps
    // the base's key format readable here.
    if (__zevi_stricmp(name, "focalLength") != 0)
        return CSplinePath::readKeyProperty(index, name, reader, error);
    // The steps stop at the first failure, so endProperty is not reached after a value that could
    // not be read.
    CInStream* in = reader.beginProperty(error);
    return in && CRWBase::readText_float(*in, &static_cast<CameraPathSKey*>(getKey(index))->focalLength, error) &&
           reader.endProperty(error);
}

bool CCameraPathActor::writeKey(int index, CWriter& writer, String& error)
{
    // The base's properties come first, and focalLength is written only if they succeeded.
    return CSplinePath::writeKey(index, writer, error) &&
           writer.write_float("focalLength", &static_cast<CameraPathSKey*>(getKey(index))->focalLength, error);
}

// Blends the focal length in logarithms, so equal steps in time give equal ratios of zoom. Keys of
// 20 and 80 with weights of 0.5 each give exp((ln 20 + ln 80) / 2) = 40, where a linear blend
// would give 50.
void CCameraPathActor::wEval(float t, CameraPathSKey* out) const
{
    SEvalResult result = {};
    bEval(t, out, &result);
    // The result starts zeroed, so when bEval supplies no pair of keys this blend is skipped and
    // out->focalLength is not touched here.
    if (result.keyA && result.keyB) {
        const CameraPathSKey* a = static_cast<const CameraPathSKey*>(result.keyA);
        const CameraPathSKey* b = static_cast<const CameraPathSKey*>(result.keyB);
        // With the same key on both sides the stored value is used directly, which avoids rounding
        // through logf and expf and also keeps a focal length of 0 or below as it was written.
        out->focalLength = a == b ? a->focalLength
                                  : expf(a->logFocalLength * result.weightA + b->logFocalLength * result.weightB);
    }
    // Comes last because the evaluated key is still in the path's own space until this step.
    keyToWorld(out);
}

void CCameraPathActor::evalCamera(float t, CVector* position, CEulerAngles* orientation, float* focalLength) const
{
    // Evaluation needs a whole key to write to, even if the caller wants a single output.
    CScratchKey scratch(*this);
    CameraPathSKey* key = static_cast<CameraPathSKey*>(scratch.key);
    wEval(t, key);
    if (position)
        *position = key->position;
    if (orientation)
        *orientation = key->orient;
    if (focalLength)
        *focalLength = key->focalLength;
}

// ---- Followers --------------------------------------------------------------------------------

bool CCameraPathActor::setup(String& error, CStrList& warnings)
{
    if (!CSplinePath::setup(error, warnings))
        return false;
    // The table starts empty, so an actor attached before this point would have no record and
    // would not be moved. Followers have to join after set-up.
    memset(followers, 0, sizeof followers);
    followerCount = 0;
    // The second event is set up only if the first succeeds, so error describes the first failure.
    return onReachedStart.setup(error) && onReachedEnd.setup(error);
}

// Finds the record by position: the child list and the table are walked in step, and the index of
// the matching child is the index of its record. The result is writable although the method is
// const, because the setters change the record through it. The pointer holds only until the next
// attach or detach, which shifts the records.
CCameraPathActor::SFollower* CCameraPathActor::findFollower(const CActor* actor) const
{
    if (!actor)
        return nullptr;
    int i = 0;
    for (CActorBase* child = getFirstAttachedChild(); child && i < followerCount;
         child = child->getNextAttachedSibling(), i++)
        if (child == actor)
            return const_cast<SFollower*>(&followers[i]);
    return nullptr;
}

void CCameraPathActor::attachActor(CActor* child)
{
    if (!child)
        return;
    // Tested before the base attaches anything, so a refused actor keeps its present state and no
    // child is left without a record.
    if (followerCount >= kMaxFollowers) {
        debugPrintf("*** CCameraPathActor::attachActor - Too many followers attached to spline '%s'. Max is %d\n",
                    getName(), (int)kMaxFollowers);
        return;
    }
    CSplinePath::attachActor(child);
    // The new record goes to index 0, which matches the list only if the base puts a new child at
    // its head. The older records move up by one; with at most 31 of them here, the last lands in
    // index 31, still inside the table.
    memmove(&followers[1], &followers[0], sizeof(SFollower) * followerCount);
    CActorBase* c = child;
    // A new follower starts at time 0 and speed 1. Its own priority is saved before the next line
    // overwrites it, so that detachNotify can give it back.
    followers[0] = { 0.0f, 1.0f, c->processPriority };
    c->processPriority = kFollowerProcessPriority;
    followerCount++;
    // process() switches this flag off when the path has no followers, so each attachment has to
    // switch it on again.
    flags |= kActorFlag_Processes;
}

// Closes the gap that a leaving child makes in the table. The child must still be in the attached
// list during this walk, since its position there tells which record is its own. With children A,
// B and C and B leaving, A stays at index 0, C moves from 2 to 1 and the count becomes 2.
void CCameraPathActor::detachNotify(CActor* child)
{
    CSplinePath::detachNotify(child);
    int kept = 0;
    int i = 0;
    for (CActorBase* a = getFirstAttachedChild(); a && i < followerCount; a = a->getNextAttachedSibling(), i++) {
        if (a == child)
            a->processPriority = followers[i].savedProcessPriority;
        else
            followers[kept++] = followers[i];
    }
    followerCount = kept;
    // Clears the slot just past the last kept record. The test matters if the table is full and
    // the child was not found in it: kept is then 32, one past the last index.
    if (kept < kMaxFollowers)
        followers[kept] = { 0.0f, 0.0f, kDefaultProcessPriority };
    if (followerCount == 0)
        flags &= ~kActorFlag_Processes;
}

void CCameraPathActor::placeFollower(CActor* actor, float time) const
{
    CScratchKey scratch(*this);
    CameraPathSKey* key = static_cast<CameraPathSKey*>(scratch.key);
    // wEval gives a world-space pose, so it can be set on the actor without further conversion.
    wEval(time, key);
    actor->setPosEulerAngles(&key->position, &key->orient);
}

// Uses the stored times as they are: nothing advances and no event is raised, so it can be called
// between frames.
void CCameraPathActor::positionAttachedActors()
{
    int i = 0;
    for (CActorBase* child = getFirstAttachedChild(); child && i < followerCount;
         child = child->getNextAttachedSibling(), i++)
        placeFollower(static_cast<CActor*>(child), followers[i].time);
}

void CCameraPathActor::raise(const CEventCommand& event, CActor* follower)
{
    // An empty event calls nothing.
    const bool bound = event.getKind() == eEventScript || event.getKind() == eEventNative;
    // Script and native events are called even without text. Other kinds need a non-empty text,
    // and eEventNothing is skipped whatever its text.
    if (!bound && (event.getKind() == eEventNothing || !event.getData()[0]))
        return;
    // The order has to match the declarations given in the constructor, thisPtr and then
    // followerPtr, and the two 4-byte slots fill the 8 bytes of kEventFrameBytes. The events
    // return nothing, hence the null result.
    u32 block[2] = { (u32)(uintptr_t)this, (u32)(uintptr_t)follower };
    event.call(block, sizeof block, nullptr);
}

// Runs in three stages: move every follower that is not paused, raise the collected events, then
// detach the finished ones if loopType is 0.
void CCameraPathActor::process(float dt)
{
    // An empty path stops its own processing until attachActor starts it again.
    if (!getFirstAttachedChild() || followerCount == 0) {
        flags &= ~kActorFlag_Processes;
        return;
    }
    const float total = getTotalTime();
    // Events are collected during the walk and raised after it, because a handler may add or
    // remove followers, which would change the list and shift the records under the loop. Each
    // follower adds at most one entry to each array, so kMaxFollowers entries are enough.
    CActor* reachedStart[kMaxFollowers];
    CActor* reachedEnd[kMaxFollowers];
    int starts = 0, ends = 0;
    int i = 0;
    for (CActorBase* child = getFirstAttachedChild(); child && i < followerCount;
         child = child->getNextAttachedSibling(), i++) {
        SFollower& f = followers[i];
        // A paused follower is neither placed nor advanced, so this path leaves its pose alone. A
        // negative speed counts as a pause too and does not run the follower backwards.
        if (f.speed <= 0.0f)
            continue;
        CActor* actor = static_cast<CActor*>(child);
        // Placed before the time advances, so a new follower is shown at time 0 in its first
        // frame. With dt 0.02 and speed 1.5 the next placement is 0.03 path seconds further on.
        placeFollower(actor, f.time);
        float old = f.time;
        float now = old + dt * f.speed;
        f.time = now;
        switch (loopType) {
        case 0:
            // True when the follower began this frame at time 0: just attached, or sent back by
            // moveFollowerToStart.
            if (old > -1e-30f && old < 1e-30f)
                reachedStart[starts++] = actor;
            // Needs a crossing within this frame. A follower already put at the end does not raise
            // the event, but is still detached below.
            if (now >= total && old < total)
                reachedEnd[ends++] = actor;
            break;
        case 1:
            if (total > 0.0f) {
                // Both times are reduced to a single lap for the comparison, while f.time keeps
                // the running sum. On a path of 10 s, going from 9.9 to 10.1 compares 9.9 with
                // 0.1; the drop shows that the seam was passed, which is an end and a start at
                // once.
                if (old > total)
                    old -= floorf(old / total) * total;
                if (now > total)
                    now -= floorf(now / total) * total;
                if (now < old) {
                    reachedStart[starts++] = actor;
                    reachedEnd[ends++] = actor;
                }
            }
            break;
        case 2:
            if (total > 0.0f && now > total) {
                if (fmodf(floorf(now / total), 2.0f) != 0.0f)
                    reachedEnd[ends++] = actor;
                else
                    reachedStart[starts++] = actor;
            }
            break;
        default:
            break;
        }
    }
    // All start events go out before the first end event, each group in the order of the child
    // list.
    for (int s = 0; s < starts; s++)
        raise(onReachedStart, reachedStart[s]);
    for (int e = 0; e < ends; e++)
        raise(onReachedEnd, reachedEnd[e]);
    // Comes after the events, so a handler for the end still finds its actor attached. Speed is
    // not looked at, so a paused follower at or past the end is detached as well. On a path with a
    // total time of 0 this applies to every follower.
    if (loopType == 0) {
        // Detaching rebuilds the table, so the walk starts again after each.
        bool detached = true;
        while (detached) {
            detached = false;
            int j = 0;
            for (CActorBase* child = getFirstAttachedChild(); child && j < followerCount;
                 child = child->getNextAttachedSibling(), j++) {
                if (followers[j].time >= total) {
                    child->detachMe();
                    detached = true;
                    break;
                }
            }
        }
    }
    if (followerCount == 0)
        flags &= ~kActorFlag_Processes;
}

// Searches the whole child list and not just the part covered by records. A null actor matches no
// child and gives false.
bool CCameraPathActor::hasFollower(const CActor* actor) const
{
    for (CActorBase* child = getFirstAttachedChild(); child; child = child->getNextAttachedSibling())
        if (child == actor)
            return actor != nullptr;
    return false;
}

// The pause is stored as speed 0, so the earlier speed is not kept.
void CCameraPathActor::pauseFollower(CActor* actor)
{
    if (SFollower* f = findFollower(actor))
        f->speed = 0.0f;
}

// A follower that ran at 2.5 before its pause continues at 1.0; a caller that wants the old speed
// has to set it again.
void CCameraPathActor::resumeFollower(CActor* actor)
{
    if (SFollower* f = findFollower(actor))
        f->speed = 1.0f;
}

bool CCameraPathActor::isFollowerPaused(const CActor* actor) const
{
    const SFollower* f = findFollower(actor);
    return !f || f->speed <= 0.0f;
}

void CCameraPathActor::setFollowerTime(CActor* actor, float t)
{
    SFollower* f = findFollower(actor);
    if (!f)
        return;
    const float total = getTotalTime();
    // A value that is not a number fails t == t and becomes 0, so it cannot reach the evaluation.
    // With a total of 12, -3 gives 0, 20 gives 12 and 5 stays 5.
    f->time = t < 0.0f || !(t == t) ? 0.0f : t > total ? total : t;
}

float CCameraPathActor::getFollowerTime(const CActor* actor) const
{
    const SFollower* f = findFollower(actor);
    return f ? f->time : -1.0f;
}

// Stored without a range check: a value of 0 or below pauses the follower and a positive one sets
// it moving again.
void CCameraPathActor::setFollowerSpeed(CActor* actor, float speed)
{
    if (SFollower* f = findFollower(actor))
        f->speed = speed;
}

float CCameraPathActor::getFollowerSpeed(const CActor* actor) const
{
    const SFollower* f = findFollower(actor);
    return f ? f->speed : -1.0f;
}

void CCameraPathActor::moveFollowerToStart(CActor* actor)
{
    if (SFollower* f = findFollower(actor))
        f->time = 0.0f;
}

// If loopType is 0, the next process() detaches the follower, as its time has then reached the
// total.
void CCameraPathActor::moveFollowerToEnd(CActor* actor)
{
    if (SFollower* f = findFollower(actor))
        f->time = getTotalTime();
}

// The key is a float, so a place between two keys can be asked for. The range is not checked here.
void CCameraPathActor::moveFollowerToKey(CActor* actor, float key)
{
    if (SFollower* f = findFollower(actor))
        f->time = getTimeForKey(key);
}

void CCameraPathActor::moveFollowerToPrevKey(CActor* actor)
{
    SFollower* f = findFollower(actor);
    if (!f)
        return;
    const float kf = floorf(getKeyForTime(f->time));
    // Below key 1 there is no earlier key to go to: at key 0.5 floorf gives 0, and the start is
    // used in place of key -1.
    f->time = kf >= 1.0f ? getTimeForKey(kf - 1.0f) : getTimeForKey(0.0f);
}

void CCameraPathActor::moveFollowerToNextKey(CActor* actor)
{
    if (SFollower* f = findFollower(actor))
        f->time = getTimeForKey(ceilf(getKeyForTime(f->time)) + 1.0f);
}

float CCameraPathActor::getFollowerKey(const CActor* actor) const
{
    const SFollower* f = findFollower(actor);
    return f ? getKeyForTime(f->time) : -1.0f;
}

// ---- Script functions ----------------------------------------------------------------------------

namespace {

// Passes classType along so that the object can be checked against this class before the cast.
CCameraPathActor* scriptPath(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CCameraPathActor*>(
        scriptActorObject(args, slot, "CCameraPathActor", function, &CCameraPathActor::classType));
}

// The path (at its slot) and the follower argument after it; false with
// the script error raised when either is not what it must be.
bool pathAndActor(const CScriptArgs& args, int pathSlot, const char* function, CCameraPathActor** path,
                  CActor** actor)
{
    *path = scriptPath(args, pathSlot, function);
    if (!*path)
        return false;
    // The actor can be null even when the result is true. Proxies that use the actor themselves
    // test for that; the others leave it to the path's methods, which treat null as an actor that
    // does not follow.
    CActorBase* a = nullptr;
    if (!scriptActorArgument(args, pathSlot + 1, "CCameraPathActor", function, &a))
        return false;
    *actor = static_cast<CActor*>(a);
    return true;
}

// A function with an answer has slot 0 for the result, so the path is in slot 1 and the actor in
// slot 2. When the arguments are refused, no result is written.
void hasFollowerProxy(void* block)
{
    CScriptArgs args(block);
    CCameraPathActor* path;
    CActor* actor;
    if (pathAndActor(args, 1, "hasFollower", &path, &actor))
        args.setBool(0, path->hasFollower(actor));
}

// With no answer to give, the path is in slot 0 and the actor in slot 1.
void addFollowerProxy(void* block)
{
    CScriptArgs args(block);
    CCameraPathActor* path;
    CActor* actor;
    if (!pathAndActor(args, 0, "addFollower", &path, &actor) || !actor)
        return;
    // attachActor does not look for duplicates itself, so this test keeps an actor from being
    // attached, and recorded, twice.
    if (path->hasFollower(actor))
        debugPrintf("Actor (%s) is already following path (%s)\n", actor->getName(), path->getName());
    else
        path->attachActor(actor);
}

void removeFollowerProxy(void* block)
{
    CScriptArgs args(block);
    CCameraPathActor* path;
    CActor* actor;
    if (!pathAndActor(args, 0, "removeFollower", &path, &actor) || !actor)
        return;
    // detachMe takes no parent, so membership is tested first; otherwise an actor attached to
    // something else could be detached from there.
    if (path->getFollowerCount() > 0 && path->hasFollower(actor))
        actor->detachMe();
    else
        debugPrintf("Actor (%s) is not following path (%s)\n", actor->getName(), path->getName());
}

// The members that take the follower alone and answer nothing.
#define FOLLOWER_ACTION(function)                                                                               \
    void function##Proxy(void* block)                                                                           \
    {                                                                                                           \
        CScriptArgs args(block);                                                                                \
        CCameraPathActor* path;                                                                                 \
        CActor* actor;                                                                                          \
        if (pathAndActor(args, 0, #function, &path, &actor))                                                    \
            path->function(actor);                                                                              \
    }
// Each use makes a proxy named after the method, such as pauseFollowerProxy, and passes the
// method's name for error reports. The script function and the C++ method therefore share one
// name.
FOLLOWER_ACTION(pauseFollower)
FOLLOWER_ACTION(resumeFollower)
FOLLOWER_ACTION(moveFollowerToStart)
FOLLOWER_ACTION(moveFollowerToEnd)
FOLLOWER_ACTION(moveFollowerToPrevKey)
FOLLOWER_ACTION(moveFollowerToNextKey)
#undef FOLLOWER_ACTION

// The members that take the follower alone and answer a float.
#define FOLLOWER_QUERY(function)                                                                                \
    void function##Proxy(void* block)                                                                           \
    {                                                                                                           \
        CScriptArgs args(block);                                                                                \
        CCameraPathActor* path;                                                                                 \
        CActor* actor;                                                                                          \
        if (pathAndActor(args, 1, #function, &path, &actor))                                                    \
            args.setFloat(0, path->function(actor));                                                            \
    }
FOLLOWER_QUERY(getFollowerTime)
FOLLOWER_QUERY(getFollowerSpeed)
FOLLOWER_QUERY(getFollowerKey)
#undef FOLLOWER_QUERY

void isFollowerPausedProxy(void* block)
{
    CScriptArgs args(block);
    CCameraPathActor* path;
    CActor* actor;
    if (pathAndActor(args, 1, "isFollowerPaused", &path, &actor))
        args.setBool(0, path->isFollowerPaused(actor));
}

// The extra float comes after the path and the actor, in slot 2. The speed and key setters below
// use the same layout.
void setFollowerTimeProxy(void* block)
{
    CScriptArgs args(block);
    CCameraPathActor* path;
    CActor* actor;
    if (pathAndActor(args, 0, "setFollowerTime", &path, &actor))
        path->setFollowerTime(actor, args.getFloat(2));
}

void setFollowerSpeedProxy(void* block)
{
    CScriptArgs args(block);
    CCameraPathActor* path;
    CActor* actor;
    if (pathAndActor(args, 0, "setFollowerSpeed", &path, &actor))
        path->setFollowerSpeed(actor, args.getFloat(2));
}

void moveFollowerToKeyProxy(void* block)
{
    CScriptArgs args(block);
    CCameraPathActor* path;
    CActor* actor;
    if (pathAndActor(args, 0, "moveFollowerToKey", &path, &actor))
        path->moveFollowerToKey(actor, args.getFloat(2));
}

} // namespace

// Binds each script declaration to its proxy. The two must agree: a declared bool or float result
// moves the path from slot 0 to slot 1, and the parameters follow in declared order. A new
// function needs a proxy that reads the matching slots and an entry in this table.
void CCameraPathActor::initClass_IMPL()
{
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "bool hasFollower(@CActor a)", hasFollowerProxy },
        { "void addFollower(@CActor child)", addFollowerProxy },
        { "void removeFollower(@CActor child)", removeFollowerProxy },
        { "void pauseFollower(@CActor child)", pauseFollowerProxy },
        { "void resumeFollower(@CActor child)", resumeFollowerProxy },
        { "bool isFollowerPaused(@CActor child)", isFollowerPausedProxy },
        { "void setFollowerTime(@CActor child, float time)", setFollowerTimeProxy },
        { "float getFollowerTime(@CActor child)", getFollowerTimeProxy },
        { "void setFollowerSpeed(@CActor child, float speed)", setFollowerSpeedProxy },
        { "float getFollowerSpeed(@CActor child)", getFollowerSpeedProxy },
        { "void moveFollowerToStart(@CActor child)", moveFollowerToStartProxy },
        { "void moveFollowerToEnd(@CActor child)", moveFollowerToEndProxy },
        { "void moveFollowerToKey(@CActor child, float key)", moveFollowerToKeyProxy },
        { "void moveFollowerToPrevKey(@CActor child)", moveFollowerToPrevKeyProxy },
        { "void moveFollowerToNextKey(@CActor child)", moveFollowerToNextKeyProxy },
        { "float getFollowerKey(@CActor child)", getFollowerKeyProxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CCameraPathActor", f.declaration, f.proxy);
}
