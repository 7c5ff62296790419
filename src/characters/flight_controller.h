// The movement of a flying character in place of the walking navigation:
// keeps the character's body awake and, while meandering, keeps a target
// that wanders ahead of the character toward a centre point. The AI
// controller hands movement to it while its movement mode is flying;
// nothing in the game selects flying yet.
#pragma once

#include "core/math/vector.h"

class CActor;
class CCharacter;

class CFlightController {
public:
    enum {
        kStateStopped = 0,
        kStateHeld = 1,
        kStateMeander = 3,   // and 8 or more; 4 to 7 do not meander
    };
    enum { kFacingActor = 2, kFacingNone = 3 };

    explicit CFlightController(CCharacter* character) : character(character) {}

    // Wakes the body; meanders in the meandering states.
    void process(float dt);
    // The target: the centre when meandering is off or the centre is within
    // 5 units; otherwise a new meander point once the old one lies behind,
    // past the centre or more than 10 off the line to it.
    void processMeander(float dt);
    // A point at most 10 ahead toward the centre (half the way when nearer),
    // up to a quarter of that aside and up; the centre when within 1.
    void computeMeanderPoint();
    // State 0 when true, 1 when false.
    void stop(bool now) { state = now ? kStateStopped : kStateHeld; }
    void faceActor(CActor* actor);

    // The side and up axes of a unit direction's frame (forward is n).
    static void directionFrame(const CVector& n, CVector* side, CVector* up);

    float firstValue = 0.0f;    // 10.0 once a patrol starts
    float secondValue = 0.0f;   // 20.0 once a patrol starts
    CCharacter* character;
    int state = kStateStopped;
    int facingMode = kFacingNone;
    bool meanderOn = false;
    CVector meanderCentre{ 0.0f, 0.0f, 0.0f };
    CVector target{ 0.0f, 0.0f, 0.0f };
    CActor* actorToFace = nullptr;
    bool arrived = false;
};
