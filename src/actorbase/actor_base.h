// Actors: the entities that have a place in the world. An actor holds its
// name, enabled state, placement (position, Euler angles and the rotation
// matrix made from them), local box and world bounds, processing state,
// the links of attachment (a child follows its parent) and resting (a
// rester is carried by its host), and the links through which the game
// base threads its actor lists. Every actor class derives from CActor.
//
// The implementation is split by concern: actor_base.cpp (data, class,
// life cycle), actor_placement.cpp (placement, attachment, resting),
// actor_state.cpp (save state, creation by class name), actor_network.cpp
// (network histories and the replicated warp).
#pragma once

#include "actorbase/actor_handle.h"
#include "collision/collision_actor.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/math/xform.h"
#include "core/text/woxstring.h"
#include "framework/entity.h"
#include "framework/entity_packet.h"
#include "framework/eventobj.h"
#include "render/resources/render_stats.h"
#include "sound/st_sound_handles.h"

class CActor;
class CCollisionInfo;
class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CModelInstance;
class CStrList;
struct phBody;
struct phJointContactGroup;
struct SCollisionNotify;
struct SDamageInfo;
struct SDeformableModelDisplayListData;
struct SDisplayListCallbackInfo;

// The enabled state word: exactly one of these, compared for equality.
enum : u32 {
    kActorStatusEnabled = 0x78A123,
    kActorStatusDisabled = 0x6F3874E,
    kActorStatusDestroyed = 0x495FD67,
};

// Bits of the actor flags. Bits 2 and 1024 belong to the physics objects.
enum : u32 {
    kActorFlag_Drawn = 1,
    kActorFlag_Collides = 4,
    kActorFlag_Processes = 8,
    kActorFlag_Processing = 16,
    kActorFlag_AlwaysProcess = 32,   // processRadius is ignored
    kActorFlag_Recyclable = 64,
    kActorFlag_CinematControl = 128,
    kActorFlag_NoCull = 256,         // no bounding-sphere visibility test
    kActorFlag_AlwaysDrawn = 512,    // visible whatever its room's visibility
};

// Why processing stops; the process list stops far actors with 2.
enum EStopProcessingReason {
    eStopProcessingDisabled = 0,
    eStopProcessingOutOfRange = 2,
};

enum EMipDemand : int {
    eMipDemandNone = 0,
};

// What a host sends each actor resting on it.
struct SRestingOnActorNotify {
    enum { eHostGone = 0, eHostMoved = 1 };

    s32 type;
    CVector hostOldPos;
    CMatrix hostOldMat;
    CVector resterNewPos;
    CMatrix resterNewMat;
};

// The size of an actor's own part of a save state.
enum { kActorSaveStateSize = 128 };

class CActorBase : public CEntity, public ICollisionActor {
public:
    enum {
        kMaxNameLength = 31,
        kNameFieldSize = 32,
        kMaxRooms = 8,
        kFileVersion = 8,
        kDefaultProcessPriority = 100,
    };
    enum ESetupState {
        eSetupFailed = -1,
        eNotSetUp = 0,
        eSettingUp = 1,
        eSetUp = 2,
    };

    CActorBase();
    // Out of the BSP, every attachment and resting link broken, off its
    // list and out of the game base's set list; the state word says destroyed.
    ~CActorBase() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    bool writeText(CWriter& writer, String& error) override;
    // "createStatus" reads an integer: above 0 enabled, else disabled.
    // "name" keeps 31 of at most 32 characters and invalidates the game
    // base's name index.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // "createStatus" writes 1 when enabled and 0 otherwise.
    bool writePropertyText(const char* name, COutStream& out, String& error) override;

    // Registers the abstract class "CActorBase" under CEntity with its
    // properties and their network functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    // Declares the script class's member functions (actor_base_globals.cpp).
    static void initClass_IMPL();
    static CEntityClassType classType;
    static int fileVersion;

    // ---- What collision queries ask of an actor ---------------------------------
    bool collidesWithQueries() const override { return flags & kActorFlag_Collides; }
    bool isOfClassType(const char* expression) const override { return isOfType(expression); }

    // ---- The actor's own virtual operations, in table order ------------------
    // Enabled: state word enabled and, once set up, into the BSP. Disabled:
    // processing stopped, resting ended on both sides, out of the BSP.
    virtual void onEnabled(bool enable);
    // The one place where position and rotation change; either may be null.
    // An invalid position is fatal without a physics body.
    virtual void setPos(const CVector* pos, const CMatrix* mat);
    // The jump to a placement: replicated, and it ends resting.
    virtual void warpTo(const CVector& pos, const CMatrix& mat);
    virtual void freeHardware() {}
    virtual bool allocHardware(String& error, CStrList& warnings) { return true; }
    // Classes call this first from their own setup.
    virtual bool setup(String& error, CStrList& warnings);
    // Warns that the actor should not ask to be processed.
    virtual void process(float dt);
    virtual void processAutonomy(float dt) {}
    // A replica takes its newest received placement.
    virtual void processInterpolation(float dt);
    virtual void startProcessing() { flags |= kActorFlag_Processing; }
    virtual void stopProcessing(EStopProcessingReason reason) { flags &= ~kActorFlag_Processing; }
    virtual int getDefaultProcessPriority() const { return kDefaultProcessPriority; }
    virtual void beginCinematControl() { flags |= kActorFlag_CinematControl; }
    virtual void endCinematControl() { flags &= ~kActorFlag_CinematControl; }
    virtual void onCinematApplied(bool) {}
    virtual int getLocalPlayerIndex() const { return -1; }
    virtual void setLocalPlayerIndex(int) {}
    virtual void prepareRender(bool) {}
    virtual void setMipDemand(EMipDemand) {}
    // Adds nothing and warns: a drawn actor class draws itself.
    virtual void addToDisplayList(CDisplayList& list);
    virtual void basicDisplayListCallback(SDisplayListCallbackInfo*, void*) {}
    // The height of the level below the actor, probed from 2 above its
    // position down to 98 below it; the probe's bottom when nothing is hit.
    virtual float getFloorHeight();
    // Only a query of kind 7 is answered, by the actor's box.
    virtual bool collideWithMe(CCollisionInfo& query);
    // Impulses for the notifications that ask for them, then the damage.
    virtual int collisionNotify(int count, SCollisionNotify* notes);
    virtual bool getHurt(SDamageInfo& damage);
    virtual bool computeCollisionResponse(const SCollisionNotify& note, CVector* impulse);
    virtual bool convertDamageToCollision(SDamageInfo& damage);
    virtual int convertCollisionToDamage(int count, SCollisionNotify* notes) { return 0; }
    virtual bool isAIObstacle(CActor*) { return false; }
    virtual void notifySetGeometryChanged(const CVector&, float) {}
    virtual void notifyYouHurtMe(CActor*, const SDamageInfo&) {}
    virtual void startBeingCarried(CActor*) {}
    virtual void stopBeingCarried(CVector*) {}
    virtual void stopCarryingObject(CActor*, CVector*) {}
    virtual const char* getTagNameForCarryHand(int) { return "unknown"; }
    // Called on the parent; the child keeps its world placement.
    virtual void attachActor(CActor* child);
    virtual void attachNotify() {}
    virtual void detachNotify(CActor*) {}
    // Called on each child after its parent moved.
    virtual void attachParentMovedNotify(const CXForm& parentToWorld);
    // Not while attached, not on itself.
    virtual void restOnActor(CActor* host, int part);
    virtual void stopRestingOnActor();
    virtual void restingOnActorNotify(SRestingOnActorNotify& notify);
    virtual int getSaveStateSize() { return kActorSaveStateSize; }
    // The 128-byte record: state word, position, angles, the attach
    // parent's name and tag, the rest host's name and the rest part.
    virtual void saveState(COutStream& out);
    // False with the short field's message; the fields before it applied.
    virtual bool loadState(CInStream& in, String& error);
    // The physics body, or null; fills the centre of gravity when asked.
    virtual phBody* getPhysBody(CVector* cog) { return nullptr; }
    virtual CVector getBodyCog() { return localBox.center(); }
    virtual CVector getAngularVelocity();
    virtual CVector getPointVelocity(const CVector& worldPoint);
    virtual float getMass();
    virtual void setInertialVelocity(const CVector&) {}
    virtual void receiveImpulseForce(const CVector& impulse, const CVector* worldPoint) {}
    virtual CVector getLookAtPoint() { return CVector(pos.x, pos.y + 0.25f, pos.z); }
    // Fills up to 20 points in body space; the count.
    virtual int getAimPointList(CVector* points) { return 0; }
    virtual bool isMoving() { return false; }
    virtual CVector getFocusPoint() { return boundsCenter; }
    virtual void debugAimPoints();
    virtual void callEventCommandPassingThis(const CEventCommand& command);
    // 0 for an unset condition, -1 when the call fails, else its answer.
    virtual int callEventConditionPassingThis(const CEventCondition& condition);
    // The tag's transform in the body frame, from the actor's model.
    virtual bool getTagToBodyMatrix(const char* tag, CXForm* out);
    virtual CModelInstance* getModelInstancePtr() { return nullptr; }
    virtual CDeformableModelInstance* getDFMInstancePtr() { return nullptr; }
    virtual void deleteThis() { delete this; }
    // The effect handle; 0 when none started.
    virtual int startTrackedEffect(const char* name);
    // Null detaches.
    virtual void attachToActor(CActor* parent);
    virtual void detachMe();
    virtual CActor* whoIsCarryingMe() { return nullptr; }
    virtual bool isHidden() const { return false; }
    virtual CVector getInertialVelocity();
    virtual void positionAttachedActors();
    virtual HSoundInstance startSfxTracked(const char* name);
    // A negative radius is ignored.
    virtual void setProcessRadius(float radius)
    {
        if (radius >= 0.0f)
            processRadius = radius;
    }

    // ---- Names, state and life cycle -------------------------------------------
    const char* getName() const { return name; }
    // Copies the name, keeping at most 31 characters.
    void setName(const char* text);
    bool isEnabled() const { return createStatus == kActorStatusEnabled; }
    // Through the game base, which keeps its lists in step.
    void enable(bool on);
    // The game base's set-up of one actor: setup, then enabled as its state
    // word says; a failure leaves state -1 and a ±3 box.
    bool setupGracefully(String& error, CStrList& warnings);
    // setupGracefully for actors made at run time; a failure is fatal.
    void setupUngracefully();
    // True when drawn within the last n frames.
    bool wasVisible(int frames) const;
    s32 getLastVisibleFrame() const { return lastVisibleFrame; }
    // Drawn in this frame.
    void markVisible();

    // ---- Placement ----------------------------------------------------------------
    const CVector& getPos() const { return pos; }
    const CMatrix& getDirMat() const { return dirMat; }
    const CEulerAngles& getOrient() const { return orient; }
    const CBoundingBox3D& getBoundingBox() const { return localBox; }
    float getBoundingRadius() const { return boundingRadius; }
    const CVector& getWorldBoundsCentre() const { return boundsCenter; }
    float getProcessRadius() const { return processRadius; }
    CEventCommand& getDamageFilterEvent() { return damageFilterEvent; }
    // Stores the box, no axis thinner than 0.01, and refreshes the bounds.
    void setBoundingBox(const CBoundingBox3D& box);
    void setPosEulerAngles(const CVector* pos, const CEulerAngles* angles);
    void warpToEulerAngles(const CVector& pos, const CEulerAngles& angles);
    void warpToObjectToWorld(const CXForm& objectToWorld);
    // The first aim point in the world, else the world bounds centre.
    CVector getWTargetPos();
    // Called on the parent: the child hangs on the tag of this actor's model.
    void attachActorToTag(CActor* child, const char* tag, bool useCurrentRelativePosition);
    // The query taken into the body frame and tested against the local box.
    bool collideWithMyBoundingBox(CCollisionInfo& query);
    // The query against a skinned model instance's parts: a ray or a sphere
    // against the parts' boxes in the actor's frame, any other primitive
    // against the twelve triangles of each part's box in the world; the hit
    // result names the part. The instance's matrices may be brought up to
    // date.
    bool collideWithMySkeletalModel(CCollisionInfo& query, CDeformableModelInstance& model);
    // The query against each shown collision part of the model at its
    // current frame (the part's index in the query's context meanwhile),
    // after a first test of the local box; stops at the first hit when the
    // query asks to.
    bool collideWithMyModelCollisionMeshes(CCollisionInfo& query, const CModelInstance& model);
    // The contact callback of a character's body: each contact between the
    // owner's geom and another becomes a queued notification to the owner's
    // actor (no impulse asked for). A group without the owner's geom is
    // ignored.
    static void standardActorPhysContactNotify(void* owner, const phJointContactGroup* contacts);
    // Carries every rester rigidly with this actor's move (the end of setPos).
    void notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldMat);
    CActor* getAttachParent() const { return attachParent; }
    CActor* getFirstAttachedChild() const { return firstAttachedChild; }
    CActor* getNextAttachedSibling() const { return nextAttachedSibling; }
    const char* getAttachTag() const { return attachTag; }
    const CXForm& getAttachOffset() const { return attachOffset; }
    CActor* getRestHost() const { return restHost; }
    CActor* getFirstRester() const { return firstRester; }
    CActor* getNextRester() const { return nextRester; }

    // ---- Immediate drawing --------------------------------------------------------
    // Pushes the actor's body frame on the immediate renderer's transform
    // stack; instanceRestore pops it.
    void instance() const;
    void instanceRestore() const;
    // Pushes the actor's body-to-world transform on the display list's
    // transform stack, so that the nodes added next are placed at the actor;
    // the caller pops it (CDisplayList::instanceRestore).
    void instance(CDisplayList& list) const;
    // A node for the local box, under the actor's transform, whose callback
    // calls basicDisplayListCallback with the node's data: size bytes kept
    // with the node (a copy of data when data is given), or with size 0 the
    // data pointer itself. Through the list's trivial reject when asked;
    // null when the list refuses the node.
    CDisplayListNode* addBasicCallbackToDisplayList(CDisplayList& list, int flags, int size, const void* data,
                                                    bool trivialReject);
    // The data such a node hands its actor's callback.
    static void* basicCallbackUserData(const CDisplayListNode* node);

    // ---- The BSP ----------------------------------------------------------------------
    void insertIntoBsp();
    void removeFromBsp();
    void reinsertIntoBsp();

    // ---- The game base's lists --------------------------------------------------------
    // Appends this actor to the list with that head and tail, leaving the
    // list it was on first.
    void addToEndOfList(CActorBase** head, CActorBase** tail);
    // Unlinks this actor from its list; the game base's tail follows.
    void detachFromList();
    CActorBase* getNextInList() const { return nextInList; }
    // The field that points at this actor: the list's head or the previous
    // actor's next-in-list; null when on no list.
    CActorBase** getLink() const { return link; }
    // The actor whose next-in-list field the link is; null when the link is
    // a list's head or there is none.
    CActor* getPrevActorInSituation() const;

    // ---- Network replication ------------------------------------------------------------
    class Cpos_NetHistory : public CNetworkHistoryOf<CVector> {
    public:
        float secondsSinceSend = 0.0f;
    };
    class Corient_NetHistory : public CNetworkHistoryOf<CEulerAngles> {
    public:
        float secondsSinceSend = 0.0f;
    };
    // The replicated warp: position (3 floats) and rotation (9 floats, row
    // by row) behind the table pointer.
    class CRPC_warpTo : public CRPC {
    public:
        CRPC_warpTo();
        // Replays a received warp on the actor that holds this record,
        // without recording it again.
        void unpack_exec_local(void* block) override;
        float arguments[12];
        static int propertyIndex;

    protected:
        // Takes the block and warps the actor as warpTo does, under a lock.
        void replayOn(CActorBase* actor, const void* block);
    };
    struct CNetVar_pos { static int propertyIndex; };
    struct CNetVar_orient { static int propertyIndex; };

    // ---- Data, in the order of the record --------------------------------------------------
    char name[kNameFieldSize];
    s32 levelSection = 0;     // 0 the level file, n its n-th section
    u32 flags = kActorFlag_Drawn | kActorFlag_Processes;
    u32 createStatus = kActorStatusEnabled;
    CVector pos{ 0.0f, 0.0f, 0.0f };
    Cpos_NetHistory posHistory;
    CEulerAngles orient{ 0.0f, 0.0f, 0.0f };
    Corient_NetHistory orientHistory;
    CMatrix dirMat;
    CRPC_warpTo warpRPC;
    s32 setupState = eNotSetUp;
    s32 processPriority = kDefaultProcessPriority;
    float processRadius = 250.0f;
    bool renderPrepared = false;
    SRenderStats renderStats;
    float boundingRadius = 0.0f;
    CVector boundsCenter{ 0.0f, 0.0f, 0.0f };
    // Written by the level object.
    s32 bspNode = -1;
    s32 room = -1;
    s32 roomCount = 0;
    s32 rooms[kMaxRooms];
    CEventCommand damageFilterEvent;
    CActor* firstAttachedChild = nullptr;
    CActor* nextAttachedSibling = nullptr;
    CActor* attachParent = nullptr;
    DynamicString attachTag;
    CXForm attachOffset;
    bool restOnActorValid = true;
    CActor* restHost = nullptr;
    s32 restPart = -1;
    CActor* firstRester = nullptr;
    CActor* nextRester = nullptr;
    CBoundingBox3D localBox;
    s32 lastVisibleFrame;
    s32 enabledFrame = 0;

protected:
    // The actor as the CActor every concrete class is.
    CActor* asActor();
    // Out of the BSP, every attachment and resting link broken, off its list.
    void releaseLinks();

private:
    // World bounds centre from the position, rotation and box; refiled in
    // the BSP when filed.
    void refreshBounds();
    // Angles wrapped into [-π, π], the matrix from them, then the bounds.
    void refreshOrientation();
    // Sends each rester the host-gone record until none is left.
    void releaseResters();
    // The child stops resting and leaves its parent; fatal when it is this
    // actor or one of its attach ancestors.
    void takeChild(CActor* child);
    // Makes the child this actor's newest child, at the tag (empty for
    // the body frame).
    void linkChild(CActor* child, const char* tag);

    // The links are kept at this level so that an actor can leave its list
    // from its own destructor, when only this part of it is left.
    CActorBase* nextInList = nullptr;
    CActorBase** link = nullptr;
};

// The actor every creatable actor class derives from; the game layer's
// spawning and carrying. The class is abstract: levels create only its
// descendants.
class CActor : public CActorBase {
public:
    enum { kFileVersion = 1 };

    // Lets go of every link while the actor is still whole.
    ~CActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers the abstract class "CActor" under CActorBase.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // 2 or more: dead. A plain actor answers 1 (alive, not spawnable).
    virtual int getDeadState();
    virtual bool canSpawn();
    virtual void spawn(const CVector& pos, const CEulerAngles& angles);
    virtual bool canCarryMe();

    // Called for each node a skinned model instance adds, with the node's
    // data in the list and the caller's pointer.
    typedef void (*DfmNodeCallback)(CDisplayList& list, CDisplayListNode* node,
                                    SDeformableModelDisplayListData* data, void* user);
    // Adds the instance in two passes, opaque then transparent, one node
    // each (after the box's visibility test); the opaque node, linked to the
    // transparent one, or the transparent node when the opaque pass added
    // none (null when neither did).
    static CDisplayListNode* addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance* model,
                                                         DfmNodeCallback callback, void* user);
    // The same without the visibility test; the opaque pass's node also
    // casts a shadow.
    static CDisplayListNode* addDfmInstanceToDisplayListNoTrivialReject(CDisplayList& list,
                                                                        CDeformableModelInstance* model,
                                                                        DfmNodeCallback callback, void* user);
};

// The actor a collision record names (a context's or a notice's actor, the
// querying actor, an ignored one): the record holds actors by their
// collision interface, and every actor is a CActor.
inline CActor* actorOf(ICollisionActor* actor)
{
    return static_cast<CActor*>(actor);
}

// An actor of a registered class made at run time: named uniquely, listed,
// set up, enabled as its class's default state says and warped to the
// position; null (with a debug line) when it cannot be made or set up.
CActor* createActorOfType(const char* className, CVector wPos);
// A bare actor of the class, neither named, listed nor set up; the
// registry's error text (empty on success) is copied into errorText, which
// holds at least kCreateActorErrorSize bytes, when it is not null.
enum { kCreateActorErrorSize = 256 };
CActor* createActorOfType(const char* className, char* errorText);

class CInStream;
class COutStream;
class CReader;

// The actor handle as a property value: the actor's name. An empty text is
// the null handle; a name no actor of the level has fails. A null or stale
// handle is written as the empty text. 1 on success, 0 with a message in
// err, as the core's text forms (core/text/reader_writer.h).
int readText_HActor(CInStream& in, HActor* value, String& err);
int writeText_HActor(COutStream& out, const HActor* value, String& err);
// A one-call read of a named actor property.
bool read_HActor(CReader& reader, const char* name, HActor* value, String& err);
