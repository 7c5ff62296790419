// The console's sound device: 8 MB of sample memory with 256 buffers, 96
// voices on the hardware voices of AX (console/ax.h) articulated by AXART and
// mixed by MIX, up to 8 listeners for 3D placement, and the remotes'
// speakers fed from AX's remote outputs every 6.667 ms by an alarm.
//
// The hardware's work (the audio frame, a voice taken away, the speaker
// alarm) runs as an interrupt; the device changes what that work reads only
// with interrupts disabled. Everything else runs on the game thread, or on the
// HOME-button thread while the engine's pause processes there.
#pragma once

#include "console/ax.h"
#include "console/axart.h"
#include "console/os.h"
#include "console/wenc.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/memory/remheap.h"
#include "platform/asyncload.h"
#include "sound/st_sample.h"
#include "sound/st_sound_device.h"

class CWiiVoice;

class CWiiSampleBuffer : public CSampleBuffer {
public:
    enum { kStreamHalfBytes = 32768 };

    CWiiSampleBuffer();
    int beginSampleLoad(const SFileInfo* file, int fileOffset, int bytes, int destOffset,
                        SSampleAsyncLoadInfo* info) override;
    int beginSampleLoad(CInStream& in, int bytes) override;
    int getState() override { return state; }
    void hurryLoad() override;

    // Takes bytes of sample memory for data of the format; false with a
    // line on the "SOUND" channel (encoding other than DSP-ADPCM, a rate
    // other than 32000 Hz, no memory).
    bool allocate(CSampleFormat* format, int bytes);
    // The nibble addresses (console/ax.h) of the buffer, or of one 32 KB
    // half of it (half >= 0): start is its first nibble (past the frame
    // header with skipHeader); end the nibble after the half, or after the
    // first 64 KB (half < 0), and with skipHeader the last nibble. A null
    // pointer is skipped.
    void getNibbles(u32* start, u32* end, bool skipHeader, int half) const;
    // The loader's completion of an asynchronous load.
    static void asyncLoadCallback(const SAsyncLoadRequest& request);

    bool holdsData() const { return data != nullptr; }
    bool inUse() const { return data != nullptr || voice != nullptr; }
    // Returns the data to the sample memory and empties the record; a read
    // the loader has begun finishes into the buffer first.
    void release();
    const u8* getData() const { return data; }
    int getSize() const { return size; }

    CSampleFormat format;
    int size;
    u8* data;
    int state;
    DSPADPCM header;            // the format's header in the host's order
    CWiiVoice* voice;           // the stream voice that plays the ring
    SSampleAsyncLoadInfo loadInfo;
    SAsyncLoadRequest request;
    int requestId;              // 0: no read in flight
    // A load that does not end on a whole 32-byte unit is asked for as two
    // requests, the whole units and the rest, so that both transfers go to
    // the drive at once (the loader would read the rest only after the
    // rest of the data had come in): this is the second, 0 when none.
    int tailRequestId;
    bool releaseAfterRead;      // released while its read was in flight

    // A read of the loader's is in flight into the buffer.
    bool reading() const { return requestId != 0 || tailRequestId != 0; }
    // The reads not yet begun taken back; true when none is left in flight.
    bool cancelPendingReads();
};

class CWiiVoice : public CVoice {
public:
    // Mode flags besides EAllocateMode's stream: the outputs set at start.
    enum {
        eModeLoop = 1,
        eModeSpatial = 2,
        eModeRemote1 = 0x08000000,
        eModeRemotes = 0x78000000,
        eModeTV = 0x80000000,
    };

    CWiiVoice();
    bool allocate(CWiiSampleBuffer* buffer, int mode);
    void reset();
    // The device's step for this voice: play position, end, 3D, stream halves.
    void process(float dt);
    // AX takes the hardware voice away.
    static void voiceCallback(AXVPB* voice);
    // The stream's data ends in a half of the ring, at a nibble address.
    void learnStreamEnd(int half, u32 endAddress);
    u32 getRemoteFlags() const { return mode & eModeRemotes; }
    bool holdsAxVoice() const { return axVoice != nullptr; }

    bool submitSampleBuffer(void* data, int bytes, bool, SampleLoadCallback consumed, void* userData,
                            unsigned int) override;
    bool start(unsigned int offset) override;
    bool stop() override;
    bool pause(bool paused) override;
    bool restart() override { return false; }
    bool setLoopMode(bool loop) override;
    bool getLoopMode() override { return (mode & eModeLoop) != 0; }
    bool setSpatialMode(bool spatial) override;
    bool getSpatialMode() override { return (mode & eModeSpatial) != 0; }
    bool getStreamMode() override { return (mode & eModeStream) != 0; }
    bool setVolume(float volume) override;
    bool setFrequency(float ratio) override;
    bool setPosition(const CVector& position) override;
    bool setVelocity(const CVector&) override { return true; }
    bool setOrientation(const CMatrix&) override { return true; }
    bool setMinMaxDist(float minimum, float maximum) override;
    bool setDopplerFactor(float) override { return true; }
    bool setSpeakerVolumes(const float* volumes, int count) override;
    bool setReverbFactor(float) override { return true; }
    bool setPlaybackPosition(int) override { return true; }
    int getPlaybackPosition() override;
    int getState() override { return state; }

    // Read by the tests and the debug page.
    s32 getVolumeDb10() const { return artVolume.attenuation >> 16; }
    s32 getPitchCents() const { return artPitch.cents >> 16; }
    const AXART_3D& get3D() const { return art3D; }
    AXVPB* getAxVoice() const { return axVoice; }

private:
    friend class CWiiSoundDevice;
    // With interrupts disabled: the step's work; true when the voice has
    // left a half of its stream's ring, whose consumed callback the step
    // then calls with interrupts enabled (the callback takes the stream
    // manager's lock, which is never taken inside the interrupts' lock).
    bool processLocked();
    void spatialize();
    void configure();
    void applyStreamEnd();
    int ringHalves() const;

    u32 mode;
    int state;
    float speakerVolumes[eSpeakerCount];
    AXVPB* axVoice;
    AXPBADDR addr;
    AXPBADPCM adpcm;
    AXPBADPCMLOOP adpcmLoop;
    AXART_SOUND artSound;
    AXART_VOLUME artVolume;
    AXART_PITCH artPitch;
    AXART_3D art3D;
    AXART_RMT artRmt;
    AXART_FADER artFader;
    bool soundAdded;            // artSound is in AXART's list
    bool spatialChanged;
    float minDistance;
    float maxDistance;
    CVector position;
    CWiiSampleBuffer* buffer;
    // A stream's play through the ring.
    u32 nibbleOffset;           // of the play position in the buffer
    u32 playedNibbles;          // of the halves already played
    int half;                   // the half being played
    int endHalf;                // the half the data ends in, -1 not known
    u32 endAddress;
};

class CWiiSoundDevice : public CSoundDevice {
public:
    enum {
        kMaxBuffers = 256,
        kMaxVoices = AX_MAX_VOICES,
        kMaxListeners = 8,
        kMaxRemotes = 4,
        kSampleHeapSize = 8388608,
        kSampleHeapBlocks = 512,
        kAxMemorySize = 71424,
        kRemoteBlockSamples = 40,   // each speaker alarm sends 40 samples (20 bytes)
    };

    struct SListener {
        bool enabled;
        CVector position;
        CVector velocity;
        CMatrix orientation;
    };

    CWiiSoundDevice();
    bool init() override;
    void kill() override;
    void process(float dt) override;
    void setListenerCount(int count) override;
    void setListenerEnabled(bool enabled, int listener) override;
    void setListener(const CVector* position, const CVector* velocity, const CMatrix* orientation,
                     int listener) override;
    CSampleBuffer* allocateSample(CSampleFormat* format, int bytes, bool stream) override;
    void releaseSample(CSampleBuffer* buffer) override;
    CVoice* allocateVoice(CSampleBuffer* buffer, int mode) override;
    void releaseVoice(CVoice* voice) override;
    void setReverbParameters(int, const SI3DL2ReverbParameters&) override {}
    void setMasterReverb(int) override {}
    void disableBackgroundMusic() override {}
    void enableBackgroundMusic() override {}
    void getMemoryUsage(int* voiceBytes, int* bufferBytes, int* sampleBytesUsed, int* sampleBytesTotal, int*,
                        int*) override;
    // Voices and buffers in use, and the DSP's load.
    void renderDebug(CDisplayList* list) override;

    // The sample memory's blocks come from here.
    CRemoteHeap& getSampleHeap() { return sampleHeap; }
    int getListenerCount() const { return listenerCount; }
    const SListener& getListener(int i) const { return listeners[i]; }
    bool getListenersChanged() const { return listenersChanged; }
    u32 getRemoteMask() const { return remoteMask; }
    bool isSpeakerAlarmRunning() const { return alarmRunning; }
    CWiiVoice& getVoice(int i) { return voices[i]; }
    CWiiSampleBuffer& getBuffer(int i) { return buffers[i]; }
    u32 getLastExceededCycles() const { return exceededLast; }
    u32 getMaxExceededCycles() const { return exceededMax; }

private:
    friend class CWiiVoice;
    struct SRemoteSpeaker {
        WENCInfo encoder;
        bool firstBlock;
        bool enabled;            // its speaker came on and plays
        s16 samples[kRemoteBlockSamples];
    };

    void startSpeakerAlarm();
    void stopSpeakerAlarm();
    void setOutputMode();
    static void audioFrameCallback();
    static void exceedCallback(u32 cycles);
    static void updateRemoteSpeakers(OSAlarm* alarm, OSContext* context);
    static void wiimoteOnCallback(s32 remote, s32 result);

    CWiiSampleBuffer buffers[kMaxBuffers];
    CWiiVoice voices[kMaxVoices];
    SListener listeners[kMaxListeners];
    int listenerCount;
    bool listenersChanged;
    SRemoteSpeaker speakers[kMaxRemotes];
    u32 remoteMask;              // the remotes' mode flags of the voices that use them
    OSAlarm speakerAlarm;
    bool alarmRunning;
    void* sampleHeapBlock;
    void* axBlock;
    CRemoteHeap sampleHeap;
    u32 exceededLast;
    u32 exceededMax;
};

extern CWiiSoundDevice wiiSoundDevice;

// Stops all sound at once before a power-off or a restart (the device's kill).
void killSoundImmediately();
