// A pane of glass: a textured rectangle in the actor's XY plane (y from 0
// up to the height, centred on x, its thickness along z) with a reflection
// layer and a thin physics box. A physics contact, damage (both only while
// its breakable condition holds) or the script's shatter break it: a web of
// cracks around the impact is cut into pieces that fly out in a wave
// spreading at 20 feet a second, fall, spin, bounce on the floor or burst
// there into a shard effect with a sound, and fade. The pieces cut by the
// pane's border stay in the frame and drop one at a time after the others.
// Every pane shares one pool of 128 pieces; a spent pane disables itself.
#pragma once

#include "core/timefact.h"
#include "actorbase/actor_base.h"
#include "framework/eventobj.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/texture_struct.h"

class CGlass;
struct phGeom;
struct SDisplayListCallbackInfo;

// One piece of a broken pane: its outline in the pane's frame (z = 0), its
// drawn vertices about its centroid, and its flight, all in the pane's frame.
struct SPiece {
    enum {
        kMaxSides = 6,         // a piece has 3 to 6 sides
        kMaxClipSides = 8,     // a quad cut by all four borders
    };

    // The outline of source cut to one side of a line, this piece's flag
    // set when an edge was cut (the source's flag carried over first).
    void clipLeft(const SPiece& source, float limit);    // keeps x >= limit
    void clipRight(const SPiece& source, float limit);   // keeps x <= limit
    void clipBot(const SPiece& source, float limit);     // keeps y >= limit
    void clipTop(const SPiece& source, float limit);     // keeps y <= limit
    // Copies the outline and its flag; the centroid becomes the position,
    // its world place is kept, the motion is zero.
    void push(const SPiece& source, const CGlass& pane);
    // The front and back vertices about the centroid, textured by their
    // place on the pane.
    void computeVertexList(const CVector& paneSize);
    // One step of the piece's flight: false once it is finished.
    bool process(float dt, float waveCounter);
    // Its faces at the opacity, faded over its last second of life.
    void render(float opacity) const;
    // The same faces with the reflection map laid on from the view (the
    // pane's place and turn, the view's orientation and eye in the world).
    void renderReflection(const CVector& panePos, const CMatrix& paneRotation, const CMatrix& view,
                          const CVector& eye, float opacity) const;
    // Where its centroid is in the world now.
    CVector getWorldCentroid() const;

    int count;
    CVector outline[kMaxClipSides];
    SVertexBasis vertices[2 * kMaxSides];   // front first, then back
    CVector wCentroidAtStart;
    CVector position;          // the centroid
    CEulerAngles angles;
    CVector velocity;
    CVector angularVelocity;   // pitch, heading, bank rates
    CVector acceleration;
    int edge;                  // cut by the pane's border: kept in the frame
    float delay;               // distance from the impact: the wave reaches it then
    float life;                // seconds
    SPiece* next;
    CGlass* owner;             // null: the slot is free
};

class CGlass : public CActor {
public:
    enum {
        kFileVersion = 23,
        kMaxPieces = 128,
        kSpiderRings = 16,
        kSpiderSpokes = 24,
        kShardSlots = 5,
        kObstacleForAI = 3,
        kObstacleForQueries = 1,
    };

    CGlass();
    // Gives the pool back the pieces this pane still owns.
    ~CGlass() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CGlass); }
    // Registers "CGlass" under CActor with its properties and the script
    // functions shatter and isBroken.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The properties, then "glassSize".
    bool writeText(CWriter& writer, String& error) override;
    // "glassSize" (any case) is the size; the rest as every entity.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // The physics box follows the actor's state.
    void onEnabled(bool enable) override;
    // The box follows: centred half the height up the pane.
    void setPos(const CVector* pos, const CMatrix* mat) override;
    // Refuses a size without width or height; empties the piece pool (and
    // every pane's lists), caches the effect, sounds and textures and makes
    // the box. An unbroken pane is drawn and collides but is not processed.
    bool setup(String& error, CStrList& warnings) override;
    // Only once broken: the wave, the pieces' flight and the frame letting
    // go of its pieces one by one; a pane without pieces disables itself.
    void process(float dt) override;
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Takes the damage (handled) and breaks at its point while the
    // condition holds.
    bool getHurt(SDamageInfo& damage) override;
    // Breaks at the first contact point while the condition holds;
    // characters only with breakOnCharCollision. Whether it broke.
    int convertCollisionToDamage(int count, SCollisionNotify* notes) override;
    bool isAIObstacle(CActor*) override { return obsType == kObstacleForAI; }
    // Destroys the physics box.
    virtual void freeMemory();

    // Breaks the pane at a world point (whatever the condition), once.
    void shatter(const CVector* worldPoint);
    // Cuts the web around a point of the pane's frame into pieces.
    void spider(const CVector* localPoint);
    // Unlinks a piece from either list; one in neither is fatal.
    void removePiece(SPiece* piece);
    // A cell of the web cut to the pane (right, top, left, bottom) into
    // out: false when less than a triangle is left, or more than six sides.
    bool clipCellToPane(const SPiece& cell, SPiece* out) const;

    bool isBroken() const { return shattered != 0; }
    SPiece* getLoosePieces() const { return loosePieces; }
    SPiece* getFramedPieces() const { return framedPieces; }
    float getWaveCounter() const { return waveCounter; }
    phGeom* getPhysicsBox() const { return box; }
    // The pane's local-to-world transform.
    CXForm getPaneToWorld() const;

    // The pool every pane takes its pieces from, round robin.
    static SPiece pieceList[kMaxPieces];
    static int nextPiece;
    // The web of the last break, ring by ring.
    static CVector spiderVertex[kSpiderRings][kSpiderSpokes];
    // The shard bursts playing, shared by all panes.
    static int partEffectArray[kShardSlots];
    static HSoundInstance soundEffectArray[kShardSlots];

    // ---- Properties -----------------------------------------------------------------------
    CVector size;                 // width, height, thickness (always 0.1 once set up)
    DynamicString materialName;   // kept with the level only
    textureStruct glassTexture;
    textureStruct reflectionMap;
    float opacity;
    s32 shattered;
    s32 mirrorFlag;               // kept with the level only
    CEventCondition breakableCondition;
    CEventCommand eventToRaiseWhenBroken;
    s32 reflectInEditor;          // kept with the level only
    DynamicString shardFxName;
    DynamicString breakWavName;
    s32 breakOnCharCollision;
    s32 obsType;

    // Where the pieces land: the floor under the pane when it broke.
    float floorHeight;

private:
    friend struct SPiece;

    // The pane's box before it broke.
    CBoundingBox3D unbrokenBox() const;
    // The box where the pane is: centred half the height up, turned with it.
    void placePhysicsBox();
    // The lower of the floors under the pane's two faces; -999.9 when none
    // lies within 64 feet.
    float findFloorHeight();
    // Empties the pool, first emptying the lists of every pane that owns a
    // piece in it.
    static void clearPiecePool();
    static void renderCallback(SDisplayListCallbackInfo* info);

    CLocalTimeFactor timeFactor;
    SPiece* loosePieces;
    SPiece* framedPieces;
    HSound breakSound;        // the level's
    HSound shardSound;        // "glass/break", for the bursts on the floor
    HSoundInstance breakSoundInstance;
    float waveCounter;
    float releaseTimer;
    phGeom* box;
};
