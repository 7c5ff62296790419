// The sound engine: channels, priorities, music and ambience over the voice
// back end. Its start-up takes the name of the game's sound bank, from
// which it forms the bank's file name; samples and streams arrive with the
// sound caches.
//
// Cues and voices: the cue table holds each cue's name, length and fade-out
// time, entered by the sound caches as they load a bank (no bank loads
// yet, so the table starts empty). A voice plays one cue; its playback time
// runs on the audio clock (48000 sample frames a second of the console's
// time base) while neither it nor the engine is paused, and it is released
// once that time reaches the cue's length or it is stopped.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"

class CInStream;
class COutStream;
class CStrList;
class String;

class CSoundEngine {
public:
    enum { kMaxBankNameLength = 31 };

    CSoundEngine();

    enum {
        kDefinitionVersion = 13,
        kMaxChannels = 16,
        kMaxPriorities = 8,
        kMaxReverbPresets = 51,
        kMaxSnapshots = 50,
        kMaxSnapshotEntries = 65536,
    };

    // Starts the sample cache and the sound device, remembers the bank's
    // name (at most 31 characters), and loads
    // the sound definition "sound\<name>.snb" when the disc has one: its
    // cues go to the sound cache and into the cue table. A damaged
    // definition is reported and leaves the cues read before the damage.
    void init(const char* bankName, bool);
    // Stops every sound and shuts the caches and the device down.
    void kill();
    // The package chunks of samples: "_smp" (static), "ssmp" (streamed) and
    // "dsmp" (loaded on demand), each cached by its chunk's name.
    static void packageHandler__smp(int tag, const char* name, CInStream& data);
    static void packageHandler_ssmp(int tag, const char* name, CInStream& data);
    static void packageHandler_dsmp(int tag, const char* name, CInStream& data);
    // A sound definition: version 13, the asset-build dependency list, the
    // channel, priority, reverb and mix snapshot tables (read past), then
    // the cue table. False with the reason.
    bool loadBinary(CInStream& in, String& error, CStrList& warnings);
    // Releases the cues no one holds.
    void removeUnused();

    bool isInitialised() const { return initialised; }

    // ---- Each frame and around films and levels ------------------------------------
    // The channels advance by the time (s), the sound device and the sample
    // cache (with its streams) take their step. Releases the voices that
    // have played their cue to its end.
    void process(float seconds);
    // Pauses or resumes every playing sound.
    void pause(bool on, bool);
    bool isPaused() const { return paused; }
    // Stops every sound.
    void stop();
    void stopMusic() { musicPlaying = false; }
    void stopAmbience() { ambiencePlaying = false; }
    void startMusic() { musicPlaying = true; }
    void startAmbience() { ambiencePlaying = true; }
    bool isMusicPlaying() const { return musicPlaying; }
    // Where the listener is; the sounds are placed relative to it.
    void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* orientation, int);
    void setMasterReverb(int reverbType) { masterReverb = reverbType; }
    double getProcessedSeconds() const { return processedSeconds; }

    bool paused = false;   // the front end clears it directly
    const char* getBankName() const { return bankName; }

    // The cues and the voices playing, a line of totals or one per voice.
    void memoryUsageReport(COutStream& out, bool detailed);

    // ---- Cues and voices -----------------------------------------------------------------
    enum { kMaxCues = 256, kMaxVoices = 96, kMaxCueNameLength = 31 };
    // Enters a cue (one of the same name is replaced); its index, or -1
    // when the table is full or the name is empty or too long.
    int addCue(const char* name, float lengthSeconds, float fadeOutSeconds);
    int findCue(const char* name) const;   // ignoring case; -1 none
    void removeAllCues();                  // every voice is released first
    float getCueLength(int cue) const;
    // A new voice of the cue: its handle, 0 when the cue is unknown or
    // every voice is busy.
    u32 startVoice(int cue, bool startPaused);
    // The voice of a handle; -1 when the handle names none (released, or
    // its slot reused).
    int findVoice(u32 handle) const;
    void pauseVoice(int voice, bool on);
    // Immediate, or after the cue's fade-out time on the audio clock.
    void stopVoice(int voice, bool immediate);
    float getVoicePlaybackTime(int voice) const;
    int getVoiceCue(int voice) const { return voices[voice].cue; }
    // True until the voice has played its cue to the end or its fade ended.
    bool isVoicePlaying(int voice) const;
    // The audio clock: sample frames played since start-up.
    static s64 getAudioClock();

private:
    struct SCue {
        char name[kMaxCueNameLength + 1];
        float length;          // s
        float fadeOut;         // s
    };
    struct SVoice {
        u32 serial;            // 0 for a free voice
        int cue;
        bool paused;
        s64 playedFrames;      // before the last resume
        s64 resumedAt;         // audio clock of the last resume; -1 while stopped counting
        s64 releaseAt;         // audio clock at which a fading voice ends; -1 none
    };
    bool voiceCounting(const SVoice& v) const { return !v.paused && !enginePaused; }
    void holdVoiceClock(SVoice& v);
    void releaseFinishedVoices();

    SCue cues[kMaxCues];
    int cueCount = 0;
    SVoice voices[kMaxVoices] = {};
    u32 nextSerial = 1;
    bool enginePaused = false;
    bool initialised;
    bool musicPlaying = false;
    bool ambiencePlaying = false;
    int masterReverb = 0;
    double processedSeconds = 0.0;
    CVector listener{ 0.0f, 0.0f, 0.0f };
    char bankName[kMaxBankNameLength + 1];
};

extern CSoundEngine* gSound;
