// The camera path: the creatable spline path of the level text. It adds a
// focal length to each key (interpolated geometrically), the camera pose at
// a time, and up to 32 followers: the actors attached to it, each with its
// own time along the path and its own speed. Every frame the path places
// each moving follower at the path's pose for its time and advances the
// time; the hall's player and guide ride such paths, and the game camera
// plays camera moves on them.
#pragma once

#include "actors/paths/spline_path.h"
#include "framework/eventobj.h"

class CCameraPathActor : public CSplinePath {
public:
    enum {
        kFileVersion = 9,
        kMaxFollowers = 32,
        kProcessPriority = 40,            // paths run before the actors they carry
        kFollowerProcessPriority = 41,
    };

    struct CameraPathSKey : SSplineKey {
        float focalLength;      // 28.0 by default
        float logFocalLength;   // computed
    };

    // One follower: its time along the path (s) and its speed (path seconds
    // a second; at or below 0 paused).
    struct SFollower {
        float time;
        float speed;
        s32 savedProcessPriority;
    };

    CCameraPathActor();
    ~CCameraPathActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CCameraPathActor); }
    // Registers "CCameraPathActor" under CSplinePath, its two events and its
    // script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getDefaultProcessPriority() const override { return kProcessPriority; }
    // A 33rd follower is refused with a debug line.
    void attachActor(CActor* child) override;
    void detachNotify(CActor* child) override;
    // Places every follower, paused or not, at its time.
    void positionAttachedActors() override;

    // The camera key in world space at time t.
    void wEval(float t, CameraPathSKey* out) const;
    // Position, orientation and focal length at time t; null outputs are skipped.
    void evalCamera(float t, CVector* position, CEulerAngles* orientation, float* focalLength) const;

    // ---- Followers (an actor that does not follow changes nothing) ------------------------
    bool hasFollower(const CActor* actor) const;
    void pauseFollower(CActor* actor);
    void resumeFollower(CActor* actor);            // speed 1.0
    bool isFollowerPaused(const CActor* actor) const;   // true for no follower
    void setFollowerTime(CActor* actor, float t);  // clamped to 0 .. the path's end
    float getFollowerTime(const CActor* actor) const;   // -1 for no follower
    void setFollowerSpeed(CActor* actor, float speed);
    float getFollowerSpeed(const CActor* actor) const;  // -1 for no follower
    void moveFollowerToStart(CActor* actor);
    void moveFollowerToEnd(CActor* actor);
    void moveFollowerToKey(CActor* actor, float key);
    void moveFollowerToPrevKey(CActor* actor);
    void moveFollowerToNextKey(CActor* actor);
    float getFollowerKey(const CActor* actor) const;    // -1 for no follower
    int getFollowerCount() const { return followerCount; }

    CEventCommand onReachedStart;
    CEventCommand onReachedEnd;

protected:
    void initKey(SSplineKey* key) override;
    void setupPath() override;
    bool readKeyProperty(int index, const char* name, CReader& reader, String& error) override;
    bool writeKey(int index, CWriter& writer, String& error) override;

private:
    // The follower record of the actor, or null.
    SFollower* findFollower(const CActor* actor) const;
    void placeFollower(CActor* actor, float time) const;
    void raise(const CEventCommand& event, CActor* follower);
    static void initClass_IMPL();

    SFollower followers[kMaxFollowers];
    int followerCount = 0;
};
