// The sound engine: channels, priorities, music and ambience over the voice
// back end. Its start-up takes the name of the game's sound bank, from
// which it forms the bank's file name; cues, samples and streams arrive
// with the sound caches.
#pragma once

#include "core/math/vector.h"

class CSoundEngine {
public:
    enum { kMaxBankNameLength = 31 };

    CSoundEngine();

    // Remembers the bank's name (at most 31 characters) and starts.
    void init(const char* bankName, bool);
    void kill();
    // Releases the cues no one holds.
    void removeUnused();

    bool isInitialised() const { return initialised; }

    // ---- Each frame and around films and levels ------------------------------------
    // The channels advance by the time (s). Channels, cues and the music
    // arrive with the sound caches; until then only the engine's state moves.
    void process(float seconds) { processedSeconds += seconds; }
    // Pauses or resumes every playing sound.
    void pause(bool on, bool) { paused = on; }
    bool isPaused() const { return paused; }
    // Stops every sound.
    void stop() { musicPlaying = ambiencePlaying = false; }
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

private:
    bool initialised;
    bool musicPlaying = false;
    bool ambiencePlaying = false;
    int masterReverb = 0;
    double processedSeconds = 0.0;
    CVector listener{ 0.0f, 0.0f, 0.0f };
    char bankName[kMaxBankNameLength + 1];
};

extern CSoundEngine* gSound;
