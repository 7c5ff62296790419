// The vehicle class type: registered with one replicated warp property of
// its own; no class derives from it and no level names it.
#pragma once

#include "actorbase/actor_base.h"

class CVehicle : public CActor {
public:
    enum { kFileVersion = 1 };

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers the abstract class "CVehicle" under CActor with the property
    // "CVehicle_CRPC_warpTo".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The vehicle's own replicated warp, placed just after the actor data.
    class CRPC_warpTo : public CActorBase::CRPC_warpTo {
    public:
        // Replays the warp on the vehicle that holds this record.
        void unpack_exec_local(void* block) override;
        static int propertyIndex;
    };
    CRPC_warpTo vehicleWarpRPC;
};
