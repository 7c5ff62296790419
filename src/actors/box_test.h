// The box test: a physics test actor that fills a volume standing on its
// origin with many small bodies (boxes, optionally spheres, capsules,
// cylinders and flat "rectangle" boxes), lets them fall and pile up, puts
// back those that fall out of the level when asked, draws them all through
// one display-list node and lets a script turn the world's gravity slowly
// around. The bodies have no actor of their own: this actor answers for
// them.
//
// The layout is drawn from the shared random sequence after resetting it
// to 0, so every run lays the bodies out alike (and every later draw of the
// sequence repeats run to run).
#pragma once

#include "actorbase/actor_base.h"
#include "render/resources/model_instance.h"
#include "sound/st_sound_handles.h"

class CGeomContainer;
struct phBody;
struct SDisplayListCallbackInfo;

class CBoxTest : public CActor {
public:
    enum {
        kFileVersion = 1,
        kKinds = 5,               // box, sphere, capsule, cylinder, rectangle
        kMaxBoxes = 1024,         // the sweep space's slots
        kCategoryBits = 0x4000,
        kCollideBits = 0x4091,
    };
    enum EGravityHack { eGravityOff = 0, eGravityTurning = 1, eGravityStart = 2 };

    // One body and how it was made.
    struct CBox {
        CBox() : kind(0), body(nullptr), geoms(nullptr) {}
        // Destroys the body and the geoms; the world's gravity goes back to
        // straight down.
        ~CBox();
        int kind;
        phBody* body;
        CGeomContainer* geoms;
        CVector centreOffset;   // the body's centre from the model's origin
        CVector spawn;          // world
    };

    CBoxTest();
    ~CBoxTest() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CBoxTest); }
    // Registers "CBoxTest" under CActor with its properties and the three
    // gravity script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The bodies and their geoms follow the actor's state.
    void onEnabled(bool enable) override;
    // Caches the models in play and makes the bodies; refuses a count below
    // 0 or above the sweep space's 1024 slots.
    bool setup(String& error, CStrList& warnings) override;
    // Keeps every body awake, puts back fallen ones and turns the gravity.
    void process(float dt) override;
    void prepareRender(bool force) override { modelInstance.prepareRender(force); }
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Pushes every body near the hit away from the damage's source.
    bool getHurt(SDamageInfo& damage) override;

    // The bodies, laid out and sorted by kind.
    bool setupStuff();
    // The box of the bodies in the actor's room (grown by 10 each way).
    void computeBoundingBox();
    static void displayListCallback(SDisplayListCallbackInfo* info);

    int getBoxCount() const { return boxes ? boxCount : 0; }
    const CBox& getBox(int i) const { return boxes[i]; }

    // The scripts' gravity turn: 2 asks it to start, 1 turns, 0 stops.
    static int gravityHack;
    // 0 turns in the x-y plane, 1 in the z-y plane.
    static int gravityDir;
    static const char kGravityShiftSoundName1[];
    static const char kGravityShiftSoundName2[];

    // ---- Properties, in the order of the table ---------------------------------------
    CModelInstance modelInstance;
    bool useSphereModels;
    CModelInstance sphereModelInstance;
    bool useCapsuleModels;
    CModelInstance capsuleModelInstance;
    bool useCylinderModels;
    CModelInstance cylinderModelInstance;
    bool useRectangleModels;
    CModelInstance rectangleModelInstance;
    s32 boxCount;
    CVector size;
    bool castShadows;
    bool respawnAfterFalling;
    float distanceFromBottomToRespawn;

private:
    CModelInstance* modelOfKind(int kind);
    void freeBoxes();

    CBox* boxes;
    HSound gravitySound1;
    HSound gravitySound2;
    float gravityAngle;
};
