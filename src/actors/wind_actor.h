// The wind: a direction set by a heading and a pitch, and a magnitude that
// flickers at random between a minimum and a maximum. It is uniform: the
// actor's box only marks where it stands, and every point gets the same
// wind. A level may place wind actors; outside any level the program keeps
// one global wind, gWind, which level scripts steer through the setters.
#pragma once

#include "actorbase/actor_base.h"

class CWindActor : public CActor {
public:
    enum { kFileVersion = 1 };

    CWindActor();
    ~CWindActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CWindActor); }
    // Registers "CWindActor" under CActor with its five properties and its
    // four script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The box from triggerSize; neither drawn nor collided with.
    bool setup(String& error, CStrList& warnings) override;
    // A new magnitude for the frame.
    void process(float dt) override;

    // The wind, at a magnitude drawn afresh; the point is not used. True.
    bool getWindVel(const CVector& point, CVector* wind) const;
    // Each refuses a value out of range (heading 0 to 360, pitch -180 to
    // 180, magnitudes not negative) with a debug line, else stores it and
    // computes the wind again.
    void setHeading(float angle);
    void setPitch(float angle);
    void setMagnitudeMax(float magnitude);
    void setMagnitudeMin(float magnitude);
    const CVector& getWindVector() const { return windVector; }

    CVector triggerSize;   // feet: x and z centred on the actor, y from 0 up
    float heading;         // degrees
    float pitch;           // degrees; positive blows downward
    float magMax;
    float magMin;

private:
    // The direction from heading and pitch, at length magMax, in world axes.
    void computeWindVector();
    CVector windDirection;   // unit length, or zero before the first computation
    CVector windVector;
};

// The program's wind outside any level, the object ourWind (zero until a
// script gives it a magnitude, in world axes); it lives as long as the
// program.
extern CWindActor* gWind;
