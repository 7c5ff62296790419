// The chooser that turns a character's head: on top of the head and eye
// look-at it decides, a few times a second, what the character looks at.
// A point its AI controller asks for comes first, then an actor a script
// named; otherwise it scores the characters around by how near and how
// straight ahead they stand (a talking one counts three times), looks at the
// best, turns to one that just appeared, and glances between them when
// several are near.
//
// Every character has one; it stays unbound and does nothing until init
// finds a head on the character's skeleton.
#pragma once

#include "actorbase/actor_handle.h"
#include "animation/lookat_controller.h"
#include "core/math/vector.h"

class CCharacter;

class CCharacterLookatController : public CLookatController {
public:
    enum ELookatState : int {
        eLookatState_None = 0,           // nothing to look at; the look-at off
        eLookatState_Object = 1,         // the best candidate
        eLookatState_Glance = 2,         // a glance while several are near
        eLookatState_NewObject = 3,      // a candidate new to the list appeared
        eLookatState_ScriptTarget = 4,   // the actor the script named
        eLookatState_AIPoint = 5,        // the AI controller's point
        eLookatStateCount = 6,
    };
    // What a record holds: nothing, an actor (1 and 2) or a point (3).
    enum { kKindNone = 0, kKindActor = 1, kKindNewActor = 2, kKindPoint = 3 };
    enum { kMaxCandidates = 10 };

    struct SLookatObject {
        // Kind 3 keeps a point, the others an actor (a candidate is a
        // character; the script's target may be any actor). The actor is
        // held weakly: one that goes between two searches is no longer
        // looked at, never read.
        HActor actor;
        CVector point;
        int kind;
        float score;
        bool seenBefore;
    };

    // The search's period: 0.25 s plus up to 0.1 s at random.
    static constexpr float kSearchPeriod = 0.25f;
    static constexpr float kSearchJitter = 0.1f;
    static constexpr float kSightRange = 70.0f;
    static constexpr float kSightRangeSq = 4900.0f;
    // tan 80°, the cone's half angle.
    static constexpr float kConeTan = 5.6712818f;
    static constexpr float kTalkingWeight = 3.0f;
    // How long the best candidate holds before a glance, and how long a
    // glance or a new candidate holds.
    static constexpr float kObjectTime = 5.0f;
    static constexpr float kGlanceTime = 2.0f;

    CCharacterLookatController();

    // Binds the controller to the character when its skeleton names a head
    // (and sets the look-at channels up on its instance); otherwise it stays
    // unbound.
    void init(CCharacter* character);
    // The frame's choice, then the look-at's own frame. Nothing unbound.
    void process(float dt);
    // Enters the state: the current object it implies, the look-at switched
    // on toward it with the state's tween time, or off.
    void setState(ELookatState state);
    // The object's point into the owner's body frame, as the look-at target.
    void updateLookatData(const SLookatObject& object);
    // Scores the characters around into the candidate list, best first;
    // the list position of the best one not in the previous list, or -1.
    int buildObjectList();
    // Orders records by score, highest first (for qsort).
    static int scoreSortCmpFunc(const void* a, const void* b);
    // The tween time of entering the state.
    static float tweenTimeFor(ELookatState state);

    CCharacter* getOwner() const { return owner; }
    ELookatState getState() const { return state; }
    float getTimeInState() const { return timeInState; }
    int getCandidateCount() const { return candidateCount; }
    const SLookatObject& getCandidate(int i) const { return candidates[i]; }
    const SLookatObject& getCurrent() const { return current; }
    const SLookatObject& getPending() const { return pending; }

private:
    static SLookatObject freshObject();
    // The object's point in the world; false when it has none.
    bool objectPoint(const SLookatObject& object, CVector* out) const;
    // A world point into the owner's body frame about its position.
    CVector toOwnerBody(const CVector& p) const;
    bool isCandidate(const CActor* a) const;

    CCharacter* owner = nullptr;
    SLookatObject candidates[kMaxCandidates];
    int candidateCount = 0;
    ELookatState state = eLookatState_None;
    float timeInState = 0.0f;
    SLookatObject current;
    SLookatObject pending;
};

// Scores the point as a thing for the character to look at: false when it is
// farther than the sight range from the character's eye height or the level
// hides it; otherwise the score (0 outside the view cone, near 1 close and
// straight ahead).
bool testLookatObjectHelper(CCharacter* c, CVector p, float& score);
