// A barrier: an invisible, unmoving box that stops things. Bodies collide
// with its static geom and collision queries hit its box; filters let
// chosen actors through (actors of listed classes, actors whose names do
// not match a wildcard, the heroes). It has no per-frame work and nothing
// to draw.
#pragma once

#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "actorbase/actor_base.h"

struct phGeom;

class CBarrier : public CActor {
public:
    enum { kFileVersion = 6 };

    CBarrier();
    ~CBarrier() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CBarrier); }
    // Registers "CBarrier" under CActor with its properties and the script
    // class (no functions of its own).
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The base reader; the older key "filterIgnoredClasses" sets
    // "ignoredClasses".
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    void onEnabled(bool enable) override;
    // The base's move; the geom follows.
    void setPos(const CVector* pos, const CMatrix* mat) override;
    // Refuses a side thinner than 0.5 ("Invalid size: %g,%g,%g"); the box
    // standing on the origin (0.1 below it to 0.1 above the top) and its
    // static geom, with the filter when one is set.
    bool setup(String& error, CStrList& warnings) override;
    // By purpose: the camera push test only with "pushCamera" (filters
    // aside); 0, 2, 5, 8 and 12 through the filters and the box; the rest
    // miss.
    bool collideWithMe(CCollisionInfo& query) override;

    // Whether the actor is stopped: false for the ones the filters let
    // through. A null actor is stopped.
    bool stops(const CActor* actor) const;
    // The geoms' collide filter: the barrier (context) lets the other
    // geom's actor through when its filters say so.
    static bool collideFilter(void* context, phGeom* own, phGeom* other);
    phGeom* getGeom() const { return geom; }

    CVector size{ 5.0f, 5.0f, 5.0f };
    DynamicString ignoredClasses;   // class-type expression
    DynamicString filterBaseName;   // wildcard; when set only matching names are stopped
    bool ignoreHeroes = false;
    s32 pushCamera = 0;

private:
    void placeGeom();

    phGeom* geom = nullptr;
    CVector geomOffset{ 0.0f, 0.0f, 0.0f };   // the box's centre from the origin
};
