// A grass field: copies of one small model (a tuft) scattered at random
// over a rectangle centred on the actor, dropped onto the level's floor the
// first time the patch is seen (a copy with no floor under it, or only a
// steep one, is thrown away) and then drawn, all of them, by one node and
// one batched mesh call. The copies never move afterwards.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/dirmat.h"
#include "actorbase/actor_base.h"
#include "render/resources/model_instance.h"

struct SDisplayListCallbackInfo;

class CGrass : public CActor {
public:
    enum {
        kFileVersion = 1,
        // A frame's display-list arena holds every copy's transform: a
        // patch of more would end the game at its first sight.
        kMaxPieceCount = 7000,
    };
    // The steepest floor a copy stands on: a normal's height of 0.9, about
    // 26 degrees.
    static constexpr float kMinFloorNormalY = 0.9f;

    // One copy, in the actor's frame.
    struct SGrass {
        CVector pos;
        CMatrix orient;
    };

    CGrass();
    ~CGrass() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc();
    // Registers "CGrass" under CActor with its three properties; the script
    // class has no functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // Caches the model and scatters the copies flat at the actor's height;
    // a piece count outside 0 to 7000 is refused.
    bool setup(String& error, CStrList& warnings) override;
    // Once seen: drops the copies onto the floor the first time; a patch
    // left with none disables itself.
    void process(float dt) override;
    void addToDisplayList(CDisplayList& list) override;

    int getPieceCount() const { return pieces.n(); }
    const SGrass& getPiece(int i) const { return pieces[i]; }
    bool isSettled() const { return settled; }

    // ---- Properties -----------------------------------------------------------------------
    CVector size;    // x and z: the rectangle; y: how far above and below the floor is looked for
    s32 pieceCount;
    CModelInstance modelInstance;

private:
    // Drops each copy onto the floor under it, or throws it away.
    void settle();
    static void displayListCallback(SDisplayListCallbackInfo* info);

    bool settled;
    Array<SGrass> pieces;
};
