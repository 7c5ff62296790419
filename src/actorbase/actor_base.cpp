/*
 * Keeps an actor's placement, set-up state and links to other objects in step with each other, and
 * registers its properties for files, network and script. A change of box or orientation ends in
 * refreshBounds, which moves the world centre and files the actor again in the BSP if it is there
 * already. Set-up goes through setupGracefully, which settles setupState and then has onEnabled
 * decide whether the actor enters the BSP. On destruction releaseLinks undoes the attachments,
 * resting, list and BSP ties. The rest passes the actor on to scripts, effects and display lists,
 * and stores actor handles as names.
 */
#include "actorbase/actor_base.h"

#include <string.h>

#include "actorbase/actor_hooks.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "render/render_hooks.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

int CActorBase::fileVersion = CActorBase::kFileVersion;
CEntityClassType CActorBase::classType("CActorBase", nullptr, &CActorBase::fileVersion,
                                       CActorBase::kFileVersion, &CEntity::classType, sizeof(CActorBase));
int CActor::fileVersion = CActor::kFileVersion;
CEntityClassType CActor::classType("CActor", nullptr, &CActor::fileVersion, CActor::kFileVersion,
                                   &CActorBase::classType, sizeof(CActor));

// The actor's profiler tags, made together by this file's static
// initialiser; the other actor files log with them.
ProfileTag gTagActor_positionAttachedActors("actor_positionAttachedActors");
ProfileTag gTagCActor_setupUngracefully("CActor_setupUngracefully");
ProfileTag gTagCActor_setPos("CActor_setPos");
ProfileTag gTagCActor_collideWithMe("CActor_collideWithMe");
ProfileTag gTagCActor_collideWithMySkeletalModel("CActor_collideWithMySkeletalModel");
ProfileTag gTagCActor_collideWithMyModel("CActor_collideWithMyModel");
ProfileTag gTagCActor_collideWithMyCollisionMesh("CActor_collideWithMyCollisionMesh");
ProfileTag gTagCActor_collideWithMyBoundingBox("CActor_collideWithMyBoundingBox");
ProfileTag gTagCActor_collideWithMyIntersectMesh("CActor_collideWithMyIntersectMesh");
ProfileTag gTagActorBaseDisplayCallback("actorBaseDisplayCallback");
ProfileTag gTagCActor_collideWithMyCollisionMeshes("CActor_collideWithMyCollisionMeshes");

// The network functions of "pos" and "orient" (actor_network.cpp).
void* CActorBase_pos_send(const CEntity*, const CEntityProperty*, const void*);
void* CActorBase_orient_send(const CEntity*, const CEntityProperty*, const void*);
void* CActorBase_pos_interp(const CEntity*, const CEntityProperty*, float);
void* CActorBase_orient_interp(const CEntity*, const CEntityProperty*, float);
bool CActorBase_pos_shouldUpdate(const CEntity*, const CEntityProperty*, float);
bool CActorBase_orient_shouldUpdate(const CEntity*, const CEntityProperty*, float);

// ---- The class --------------------------------------------------------------------------

void CActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CActorBase, member)
    classType.add(CEntityProperty::eCString, "Name", "name", OFFSET(name), true, kNameFieldSize);
    classType.add(CEntityProperty::eInt, "Level Section", "levelSection", OFFSET(levelSection), true, 4)
        ->setFlag(CEntityProperty::eNotWritten, true);
    classType.add(CEntityProperty::eInt, "Initially created", "createStatus", OFFSET(createStatus), true, 4);

    CEntityProperty* p = classType.add(CEntityProperty::eCVector, "Position (x, y, z)", "pos", OFFSET(pos), true, 12);
    p->addNetworkData(OFFSET(posHistory));
    p->setNetSendFunction(CActorBase_pos_send);
    p->setNetInterpFunction(CActorBase_pos_interp);
    p->setNetReckoningFunction(CActorBase_pos_shouldUpdate);
    CNetVar_pos::propertyIndex = p->index;

    p = classType.add(CEntityProperty::eCEulerAngles, "Orientation (h, p, b)", "orient", OFFSET(orient), true, 12);
    p->addNetworkData(OFFSET(orientHistory));
    p->setNetSendFunction(CActorBase_orient_send);
    p->setNetInterpFunction(CActorBase_orient_interp);
    p->setNetReckoningFunction(CActorBase_orient_shouldUpdate);
    // refreshOrientation marks the orientation dirty through this index, so it has to be the one
    // this registration gave.
    CNetVar_orient::propertyIndex = p->index;

    // Read before the add, so the count is the index the new property gets: with 12 properties at
    // 0 to 11, the RPC becomes number 12.
    CRPC_warpTo::propertyIndex = classType.getPropertyCount();
    p = classType.add(CEntityProperty::eRPC, "None", "CActorBase_CRPC_warpTo", OFFSET(warpRPC), true, -1);
    // The add was given -1 for a size; the real one is that of the call's arguments, not of the
    // member.
    p->size = sizeof(CRPC_warpTo::arguments);
    p->setFlag(CEntityProperty::eNetworkData, true);

    classType.add(CEntityProperty::eFloat, "Process radius", "processRadius", OFFSET(processRadius), true, 4);
    classType.add(CEntityProperty::eCEventCommand, "onGetHurt Command", "damageFilterEvent",
                  OFFSET(damageFilterEvent), true, 20);
    classType.add(CEntityProperty::eBool, "Actors can rest on me ?", "restOnActorValid", OFFSET(restOnActorValid),
                  true, 1);
#undef OFFSET
    // The machine starts before the classes register; a registry made
    // without it (tools, tests) has no script class.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CActorBase", "CEntity", -1);
    DromelVirtualMachine::forwardDeclareClass("CActor");
    DromelVirtualMachine::forwardDeclareClass("CRoom");
    DromelVirtualMachine::forwardDeclareClass("SDamageInfo");
    initClass_IMPL();
}

void CActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
}

// ---- Construction and destruction ---------------------------------------------------

CActorBase::CActorBase()
    : damageFilterEvent("void <actor>_preGetHurt(@CActor actor, @SDamageInfo damage)", 8),
      lastVisibleFrame((s32)gFrameNumber - 999)
{
    name[0] = 0;
    // The matrix has to be valid before setBoundingBox, whose refreshBounds turns the box centre
    // by it.
    dirMat.identity();
    attachOffset.identity();
    memset(rooms, 0, sizeof rooms);
    setBoundingBox(CBoundingBox3D(CVector(-4.0f, -0.0f, -4.0f), CVector(4.0f, 8.0f, 4.0f)));
    refreshOrientation();
}

CActorBase::~CActorBase()
{
    // CActor's destructor has let go of the links already, while the actor
    // was still whole; this only catches what it could not.
    releaseLinks();
    createStatus = kActorStatusDestroyed;
    setupState = eNotSetUp;
    // Comes last, when the actor is already out of its list and marked destroyed.
    gActorOwner->forgetActor(this);
}

// Runs twice for a CActor, once from each destructor, so each step must bear repeating. The second
// time the child and rester loops find nothing and detachFromList sees a null link.
void CActorBase::releaseLinks()
{
    gActorSpace->removeActorFromBsp(this);
    bspNode = room = -1;
    roomCount = 0;
    detachMe();
    // Each detachMe has to take the child off the front of this list, or the loop would not end.
    while (firstAttachedChild)
        firstAttachedChild->detachMe();
    stopRestingOnActor();
    releaseResters();
    detachFromList();
}

CActor::~CActor()
{
    // Parts of classes derived from CActor are already destroyed here, so their overrides no
    // longer run for calls made during the release.
    releaseLinks();
}

// An unchecked cast: valid only for an object that really is a CActor, not for a bare CActorBase.
CActor* CActorBase::asActor()
{
    return static_cast<CActor*>(this);
}

// Null gives an empty name. The game base's name index is not touched here; readPropertyText
// invalidates it after the call, and other renames have to see to it too.
void CActorBase::setName(const char* text)
{
    if (!text)
        text = "";
    // strncpy writes no terminator when the text fills the whole length, so the last byte is set
    // by hand.
    strncpy(name, text, kMaxNameLength);
    name[kMaxNameLength] = 0;
}

// ---- Property text ----------------------------------------------------------------------

bool CActorBase::readPropertyText(const char* key, CInStream& in, String& error)
{
    if (__zevi_stricmp(key, "createStatus") == 0) {
        int value;
        if (!CRWBase::readText_int(in, &value, error))
            return false;
        // Any positive number enables: 1 and 7 do, 0 and -1 do not. Only the status is stored;
        // setupGracefully later acts on it through onEnabled.
        createStatus = value > 0 ? kActorStatusEnabled : kActorStatusDisabled;
        return true;
    }
    if (__zevi_stricmp(key, "name") == 0) {
        // A level may give a name of up to a whole name field; the actor
        // keeps 31 characters and the game base's name index is rebuilt.
        char text[kNameFieldSize + 1];
        if (!CRWBase::readText_cstring(in, text, kNameFieldSize, error))
            return false;
        setName(text);
        gActorOwner->invalidateNameIndex();
        return true;
    }
    return CEntity::readPropertyText(key, in, error);
}

bool CActorBase::writePropertyText(const char* key, COutStream& out, String& error)
{
    if (__zevi_stricmp(key, "createStatus") == 0) {
        // Writes just 0 or 1, the two cases that reading turns back into a status.
        int value = isEnabled() ? 1 : 0;
        return CRWBase::writeText_int(out, &value, error);
    }
    return CEntity::writePropertyText(key, out, error);
}

bool CActorBase::writeText(CWriter& writer, String& error)
{
    return CEntity::writeText(writer, error);
}

// ---- Bounds and orientation ---------------------------------------------------------

void CActorBase::refreshBounds()
{
    // The local centre is turned and then moved: a box centred on (0, 4, 0), unrotated at (10, 0,
    // 5), gives (10, 4, 5).
    boundsCenter = pos + dirMat.xformB2I(localBox.center());
    // An actor outside the BSP stays out: moving a disabled one must not bring it back in.
    if (bspNode >= 0)
        gActorSpace->putActorIntoBsp(this);
}

void CActorBase::refreshOrientation()
{
    const CEulerAngles wrapped = wrapPi(orient);
    // Only an angle that wrapping really changed marks the property dirty, so refreshing an
    // orientation already in range causes no network update.
    if (wrapped.pitch != orient.pitch || wrapped.heading != orient.heading || wrapped.bank != orient.bank) {
        setPropertyDirty(CNetVar_orient::propertyIndex, true);
        orient = wrapped;
    }
    // The matrix is rebuilt before the bounds, which are computed from it.
    dirMat.genMatrix(orient);
    refreshBounds();
}

void CActorBase::setBoundingBox(const CBoundingBox3D& box)
{
    localBox = box;
    float* mins[3] = { &localBox.min.x, &localBox.min.y, &localBox.min.z };
    float* maxs[3] = { &localBox.max.x, &localBox.max.y, &localBox.max.z };
    for (int axis = 0; axis < 3; axis++) {
        const float extent = *maxs[axis] - *mins[axis];
        if (extent < 0.01f) {
            // Both faces move by half of what is missing, so the middle stays put. A flat axis
            // from 2 to 2 grows by 0.005 each way to 1.995 and 2.005; a reversed one, min 3 and
            // max 1, has extent -2, grows by 1.005 and ends at the same two values.
            const float grow = 0.5f * (0.01f - extent);
            *mins[axis] -= grow;
            *maxs[axis] += grow;
        }
    }
    // Half the diagonal, taken after the widening: a sphere of this radius about the centre holds
    // the box in any orientation. A box of 8 by 8 by 8 gives about 6.93.
    boundingRadius = 0.5f * (localBox.max - localBox.min).length();
    refreshBounds();
}

// ---- Set-up and enabling ------------------------------------------------------------

bool CActorBase::setup(String& error, CStrList& warnings)
{
    refreshOrientation();
    if (attachParent) {
        // Attached before its set-up: attached again, now that its
        // placement is known.
        CActorBase* parent = attachParent;
        // An empty tag means the actor hangs on the parent itself, not on one of its tags.
        if (attachTag.isEmpty())
            parent->attachActor(asActor());
        else {
            // A copy is passed, so a change to attachTag during the call cannot alter the
            // argument.
            DynamicString tag;
            tag = attachTag;
            parent->attachActorToTag(asActor(), tag, false);
        }
    }
    // Puts the last sighting 999 frames back, so wasVisible answers no for any span shorter than
    // that.
    lastVisibleFrame = (s32)gFrameNumber - 999;
    flags &= ~kActorFlag_Processing;
    if (getClassType()->classFlags & 1)
        warnings.addf("Actor class '%s' is deprecated.  Please find another solution.", getClassName());
    // The one step here that can fail the set-up; the network history is started only once it has
    // succeeded.
    if (!damageFilterEvent.setup(error))
        return false;
    initNetworkHistory();
    return true;
}

bool CActorBase::setupGracefully(String& error, CStrList& warnings)
{
    setupState = eSettingUp;
    const bool ok = setup(error, warnings);
    if (ok) {
        // Must be set before onEnabled, which puts the actor into the BSP only in this state.
        setupState = eSetUp;
        onEnabled(createStatus == kActorStatusEnabled);
    } else {
        setupState = eSetupFailed;
        // A failed actor gets a plain cube, 6 units a side about its origin, and does not reach
        // onEnabled here.
        setBoundingBox(CBoundingBox3D(CVector(-3.0f, -3.0f, -3.0f), CVector(3.0f, 3.0f, 3.0f)));
    }
    return ok;
}

// For callers that cannot handle a failure: it ends in GTFO with the actor's name and the reason.
// Warnings are collected but not passed on.
void CActorBase::setupUngracefully()
{
    PROFILE_ENTER(gTagCActor_setupUngracefully);
    DynamicString error;
    CStrList warnings;
    if (!setupGracefully(error, warnings))
        GTFO("Cant' setup actor %s.  %s", name, (const char*)error);
    PROFILE_EXIT(gTagCActor_setupUngracefully);
}

void CActorBase::onEnabled(bool on)
{
    if (on) {
        createStatus = kActorStatusEnabled;
    } else {
        // Disabling stops the processing and breaks resting both ways, this actor on its host and
        // others on it, before the status changes.
        if (flags & kActorFlag_Processing)
            stopProcessing(eStopProcessingDisabled);
        stopRestingOnActor();
        releaseResters();
        createStatus = kActorStatusDisabled;
    }
    // Enabling an actor not yet set up only records the status. It stays out of the BSP until
    // setupGracefully calls here again with the state at eSetUp.
    if (on && setupState == eSetUp) {
        if (bspNode < 0)
            gActorSpace->putActorIntoBsp(this);
    } else {
        removeFromBsp();
    }
}

void CActorBase::enable(bool on)
{
    // The request goes through the game base; onEnabled is the actor's own half of the change and
    // is not called directly from here.
    gActorOwner->enableActor(asActor(), on);
}

void CActorBase::markVisible()
{
    lastVisibleFrame = (s32)gFrameNumber;
}

// Counts back from the current frame, inclusive: last seen at frame 97 and now at 100, a span of 3
// says yes and 2 says no. The comparison is signed because the starting stamp is negative early
// on, such as -989 at frame 10.
bool CActorBase::wasVisible(int frames) const
{
    return lastVisibleFrame >= (s32)gFrameNumber - frames;
}

void CActorBase::releaseResters()
{
    while (firstRester) {
        // Kept in a local, as the handler may stop resting by itself and so change firstRester.
        CActorBase* rester = firstRester;
        SRestingOnActorNotify notify;
        memset(&notify, 0, sizeof notify);
        notify.type = SRestingOnActorNotify::eHostGone;
        rester->restingOnActorNotify(notify);
        // A handler that kept resting is released all the same, so the walk ends.
        rester->stopRestingOnActor();
    }
}

// ---- Processing and drawing -----------------------------------------------------------

void CActorBase::process(float)
{
    // Reached when a class asks for processing without supplying a process of its own; the message
    // names the actor at fault.
    debugPrintf("**WARNING** Actor %s is flushing CPU cycles down the toilet and should turn off the "
                "kActorFlag_Processes flag\n",
                name);
}

void CActorBase::addToDisplayList(CDisplayList&)
{
    debugPrintf("**WARNING** Actor %s is flushing CPU cycles down the toilet and should turn off the "
                "kActorFlag_Xxxx flags\n",
                name);
}

void CActorBase::debugAimPoints()
{
    // Each aim point becomes a red cross of the editor's debug drawing once
    // that exists; the base actor has no aim points.
}

// An event is set when it names something to call: a text still to bind,
// or a function it is bound to.
static bool isEventSet(const CEventBase& event)
{
    const int kind = event.getKind();
    if (kind == eEventUnbound)
        return event.getData() && event.getData()[0];
    return kind != eEventNothing;
}

// Calls the command with this actor as its first argument. An event that is not set, or whose
// frame does not suit, is passed over silently.
void CActorBase::callEventCommandPassingThis(const CEventCommand& command)
{
    if (!isEventSet(command))
        return;
    u8 block[CEventBase::kNativeBufferBytes] = {};
    const int size = command.getFrameSize();
    // The frame needs at least the 4-byte slot that holds the actor, and must fit in the zeroed
    // block.
    if (size < 4 || size > (int)sizeof block)
        return;
    CScriptArgs(block).setPointer(0, this);
    command.call(block, size, nullptr);
}

// Gives 0 when no event is set, -1 when the frame does not suit or the call fails, and otherwise
// the script's answer. A plain truth test would take -1 for a yes.
int CActorBase::callEventConditionPassingThis(const CEventCondition& condition)
{
    if (!isEventSet(condition))
        return 0;
    // The answer comes back in the first slot, ahead of the actor.
    u8 block[CEventBase::kNativeBufferBytes] = {};
    const int size = condition.getFrameSize();
    // Two slots are needed, 8 bytes: the answer in slot 0 and the actor in slot 1.
    if (size < 8 || size > (int)sizeof block)
        return -1;
    CScriptArgs args(block);
    args.setPointer(1, this);
    if (!condition.call(block, size, nullptr))
        return -1;
    return args.getInt(0);
}

int CActorBase::startTrackedEffect(const char* effectName)
{
    const int handle = gFx->startEffect(effectName, 0, true);
    gFx->setEffectPosition(handle, pos);
    gFx->setEffectOrientation(handle, dirMat);
    // The effect is handed the addresses of this actor's own members, so it must not outlive the
    // actor while attached.
    gFx->attachEffectPositionAndOrientation(handle, &pos, &dirMat);
    return handle;
}

HSoundInstance CActorBase::startSfxTracked(const char* sampleName)
{
    // The leading :: reaches the global function, which the member of the same name hides here.
    return ::startSfxTracked(sampleName, &pos, this);
}

void CActorBase::instance() const
{
    // The position goes in as the origin, leaving the instance itself a rotation with no offset.
    // Each call needs a matching instanceRestore.
    CMini3D::setOrigin(pos);
    CMini3D::instance(dirMat, kZeroVector);
}

void CActorBase::instanceRestore() const
{
    CMini3D::instanceRestore();
}

void CActorBase::instance(CDisplayList& list) const
{
    CXForm x;
    x.setupLocalToParent(pos, dirMat);
    list.instance(x);
}

namespace {

// What a basic callback node keeps: its actor and the actor's data (which
// follows the pair when the node holds a copy).
struct SBasicCallbackData {
    // A plain pointer that keeps nothing alive: the actor must still exist when the node is drawn.
    CActorBase* actor;
    void* data;
};

// A node holds a free function, so this one unpacks the pair and passes the call on to the actor's
// method.
void actorBaseBasicDisplayListCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagActorBaseDisplayCallback);
    const SBasicCallbackData* d = (const SBasicCallbackData*)info->node->userData;
    d->actor->basicDisplayListCallback(info, d->data);
    PROFILE_EXIT(gTagActorBaseDisplayCallback);
}

} // namespace

// With a positive size the data is copied into the node, and the caller's may go at once.
// Otherwise the node keeps the caller's pointer, which must stay valid until the drawing. A
// positive size with null data reserves room that the caller fills through basicCallbackUserData.
CDisplayListNode* CActorBase::addBasicCallbackToDisplayList(CDisplayList& list, int flags, int size, const void* data,
                                                            bool trivialReject)
{
    // With 8-byte pointers the pair takes 16 bytes, so a size of 12 asks for 28 and the copy
    // starts at byte 16.
    const int bytes = (int)sizeof(SBasicCallbackData) + (size > 0 ? size : 0);
    instance(list);
    CDisplayListNode* node =
        trivialReject ? list.addNode(localBox, actorBaseBasicDisplayListCallback, flags, bytes, nullptr)
                      : list.addNodeNoTrivialReject(localBox, actorBaseBasicDisplayListCallback, flags, bytes, nullptr);
    // Restored before the null check, so a rejected node does not leave the actor's transform on
    // the list.
    list.instanceRestore();
    if (!node)
        return nullptr;
    SBasicCallbackData* d = (SBasicCallbackData*)node->userData;
    d->actor = this;
    d->data = const_cast<void*>(data);
    if (size > 0) {
        d->data = d + 1;
        if (data)
            memcpy(d->data, data, size);
    }
    return node;
}

// Only for nodes made by addBasicCallbackToDisplayList, as other nodes keep something else in
// userData. A null node gives null.
void* CActorBase::basicCallbackUserData(const CDisplayListNode* node)
{
    return node ? ((const SBasicCallbackData*)node->userData)->data : nullptr;
}

// ---- The game base's lists ----------------------------------------------------------

void CActorBase::addToEndOfList(CActorBase** head, CActorBase** tail)
{
    // Leaving the old list comes first, so an actor is in one list at a time. The tail is read
    // only afterwards, since the detaching may have moved it.
    detachFromList();
    if (*tail) {
        (*tail)->nextInList = this;
        // The link holds the address of whichever pointer leads to this actor: the previous
        // actor's nextInList, or the list head when the list was empty.
        link = &(*tail)->nextInList;
    } else {
        *head = this;
        link = head;
    }
    *tail = this;
    nextInList = nullptr;
}

// Writing through the link closes the gap without asking whether a head or an actor comes before.
// Taking B out of A, B, C points A's nextInList at C and C's link at A's field. An actor in no
// list has a null link and is left alone.
void CActorBase::detachFromList()
{
    if (link) {
        *link = nextInList;
        // The link is still set during this call and is cleared only at the end, so the game base
        // can still tell where the actor stood.
        if (!nextInList) {
            // The last actor is leaving: the list's tail must move back.
            gActorOwner->updatePointerToLastActorInList(this);
        } else {
            nextInList->link = link;
        }
    }
    nextInList = nullptr;
    link = nullptr;
}

CActor* CActorBase::getPrevActorInSituation() const
{
    // The first actor's link points at the list head, which lies inside no actor, so the
    // subtraction below would give a meaningless address.
    if (!link || gActorOwner->isListHead(link))
        return nullptr;
    // The link is the next-in-list field of the actor before this one.
    CActorBase* prev = reinterpret_cast<CActorBase*>(reinterpret_cast<char*>(link) -
                                                     ENTITY_MEMBER_OFFSET(CActorBase, nextInList));
    return static_cast<CActor*>(CEntity::cast(prev, CActor::classType.getNameHash()));
}

// ---- The BSP --------------------------------------------------------------------------

void CActorBase::insertIntoBsp()
{
    gActorSpace->putActorIntoBsp(this);
}

void CActorBase::removeFromBsp()
{
    gActorSpace->removeActorFromBsp(this);
    // A negative bspNode is what onEnabled, refreshBounds and reinsertIntoBsp take to mean outside
    // the BSP.
    bspNode = room = -1;
    roomCount = 0;
}

void CActorBase::reinsertIntoBsp()
{
    // Only files an actor again that is in already; insertIntoBsp is the one that adds it
    // regardless.
    if (bspNode >= 0)
        gActorSpace->putActorIntoBsp(this);
}

// ---- The actor handle as a property value: the actor's name -------------------

int readText_HActor(CInStream& in, HActor* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!CRWBase::readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    // An empty name is a valid value, the handle to no actor, and not an error.
    if (text[0] == 0) {
        *value = HActor();
        return 1;
    }
    // The named actor must exist by the time the handle is read; if not, the read fails and the
    // value stays as it was.
    CActor* actor = gActorOwner->findActorByName(text);
    if (!actor) {
        err.printf("Failed to find actor (%s)", text);
        return 0;
    }
    *value = HActor(actor);
    return 1;
}

int writeText_HActor(COutStream& out, const HActor* value, String& err)
{
    if (!value)
        return CRWBase::writeText_cstring(out, nullptr, err);
    // A handle with no actor behind it is written as an empty name, which reads back as an empty
    // handle.
    CActor* actor = value->ptr();
    return CRWBase::writeText_cstring(out, actor ? actor->getName() : "", err);
}

bool read_HActor(CReader& reader, const char* name, HActor* value, String& err)
{
    // If the tag does not match, the value is not read and the tag's error stands.
    return reader.expectPropertyTag(name, err) && readText_HActor(reader.propertyValue(), value, err);
}
