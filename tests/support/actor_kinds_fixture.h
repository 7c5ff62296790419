// The world the environment actors' tests run in: a game object with the
// actor classes, the renderer drawing through the GX back end, a disc with
// the textures, materials, model and effect the actors name, and a level
// whose floor the tests lay out. Pictures of the actors are drawn through
// their display-list nodes, as a view calls them, and kept as golden images.
#pragma once

#include <functional>
#include <vector>

#include "core/text/strlist.h"
#include "actorbase/actor_base.h"
#include "actorbase/character_base.h"
#include "support/actor_support.h"
#include "support/disc_support.h"
#include "support/tree_support.h"

class CDisplayList;

// The disc names the tests use.
extern const char kTestShardEffect[];    // "fx/test_shards.zfb"
extern const char kTestClothMaterial[];  // a cloth of two-tone checks
extern const char kTestTuftModel[];      // a small green box standing on y = 0

// A character as the game layer's character classes are told apart: its
// class is named "CCharacter". Alive, or dead when told so.
class CStandInCharacter : public CCharacterBase {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CStandInCharacter); }
    static CEntityClassType classType;
    int getDeadState() override { return deadState; }
    bool isJumping() const override { return false; }
    float getCapsuleHeight() override { return height; }
    float getCapsuleRadius() override { return radius; }
    CVector getInertialVelocity() override { return velocity; }
    float height = 6.0f;
    float radius = 1.0f;
    int deadState = 0;
    CVector velocity{ 0.0f, 0.0f, 0.0f };
};

class ActorKindsTest : public ActorTest {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // One room from -50 to 50 on every axis holding the triangles as its
    // collision geometry; the level object loads it.
    void loadFloor(const std::vector<STreeTri>& tris);
    // The actor named, listed, placed and set up; the test fails when the
    // set-up does.
    template <typename T>
    T* setUpActor(T* actor, const char* name, const CVector& at, float headingDegrees = 0.0f)
    {
        actor->setName(name);
        game->addActorToList(actor);
        const CEulerAngles angles(0.0f, headingDegrees * 0.017453292f, 0.0f);
        actor->setPosEulerAngles(&at, &angles);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(actor->setup(error, warnings)) << (const char*)error;
        return actor;
    }
    // A frame's time for the clocks the actors read (the local time factor).
    void setFrameTime(float seconds);
    // The characters the game lists this frame (as its active set would).
    void listCharacters(const std::vector<CStandInCharacter*>& characters);
    // Marks the actor seen in this frame, as drawing it would.
    static void seen(CActor* actor);

    // The actors drawn from the eye, looking along the angles, over a dark
    // clear and a lit floor grid; the picture compared with tests/actors/golden/<name>.png.
    void drawAndExpect(const char* name, const std::vector<CActor*>& actors, const CVector& eye,
                       const CEulerAngles& look);
    // The same picture's RGBA pixels, whatever the actors added.
    std::vector<u8> drawPicture(const std::vector<CActor*>& actors, const CVector& eye, const CEulerAngles& look);
    // The same drawing of the nodes add puts in the list (the floor alone
    // when it puts none), its picture (RGBA) returned; the count of nodes.
    int drawNodes(const std::function<void(CDisplayList&)>& add, const CVector& eye, const CEulerAngles& look,
                  std::vector<u8>* rgba, int* width, int* height);

    CScopedDiscRoot disc;
};
