// Film playback: the engine's video on the console's film player. The film
// plays full screen, its sound goes to the audio interface through a double
// buffer that the audio DMA callback refills, and its timing follows the
// clock (or, in the forced-smoothing mode, the retrace count).
#pragma once

#include "console/types.h"
#include "platform/video.h"

// With n above 0 a frame is due every n retraces instead of by the clock.
extern int gTHPForceNumFramesSmooth;

class CTHPVideo : public CVideo {
public:
    CTHPVideo();
    ~CTHPVideo() override;
    // Opens and preloads the film; the name may use backslashes.
    bool open(const char* name, String& error, CStrList& warnings) override;
    // Stops and releases everything; safe after a failed open.
    void close() override;
    unsigned getFrame() const override { return 0; }
    float getTime() const override { return 0.0f; }
    unsigned getLengthInFrames() const override { return 0; }
    float getLengthInSeconds() const override { return 0.0f; }
    bool setFrame(unsigned int) override { return false; }
    bool setTime(float) override { return false; }
    bool canSeek() const override { return false; }
    bool isLooping() const override { return false; }
    bool setLooping(bool) override { return false; }
    void setAudioTrack(int track) override { audioTrack = track; }
    int getAudioTrack() const override { return audioTrack; }
    float getFramesPerSecond() const override { return 0.0f; }
    float getVolume() const override { return 0.0f; }
    bool setVolume(float) override { return false; }
    // -1 not valid; 1 a new frame is due; 2 waiting (also while the last
    // frame's sound is still on its way to the DMA); 0 the film has ended,
    // or stopped at a frame it could not decode.
    int process() override;
    // Decodes the due frames, several when playback is late, and draws the
    // last of them; false when the player had no frame read, or when a frame
    // cannot be decoded (the reason goes to the debug output and the film
    // ends at the next process).
    bool render() override;
    // Sets the time (timer ticks) the next frame is due.
    void fixTiming(int ticks) override { nextFrameTime = (u32)ticks; }
    void selectTextures(int, int, int) override {}
    void doneUsingTextures(int, int, int) override {}
    bool isValid() const override { return true; }

    // The number of the frame drawn last, -1 before the first.
    int currentFrameNumber() const { return currentFrame; }
    int framePeriod() const { return frameInterval; }

private:
    bool dueByClock();
    bool lastSoundQueued();
    void stopPlaying();

    bool opened;
    bool playing;
    bool preloaded;
    int currentFrame;
    int bufferSize;
    int lastFrame;
    int frameInterval;       // timer ticks between frames
    u32 nextFrameTime;       // timer ticks
    bool savedLockTo30Hz;
    int audioTrack;
    u32 lastRetrace;
    // What a due frame's time was before process advanced it, given back
    // when the frame could not be decoded.
    u32 dueFrameTime;
    u32 dueRetrace;
    // Set while the last frame waits for its sound to reach the DMA, with the
    // time (timer ticks) past which it waits no longer.
    bool draining;
    u32 drainDeadline;
    bool undecodable;        // a frame could not be decoded: the film stops
};

// The film's frame period in timer ticks for a frame rate.
int thpFramePeriod(float frameRate);
