// AI nodes: places in a level where a character of an allowed class and
// name may stand and play a list of animations. A node is free (state 0),
// held (2: a release leaves it held) or resting after use (3) for its idle
// time. Characters talk to the node they use through completionNotify,
// animationSignalNotify, getNextAni and release; the node raises its
// script events for them. A node a hero may use also looks out for the
// hero coming near: within 9 units its context text is the hero's to read.
//
// The level text holds, after the actor's properties, the block
// "Animation_List" (any letter case; written as "Animation_list"): the
// count "numAnis" then all 28 names "animationNames_%d_%d" (seven entries
// of four names).
#pragma once

#include "actorbase/actor_base.h"
#include "core/text/woxstring.h"
#include "framework/eventobj.h"

class CCharacter;
class CDialogDatabaseEntry;

class CAINode : public CActor {
public:
    enum {
        kFileVersion = 11,
        kMaxAnimations = 7,
        kNamesPerAnimation = 4,
    };
    enum EState { eStateFree = 0, eStateHeld = 2, eStateResting = 3 };
    // Squared distances: another character this near makes the node
    // unavailable; a hero this near is shown the context text, this near
    // is marked.
    static constexpr float kCrowdedDistanceSq = 16.0f;
    static constexpr float kContextDistanceSq = 81.0f;
    static constexpr float kMarkDistanceSq = 243.0f;

    CAINode();
    ~CAINode() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CAINode); }
    // Registers "CAINode" under CActor with its nine properties and the
    // script class of that name.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The actor's properties, then the "Animation_list" block.
    bool writeText(CWriter& writer, String& error) override;
    // "Animation_List" in any letter case; any other block is the entity's.
    // Reading stops, and fails, at the first item that does not read.
    bool readBlockText(const char* name, CReader& reader, String& error) override;

    // The actor base's set-up; not drawn or collided with, a unit box; the
    // four events resolved (the first that fails fails the set-up); the
    // context text looked up by its tag ("%s - Undefined context display
    // tag '%s'" warns when it is not found).
    bool setup(String& error, CStrList& warnings) override;
    // The rest timer runs down (the node is free again when it has run
    // out), then the look-out for heroes.
    void process(float dt) override;
    // 2 ahead of the node along its facing, 4 up.
    CVector getLookAtPoint() override;
    // Never drawn as a translucent thing.
    virtual bool renderTransparent() { return false; }

    // Whether the character may use the node: the node is free, the
    // character passes the class and name filters (a hero passes both when
    // heroes may use the node), and no other character of the game's list
    // stands within 4 units.
    bool isAvailable(const CCharacter* character) const;
    // Raises the completion event with (node, character).
    void completionNotify(CCharacter* character);
    // Raises the animation signal event with (node, character, text); a
    // null text raises nothing.
    void animationSignalNotify(CCharacter* character, const char* text);
    // A held node stays held; otherwise resting for the idle time when
    // asked, free at once when not.
    void release(bool resting);
    // The animation at the cursor (-1 for none); the cursor moves on over
    // all seven entries, from the last back to the first.
    int getNextAni();

    int getState() const { return state; }
    float getRestTimer() const { return restTimer; }
    const CDialogDatabaseEntry* getContextEntry() const { return contextEntry; }
    // Whether the last look-out found a hero near enough to read the text.
    bool isShowingContext() const { return showingContext; }

    // ---- Properties ----------------------------------------------------------------
    float idleTime;                    // "idleTime", seconds
    DynamicString allowedClasses;      // "allowedClasses": a class expression, "*" any
    DynamicString filterBaseName;      // "filterBaseName": a name wildcard
    s32 heroCanUseMeFlag;              // "heroCanUseMeFlag"
    DynamicString contextDisplayTag;   // "contextDisplayTag"
    CEventCommand arrivalEvent;
    CEventCommand completionEvent;
    CEventCommand enRouteEvent;
    CEventCommand animationSignalEvent;

    // ---- The animation list ----------------------------------------------------------
    s32 animationIndices[kMaxAnimations];   // -1 each
    s32 animationCursor;
    s32 numAnis;
    DynamicString animationNames[kMaxAnimations][kNamesPerAnimation];

private:
    // For a node heroes may use: each hero of the game's list that may use
    // it and stands within 243 (squared) is marked with a sphere above the
    // node, and within 81 is shown the context text.
    void processProximity();

    s32 state;
    float restTimer;
    const CDialogDatabaseEntry* contextEntry;
    bool showingContext;
};
