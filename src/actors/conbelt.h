// A conveyor belt: a static box whose top carries things along one of its
// horizontal axes at a set speed without itself moving. Its geom has the
// conveyor surface material, so the contact rules give the bodies touching
// it a surface motion along the belt; and each frame it carries the actors
// resting on it and the actors attached to it by one frame's travel.
#pragma once

#include "core/math/vector.h"
#include "actorbase/actor_base.h"

struct phGeom;

class CConbelt : public CActor {
public:
    enum { kFileVersion = 1 };

    // The direction of travel in the belt's frame ("currentDirection").
    enum EDirection {
        eDirectionNone = 0,
        eDirectionForward = 1,    // +z
        eDirectionBackward = 2,   // -z
        eDirectionLeft = 3,       // -x
        eDirectionRight = 4,      // +x
    };

    CConbelt();
    ~CConbelt() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CConbelt); }
    // Registers "CConbelt" under CActor with its properties, and the script
    // class with "setSpeed".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    int getMemorySizeInBytes() override;
    // The properties, then "size" (always).
    bool writeText(CWriter& writer, String& error) override;
    // "size" (any case) is the belt's size; the rest as every entity.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    static constexpr float kMaxSpeed = 1000.0f;   // ft/s either way
    // Refuses a size with a side of 0 or less and a movement speed past
    // +-kMaxSpeed; makes the static box geom.
    bool setup(String& error, CStrList& warnings) override;
    // Carries the resting and attached actors by this frame's travel.
    void process(float dt) override;
    // Camera pushes (and purpose 1) pass through; the rest meet the box.
    bool collideWithMe(CCollisionInfo& query) override;
    // The belt itself never moves.
    CVector getInertialVelocity() override { return CVector(0.0f, 0.0f, 0.0f); }

    // The direction of travel in the belt's frame: a unit axis, or zero
    // for a direction outside 1 to 4.
    CVector getLocalDirection() const;
    // Moves the attached actors and the resting ones as if the belt's frame
    // stood at newPosition with the orientation.
    void updateActorsRestingOnMe(const CVector& newPosition, const CEulerAngles& orientation);
    phGeom* getGeom() const { return geom; }

    float movementSpeed = 1.0f;   // feet a second
    s32 currentDirection = eDirectionForward;
    CVector size{ 4.0f, 1.0f, 4.0f };   // width x, height y, depth z

private:
    void destroyGeom();
    static void initClass_IMPL();

    phGeom* geom = nullptr;
};
