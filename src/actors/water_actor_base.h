// A body of water placed in a level: a rectangle (or the ellipse inside it)
// whose surface is a grid of heights carrying waves. It rises and falls on
// script conditions, floats the main world's bodies and slows them, is
// pushed by walking characters, splashes where something falls in or is
// hit, answers the camera's collision queries and draws itself in blocks of
// 8 x 8 cells: a tint of what lies below, a base texture or material and
// an added reflection.
//
// Heights are grid values: a cell of height h has its surface at the
// actor's y + (h - calmH). The grids are sized at set-up (a multiple of 8
// each way, at most kMaxGridSide) so that a level's sizes can neither divide
// by zero nor ask for more memory than a console has.
//
// CWaterActor is the class levels create; it adds nothing but its class.
#pragma once

#include "actorbase/actor_base.h"
#include "framework/eventobj.h"
#include "render/resources/texture_struct.h"

class CMaterial;
struct phBody;
struct SDisplayListCallbackInfo;

// What a display-list node of the water carries to its callback: the
// callback reads nothing else of the actor.
struct SWaterRenderData {
    CVector position;
    CMatrix orientation;
    s32 animationCounter;
    const float* heights;
    CVector size;
    float cellWidth, cellDepth;
    s32 gridW, gridH;
    float calmH, initRandDH;
    const float* shadow;
    u32 color;
    s32 renderMode;
    s32 isReflective;
    s32 circleFlag;
    float opacity;
    CMaterial* material;
    textureStruct* reflectionMap;
};

enum EWaterRenderPass {
    eWaterPassBase = 0,
    eWaterPassRefraction = 1,
    eWaterPassReflection = 2,
};

class CWaterActorBase : public CActor {
public:
    enum {
        kFileVersion = 21,
        kBlock = 8,                 // cells a side of one drawn block
        kMaxGridSide = 256,         // cells; a larger level value is cut to it
        kMaxFloated = 800,          // bodies lifted in one frame; more are only slowed
        kAnimationFrames = 16,
        kActorFlags = 0x205,        // drawn, collidable, drawn whatever its room's visibility
    };
    enum EState { eDown = 0, eRising = 1, eUp = 2, eLowering = 3 };
    // Width and depth below this are raised to it.
    static constexpr float kMinSide = 0.5f;

    CWaterActorBase();
    ~CWaterActorBase() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers the abstract "CWaterActorBase" under CActor with its
    // properties.
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    static CEntityClassType classType;
    static int fileVersion;

    // The base's properties, then "waterShadow": the W x H shadow values.
    bool writeText(CWriter& writer, String& error) override;
    // "waterShadow" (into the grids allocated at the size read so far) and
    // the colour channels "waterR", "waterG", "waterB".
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // Sizes the grids, lays a random still surface, resolves the conditions
    // and caches the textures and material. Refuses a rise state other than
    // 0 to 3.
    bool setup(String& error, CStrList& warnings) override;
    // The rise, then (while drawn) the floating bodies and the wave step.
    void process(float dt) override;
    void addToDisplayList(CDisplayList& list) override;
    // Kinds 4 and 5 by the visible water, kind 7 by the box; nothing else.
    bool collideWithMe(CCollisionInfo& query) override;
    // A splash at the hit's cell, drawn at random.
    bool getHurt(SDamageInfo& damage) override;

    virtual void simPhysicsBodiesOnWater(float dt);

    // (Re)allocates the three grids at the bounded size; the shadow grid 1.0.
    void allocMemory();
    // The surface's world height above or below the point; false outside.
    bool getWaterHeight(const CVector& point, float* height) const;
    // The water's force and torque on one body; false when the body is not
    // in the water.
    bool makeBodyFloat(phBody* body, float, float depthOffset, CVector& force, CVector& torque, bool buoyant, float,
                       float waterVelX, float waterVelZ) const;
    bool collideWithVisibleWater(CCollisionInfo& query);

    // The grid, for tests and the drawing.
    int getGridW() const { return allocW; }
    int getGridH() const { return allocH; }
    float getHeight(int row, int column) const { return current[row * allocW + column]; }
    float getPreviousHeight(int row, int column) const { return previous[row * allocW + column]; }
    void setHeight(int row, int column, float h) { current[row * allocW + column] = h; }
    float getShadow(int row, int column) const { return shadow[row * allocW + column]; }
    float getCellWidth() const { return cellWidth; }
    float getCellDepth() const { return cellDepth; }
    int getFloatedCount() const { return floatedCount; }
    // The display-list node's data as the callback reads it.
    void fillRenderData(SWaterRenderData* data) const;

    static textureStruct waterTex[kAnimationFrames];

    CVector size;
    s32 maxWaterX;
    s32 maxWaterZ;
    DynamicString materialName;
    s32 circleFlag;
    s32 underneathFlag;
    s32 groundType;
    float waterV;
    float initRandDH;
    float dampen;
    float calmH;
    float flowSpeed;
    float flowHeading;
    bool renderAmbientOnly;
    s32 basePassFlag;
    u32 color;
    float opacity;
    s32 isReflective;
    textureStruct reflectionMap;
    s32 autogenEnvMaps;
    s32 state;
    float heightDelta;
    float timeToMoveUp;
    float timeToMoveDown;
    CEventCondition moveUpCondition;
    CEventCondition moveDownCondition;
    float param;

private:
    void freeGrids();
    // A grid index wrapped into the grid.
    int wrapColumn(int c) const { return ((c % allocW) + allocW) % allocW; }
    int wrapRow(int r) const { return ((r % allocH) + allocH) % allocH; }
    float& cell(float* grid, int row, int column) const { return grid[wrapRow(row) * allocW + wrapColumn(column)]; }
    // Takes a point into the actor's frame.
    CVector toLocal(const CVector& p) const { return dirMat.xformI2B(p - pos); }
    void wakeOfCharacter(const CVector& local, phBody* body, int column, int row, float dt);
    void waveStep(float dt);

    float* current;
    float* previous;
    float* shadow;
    s32 allocW, allocH;
    float cellWidth, cellDepth;
    float baseHeight;
    float previousDt;
    s32 animationCounter;
    CMaterial* material;
    s32 floatedCount;
};

class CWaterActor : public CWaterActorBase {
public:
    enum { kFileVersion = 21 };

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CWaterActor); }
    // Registers "CWaterActor" under CWaterActorBase.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
};

// The water's display-list callback and the drawing of one block of 8 x 8
// cells for one pass.
void waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info);
void drawWaterGridGen2(SDisplayListCallbackInfo* info, int firstRow, int firstColumn, EWaterRenderPass pass);
