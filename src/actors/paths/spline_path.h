// Spline paths: a level actor holding an ordered list of keys (positions with
// orientations, tangents and durations) that it turns into a smooth path
// evaluated by time. Key i is reached at the sum of the durations of the keys
// before it; between two keys the path is one cubic Hermite segment, crossed
// at a steady speed (time is spread over arc length through a table of time
// samples). Orientation is interpolated separately, or follows the path.
//
// Keys are kept in the path's local frame; the world form of a key is the
// path actor's placement applied to it. The class is abstract: the camera
// path (camera_path_actor.h) derives from it and appends its own key fields.
#pragma once

#include "actorbase/actor_base.h"
#include "core/math/quat.h"
#include "core/math/spline.h"
#include "core/text/woxstring.h"

class CSplinePath : public CActor {
public:
    enum {
        kFileVersion = 1,
        kMaxKeySize = 512,   // bytes of a derived class's key record
    };

    // How setupPath derives a key's tangents (the level text stores the number).
    enum ETangentsMode {
        eTangentsModeFree = 0,         // as stored
        eTangentsModeContinuous = 1,   // tanIn copied to tanOut
        eTangentsModeSmooth = 2,       // Catmull-Rom: (next - previous) / 2
        eTangentsModeLine = 3,         // straight lines both ways
        eTangentsModeLineIn = 4,
        eTangentsModeLineOut = 5,
    };

    // One key; a derived class appends its own fields to the record.
    struct SSplineKey {
        CVector position;
        CEulerAngles orient;      // radians, local to the path
        CVector tanIn;
        CVector tanOut;
        float easeIn;
        float easeOut;
        float duration;           // s, to the next key; 0 for the last
        DynamicString keyName;
        s32 tangentMode;          // ETangentsMode
        float startTime;          // computed
        C3DCubicSpline spline;    // computed: this key to the next
        CQuat quat;               // computed
        CQuat squadQuat;          // computed
        bool orientationFollowPath;
    };

    // What bEval blended: the looped time, the weights of the two keys.
    struct SEvalResult {
        float time;
        float weightA;
        float weightB;
        const SSplineKey* keyA;
        const SSplineKey* keyB;
    };

    // A key record of the path's size, on the stack, with the key defaults.
    class CScratchKey {
    public:
        explicit CScratchKey(const CSplinePath& path);
        ~CScratchKey();
        SSplineKey* key;

    private:
        alignas(16) u8 buffer[kMaxKeySize];
    };

    // A key record smaller than SSplineKey (or above kMaxKeySize) is fatal
    // ("Invalid key size").
    explicit CSplinePath(int keySize);
    ~CSplinePath() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    int getMemorySizeInBytes() override;
    bool writeText(CWriter& writer, String& error) override;
    // The block "Keys": "KeyCount", then "Key_%d" blocks in any order.
    bool readBlockText(const char* name, CReader& reader, String& error) override;
    // Clears the drawn, collidable and wants-processing flags and sets the
    // path up.
    bool setup(String& error, CStrList& warnings) override;

    // Registers the abstract class "CSplinePath" under CActor with its
    // properties.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // ---- Keys --------------------------------------------------------------------
    // Grows or shrinks the key table; new keys take the defaults.
    void setKeyCount(int n);
    int getKeyCount() const { return keyCount; }
    // Null outside the keys.
    SSplineKey* getKey(int i) const;
    // "" outside the keys.
    const char* getKeyName(int i) const;
    // The key's world position; the zero vector outside the keys.
    CVector getWKeyPos(int i) const;
    // The last key's start time plus its duration; 0 without keys.
    float getTotalTime() const;

    // ---- Evaluation ----------------------------------------------------------------
    // The key at time t in the path's local frame, into out (a record of the
    // path's key size, its name untouched); res, when given, names the keys
    // blended.
    void bEval(float t, SSplineKey* out, SEvalResult* res) const;
    // The same in world space: position, tangents and orientation carried
    // by the path actor's placement.
    void wEvalKey(float t, SSplineKey* out, SEvalResult* res) const;
    CVector getWPosForTime(float t) const;
    // Key value (index plus segment parameter) at time t, and back.
    float getKeyForTime(float t) const;
    float getTimeForKey(float k) const;

    // ---- Properties ----------------------------------------------------------------
    u32 renderKeyColor = 0x6437FFFF;
    u32 renderLineColor = 0xC037FFFF;
    float keyMarkerSize = 0.3f;
    s32 loopType = 0;              // 0 once, 1 repeat, 2 ping-pong
    s32 orientInterpolation = 1;   // 0 linear, 1 Catmull-Rom, 2 slerp, 3 squad

protected:
    // Key record set-up and release; derived classes add their fields.
    virtual void initKey(SSplineKey* key);
    virtual void killKey(SSplineKey* key);
    // Tangents, start times, segments, quaternions and the time table.
    virtual void setupPath();
    virtual bool readKeyProperty(int index, const char* name, CReader& reader, String& error);
    virtual bool writeKey(int index, CWriter& writer, String& error);

    // Moves key 0 to the origin and the actor onto key 0's world position;
    // the box of the keys, grown by 0.5.
    void updateBoundingBoxAndPosFromKeyData();
    // A key of the local frame taken into the world: position, tangents and
    // orientation carried by the path actor's placement.
    void keyToWorld(SSplineKey* key) const;
    // Copies the key record into out, the name as a copy of its own.
    void copyKey(const SSplineKey* from, SSplineKey* out) const;

    int keySize;

private:
    struct STimeSample {
        float time;
        float keyValue;
    };

    SSplineKey* getKeyRecord(int i) const { return (SSplineKey*)(keys + (size_t)i * keySize); }
    bool readKey(int index, CReader& reader, String& error);
    void setupTangents(int i);
    void buildTimeTable();
    void evalOrientation(int i, float s, const CVector& tangent, SSplineKey* out) const;

    int keyCount = 0;
    u8* keys = nullptr;
    int timeSampleCount = 0;
    STimeSample* timeSamples = nullptr;
};
