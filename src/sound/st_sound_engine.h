// The sound engine (gSound): the centre of sound. It owns the tables the
// sound definition file fills (channels, priorities, reverb presets, mix
// snapshots), the 256 cue-instance slots every sound plays in
// (st_sound_instance.h), the music and ambience tracks and the engine-wide
// pause; it starts, stops and pauses sound, loads the definition
// ("sound\<name>.snb") and runs the sound frame step: the priorities' ramps,
// the music, every live instance, the device, the sample cache (with its
// streams), the sound cache and the timed ducking effect, in that order.
//
// The definition file, little-endian, version 13: the version, the asset
// build dependency list, then the channel count (at most 16) and channels
// {name, mix volume, default user volume}, the priority ramp time (seconds
// per unit of volume change), the priority count (at most 8) and priorities
// {name, duck amount}, the reverb preset count (at most 51) and presets
// {name, the 11 I3DL2 parameters}, the snapshot count (at most 50) and
// snapshots {name, entry count, entries {cue index, volume}}, and the cues
// (st_sound.h). Strings are NUL-terminated, without padding.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_device.h"
#include "sound/st_sound_handles.h"
#include "sound/st_sound_instance.h"

class CInStream;
class COutStream;

// A mix bus: its volume from the file (tweakable as "<name> Mix Volume") and
// the player's volume from the audio options.
struct CSoundChannel {
    void reset();

    DynamicString name;
    float mixVolume;
    float defaultUserVolume;
    float userVolume;
};

// A ducking group: while priorities come before it in the table, its volume
// ramps to 1 - the duck amount of the entry at its rank.
struct CSoundPriority {
    void reset();
    // Sets up the volumes from a duck amount read from the file.
    void setDuckAmount(float amount);

    DynamicString name;
    float duckAmount;
    bool active;           // some live instance has this priority
    s32 rank;              // active priorities before it
    float targetVolume;
    float currentVolume;
    float rampStart;
    float rampGoal;
    float timeLeft;        // seconds
    float rampDuration;
};

struct CReverbPreset {
    void reset();

    DynamicString name;
    SI3DL2ReverbParameters parameters;
};

// Volumes for named cues, in force while the snapshot is.
struct CMixSnapshot {
    struct SCueVolume {
        s32 cue;           // the cue's index in the sound cache
        float volume;
    };
    ~CMixSnapshot() { reset(); }
    void reset();

    DynamicString name;
    Array<SCueVolume*> entries;
};

// A timed duck of the channels around one sound: after a delay the level
// falls to the ducked level, holds, and rises back to the normal level.
// Nothing in the game starts it.
class CTimedSoundEffect {
public:
    CTimedSoundEffect() { reset(); }
    void reset();
    void process(float dt);

    HSoundInstance instance;
    HSound cue;
    float delay, fadeInTime, holdTime, fadeOutTime;
    float duckedLevel, normalLevel, timer;
    float channelFactors[8];
};

extern CTimedSoundEffect gTimedSoundEffect;

class CSoundEngine {
public:
    enum {
        kDefinitionVersion = 13,
        kMaxChannels = 16,
        kMaxPriorities = 8,
        kMaxReverbPresets = 51,
        kMaxSnapshots = 50,
        kMaxInstances = 256,
        kMaxScriptHandles = 500,
        // A snapshot of more entries than cues could be is damage.
        kMaxSnapshotEntries = 65536,
    };

    CSoundEngine();

    // Starts the caches and the device and loads the definition of the name
    // ("sound\<name>.snb"; an empty name reloads the last one, if any); false
    // when the device cannot start or the file fails to load (the defaults
    // then stand: channels "Effects", "Dialog" and "Music", the 51 reverb
    // presets). A definition of a version other than 13 is fatal.
    bool init(const char* name, bool flag);
    void kill();
    bool load(const char* path, bool flag);
    bool loadBinary(CInStream& in, String& error, CStrList& warnings);
    // The frame step; nothing before init or after kill.
    void process(float dt);
    // Pauses or resumes every live instance (and, with processNow, takes a
    // frame step of no time at once); answers the paused flag it found.
    bool pause(bool paused, bool processNow);
    bool isPaused() const { return paused; }
    // Ends the music and ambience and stops every live instance at once.
    void stop();
    // Lets go of what nobody holds any more (the script handles, cues' samples).
    void removeUnused();

    // A new instance of the cue in the last free slot: 0 when the cue is
    // invalid, no slot is free, the cue's live instances are at its limit or
    // its first sound cannot play. An instance started while the engine is
    // paused starts paused, and stays so until its own pause is lifted.
    HSoundInstance startSound(const HSound& cue, const char* sampleFilter, int speakerMask, bool force2D,
                              float startPosition, bool startPaused);
    // The handles of the live instances, in slot order, at most max.
    int getActiveInstances(u32* handles, int max) const;
    // The live instance of a handle word, or null.
    CSoundCueInstance* getInstance(u32 handle);
    CSoundCueInstance& getSlot(int slot) { return instances[slot]; }
    // Whether a live instance's voice plays a sample record (its data must
    // not be freed).
    bool isSamplePlaying(const HSample& sample) const;

    // ---- Music and ambience --------------------------------------------------------------
    // A null or empty name ends the track. Music that carries transition
    // markers changes at its next marker, through the transition cue the
    // marker names.
    void setMusic(const char* name);
    void setAmbience(const char* name);
    void startMusic();
    void startAmbience();
    void stopMusic();
    void stopAmbience();
    void processDynamicMusic(float dt);
    bool isMusicPlaying() const { return musicInstance.isPlaying(); }
    // What the debug display and the tests read of the tracks.
    const HSound& getMusicCue() const { return musicCue; }
    const HSoundInstance& getMusicInstance() const { return musicInstance; }
    const HSound& getAmbienceCue() const { return ambienceCue; }
    const HSoundInstance& getAmbienceInstance() const { return ambienceInstance; }
    int getMusicState() const { return musicState; }

    // ---- Mixing ------------------------------------------------------------------------
    // The user volume of a channel of the table (callers pass channels that exist).
    float getChannelVolume(int channel) const { return channels[channel].userVolume; }
    void setChannelVolume(int channel, float volume) { channels[channel].userVolume = volume; }
    // The channel's share of an instance's volume: mix × user volume, 0 for
    // a channel outside the table.
    float getChannelFactor(int channel) const;
    // The current volume of a priority, 1 for one outside the table.
    float getPriorityVolume(int priority) const;
    void setMasterReverb(int reverbType);
    int getMasterReverb() const { return masterReverb; }
    // Puts a snapshot's cue volumes in force (the previous one's restored
    // first); a name no snapshot has only restores.
    void loadMixSnapshot(const char* name);
    int getCurrentSnapshot() const { return currentSnapshot; }
    void processRealTimeMix(float dt);
    // Listener i at a position, moving, turned by the angles.
    void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles, int listener);
    void setSoundEngineDefaults();

    int getChannelCount() const { return channelCount; }
    CSoundChannel& getChannel(int i) { return channels[i]; }
    int getPriorityCount() const { return priorityCount; }
    CSoundPriority& getPriority(int i) { return priorities[i]; }
    float getPriorityRampTime() const { return priorityRampTime; }
    int getReverbPresetCount() const { return presetCount; }
    const CReverbPreset& getReverbPreset(int i) const { return presets[i]; }
    int getSnapshotCount() const { return snapshotCount; }
    const CMixSnapshot& getSnapshot(int i) const { return snapshots[i]; }

    // The sample cache's memory report.
    void memoryUsageReport(COutStream& out, bool detailed);

    // The package chunks of samples: "_smp" (static), "ssmp" (streamed) and
    // "dsmp" (loaded on demand), each cached by its chunk's name.
    static void packageHandler__smp(int tag, const char* name, CInStream& data);
    static void packageHandler_ssmp(int tag, const char* name, CInStream& data);
    static void packageHandler_dsmp(int tag, const char* name, CInStream& data);

    bool isInitialised() const { return initialised; }
    const char* getDefinitionPath() const { return definitionPath; }
    const CStrList& getWarnings() const { return warnings; }

    // The front end clears it directly, without touching the instances.
    bool paused;
    int debugMode;                 // 0: no debug panel
    float processingTime;          // a running average, ms
    HSound scriptHandles[kMaxScriptHandles];
    int scriptHandleCount;

private:
    void resetTables();
    bool readTables(CInStream& in, String& error);
    void registerMixVolumes();
    // Music: the cue started as the music, or the requested one.
    void startMusicCue(const HSound& cue);
    void resetMusicChange();

    CStrList warnings;
    int channelCount;
    CSoundChannel channels[kMaxChannels];
    float priorityRampTime;
    int priorityCount;
    CSoundPriority priorities[kMaxPriorities];
    int presetCount;
    CReverbPreset presets[kMaxReverbPresets];
    int snapshotCount;
    CMixSnapshot snapshots[kMaxSnapshots];
    int currentSnapshot;
    DynamicString definitionPath;
    HSound musicCue;
    HSoundInstance musicInstance;
    HSound ambienceCue;
    HSoundInstance ambienceInstance;
    HSound requestedMusic;
    int musicState;
    int transitionMarker;
    HSound transitionCue;
    CSoundCueInstance instances[kMaxInstances];
    int masterReverb;
    bool initialised;
    void* pauseMutex;
    void* debugMessageMutex;
};

extern CSoundEngine* gSound;
// The text the debug panel shows once (under debugMessageMutex), and the
// names of the sound files.
extern char debugMessageStatus[256];
extern const char* const kSoundDirectory;       // "sound"
extern const char* const kSoundExtensionBinary; // ".snb"
extern const char* const kSoundExtension;
extern const char* const kSoundDebugMessageId;  // "sound"
