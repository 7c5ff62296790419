// The sound device: the one way the sound engine reaches the audio hardware.
// It owns the sample memory and its buffers (CSampleBuffer: the data of one
// sample, or the ring of one stream), the voices that play them (CVoice),
// the listeners that place 3D voices, and the remotes' speakers. Its one
// implementation is the console's (st_wiisound.h), reached through
// gSoundDevice.
#pragma once

#include <stdarg.h>

#include "console/types.h"

class CDisplayList;
class ITextFont;
class CMatrix;
class CInStream;
class CSampleFormat;
class CVector;
struct SFileInfo;

// The callbacks of an asynchronous load into a buffer; each gets the user data.
typedef void (*SampleLoadCallback)(void* userData);

struct SSampleAsyncLoadInfo {
    SampleLoadCallback loaded;     // the bytes are in the buffer
    SampleLoadCallback consumed;   // the voice has played a stream's buffer half
    void* userData;
    s32 totalBytes;                // of the whole sample
    bool lastChunk;                // the sample's data ends with this load
};

// A room's reverb, the I3DL2 listener settings without the room rolloff.
struct SI3DL2ReverbParameters {
    s32 room;                  // millibels
    s32 roomHF;                // millibels
    f32 decayTime;             // seconds
    f32 decayHFRatio;
    s32 reflections;           // millibels
    f32 reflectionsDelay;      // seconds
    s32 reverb;                // millibels
    f32 reverbDelay;           // seconds
    f32 diffusion;             // percent
    f32 density;               // percent
    f32 hfReference;           // hertz
};

class CSampleBuffer {
public:
    enum EState {
        eStateLoading = 2,
        eStateLoaded = 4,
    };
    enum ELoadResult {
        eLoadDone = 0,
        eLoadPending = 1,
        eLoadFailed = 2,
    };

    virtual ~CSampleBuffer() {}
    // bytes of the file at fileOffset into the buffer at destOffset: with
    // load information asynchronously (its callbacks follow), without it at
    // once. ELoadResult.
    virtual int beginSampleLoad(const SFileInfo* file, int fileOffset, int bytes, int destOffset,
                                SSampleAsyncLoadInfo* info) = 0;
    // bytes from the stream's position into the buffer's start, at once.
    virtual int beginSampleLoad(CInStream& in, int bytes) = 0;
    virtual int getState() = 0;
    // Hurries the asynchronous load in flight, for a voice that waits for
    // it: the read begins, or its bytes are collected, now rather than in
    // the loader's turn. Nothing when no load is in flight.
    virtual void hurryLoad() {}
};

class CVoice {
public:
    enum EState {
        eStateAllocated = 1,
        eStateBufferSubmitted = 2,
        eStateStartPending = 4,
        eStatePlaying = 8,
        eStatePaused = 16,
        eStateFinished = 64,
    };
    // Modes a voice is allocated with; of these the console uses only the stream.
    enum EAllocateMode {
        eModeStream = 4,
        eModeMusic = 8,
        eModeDialog = 16,
    };
    // The speaker volumes' order.
    enum ESpeaker { eSpeakerRemote1, eSpeakerRemote2, eSpeakerRemote3, eSpeakerRemote4, eSpeakerTV, eSpeakerCount };

    virtual ~CVoice() {}
    virtual bool submitSampleBuffer(void* data, int bytes, bool, SampleLoadCallback consumed, void* userData,
                                    unsigned int) = 0;
    // Starts playing (offset in samples; a device may ignore it), or waits
    // for the data: the state then says start pending and the caller starts
    // again later.
    virtual bool start(unsigned int offset) = 0;
    virtual bool stop() = 0;
    virtual bool pause(bool paused) = 0;
    virtual bool restart() = 0;
    virtual bool setLoopMode(bool loop) = 0;
    virtual bool getLoopMode() = 0;
    virtual bool setSpatialMode(bool spatial) = 0;
    virtual bool getSpatialMode() = 0;
    virtual bool getStreamMode() = 0;
    // 1.0 is the loudest; 0 and below silent.
    virtual bool setVolume(float volume) = 0;
    // A factor of the sample's own rate.
    virtual bool setFrequency(float ratio) = 0;
    virtual bool setPosition(const CVector& position) = 0;
    virtual bool setVelocity(const CVector& velocity) = 0;
    virtual bool setOrientation(const CMatrix& orientation) = 0;
    virtual bool setMinMaxDist(float minimum, float maximum) = 0;
    virtual bool setDopplerFactor(float factor) = 0;
    // Five volumes in ESpeaker order (count is not used).
    virtual bool setSpeakerVolumes(const float* volumes, int count) = 0;
    virtual bool setReverbFactor(float factor) = 0;
    virtual bool setPlaybackPosition(int samples) = 0;
    // Samples played.
    virtual int getPlaybackPosition() = 0;
    virtual int getState() = 0;
};

class CSoundDevice {
public:
    virtual ~CSoundDevice() {}
    virtual bool init() = 0;
    virtual void kill() = 0;
    virtual void process(float dt) = 0;
    virtual void setListenerCount(int count) = 0;
    virtual void setListenerEnabled(bool enabled, int listener) = 0;
    // Each argument given (not null) is copied.
    virtual void setListener(const CVector* position, const CVector* velocity, const CMatrix* orientation,
                             int listener) = 0;
    // A buffer for bytes of the format's data; null with a line on the
    // "SOUND" channel when none can be had.
    virtual CSampleBuffer* allocateSample(CSampleFormat* format, int bytes, bool stream) = 0;
    virtual void releaseSample(CSampleBuffer* buffer) = 0;
    // A voice for a buffer that holds data (mode: EAllocateMode flags).
    virtual CVoice* allocateVoice(CSampleBuffer* buffer, int mode) = 0;
    virtual void releaseVoice(CVoice* voice) = 0;
    virtual void setReverbParameters(int preset, const SI3DL2ReverbParameters& parameters) = 0;
    virtual void setMasterReverb(int preset) = 0;
    virtual void disableBackgroundMusic() = 0;
    virtual void enableBackgroundMusic() = 0;
    // Bytes of the device's own records (voices, then buffers), of sample
    // memory in use and in all; the last two are not written. Any pointer
    // may be null.
    virtual void getMemoryUsage(int* voiceBytes, int* bufferBytes, int* sampleBytesUsed, int* sampleBytesTotal,
                                int* unused1, int* unused2) = 0;

    // The device's own debug page.
    virtual void renderDebug(CDisplayList* list) = 0;
    // What every debug page draws with. With a display list each adds one 2D
    // primitive at priority 10000; without one it draws at once through the
    // immediate renderer. A text is cut at 1023 characters; a font of null
    // draws nothing.
    virtual void renderText(CDisplayList* list, int x, int y, ITextFont* font, u32 colour, u32 flags,
                            const char* format, ...) __attribute__((format(printf, 8, 9)));
    // A white outline, a black inside and, for a fraction above 0 (clamped
    // to 1), the inside's left part in the colour.
    virtual void renderGauge(CDisplayList* list, int x1, int y1, int x2, int y2, float fraction, u32 colour);
    // An outline in the colour; the renderer's colour is left as it was.
    virtual void renderBox(CDisplayList* list, int x1, int y1, int x2, int y2, u32 colour);
    void vrenderText(CDisplayList* list, int x, int y, ITextFont* font, u32 colour, u32 flags, const char* format,
                     va_list args);
};

extern CSoundDevice* gSoundDevice;
