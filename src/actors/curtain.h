// A hanging cloth: a grid of point masses joined to their left, right and
// upper neighbours by length links, simulated by the curtain itself, apart
// from the physics world. Rows or columns may be pinned, the middle row
// gathered and the rest shape pleated; gusts of its own wind blow it (set by
// script: the level's wind does not reach it), living characters push it
// aside as upright capsules, a hit pushes one vertex, and a let-go
// condition holds it frozen until it holds or the script lets go. The
// vertices are kept in world space (simulated) and in the actor's frame
// (drawn): the cloth's front and back faces, with its material.
#pragma once

#include "actorbase/actor_base.h"
#include "framework/eventobj.h"

class CMaterial;
struct SDisplayListCallbackInfo;

// One character near the cloth: an upright capsule from its feet.
struct SCrash {
    float height;
    float radius;
    CVector velocity;
};

struct SCurtainVertex {
    CVector position;        // the actor's frame
    CVector restPosition;    // the actor's frame
    float u, v;
    CVector worldPosition;   // the simulated value
    CVector velocity;        // world
    int linkCount;           // 0 to 3
    int links[4];            // left, right, above, those present in that order
    float restLengths[4];
    int pinned;              // never moves
    int touching;            // met the floor or a character this step
    int corner;
};

class CCurtain : public CActor {
public:
    enum {
        kFileVersion = 13,
        kMaxVertices = 1000,
        kMaxCrashes = 100,
        kSpareVertices = 10,
    };

    CCurtain();
    ~CCurtain() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CCurtain); }
    // Registers "CCurtain" under CActor with its properties and the script
    // functions letGo, setMaxWind, setMinWind and setWindTime.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    int getMemorySizeInBytes() override;
    // Builds the grid (a patch size of 0 or less is refused: the grid would
    // never fit), settles a gathered cloth, loads the material.
    bool setup(String& error, CStrList& warnings) override;
    // One step of the cloth; a frame of no time does nothing.
    void process(float dt) override;
    // Both faces through one node; the frame is recorded as seen.
    void addToDisplayList(CDisplayList& list) override;
    // Camera, floor and obstacle queries and those of purposes 0 and 1 go
    // through the cloth; the others meet its box.
    bool collideWithMe(CCollisionInfo& query) override;
    // Pushes the vertex nearest the hit, unless it is on the top row or a
    // side column; false when nothing was pushed.
    bool getHurt(SDamageInfo& damage) override;

    // The script's settings: the wind between them blows in feet a second
    // (the script gives them in units of 1/32).
    void letGo() { falling = 1; }
    void setMaxWind(const CVector& wind) { maxWind = wind * 32.0f; }
    void setMinWind(const CVector& wind) { minWind = wind * 32.0f; }
    void setWindTime(float seconds) { maxWindTime = seconds; }

    // Keeps a vertex to its links, the floor, the characters and the wall.
    void constrainVertex(SCurtainVertex* vertex);
    // World positions from the actor's frame, and back (the box follows).
    void bodyToWorld();
    void worldToBody();

    int getVertexCount() const { return vertexCount; }
    int getColumns() const { return quadsAcross + 1; }
    int getRows() const { return quadsDown + 1; }
    SCurtainVertex* getVertex(int i) const { return &vertices[i]; }
    bool isAwake() const { return awake != 0; }
    float getHitTimer() const { return hitTimer; }
    const CVector& getCurrentWind() const { return currentWind; }
    const CVector& getMaxWind() const { return maxWind; }
    const CVector& getMinWind() const { return minWind; }
    int getTriangleCount() const { return triangleCount; }
    const u16* getFrontIndices() const { return frontIndices; }
    const u16* getBackIndices() const { return backIndices; }

    // The characters near the cloth this frame, shared by every curtain.
    static CVector crashCenter[kMaxCrashes];
    static SCrash crashList[kMaxCrashes];
    static int crashCount;
    // Raised while a curtain settles during its set-up.
    static bool setupSim;

    // ---- Properties -----------------------------------------------------------------------
    CVector curtainSize;   // width, height, thickness
    DynamicString materialName;
    float opacity;
    s32 transp;
    s32 cinchedTop, cinchedLeft, cinchedRight, cinchedBottom;
    s32 falling;
    CEventCondition letGoCondition;
    s32 simulateMe;
    float patchSize;
    s32 twoSided;
    s32 zigZag;
    float specFlag;
    float centerCinch;     // 1: not gathered
    float wallZ;           // 0: no wall
    s32 doNotDamage;
    float weight;
    float dampen;
    float spring;
    float friction;
    float gravity;         // kept with the level; the cloth falls at 32 ft/s²
    float maxWindTime;
    s32 hitFloor;

private:
    // Frees the grid and its lists and drops the material.
    void freeGrid();
    // The characters whose capsules reach the box, at most 100.
    void buildCrashList(const CBoundingBox3D& box);
    // Whether any vertex still hangs away from its rest place.
    bool anyVertexAwayFromRest() const;
    static void renderCallback(SDisplayListCallbackInfo* info);

    CMaterial* material;
    CVector maxWind, minWind;
    int vertexCount;
    SCurtainVertex* vertices;
    float inverseStep;
    int quadsAcross, quadsDown;
    void* drawBuffer;      // vertexCapacity 32-byte blocks
    int triangleCount;
    u16* frontIndices;
    u16* backIndices;
    float floorY;
    int awake;
    int vertexCapacity;
    float hitTimer;
    CVector currentWind;
    float windTimer;
};
