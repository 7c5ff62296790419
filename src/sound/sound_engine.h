// The sound engine: channels, priorities, music and ambience over the voice
// back end. Its start-up takes the name of the game's sound bank, from
// which it forms the bank's file name; cues, samples and streams arrive
// with the sound caches.
#pragma once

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
    const char* getBankName() const { return bankName; }

private:
    bool initialised;
    char bankName[kMaxBankNameLength + 1];
};

extern CSoundEngine* gSound;
